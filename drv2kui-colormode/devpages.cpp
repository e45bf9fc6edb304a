// The printer sheet's pages: the fingerprint page and the About page, each
// given the sheet's OEMUIPSPARAM as its lParam.
#include "devpages.h"

#include "aboutdlg.h"
#include "docprop.h"
#include "fingerdlg.h"
#include "resfile.h"

const DEVICEPAGE g_DevicePages[DEVICE_PAGES] = {
    {IDD_FINGERPRINT, PaperQualityDlgProc, 0, 0, u"指纹识别"},
    {IDD_ABOUT, VersionDlgProc, DLGMSG_ROW_ABOUT, IDS_ABOUT, nullptr},
};
