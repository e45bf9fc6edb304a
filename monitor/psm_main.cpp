// The status monitor program: its process-wide objects, in the order they are
// made (application, USB channel, command language); the class library's
// main() runs the application.
#include "qcl_y5.h"
#include "quil_usb.h"
#include "stm_app.h"

CQuilUsb g_QuilUsb;
CQCL_Y5 g_QclY5(&g_QuilUsb);
CStmApp theApp(&g_QuilUsb, &g_QclY5);
