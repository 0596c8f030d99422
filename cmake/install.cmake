# Installed layout:
#   bin/vondrel
#   lib/vondrel/resources/app   the engine project
#   lib/vondrel/resources/bin   uv
#   share/applications, share/metainfo, share/icons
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
if(VONDREL_UV)
  message(STATUS "Packaging uv from ${VONDREL_UV}")
  install(PROGRAMS ${VONDREL_UV} DESTINATION lib/vondrel/resources/bin RENAME uv)
else()
  message(STATUS "uv not found: packaging the development stand-in (scripts/uv-standin)")
  install(PROGRAMS scripts/uv-standin DESTINATION lib/vondrel/resources/bin RENAME uv)
endif()

install(FILES data/com.quorlane.vondrel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/com.quorlane.vondrel.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES data/icons/32x32.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps
        RENAME com.quorlane.vondrel.png)
install(FILES data/icons/128x128.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps
        RENAME com.quorlane.vondrel.png)
install(FILES data/icons/128x128@2x.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps
        RENAME com.quorlane.vondrel.png)
