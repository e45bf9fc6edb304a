// The registration tool's start-up: the sheet, shown modally; OK and Cancel
// both end the program without sending anything.
#include "plane_align_app.h"

#include "shared/ansi_text.h"

#include "settings_page.h"

BOOL CPlaneAlignApp::InitInstance() {
    CWinApp::InitInstance();
    CALLControlsSheet sheet(AnsiText(PLANEALIGN_CAPTION.c_str()).c_str());
    m_pMainWnd = &sheet;
    sheet.DoModal();
    m_pMainWnd = nullptr;
    return FALSE;
}
