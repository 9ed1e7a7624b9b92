# Lays out the shipped files (SOURCE) in the program folder (DESTINATION).
# The program and the operator write files there (settings, the serial number
# counter, adapter ids, the simulator setup), so content decides, never time:
# STATE keeps the digest of each shipped file as last laid out, and
# - a file that still holds what was laid out follows the shipped one,
# - a file changed there stays; when the shipped one changed too, it is laid
#   out beside it as <name>.new and the build says so,
# - a missing file is laid out (again).
# A link in the program folder stays a link: a following file is written
# where the link leads.
# Run as: cmake -DSOURCE=... -DDESTINATION=... -DSTATE=... -P LayOut.cmake
foreach(var IN ITEMS SOURCE DESTINATION STATE)
  if(NOT ${var})
    message(FATAL_ERROR "LayOut.cmake needs -D${var}=...")
  endif()
endforeach()

file(GLOB_RECURSE shipped RELATIVE "${SOURCE}" "${SOURCE}/*")
foreach(name IN LISTS shipped)
  set(from "${SOURCE}/${name}")
  set(to "${DESTINATION}/${name}")
  set(record "${STATE}/${name}")
  file(SHA256 "${from}" wanted)
  set(laid_out "")
  if(EXISTS "${record}")
    file(READ "${record}" laid_out)
  endif()

  set(follow FALSE)
  if(NOT EXISTS "${to}" AND NOT IS_SYMLINK "${to}")
    set(follow TRUE)
  else()
    set(present "")  # a link that leads nowhere yet holds nothing
    if(EXISTS "${to}")
      file(SHA256 "${to}" present)
    endif()
    if(present STREQUAL wanted)
      # Already the shipped content: nothing to lay out.
    elseif(NOT present STREQUAL "" AND present STREQUAL laid_out)
      set(follow TRUE)
    elseif(NOT laid_out STREQUAL wanted)
      # With no record (a folder laid out before records were kept) nothing
      # tells whose the content is, so it is kept like a changed one.
      file(COPY_FILE "${from}" "${to}.new")
      message("Kept ${to}, which was changed in the program folder; "
              "the new shipped file is beside it as ${name}.new")
    endif()
  endif()

  if(follow)
    file(REAL_PATH "${to}" target)
    get_filename_component(folder "${target}" DIRECTORY)
    file(MAKE_DIRECTORY "${folder}")
    file(COPY_FILE "${from}" "${target}")
  endif()
  if(NOT laid_out STREQUAL wanted)
    file(WRITE "${record}" "${wanted}")
  endif()
endforeach()
