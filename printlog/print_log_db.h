// The print-log database's table: PRINTDOC and the seven text columns the
// recorder fills, in the order it sets them.
#pragma once

namespace printlog {

inline constexpr const char16_t* kPrintDocTableW = u"PRINTDOC";
inline constexpr const char16_t* kPrintDocSelectW = u"Select * from PRINTDOC";
inline constexpr int kPrintDocColumnCount = 7;
// User name, computer name, document name, print time, pages, copies, result.
inline constexpr const char16_t* kPrintDocColumnsW[kPrintDocColumnCount] = {
    u"用户名", u"计算机名", u"文件名", u"打印时间", u"打印页数", u"打印份数", u"打印结果"};

} // namespace printlog
