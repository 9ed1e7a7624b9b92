# Runs the layout script, as the build does, on a small shipped folder and a
# program folder in WORK, and follows one program folder through the changes
# a checkout, the program and the operator make.
file(REMOVE_RECURSE "${WORK}")
set(ship "${WORK}/shipped")
set(bin "${WORK}/bin")

function(lay_out)  # leaves what the layout printed in `said`
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE=${ship} -DDESTINATION=${bin} -DSTATE=${WORK}/state -P ${LAYOUT}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the layout failed (${rc}): ${out}")
  endif()
  set(said "${out}" PARENT_SCOPE)
endfunction()
function(expect path text)  # path below WORK
  if(NOT EXISTS "${WORK}/${path}")
    message(FATAL_ERROR "${path} is missing")
  endif()
  file(READ "${WORK}/${path}" got)
  if(NOT got STREQUAL text)
    message(FATAL_ERROR "${path} holds '${got}' instead of '${text}'")
  endif()
endfunction()
function(expect_absent path)
  if(EXISTS "${WORK}/${path}" OR IS_SYMLINK "${WORK}/${path}")
    message(FATAL_ERROR "${path} should not be there")
  endif()
endfunction()
function(expect_link path)
  if(NOT IS_SYMLINK "${WORK}/${path}")
    message(FATAL_ERROR "${path} is no longer a link")
  endif()
endfunction()
function(expect_said text)
  string(FIND "${said}" "${text}" at)
  if(at LESS 0)
    message(FATAL_ERROR "the layout did not say '${text}'; it said '${said}'")
  endif()
endfunction()
function(expect_quiet)
  if(NOT said STREQUAL "")
    message(FATAL_ERROR "the layout should say nothing; it said '${said}'")
  endif()
endfunction()
function(shipped_is name text)  # a new time even with the same text, as a checkout gives
  file(WRITE "${ship}/${name}" "${text}")
endfunction()
function(age path)  # older than anything shipped, so time could only ever favour the shipped file
  execute_process(COMMAND touch -h -d "2001-01-01 00:00" "${path}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "touch ${path} failed")
  endif()
endfunction()

set(settings "[SerialNumber]\nStartNo=0\n")
set(counted "[Localize]\nLangFile=English.lng\n[SerialNumber]\nStartNo=42\n")
set(sim "[Adapter0]\nPlugged=1\n")
shipped_is(Kaltover20.ini "${settings}")
shipped_is(KltUsbSim.ini "${sim}")
shipped_is(Device/Atmel.ini "[AT24C256]\n")

# A first layout copies everything.
lay_out()
expect_quiet()
expect(bin/Kaltover20.ini "${settings}")
expect(bin/KltUsbSim.ini "${sim}")
expect(bin/Device/Atmel.ini "[AT24C256]\n")

# The program counted up and saved a setting; the operator left the rest.
file(WRITE "${bin}/Kaltover20.ini" "${counted}")
file(WRITE "${bin}/LogFile.log" "kept\n")

# A checkout rewrites the shipped files with the same content: nothing changes.
shipped_is(Kaltover20.ini "${settings}")
shipped_is(KltUsbSim.ini "${sim}")
age("${bin}/Kaltover20.ini")
lay_out()
expect_quiet()
expect(bin/Kaltover20.ini "${counted}")

# Shipped files change where the folder still holds what was laid out: the new
# ones arrive, a new shipped file too; the program's files stay.
set(sim "[Adapter0]\nPlugged=1\nNickname=Bench\n")
shipped_is(KltUsbSim.ini "${sim}")
shipped_is(Device/Atmel.ini "[AT24C512]\n")
shipped_is(English.lng "[Messages]\n")
lay_out()
expect_quiet()
expect(bin/KltUsbSim.ini "${sim}")
expect(bin/Device/Atmel.ini "[AT24C512]\n")
expect(bin/English.lng "[Messages]\n")
expect(bin/Kaltover20.ini "${counted}")
expect(bin/LogFile.log "kept\n")

# Both changed: the program's file stays, the new one lies beside it, and the
# build says so once.
set(settings "[DefaultShortCut]\nmnOpen=Ctrl+O\n[SerialNumber]\nStartNo=0\n")
shipped_is(Kaltover20.ini "${settings}")
lay_out()
expect_said("${bin}/Kaltover20.ini")
expect_said("Kaltover20.ini.new")
expect(bin/Kaltover20.ini "${counted}")
expect(bin/Kaltover20.ini.new "${settings}")
lay_out()
expect_quiet()
expect(bin/Kaltover20.ini "${counted}")

# The operator takes the new file: from then on it follows the shipped one.
file(RENAME "${bin}/Kaltover20.ini.new" "${bin}/Kaltover20.ini")
set(settings "[DefaultShortCut]\nmnOpen=Ctrl+O\nmnSave=Ctrl+S\n[SerialNumber]\nStartNo=0\n")
shipped_is(Kaltover20.ini "${settings}")
lay_out()
expect_quiet()
expect(bin/Kaltover20.ini "${settings}")
expect_absent(bin/Kaltover20.ini.new)

# A file the operator deleted is laid out again.
file(REMOVE "${bin}/KltUsbSim.ini")
lay_out()
expect(bin/KltUsbSim.ini "${sim}")

# Links stay links: a changed target is kept, one that holds what was laid out
# is written through, and one that leads nowhere is left alone.
file(WRITE "${WORK}/own/Kaltover20.ini" "${counted}")
file(WRITE "${WORK}/own/KltUsbSim.ini" "${sim}")
foreach(name IN ITEMS Kaltover20.ini KltUsbSim.ini Device/Atmel.ini)
  file(REMOVE "${bin}/${name}")
endforeach()
file(CREATE_LINK "${WORK}/own/Kaltover20.ini" "${bin}/Kaltover20.ini" SYMBOLIC)
file(CREATE_LINK "${WORK}/own/KltUsbSim.ini" "${bin}/KltUsbSim.ini" SYMBOLIC)
file(CREATE_LINK "${WORK}/unmounted/Atmel.ini" "${bin}/Device/Atmel.ini" SYMBOLIC)
set(settings "[SerialNumber]\nStartNo=0\nStartAdr=16\n")
set(sim "[Adapter0]\nPlugged=0\n")
shipped_is(Kaltover20.ini "${settings}")
shipped_is(KltUsbSim.ini "${sim}")
shipped_is(Device/Atmel.ini "[AT24C1024]\n")
lay_out()
foreach(name IN ITEMS Kaltover20.ini KltUsbSim.ini Device/Atmel.ini)
  expect_link(bin/${name})
endforeach()
expect(own/Kaltover20.ini "${counted}")
expect(bin/Kaltover20.ini.new "${settings}")
expect(own/KltUsbSim.ini "${sim}")
expect_absent(bin/KltUsbSim.ini.new)
expect_absent(unmounted)
expect(bin/Device/Atmel.ini.new "[AT24C1024]\n")

# A folder laid out before records were kept: whatever differs from the
# shipped file may be the operator's, so it stays.
file(REMOVE_RECURSE "${WORK}/state" "${bin}")
file(WRITE "${bin}/Kaltover20.ini" "${counted}")
file(WRITE "${bin}/KltUsbSim.ini" "${sim}")
lay_out()
expect_said("${bin}/Kaltover20.ini")
expect(bin/Kaltover20.ini "${counted}")
expect(bin/Kaltover20.ini.new "${settings}")
expect(bin/KltUsbSim.ini "${sim}")
expect_absent(bin/KltUsbSim.ini.new)
expect(bin/English.lng "[Messages]\n")
