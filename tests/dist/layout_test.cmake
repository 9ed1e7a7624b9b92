# Runs the layout, as the build does, on a small shipped folder and a
# program folder in WORK, and follows one program folder through the changes
# a checkout, the program and the operator make.
file(REMOVE_RECURSE "${WORK}")

include(${CMAKE_CURRENT_LIST_DIR}/layout_common.cmake)
function(expect_link path)
  if(NOT IS_SYMLINK "${WORK}/${path}")
    message(FATAL_ERROR "${path} is no longer a link")
  endif()
endfunction()
function(inode_mode_owner path out)  # what a replace or a new owner would change
  execute_process(COMMAND stat -c "%i %a %u:%g" "${path}" OUTPUT_VARIABLE got OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${out} "${got}" PARENT_SCOPE)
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

# A NAME.new is the build's to replace only while it holds what the build
# laid out there: one the operator edited (to merge it, say) stays, and so
# does one the operator made.
file(WRITE "${bin}/Kaltover20.ini" "${counted}")
set(mine "[Adapter0]\nPlugged=1\nNickname=Mine\n")
file(WRITE "${bin}/KltUsbSim.ini" "${mine}")
file(WRITE "${bin}/KltUsbSim.ini.new" "[Adapter0]\nPlugged=0\n")
shipped_is(Kaltover20.ini "${settings}[Option]\n")
shipped_is(KltUsbSim.ini "${sim}Firmware=0x0102\n")
lay_out()
expect_said("Kept ${bin}/Kaltover20.ini, which was changed in the program folder; the new shipped file is beside it as Kaltover20.ini.new")
expect_said("Kept ${bin}/KltUsbSim.ini and KltUsbSim.ini.new, which were changed in the program folder; the new shipped file is ${ship}/KltUsbSim.ini")
expect(bin/Kaltover20.ini.new "${settings}[Option]\n")
expect(bin/KltUsbSim.ini.new "[Adapter0]\nPlugged=0\n")
expect(bin/KltUsbSim.ini "${mine}")
shipped_is(Kaltover20.ini "${settings}[Option]\nReadEnable=1\n")
lay_out()
expect(bin/Kaltover20.ini.new "${settings}[Option]\nReadEnable=1\n")
set(merged "${counted}[Option]\nReadEnable=0\n")
file(WRITE "${bin}/Kaltover20.ini.new" "${merged}")
shipped_is(Kaltover20.ini "${settings}[Option]\nReadEnable=1\nWriteEnable=1\n")
lay_out()
expect_said("Kaltover20.ini.new, which were changed in the program folder")
expect(bin/Kaltover20.ini.new "${merged}")
expect(bin/Kaltover20.ini "${counted}")
file(REMOVE "${bin}/KltUsbSim.ini.new" "${bin}/Kaltover20.ini.new")
set(settings "${settings}[Option]\nReadEnable=1\nWriteEnable=1\n")
set(sim "${sim}Firmware=0x0102\n")

# A folder where a file belongs is named and left; the rest is laid out.
file(REMOVE "${bin}/KltUsbSim.ini")
file(WRITE "${bin}/KltUsbSim.ini/own.txt" "kept\n")
set(sim "[Adapter0]\nPlugged=1\nNickname=Folder\n")
shipped_is(KltUsbSim.ini "${sim}")
shipped_is(QELSPI.ini "[SPI]\n")
lay_out()
expect_said("Skipped ${bin}/KltUsbSim.ini, which is not a file")
expect(bin/KltUsbSim.ini/own.txt "kept\n")
expect(bin/QELSPI.ini "[SPI]\n")
file(REMOVE_RECURSE "${bin}/KltUsbSim.ini")
lay_out()
expect(bin/KltUsbSim.ini "${sim}")

# Links stay links. One that leads to a file in the program folder is written
# through; one that leads out of it is never written, whatever it holds, nor
# is what it leads to given a new owner or mode; one that leads nowhere is
# left alone.
file(WRITE "${WORK}/own/Kaltover20.ini" "${counted}")
set(own_sim "${sim}")
file(WRITE "${WORK}/own/KltUsbSim.ini" "${own_sim}")
file(CHMOD "${WORK}/own/KltUsbSim.ini" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ)
execute_process(COMMAND chown nobody:nogroup "${WORK}/own/KltUsbSim.ini" ERROR_QUIET)  # where we may
inode_mode_owner("${WORK}/own/KltUsbSim.ini" own_was)
file(WRITE "${bin}/Shared/Atmel.ini" "[AT24C512]\n")
foreach(name IN ITEMS Kaltover20.ini KltUsbSim.ini Device/Atmel.ini QELSPI.ini)
  file(REMOVE "${bin}/${name}")
endforeach()
file(CREATE_LINK "${WORK}/own/Kaltover20.ini" "${bin}/Kaltover20.ini" SYMBOLIC)
file(CREATE_LINK "${WORK}/own/KltUsbSim.ini" "${bin}/KltUsbSim.ini" SYMBOLIC)
file(CREATE_LINK "../Shared/Atmel.ini" "${bin}/Device/Atmel.ini" SYMBOLIC)
file(CREATE_LINK "${WORK}/unmounted/QELSPI.ini" "${bin}/QELSPI.ini" SYMBOLIC)
set(settings "[SerialNumber]\nStartNo=0\nStartAdr=16\n")
shipped_is(Kaltover20.ini "${settings}")
set(sim "[Adapter0]\nPlugged=0\n")
shipped_is(KltUsbSim.ini "${sim}")
shipped_is(Device/Atmel.ini "[AT24C1024]\n")
shipped_is(QELSPI.ini "[SPI]\nSpeed=1\n")
lay_out()
foreach(name IN ITEMS Kaltover20.ini KltUsbSim.ini Device/Atmel.ini QELSPI.ini)
  expect_link(bin/${name})
endforeach()
expect(own/Kaltover20.ini "${counted}")
expect(bin/Kaltover20.ini.new "${settings}")
expect(own/KltUsbSim.ini "${own_sim}")
expect(bin/KltUsbSim.ini.new "${sim}")
expect_said("Kept ${bin}/KltUsbSim.ini, which leads out of the program folder; the new shipped file is beside it as KltUsbSim.ini.new")
inode_mode_owner("${WORK}/own/KltUsbSim.ini" own_now)
if(NOT own_now STREQUAL own_was)
  message(FATAL_ERROR "the file a link leads to went from '${own_was}' to '${own_now}'")
endif()
expect(bin/Shared/Atmel.ini "[AT24C1024]\n")
expect_absent(bin/Device/Atmel.ini.new)
expect_absent(unmounted)
expect(bin/QELSPI.ini.new "[SPI]\nSpeed=1\n")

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

# A record of the earlier layout script, its digest alone: the file that
# still holds it follows.
file(SHA256 "${bin}/KltUsbSim.ini" digest)
file(WRITE "${WORK}/state/KltUsbSim.ini" "${digest}")
set(sim "[Adapter0]\nPlugged=1\nNickname=Again\n")
shipped_is(KltUsbSim.ini "${sim}")
lay_out()
expect_not_said("KltUsbSim.ini")
expect(bin/KltUsbSim.ini "${sim}")
