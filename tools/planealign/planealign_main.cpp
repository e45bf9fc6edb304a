// The registration tool program PlaneAlign: its application object; the class
// library's main() runs it.
#include "plane_align_app.h"

CPlaneAlignApp theApp;
