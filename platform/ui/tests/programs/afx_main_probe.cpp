// A program of the class library's style that reports what the framework's
// main() handed it: its command line and its machine.
#include <cstdio>

#include "machine/machine.h"
#include "ui/afxwin.h"

class CProbeApp : public CWinApp {
public:
    BOOL InitInstance() override {
        std::printf("cmdline=[%s]\nmachine=[%s]\n", m_lpCmdLine ? m_lpCmdLine : "(null)",
                    vmk::machine::Root().string().c_str());
        std::fflush(stdout);
        return FALSE;
    }
};

CProbeApp theApp;
