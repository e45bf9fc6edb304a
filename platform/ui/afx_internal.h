// Inside the class library: what its files share beyond afxwin.h.
#pragma once

#include "ui/winuser.h"

namespace vmk::ui::detail {

// Offers a message to PreTranslateMessage of the window objects from its
// window up to its top-level window; TRUE when one took it.
BOOL AfxPreTranslateChain(MSG* msg);

} // namespace vmk::ui::detail
