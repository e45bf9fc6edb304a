// Inside the property sheets: what the class library and the automation need
// of a running sheet beyond the Windows messages.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/prsht.h"

namespace vmk::ui::detail {

// How a sheet ended: IDOK, IDCANCEL or ID_WIZFINISH; 0 while it runs.
struct SheetRun {
    INT_PTR result = -1; // what PropertySheet returns
    int endedBy = 0;
    INT_PTR loop = 0; // what the modal loop returned (EndDialog's value)
};
// Runs a sheet from an ANSI or a wide header (PropertySheetA/W); the class
// library learns which button ended it and hooks its modal loop.
SheetRun RunSheet(const void* header, bool ansi, const std::function<bool(MSG&)>& preTranslate);

bool IsPropertySheet(HWND h);
struct SheetTab {
    std::string title;   // UTF-8
    HWND page = nullptr; // null until the page was first shown
    bool current = false;
};
std::vector<SheetTab> SheetTabs(HWND sheet);
// The user picks a tab: the current page may refuse to lose activation, the
// new one to take it; empty on success, else the reason.
std::string SelectSheetTab(HWND sheet, int index);

} // namespace vmk::ui::detail
