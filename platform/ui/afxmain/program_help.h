// What a program on the class library's main() says of its own arguments in
// its --help. A program that takes arguments defines vmk_program_help (cmake's
// vmk_program_help writes the definition); the others get the main's default.
#pragma once

struct VmkProgramHelp {
    const char* arguments; // the usage line's words after the options: "[STM|ALE]"
    const char* text;      // what they mean, lines ending in '\n'
};

// null: the program takes no arguments of its own to describe.
extern "C" const VmkProgramHelp* vmk_program_help();
