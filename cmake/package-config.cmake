# CPack reads this once per generator, before it installs anything.
if(CPACK_VONDREL_PACKAGES_UV_STANDIN AND NOT CPACK_VONDREL_TEST_PACKAGE)
  message(FATAL_ERROR
    "This build packages the development stand-in for uv (scripts/uv-standin), not uv: "
    "no package for users is made from it. Configure with -DVONDREL_UV=/path/to/uv, or mark a "
    "package that only tests use with `cpack -D CPACK_VONDREL_TEST_PACKAGE=ON` "
    "(or -DVONDREL_TEST_PACKAGE=ON when configuring).")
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
