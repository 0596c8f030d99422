# CPack runs this after installing into its staging folder and before it packs:
# it marks the tree with its bundle type and adds what only one kind of
# package carries.
set(_root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT EXISTS "${_root}/bin/vondrel")
  message(FATAL_ERROR "The staged tree ${_root} holds no bin/vondrel")
endif()
set(_data "${CPACK_VONDREL_SOURCE_DIR}/data")

# Runs a command, failing packaging when it fails.
function(vondrel_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " _command)
    message(FATAL_ERROR "${_command} failed (${rc}): ${err}")
  endif()
endfunction()

# Runs `gzip -9n` (no name, no time stamp) on `file`.
function(vondrel_gzip file)
  vondrel_run(gzip -9nf "${file}")
endfunction()

if(CPACK_GENERATOR STREQUAL "DEB")
  file(WRITE "${_root}/lib/vondrel/bundle-type" "deb\n")
  file(REMOVE "${_root}/desktop-integration")

  set(_doc "${_root}/share/doc/vondrel")
  file(MAKE_DIRECTORY "${_doc}")
  configure_file("${_data}/debian/copyright" "${_doc}/copyright" COPYONLY)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(_epoch "$ENV{SOURCE_DATE_EPOCH}")
  else()
    string(TIMESTAMP _epoch "%s" UTC)
  endif()
  execute_process(COMMAND date -u -R -d "@${_epoch}" OUTPUT_VARIABLE _date OUTPUT_STRIP_TRAILING_WHITESPACE)
  file(WRITE "${_doc}/changelog"
    "vondrel (${CPACK_PACKAGE_VERSION}) stable; urgency=medium\n\n"
    "  * vondrel ${CPACK_PACKAGE_VERSION}.\n\n"
    " -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${_date}\n")
  vondrel_gzip("${_doc}/changelog")

  # Tags that the layout gives by design, each with its reason.
  file(MAKE_DIRECTORY "${_root}/share/lintian/overrides")
  configure_file("${_data}/debian/lintian-overrides" "${_root}/share/lintian/overrides/vondrel" COPYONLY)

  file(MAKE_DIRECTORY "${_root}/share/man/man1")
  configure_file("${_data}/vondrel.1" "${_root}/share/man/man1/vondrel.1" @ONLY)
  vondrel_gzip("${_root}/share/man/man1/vondrel.1")
elseif(CPACK_GENERATOR STREQUAL "TGZ")
  file(WRITE "${_root}/lib/vondrel/bundle-type" "tarball\n")
  file(COPY "${_data}/desktop-integration" DESTINATION "${_root}"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  # The tree's own entries, last: an update replaces only these and refuses
  # to touch a tree that holds anything else.
  set(_list "${_root}/lib/vondrel/installed-files")
  file(GLOB_RECURSE _entries LIST_DIRECTORIES true RELATIVE "${_root}" "${_root}/*")
  list(APPEND _entries "lib/vondrel/installed-files")
  list(SORT _entries)
  list(JOIN _entries "\n" _text)
  file(WRITE "${_list}" "${_text}\n")
endif()

# The program's debug information goes into a file of its own, which
# cmake/package-finish.cmake puts beside the package; the packaged program
# keeps its build id and a link to "vondrel.debug" with that file's checksum.
set(_debug_dir "${CPACK_TOPLEVEL_DIRECTORY}/debug")
file(REMOVE_RECURSE "${_debug_dir}")
file(MAKE_DIRECTORY "${_debug_dir}")
vondrel_run(objcopy --only-keep-debug --compress-debug-sections "${_root}/bin/vondrel" "${_debug_dir}/vondrel.debug")
vondrel_run(strip --remove-section=.comment --remove-section=.note "${_root}/bin/vondrel")
vondrel_run("${CMAKE_COMMAND}" -E chdir "${_debug_dir}"
            objcopy --add-gnu-debuglink=vondrel.debug "${_root}/bin/vondrel")

# Modes never follow the packager's umask or the checkout: folders and
# programs 0755, everything else 0644. cmake/package-finish.cmake checks the
# finished packages again.
vondrel_run(chmod -R u=rwX,go=rX "${CPACK_TEMPORARY_DIRECTORY}" "${_debug_dir}")
