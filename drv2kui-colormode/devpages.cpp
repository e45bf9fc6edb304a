// The printer sheet's pages: the fingerprint page and the About page. Their
// procedures come with the settings lock; until then the sheet leaves them
// out, as a plug-in without them would.
#include "devpages.h"

#include "docprop.h"
#include "resfile.h"

const DEVICEPAGE g_DevicePages[DEVICE_PAGES] = {
    {IDD_FINGERPRINT, nullptr, 0, 0, u"指纹识别"},
    {IDD_ABOUT, nullptr, DLGMSG_ROW_ABOUT, IDS_ABOUT, nullptr},
};
