// The registration tool's application: its start-up runs the sheet modally
// and the program ends when the sheet closes.
#pragma once

#include "ui/afxwin.h"

#define PLANEALIGN_CAPTION "VMK731L Printer精度校准程序"

class CPlaneAlignApp : public CWinApp {
public:
    BOOL InitInstance() override;
};
