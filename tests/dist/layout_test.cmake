# Runs the layout script on a small shipped folder and a program folder in WORK.
file(REMOVE_RECURSE "${WORK}")
file(WRITE "${WORK}/shipped/Kaltover20.ini" "[SerialNumber]\nStartNo=0\n")
file(WRITE "${WORK}/shipped/Device/Atmel.ini" "[AT24C256]\n")

function(age path)  # an old time stamp, so that order never hangs on a clock tick
  execute_process(COMMAND touch -d "2001-01-01 00:00" "${path}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "touch ${path} failed")
  endif()
endfunction()
function(lay_out)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE=${WORK}/shipped -DDESTINATION=${WORK}/bin -P ${LAYOUT}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the layout failed (${rc})")
  endif()
endfunction()
function(expect name text)
  file(READ "${WORK}/bin/${name}" got)
  if(NOT got STREQUAL text)
    message(FATAL_ERROR "${name} holds '${got}' instead of '${text}'")
  endif()
endfunction()

age("${WORK}/shipped/Kaltover20.ini")
age("${WORK}/shipped/Device/Atmel.ini")
lay_out()
expect(Kaltover20.ini "[SerialNumber]\nStartNo=0\n")
expect(Device/Atmel.ini "[AT24C256]\n")

# The program counted up; the next build keeps its count.
file(WRITE "${WORK}/bin/Kaltover20.ini" "[SerialNumber]\nStartNo=7\n")
lay_out()
expect(Kaltover20.ini "[SerialNumber]\nStartNo=7\n")

# A shipped file changed since, or a new one, arrives; a file of the program's own stays.
age("${WORK}/bin/Device/Atmel.ini")
file(WRITE "${WORK}/shipped/Device/Atmel.ini" "[AT24C512]\n")
file(WRITE "${WORK}/shipped/English.lng" "[Messages]\n")
file(WRITE "${WORK}/bin/LogFile.log" "kept\n")
lay_out()
expect(Device/Atmel.ini "[AT24C512]\n")
expect(English.lng "[Messages]\n")
expect(LogFile.log "kept\n")
expect(Kaltover20.ini "[SerialNumber]\nStartNo=7\n")
