// The build variant: one source, two builds. VMK_NETWORK_BUILD selects the
// network build; kThisBuild is the row of shared/build_record.h that this
// build's deliverables read their names from.
#pragma once

#include "shared/build_record.h"

namespace vmk {

#if defined(VMK_NETWORK_BUILD)
inline constexpr bool kNetworkBuild = true;
inline constexpr const BuildRecord& kThisBuild = BuildOf(BuildId::Network);
#else
inline constexpr bool kNetworkBuild = false;
inline constexpr const BuildRecord& kThisBuild = BuildOf(BuildId::Usb);
#endif
static_assert(kThisBuild.network == kNetworkBuild);

// The status monitor's start at every logon: a value of HKLM's Run key, one
// name per build (BuildRecord::runValue).
inline constexpr const char* kRunKeyA = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

} // namespace vmk
