// The address tool's application: the common controls, then the main dialog
// shown modally; the program ends when it closes.
#pragma once

#include "ui/afxwin.h"

class Caddr_setterApp : public CWinApp {
public:
    BOOL InitInstance() override;
};
