// The vmk-ui commands that set a text watermark in the USB printer's printing
// preferences, as the README's recipe gives them: the page 其他设置, the
// watermark box 1157, the button 1158 that opens dialog 129, the text, 确认,
// and the sheet's OK. Shared by the tests that drive vmk-properties.
#pragma once

#include <string>
#include <vector>

namespace vmk::testing {

inline constexpr const char* kPreferencesSheet = "VMK731L Printer Printing Preferences";

inline std::vector<std::vector<std::string>> WatermarkSteps(const std::string& text) {
    return {{"tab", kPreferencesSheet, "其他设置"}, {"click", kPreferencesSheet, "1157"},
            {"click", kPreferencesSheet, "1158"},   {"type", "Watermark", "1297", text},
            {"click", "Watermark", "确认"},         {"click", kPreferencesSheet, "ok"}};
}

} // namespace vmk::testing
