# CPack reads this once per generator, before it installs anything.
if(CPACK_VONDREL_PACKAGES_UV_STANDIN AND NOT CPACK_VONDREL_TEST_PACKAGE)
  message(FATAL_ERROR
    "This build packages the development stand-in for uv (scripts/uv-standin), not uv: "
    "no package for users is made from it. Configure with -DVONDREL_UV=/path/to/uv, or mark a "
    "package that only tests use with `cpack -D CPACK_VONDREL_TEST_PACKAGE=ON` "
    "(or -DVONDREL_TEST_PACKAGE=ON when configuring).")
endif()

# Every time in the packages is this one: the release's commit time when the
# release script gives it, else the source tree's last commit, else now (a
# tree without its history packages at the time it is packaged).
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C "${CPACK_VONDREL_SOURCE_DIR}" log -1 --format=%ct
                  OUTPUT_VARIABLE _commit_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _git)
  if(_git EQUAL 0 AND _commit_time MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} "${_commit_time}")
  endif()
endif()
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH must be a number of seconds, not '$ENV{SOURCE_DATE_EPOCH}'")
endif()

if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  if(CPACK_VONDREL_PACKAGES_UV_STANDIN)
    # The stand-in builds the engine's environment with `python3 -m venv`.
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", python3-venv")
  endif()
elseif(CPACK_GENERATOR STREQUAL "TGZ")
  # One top folder whatever the version (the tree updates itself in place, so
  # a versioned name would soon be wrong), and never "vondrel": that is the
  # songs folder the first launch suggests in the home folder.
  set(CPACK_PACKAGING_INSTALL_PREFIX /vondrel-linux-${CPACK_VONDREL_ARCH})
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_PACKAGE_FILE_NAME "vondrel-${CPACK_PACKAGE_VERSION}-linux-${CPACK_VONDREL_ARCH}")
else()
  message(FATAL_ERROR "vondrel is packaged as DEB or TGZ, not ${CPACK_GENERATOR}")
endif()
