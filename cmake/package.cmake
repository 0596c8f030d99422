# Packages made with CPack from this build:
#   cpack -G DEB   vondrel_<version>_<debian arch>.deb   installs under /usr
#   cpack -G TGZ   vondrel-<version>-linux-<arch>.tar.gz one top folder "vondrel" holding the relocatable tree
# Each generator writes its own lib/vondrel/bundle-type (cmake/package-stage.cmake).
# Beside each package CPack leaves the program's debug information:
#   vondrel-dbgsym_<version>_<debian arch>.ddeb  beside the .deb
#   vondrel-<version>-linux-<arch>.debug         beside the tarball
# Packages are reproducible: the same build packaged again gives the same
# bytes, whatever the umask, time zone, locale or staging folder. Their time
# is SOURCE_DATE_EPOCH, or the source tree's last commit when it is unset.
# A build that would package the uv stand-in makes packages only when told they
# are test packages: -DVONDREL_TEST_PACKAGE=ON when configuring, or
# `cpack -D CPACK_VONDREL_TEST_PACKAGE=ON`.
set(VONDREL_PACKAGE_MAINTAINER "vondrel developers <vondrel@quorlane.com>" CACHE STRING
    "Maintainer named in the .deb")

# CPack packages what is built; it never starts a build of its own (which
# could race a build or a test run in the same folder). Build first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" _vondrel_arch)
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_PACKAGE_NAME vondrel)
set(CPACK_PACKAGE_VENDOR Quorlane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_HOMEPAGE_URL "https://quorlane.com/vondrel")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "split songs into stems")
# Debian wants the long description in lines of at most 80 characters.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "vondrel splits songs into stems (separate instrument and voice tracks) and"
  "keeps, for each song, a folder with its stems, a click track and mp3 files."
  "."
  "Its audio engine runs entirely on this computer. On its first launch it"
  "downloads the engine's Python libraries into the user's data folder.")
# The staging script splits the program's debug information into a file of
# its own before it strips the program (cmake/package-stage.cmake).
set(CPACK_STRIP_FILES OFF)

set(CPACK_DEBIAN_PACKAGE_NAME vondrel)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VONDREL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Run or loaded at run time rather than linked: TLS for the update check,
# xdg-open for folders and links, Python for the engine, and what WebKit's
# sandbox around the web content is started with.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "glib-networking, xdg-utils, python3, bubblewrap, xdg-dbus-proxy")

# Read by cmake/package-config.cmake and cmake/package-stage.cmake at packaging time.
set(CPACK_VONDREL_ARCH ${_vondrel_arch})
set(CPACK_VONDREL_SOURCE_DIR ${CMAKE_SOURCE_DIR})
set(CPACK_VONDREL_PACKAGES_UV_STANDIN ${VONDREL_PACKAGES_UV_STANDIN})
set(CPACK_VONDREL_TEST_PACKAGE ${VONDREL_TEST_PACKAGE})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/package-config.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package-stage.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package-finish.cmake)

include(CPack)
