# Copies SOURCE to TARGET when it exists and differs; a missing source is only a warning.
if(EXISTS "${SOURCE}")
  get_filename_component(target_dir "${TARGET}" DIRECTORY)
  file(MAKE_DIRECTORY "${target_dir}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${SOURCE}" "${TARGET}")
else()
  message(WARNING "Receipt font ${SOURCE} not found (install fonts-noto-core); receipts use Qt's default font")
endif()
