# cmake -DDOXYGEN=... -DDOXYFILE=... -DLOG=... -DSTAMP=... -P RunDoxygen.cmake: runs doxygen and
# fails, printing its warnings, when it gave any (its log) or failed; else writes the stamp.
file(REMOVE ${LOG} ${STAMP})
execute_process(COMMAND ${DOXYGEN} ${DOXYFILE} RESULT_VARIABLE status)
set(warnings "")
if(EXISTS ${LOG})
  file(READ ${LOG} warnings)
endif()
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "doxygen: the API reference has warnings (treated as errors):\n${warnings}")
endif()
file(TOUCH ${STAMP})
