// Where the universal driver finds a printer's plug-ins: the plug-in INI
// among its installed driver's files.
#pragma once

#include <string>

namespace vmk::unidrv {

// The INI keys that name the rendering and the UI plug-in.
inline constexpr const char* kRenderPluginKey = "OEMDriverFile1";
inline constexpr const char* kUiPluginKey = "OEMConfigFile1";

// The plug-in of the driver as installed, by Windows path: the file that the
// key of [OEMFiles] in the plug-in INI among the driver's files names, in the
// driver's version folder of its environment. Empty when the spooler holds no
// such driver record or the file is not there (a machine made with the
// deliverables in place).
std::string InstalledPluginPath(const std::string& driver, const char* iniKey);

} // namespace vmk::unidrv
