# Checks a built flvdmx.ax: it exports exactly the four COM entry points by their
# plain names, imports from system libraries only, and is the library as it ships:
# stripped, with a debug link to its debug information, which has no trace hook.
# Usage: cmake -DOBJDUMP=<objdump> -DDLL=<file> -P check_dll.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${DLL}")
endif()

string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${dump}")
set(allowed KERNEL32.dll ADVAPI32.dll ole32.dll OLEAUT32.dll msvcrt.dll USER32.dll)
string(TOLOWER "${allowed}" allowed)
foreach(line ${imports})
  string(REPLACE "DLL Name: " "" name "${line}")
  string(STRIP "${name}" name)
  string(TOLOWER "${name}" lower)
  if(NOT lower IN_LIST allowed AND NOT lower MATCHES "^api-ms-win-")
    message(FATAL_ERROR "${DLL} imports ${name}, not a system library")
  endif()
endforeach()

# The export name table: lines "[   n] name" (objdump prints the RVA table with
# "+base[...]" entries, which do not match).
string(REPLACE "\n" ";" lines "${dump}")
set(exports)
foreach(line ${lines})
  if(line MATCHES "^[ \t]*\[ *[0-9]+\] ([A-Za-z_][A-Za-z_@0-9]*)$")
    list(APPEND exports ${CMAKE_MATCH_1})
  endif()
endforeach()
list(SORT exports)
set(expected DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer)
if(NOT exports STREQUAL expected)
  message(FATAL_ERROR "${DLL} exports '${exports}', expected '${expected}'")
endif()
execute_process(COMMAND ${OBJDUMP} -h ${DLL} OUTPUT_VARIABLE sections RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR sections MATCHES " \\.debug_" OR NOT sections MATCHES " \\.gnu_debuglink ")
  message(FATAL_ERROR "${DLL} is not stripped with a debug link:\n${sections}")
endif()
execute_process(COMMAND ${OBJDUMP} -t ${DLL}.debug OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT symbols MATCHES "DllGetClassObject" OR symbols MATCHES "DmxTrace")
  message(FATAL_ERROR "${DLL}.debug: missing, or the library has the debug trace hook")
endif()

string(REPLACE "DLL Name: " "" imported "${imports}")
message(STATUS "${DLL}: exports ${exports}; imports ${imported}")
