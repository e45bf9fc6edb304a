// Resource ids of the vendor setup library: the print-log folder dialog.
#pragma once

#define IDD_GETPATH 3000
#define IDC_BROWSE 3000
#define IDC_PATH 3002
