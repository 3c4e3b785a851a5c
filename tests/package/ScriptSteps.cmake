# Steps shared by the package and consumer scripts run with cmake -P (included, not run alone).

# Runs the command (ARGN); stops the script naming WHAT when it fails, else sets `output` in the
# caller to what it printed.
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

# Runs the console at ROOT/CONSOLE (under EMULATOR when set) with --version; appends to the
# caller's `failures` unless it exits 0 printing "voxlane VERSION".
function(check_console_version root)
  execute_process(COMMAND ${EMULATOR} "${root}/${CONSOLE}" --version
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(STRIP "${out}" out)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "voxlane ${VERSION}")
    set(failures "${failures}\n  ${CONSOLE} --version: exit ${rc}, printed '${out}' (expected 'voxlane ${VERSION}') ${err}"
        PARENT_SCOPE)
  endif()
endfunction()
