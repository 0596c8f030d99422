# CPack runs this after it made a package (CPACK_PACKAGE_FILES): the tarball
# is written again in a fixed form, the .deb gets an Installed-Size that does
# not depend on the staging file system, the debug information is put beside
# the package, and a package with a group- or world-writable entry is removed
# and packaging fails (cmake/package_finish.py).
# The packages are still in CPack's own folder here; it copies them to the
# output folder afterwards, where the debug files go now.
if(CPACK_OUTPUT_FILE_PREFIX)
  set(_out "${CPACK_OUTPUT_FILE_PREFIX}")
else()
  set(_out "${CPACK_PACKAGE_DIRECTORY}")
endif()
find_program(_python3 python3)
if(NOT _python3)
  message(FATAL_ERROR "Finishing the packages needs python3")
endif()
execute_process(
  COMMAND "${_python3}" "${CPACK_VONDREL_SOURCE_DIR}/cmake/package_finish.py"
          --debug "${CPACK_TOPLEVEL_DIRECTORY}/debug/vondrel.debug" --out "${_out}" ${CPACK_PACKAGE_FILES}
  RESULT_VARIABLE _finished)
if(NOT _finished EQUAL 0)
  message(FATAL_ERROR "Finishing ${CPACK_PACKAGE_FILES} failed")
endif()
