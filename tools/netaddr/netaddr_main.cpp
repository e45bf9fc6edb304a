// The address tool program NetAddr: its application object; the class
// library's main() runs it.
#include "addr_setter_app.h"

Caddr_setterApp theApp;
