// The install and uninstall sequences that call the installers' slots in
// order, with the progress page's texts, the spooler restarts and the
// print-log folder choice.
#include <cstdio>

#include "driver.h"
#include "shared/winini_names.h"

namespace {

// Slot 10 on its own: 0, or the step's own code (a failing step need not set
// the last error, so that is never the result).
DWORD ReadDirs(CDriver* pDriver) {
    // Both buffers are thrown away; only the code that GetDirs returns is passed on.
    char szFirst[MAX_PATH], szSecond[MAX_PATH];
    return pDriver->GetDirs(szFirst, szSecond);
}

// The uninstall sequences run on printer installers: their file removal.
DWORD DeleteFilesOf(CDriver* pDriver, int nNetwork) {
    // An installer that is not a CPrintDriver deletes nothing and yields SETUP_NOT_RUN.
    auto* pPrinter = dynamic_cast<CPrintDriver*>(pDriver);
    return pPrinter ? pPrinter->DeleteDriverFiles(nNetwork) : SETUP_NOT_RUN;
}

} // namespace

// nNetwork 0 installs locally and 1 over the network; any other value returns SETUP_NOT_RUN. Each
// step runs only when the one before returned 0.
DWORD CDriver::InstallDriverSequence(int nNetwork) {
    if (CheckOsSupported() != 0) return SETUP_UNSUPPORTED_OS;
    DWORD r = SETUP_NOT_RUN;
    if (nNetwork == 0) {
        r = InstallLocal();
        if (r == 0) r = FinishLocalInstall();
    } else if (nNetwork == 1) {
        // A cancelled folder dialog returns before anything is installed, and the status lines are
        // left as they are.
        if (!ChoosePrintLogFolder(TRUE)) return SETUP_DIALOG_CANCELLED;
        r = InstallNet();
        if (r == 0) r = FinishNetInstall();
        // After a network install succeeds, the result is GetDirs' own code.
        if (r == 0) r = ReadDirs(this);
    }
    ClearStatusLines();
    return r;
}

// Each step runs only while r stays 0. The bar moves 33, 66, 100 as the devices, the driver and
// the files go.
DWORD CDriver::UninstallDriverSequence(int nNetwork) {
    DWORD r = SETUP_NOT_RUN;
    if (nNetwork == 1) {
        BuildFileSet(1);
        SetStatusText(u"正在卸载网络打印机设备...");
        r = DeleteNetDevices();
        if (r == 0) {
            SetProgress(33);
            WaitPumping(500);
            SetStatusText(u"正在重新启动打印服务...");
            RestartSpooler(3000);
            SetProgress(66);
            SetStatusText(u"正在删除网络打印驱动...");
            r = UninstallNet();
            if (r == 0) {
                SetStatusText(u"正在删除网络打印相关文件...");
                r = DeleteFilesOf(this, 1);
            }
            // The bar reaches 100 even when the driver or file removal failed.
            SetProgress(100);
        }
        if (r == 0) {
            char szSource[MAX_PATH], szDirectory[MAX_PATH];
            // If the folders cannot be read, their code is returned, and OEMF.ini and the IP port
            // are left untouched.
            if (const DWORD dwDirs = GetDirs(szSource, szDirectory)) {
                ClearStatusLines();
                return dwDirs;
            }
            char szOemf[MAX_PATH + 16];
            // The extra 16 bytes hold the "\OEMF.ini" suffix and its zero even when szDirectory is
            // a full MAX_PATH path.
            snprintf(szOemf, sizeof(szOemf), "%s\\OEMF.ini", szDirectory);
            WritePrivateProfileStringA("Fax", "NetFax", "", szOemf);
            if (auto* pPrinter = dynamic_cast<CPrintDriver*>(this)) {
                // The port in use is read from win.ini, falling back to the default address. At
                // most 31 characters and a zero are copied into m_szPortName, and DeleteIpPort's
                // code becomes the result.
                GetProfileStringA(STM_SECTION_NET, STM_KEY_PRINTPORTINUSE, SetupNetDefaultAddress(),
                                  pPrinter->m_szPortName, 32);
                r = pPrinter->DeleteIpPort();
            }
        }
    } else if (nNetwork == 0) {
        // Unlike the network path, the spooler restarts here with no pause first. The bar reaches
        // 66 whether or not UninstallLocal succeeded.
        BuildFileSet(0);
        SetStatusText(u"正在卸载本地打印机设备...");
        r = DeleteLocalDevices();
        if (r == 0) {
            SetProgress(33);
            SetStatusText(u"正在重新启动打印服务...");
            RestartSpooler(3000);
            SetStatusText(u"正在删除本地打印驱动...");
            r = UninstallLocal();
            SetProgress(66);
            if (r == 0) {
                SetStatusText(u"正在删除本地打印相关文件...");
                r = DeleteFilesOf(this, 0);
            }
            SetProgress(100);
        }
    }
    ClearStatusLines();
    return r;
}

// A failing step returns its code at once, without clearing the status lines. Any nNetwork other
// than 0 or 1 goes straight to the final steps with r = 0.
DWORD CDriver::InstallCompanionSequence(int nNetwork) {
    if (CheckOsSupported() != 0) return SETUP_UNSUPPORTED_OS;
    DWORD r = 0;
    if (nNetwork == 0) {
        if (!ChoosePrintLogFolder(FALSE)) return SETUP_DIALOG_CANCELLED;
        r = InstallLocal();
        if (r != 0) return r;
    } else if (nNetwork == 1) {
        // The network order is the reverse of InstallDriverSequence: FinishNetInstall runs before
        // InstallNet.
        r = FinishNetInstall();
        if (r != 0) return r;
        r = InstallNet();
        if (r != 0) return r;
    }
    SetProgress(100);
    WaitPumping(500);
    const DWORD dwDirs = ReadDirs(this);
    ClearStatusLines();
    return dwDirs;
}

// The uninstall results are ignored; only GetDirs' code is returned.
DWORD CDriver::UninstallCompanionSequence(int nNetwork) {
    if (nNetwork == 0)
        UninstallLocal();
    else if (nNetwork == 1)
        UninstallNet();
    SetProgress(100);
    WaitPumping(500);
    const DWORD dwDirs = ReadDirs(this);
    ClearStatusLines();
    return dwDirs;
}
