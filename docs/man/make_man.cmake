# cmake -DSCDOC=... -DMAN=... -DIN=page.1.scd -DOUT=page.1 -P make_man.cmake: the manual
# page in roff from its scdoc source, then read by man with its warnings on; any warning
# fails the build.
execute_process(COMMAND ${SCDOC} INPUT_FILE ${IN} OUTPUT_FILE ${OUT}.new RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUT}.new)
  message(FATAL_ERROR "scdoc failed on ${IN}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env MANWIDTH=80 ${MAN} --warnings -l ${OUT}.new
                OUTPUT_QUIET ERROR_VARIABLE warnings RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  file(REMOVE ${OUT}.new)
  message(FATAL_ERROR "man --warnings on the page made from ${IN}:\n${warnings}")
endif()
file(RENAME ${OUT}.new ${OUT})
