// `vmk-machine state DIR`: a canonical listing of everything a machine holds,
// so that two states compare line by line with diff.
#pragma once

#include <filesystem>
#include <string>

namespace vmk::host {

// The listing, sorted within each section: the Windows release; every file
// and folder of drive C with its size, content hash and attributes; the
// registry's keys and values; win.ini; the spooler's printers, forms and jobs;
// the services; the USB device list; the Start menu. Volatile things (the
// programs' control sockets, message-box logs, locks) are left out.
bool DescribeState(const std::filesystem::path& dir, std::string* text, std::string* error);

} // namespace vmk::host
