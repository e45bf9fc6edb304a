# Each build's names stand once, in shared/build_record.h: no printer, data
# file, Run value, program, section or folder of a build is spelt in the code
# (C++ and CMake) outside it and the tests. (The key prefix "NET." is left
# out: the printer's wire, which comments describe, carries it.) Run by ctest as
#   cmake -DSOURCE_DIR=<tree> -P check_build_names.cmake
# it lists each line that spells one; outside a git checkout it says it
# skipped.
set(names
  "VMK731LN? Printer"
  "VMK731LN? MONITOR"
  "Language Monitor"
  "VMK731LN?_(SMD|RES)\\.DAT"
  "VMK731LN?_PLg\\.MDB"
  "VMK731LN?PrinterState"
  "VMK731LN?_PSM(_1)?\\.EXE"
  "VMK731LN?_EXEPrintLog\\.DLL"
  "DRVSTM"
  "K4Setup"
  "VMK731LNSetup"
  "Quorlan"
  "ZEKA\\\\+VMK731L")
list(JOIN names "|" pattern)

find_program(GIT_PROGRAM git)
if(GIT_PROGRAM)
  execute_process(COMMAND ${GIT_PROGRAM} -C ${SOURCE_DIR} rev-parse --is-inside-work-tree
                  RESULT_VARIABLE in_checkout OUTPUT_QUIET ERROR_QUIET)
endif()
if(NOT GIT_PROGRAM OR NOT in_checkout EQUAL 0)
  message("SKIPPED: ${SOURCE_DIR} is not a git checkout (or git is missing): no tracked files to search")
  return()
endif()

execute_process(
  COMMAND ${GIT_PROGRAM} -C ${SOURCE_DIR} grep -n -E "${pattern}" --
          "*.cpp" "*.h" "*.in" "*.cmake" "*CMakeLists.txt"
          ":(exclude)shared/build_record.h" ":(exclude)tests/*" ":(exclude)*/tests/*" ":(exclude)*/testing/*"
  RESULT_VARIABLE found OUTPUT_VARIABLE lines ERROR_VARIABLE errors)
if(found EQUAL 0)
  message(FATAL_ERROR "build names spelt outside shared/build_record.h:\n${lines}")
elseif(NOT found EQUAL 1)
  message(FATAL_ERROR "git grep failed (${found}): ${errors}")
endif()
message("no build name outside shared/build_record.h and the tests")
