# Copies the TTFs of SOURCE_DIR into TARGET_DIR; a missing folder is fine.
file(MAKE_DIRECTORY "${TARGET_DIR}")
if(EXISTS "${SOURCE_DIR}")
  file(GLOB fonts "${SOURCE_DIR}/*.ttf")
  foreach(font IN LISTS fonts)
    file(COPY "${font}" DESTINATION "${TARGET_DIR}")
  endforeach()
endif()
