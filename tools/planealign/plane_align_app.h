// The registration tool's application: its start-up runs the sheet modally
// and the program ends when the sheet closes.
#pragma once

#include <string>

#include "shared/build_record.h"
#include "ui/afxwin.h"

// The sheet's caption: the local printer's name and "精度校准程序" (UTF-8).
#define PLANEALIGN_CAPTION (std::string(vmk::BuildOf(vmk::BuildId::Usb).printer.A()) + "精度校准程序")

class CPlaneAlignApp : public CWinApp {
public:
    BOOL InitInstance() override;
};
