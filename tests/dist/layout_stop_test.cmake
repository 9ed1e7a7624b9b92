# The layout stopped part-way and run twice at once, as the build runs it: a
# build stopped with Ctrl+C or a kill, and the run and test commands started
# together. Stops are kills that strace injects at the n-th call of each
# system call that writes, removes or renames a file, for every n the
# layout reaches.
include(${CMAKE_CURRENT_LIST_DIR}/layout_common.cmake)
find_program(STRACE strace REQUIRED)

set(old_settings "[SerialNumber]\nStartNo=0\n")
set(counted "[Localize]\nLangFile=English.lng\n[SerialNumber]\nStartNo=42\n")
set(settings "[DefaultShortCut]\nmnOpen=Ctrl+O\n[SerialNumber]\nStartNo=0\n")
# The files that follow the shipped ones: each one's text as first laid out
# (old_) and as shipped since (new_).
set(following KltUsb.ini KltUsbSim.ini Device/Atmel.ini)
set(old_KltUsb.ini "[libusb]\r\n")
set(new_KltUsb.ini "[libusb]\r\n; shipped edit\r\n")
set(old_KltUsbSim.ini "[Adapter0]\nPlugged=1\n")
set(new_KltUsbSim.ini "[Adapter0]\nPlugged=1\nNickname=Bench\n")
set(old_Device/Atmel.ini "[AT24C256]\n")
set(new_Device/Atmel.ini "[AT24C512]\n")

# A folder laid out from the first shipped files, in which the program then
# counted; every shipped file changed since.
function(stage)
  file(REMOVE_RECURSE "${WORK}")
  shipped_is(Kaltover20.ini "${old_settings}")
  foreach(name IN LISTS following)
    shipped_is(${name} "${old_${name}}")
  endforeach()
  lay_out()
  file(WRITE "${bin}/Kaltover20.ini" "${counted}")
  shipped_is(Kaltover20.ini "${settings}")
  foreach(name IN LISTS following)
    shipped_is(${name} "${new_${name}}")
  endforeach()
endfunction()


# Every file whole, old or new; the program's count untouched.
function(expect_whole)
  expect(bin/Kaltover20.ini "${counted}")
  if(EXISTS "${bin}/Kaltover20.ini.new")
    expect(bin/Kaltover20.ini.new "${settings}")
  endif()
  foreach(name IN LISTS following)
    expect(bin/${name} "${old_${name}}" "${new_${name}}")
  endforeach()
endfunction()

# The layout finished: only the program's file is kept, once, and the rest
# follows the shipped files.
function(expect_done)
  expect(bin/Kaltover20.ini "${counted}")
  expect(bin/Kaltover20.ini.new "${settings}")
  foreach(name IN LISTS following)
    expect(bin/${name} "${new_${name}}")
    expect_absent(bin/${name}.new)
    expect_not_said("${name}")
  endforeach()
  # A temporary left by a stopped replace is cleared by the next one.
  file(GLOB_RECURSE left RELATIVE "${bin}" "${bin}/*.tmp*")
  if(left)
    message(FATAL_ERROR "temporaries left${when}: ${left}")
  endif()
endfunction()

foreach(call IN ITEMS write unlink unlinkat rename renameat renameat2 linkat)
  set(stopped_at_all FALSE)
  foreach(n RANGE 1 200)
    set(when " after a kill at ${call} ${n}")
    stage()
    execute_process(COMMAND ${STRACE} -f -o /dev/null -e inject=${call}:signal=KILL:when=${n} ${lay_out_command}
                    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
    if(rc EQUAL 0)
      set(stopped_at_all TRUE)  # the layout made fewer such calls
      break()
    endif()
    expect_whole()
    lay_out()
    expect_done()
    lay_out()
    expect_quiet()
  endforeach()
  if(NOT stopped_at_all)
    message(FATAL_ERROR "the layout was still stopped at ${call} 200")
  endif()
endforeach()

# Two layouts of one folder at once: each waits for the other's file, so
# neither takes the other's half-done work for the operator's, and the
# program's file is kept once.
set(when "")
stage()
foreach(round RANGE 1 40)
  shipped_is(Kaltover20.ini "${settings}")
  execute_process(COMMAND ${lay_out_command} COMMAND ${lay_out_command}
                  RESULTS_VARIABLE rcs OUTPUT_QUIET ERROR_VARIABLE said)
  if(NOT rcs STREQUAL "0;0")
    message(FATAL_ERROR "round ${round}: the layouts failed (${rcs}): ${said}")
  endif()
  string(REGEX MATCHALL "Kept " kept "${said}")
  list(LENGTH kept times)
  if(NOT times EQUAL 1)
    message(FATAL_ERROR "round ${round}: the program's file should be kept once; the layouts said '${said}'")
  endif()
  expect_done()
  # The next round ships new files again.
  set(settings "${settings}; round ${round}\n")
  foreach(name IN LISTS following)
    set(new_${name} "${new_${name}}; round ${round}\n")
    shipped_is(${name} "${new_${name}}")
  endforeach()
endforeach()

# A layout while the program saves: an INI write holds the file's lock from
# its read to its replace, so the layout waits, then finds the program's save
# and keeps it, rather than check the file before the save and replace it
# after.
set(when "")
set(followed "[SerialNumber]\nStartNo=0\nStartAdr=16\n")
shipped_is(Kaltover20.ini "${followed}")
file(REMOVE "${bin}/Kaltover20.ini" "${bin}/Kaltover20.ini.new")
lay_out()
shipped_is(Kaltover20.ini "${settings}")
list(JOIN lay_out_command "' '" layout)
execute_process(
  COMMAND sh -c "
    cd '${bin}' && exec 9<Kaltover20.ini && flock 9 || exit 1
    '${layout}' 9<&- 2>'${WORK}/said' & layout=$!
    inode=$(stat -c %i Kaltover20.ini)
    tries=0
    until grep -q -- \"-> FLOCK .*:$inode \" /proc/locks; do  # the layout waits for the lock
      tries=$((tries + 1)); [ $tries -lt 1000 ] || { echo 'the layout never waited'; exit 1; }
      sleep 0.01
    done
    printf '${counted}' >Kaltover20.ini.tmp && mv Kaltover20.ini.tmp Kaltover20.ini
    exec 9<&-
    wait $layout"
  RESULT_VARIABLE rc ERROR_VARIABLE out OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the save during the layout failed (${rc}): ${out}")
endif()
file(READ "${WORK}/said" said)
expect(bin/Kaltover20.ini "${counted}")
expect(bin/Kaltover20.ini.new "${settings}")
expect_said("Kept ${bin}/Kaltover20.ini, which was changed in the program folder")
