# Lays out the shipped files (SOURCE) in the program folder (DESTINATION).
# A file already there stays unless the shipped one is newer: the settings,
# serial number counter and simulator state the program wrote there survive
# a rebuild, while a shipped file that was changed still reaches the folder.
# Run as: cmake -DSOURCE=... -DDESTINATION=... -P LayOut.cmake
file(GLOB_RECURSE shipped RELATIVE "${SOURCE}" "${SOURCE}/*")
foreach(name IN LISTS shipped)
  set(from "${SOURCE}/${name}")
  set(to "${DESTINATION}/${name}")
  if(EXISTS "${to}" AND NOT "${from}" IS_NEWER_THAN "${to}")
    continue()
  endif()
  get_filename_component(folder "${to}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  file(COPY_FILE "${from}" "${to}")
  # Stamped now, so equal times (which count as newer) do not copy it again.
  file(TOUCH "${to}")
endforeach()
