// The setup program's process-wide application object.
#include "setup_app.h"

CoemSetupApp theApp;
