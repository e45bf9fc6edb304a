// The setup program's application object: one running copy, the wizard built
// and started; the start path ends in the wizard's first page.
#pragma once

#include "ui/afxwin.h"

#define SETUP_MUTEX_NAME "H/QX4519Setup.exe"

class CoemSetupApp : public CWinApp {
public:
    BOOL InitInstance() override;
};
