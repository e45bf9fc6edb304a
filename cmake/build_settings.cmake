# The build settings: each a CMake cache value, checked once here and written
# into one generated header (vmk_build_settings.h) that every folder reads.
# Run as a script (cmake -DVMK_...=... -P cmake/build_settings.cmake) it checks
# the values it is given and stops at the first bad one, for the tests.

# vmk_check_build_settings(): stops the configure with a message naming the
# setting when one is not of its form.
function(vmk_check_build_settings)
  if(NOT VMK_USB_VENDOR_ID MATCHES "^[0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]$")
    message(FATAL_ERROR "VMK_USB_VENDOR_ID must be four hexadecimal digits, not '${VMK_USB_VENDOR_ID}'")
  endif()
  set(address_ok FALSE)
  if(VMK_FACTORY_PRINTER_ADDRESS MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
    set(address_ok TRUE)
    string(REPLACE "." ";" fields "${VMK_FACTORY_PRINTER_ADDRESS}")
    foreach(field IN LISTS fields)
      # At most three digits a field, none above 255, no leading zero (inet_addr
      # would read such a field as octal: another printer).
      string(LENGTH "${field}" digits)
      if(digits GREATER 3 OR field GREATER 255 OR field MATCHES "^0[0-9]")
        set(address_ok FALSE)
      endif()
    endforeach()
  endif()
  if(NOT address_ok)
    message(FATAL_ERROR
      "VMK_FACTORY_PRINTER_ADDRESS must be a dotted IPv4 address, not '${VMK_FACTORY_PRINTER_ADDRESS}'")
  endif()
  if(NOT VMK_INITIAL_DATABASE_PASSWORD MATCHES "^[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]$")
    message(FATAL_ERROR "VMK_INITIAL_DATABASE_PASSWORD must be 8 digits, not '${VMK_INITIAL_DATABASE_PASSWORD}'")
  endif()
  if(NOT VMK_INITIAL_LOCK_PASSWORD MATCHES "^[0-9][0-9][0-9][0-9]$")
    message(FATAL_ERROR "VMK_INITIAL_LOCK_PASSWORD must be 4 digits, not '${VMK_INITIAL_LOCK_PASSWORD}'")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  vmk_check_build_settings()
  return()
endif()

# The printer's USB vendor id (four hex digits).
set(VMK_USB_VENDOR_ID "2B17" CACHE STRING "USB vendor id of the printer (four hex digits)")
# The network printer's factory address, used while win.ini and the spooler name none.
set(VMK_FACTORY_PRINTER_ADDRESS "192.168.1.250" CACHE STRING "factory IPv4 address of the network printer")
# The print-log database's password until the user changes it (8 digits); the
# template database that setup installs is made with it.
set(VMK_INITIAL_DATABASE_PASSWORD "40719373" CACHE STRING "InitialDatabasePassword of the print-log database")
# The settings lock's password until the administrator changes it (4 digits).
set(VMK_INITIAL_LOCK_PASSWORD "8062" CACHE STRING "InitialLockPassword of the settings lock")
vmk_check_build_settings()

string(TOUPPER "${VMK_USB_VENDOR_ID}" VMK_USB_VENDOR_ID_UPPER)
string(TOLOWER "${VMK_USB_VENDOR_ID}" VMK_USB_VENDOR_ID_LOWER)
set(VMK_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/vmk_build_settings.h.in ${VMK_GENERATED_DIR}/vmk_build_settings.h @ONLY)

# Linked by vmk_platform, so that every target of the tree finds the header.
add_library(vmk_build_settings INTERFACE)
target_include_directories(vmk_build_settings INTERFACE ${VMK_GENERATED_DIR})
