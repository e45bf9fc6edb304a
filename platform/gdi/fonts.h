// Where the GDI stand-in finds its fonts: the system's fontconfig set, or one
// folder alone (tests ship their faces so they do not depend on the system).
#pragma once

#include <filesystem>

namespace vmk::gdi {

// Fonts from dir alone; an empty path goes back to the system's fonts. False
// when dir holds no usable font (the previous set stays).
bool UseFontFolder(const std::filesystem::path& dir);

} // namespace vmk::gdi
