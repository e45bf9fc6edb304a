// vmk-ui's entry point.
#include <iostream>

#include "vmk_ui.h"

// Runs vmk-ui with the process's own arguments and standard streams.
int main(int argc, char** argv) {
    return vmk::hostui::RunVmkUi(argc, argv, std::cout, std::cerr);
}
