# Installed layout:
#   bin/vondrel
#   lib/vondrel/resources/app   the engine project
#   lib/vondrel/resources/bin   uv
#   lib/vondrel/bundle-type     "tarball" or "deb" in packages; absent in development trees
#   share/applications, share/metainfo, share/icons
#   desktop-integration         only in the relocatable tarball
include(GNUInstallDirs)

if(TARGET vondrel)
  install(TARGETS vondrel RUNTIME DESTINATION bin)
endif()

install(DIRECTORY resources/app DESTINATION lib/vondrel/resources
        PATTERN "__pycache__" EXCLUDE PATTERN ".venv" EXCLUDE)

# uv cannot be fetched on every build machine. Package the real one when it is
# given or on PATH; otherwise a development stand-in that prints uv-style lines.
if(NOT VONDREL_UV)
  find_program(VONDREL_UV_FOUND uv)
  if(VONDREL_UV_FOUND)
    set(VONDREL_UV ${VONDREL_UV_FOUND})
  endif()
endif()
set(VONDREL_UV_STANDIN ${CMAKE_SOURCE_DIR}/scripts/uv-standin)
if(VONDREL_UV)
  message(STATUS "Packaging uv from ${VONDREL_UV}")
  set(VONDREL_PACKAGED_UV ${VONDREL_UV})
else()
  message(STATUS "uv not found: packaging the development stand-in (scripts/uv-standin)")
  set(VONDREL_PACKAGED_UV ${VONDREL_UV_STANDIN})
endif()
file(SHA256 ${VONDREL_PACKAGED_UV} _packaged_uv_sha)
file(SHA256 ${VONDREL_UV_STANDIN} _standin_sha)
if(_packaged_uv_sha STREQUAL _standin_sha)
  set(VONDREL_PACKAGES_UV_STANDIN ON)
else()
  set(VONDREL_PACKAGES_UV_STANDIN OFF)
endif()
install(PROGRAMS ${VONDREL_PACKAGED_UV} DESTINATION lib/vondrel/resources/bin RENAME uv)

# A package never carries the stand-in by accident.
if(VONDREL_BUNDLE_TYPE AND VONDREL_PACKAGES_UV_STANDIN AND NOT VONDREL_TEST_PACKAGE)
  message(FATAL_ERROR
    "VONDREL_BUNDLE_TYPE=${VONDREL_BUNDLE_TYPE} makes a package for users, but no real uv was found and "
    "the package would carry the development stand-in (scripts/uv-standin). Configure with "
    "-DVONDREL_UV=/path/to/uv, or with -DVONDREL_TEST_PACKAGE=ON for a package that only tests use.")
endif()

# The updater reads the bundle type to decide whether it may replace the tree.
if(VONDREL_BUNDLE_TYPE)
  set(_bundle_type_file ${CMAKE_BINARY_DIR}/bundle-type/bundle-type)
  file(WRITE ${_bundle_type_file} "${VONDREL_BUNDLE_TYPE}\n")
  install(FILES ${_bundle_type_file} DESTINATION lib/vondrel)
endif()
if(VONDREL_BUNDLE_TYPE STREQUAL "tarball")
  install(PROGRAMS data/desktop-integration DESTINATION .)
endif()

set(VONDREL_ICON_SIZES 32 48 64 128 256)
install(FILES data/com.quorlane.vondrel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/com.quorlane.vondrel.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size IN LISTS VONDREL_ICON_SIZES)
  install(FILES data/icons/${size}x${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME com.quorlane.vondrel.png)
endforeach()
install(FILES data/icons/com.quorlane.vondrel.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
