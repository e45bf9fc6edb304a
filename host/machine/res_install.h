// The driver resource files that ship with the driver (each build's
// BuildRecord::resFile), written into a machine as the driver's install puts them.
#pragma once

#include <string>
#include <vector>

namespace vmk::host {

// The Windows folders that receive both files: the driver directory's 3
// folder (the copy every reader uses), the driver directory itself and the
// data folder, as the setup program copies them.
std::vector<std::string> DriverResourceFolders();

// The file of one build as it lies on disk: the shipped text with that
// build's printer name, CR LF line ends, in the machine's ANSI code page.
std::string DriverResourceBytes(bool networkBuild);

// Writes both files into every folder of DriverResourceFolders() on the
// process's machine. A file that is there already is kept: the status monitor
// and the settings lock write into it. The copies in the 3 folder are granted
// to every user, as the setup program grants them. Appends the Windows paths of the files
// written to *installed. False with *error on failure.
bool InstallDriverResourceFiles(std::string* error, std::vector<std::string>* installed = nullptr);

} // namespace vmk::host
