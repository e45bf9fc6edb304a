# Helpers shared by every folder's build.

# vmk_add_tests(<name> <sources...> LIBS <libs...>): one GoogleTest program per
# folder, discovered by ctest. Tests run with a fresh machine per test.
# Parameterised tests name their cases with a name generator; the parameter's
# printed value stays out of the ctest name (a record prints as raw bytes).
function(vmk_add_tests name)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} vmk_testing GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)
endfunction()

# vmk_plugin(<target> <USB|NET> <sources...>): a COM in-process server as a
# shared library that exports only DllGetClassObject and DllCanUnloadNow.
function(vmk_plugin target variant)
  add_library(${target} SHARED ${ARGN})
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${target}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${VMK_DELIVERABLE_DIR})
  target_link_options(${target} PRIVATE -Wl,--version-script=${CMAKE_SOURCE_DIR}/cmake/com_exports.map
    -Wl,--no-undefined)
  vmk_variant(${target} ${variant})
endfunction()

# vmk_variant(<target> <USB|NET>): selects the build variant of a target.
function(vmk_variant target variant)
  if(variant STREQUAL "NET")
    target_compile_definitions(${target} PRIVATE VMK_NETWORK_BUILD=1)
  elseif(NOT variant STREQUAL "USB")
    message(FATAL_ERROR "variant must be USB or NET")
  endif()
endfunction()

# vmk_program_help(<target> <arguments> <text>): what a program on the class
# library's main() (vmk_afxmain) says of its own arguments in its --help: the
# usage line's words after the options, then the text (lines ending in a line
# break, without ')vmkhelp"').
function(vmk_program_help target arguments text)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}_program_help.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT [=[
// Made by vmk_program_help: the --help of @target@ on the class library's main().
#include "ui/afxmain/program_help.h"

extern "C" const VmkProgramHelp* vmk_program_help() {
    static const VmkProgramHelp help{R"vmkhelp(@arguments@)vmkhelp", R"vmkhelp(@text@)vmkhelp"};
    return &help;
}
]=] @ONLY)
  target_sources(${target} PRIVATE ${source})
endfunction()
