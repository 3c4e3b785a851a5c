# Reads a DLL's headers with objdump -p and checks what an application on a clean Windows
# meets: a PE32 i386 image that imports only Windows system DLLs and our own, and exports only
# what its export macro marks.
#
#   cmake -DDLL=<file> -DOBJDUMP=<objdump> -DCXXFILT=<c++filt>
#         -DCLASSES=<class|...>      every export must belong to one of these classes ...
#         -DNAMESPACE=<ns>           ... or, instead, to this namespace
#         -DREQUIRED=<name|...>      demangled exports that must be present (optional)
#         -DIMPORTS=<dll|...>        the DLLs it may import (case-insensitive)
#         -P CheckDll.cmake
cmake_minimum_required(VERSION 3.25)

foreach(var CLASSES REQUIRED IMPORTS)
  if(DEFINED ${var})
    string(REPLACE "|" ";" ${var} "${${var}}")
    list(REMOVE_ITEM ${var} "")
  endif()
endforeach()

foreach(var DLL OBJDUMP CXXFILT IMPORTS)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "CheckDll: ${var} is not set")
  endif()
endforeach()
get_filename_component(dll_name "${DLL}" NAME)

execute_process(COMMAND "${OBJDUMP}" -p "${DLL}" OUTPUT_VARIABLE dump RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${dll_name}: objdump failed: ${err}")
endif()
set(failures "")

if(NOT dump MATCHES "file format pei-i386")
  string(APPEND failures "\n  not a PE32 i386 image")
endif()

# Imports: "\tDLL Name: KERNEL32.dll".
string(TOLOWER "${IMPORTS}" allowed_imports)
string(REGEX MATCHALL "DLL Name: [^\n]+" import_lines "${dump}")
foreach(line IN LISTS import_lines)
  string(REGEX REPLACE "DLL Name: " "" imported "${line}")
  string(STRIP "${imported}" imported)
  string(TOLOWER "${imported}" imported_lower)
  if(NOT imported_lower IN_LIST allowed_imports)
    string(APPEND failures "\n  imports ${imported}")
  endif()
endforeach()

# Exports: the lines "\t[   n] name" after "[Ordinal/Name Pointer] Table", up to a blank line.
set(names "")
string(FIND "${dump}" "[Ordinal/Name Pointer] Table" table_at)
if(table_at GREATER_EQUAL 0)
  string(SUBSTRING "${dump}" ${table_at} -1 table)
  string(FIND "${table}" "\n\n" table_end)
  if(table_end GREATER_EQUAL 0)
    string(SUBSTRING "${table}" 0 ${table_end} table)
  endif()
  string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" entries "${table}")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" name "${entry}")
    string(STRIP "${name}" name)
    list(APPEND names "${name}")
  endforeach()
endif()
if(names STREQUAL "")
  string(APPEND failures "\n  exports nothing")
else()
  # -n: export names carry no extra leading underscore.
  execute_process(COMMAND "${CXXFILT}" -n ${names} OUTPUT_VARIABLE demangled RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${dll_name}: ${CXXFILT} failed")
  endif()
  string(REPLACE ";" "\\;" demangled "${demangled}")
  string(REGEX REPLACE "\n$" "" demangled "${demangled}")
  string(REPLACE "\n" ";" demangled "${demangled}")

  # An export belongs to an owner when it is a member of it, or one of the objects the compiler
  # makes for a class (vtable, typeinfo, thunks).
  set(owners "")
  if(DEFINED CLASSES AND NOT CLASSES STREQUAL "")
    foreach(cls IN LISTS CLASSES)
      list(APPEND owners "${cls}(::|$)")
    endforeach()
  elseif(DEFINED NAMESPACE AND NOT NAMESPACE STREQUAL "")
    list(APPEND owners "${NAMESPACE}::")
  else()
    message(FATAL_ERROR "CheckDll: CLASSES or NAMESPACE must be set")
  endif()
  list(JOIN owners "|" owners_re)
  set(prefix_re "((vtable|VTT|typeinfo|typeinfo name|construction vtable) for |(non-virtual|virtual|covariant return) thunk to )?")

  foreach(name mangled IN ZIP_LISTS demangled names)
    if(NOT name MATCHES "^${prefix_re}(${owners_re})")
      string(APPEND failures "\n  exports ${name} (${mangled})")
    endif()
  endforeach()
  foreach(name IN LISTS REQUIRED)
    if(NOT name IN_LIST demangled)
      string(APPEND failures "\n  does not export ${name}")
    endif()
  endforeach()
endif()

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${dll_name}:${failures}")
endif()
list(LENGTH names count)
message(STATUS "${dll_name}: PE32 i386, ${count} exports, imports checked")
