# Installation layout (binary, desktop entry, hicolor icons, AppStream metainfo) and the Debian package.
include(GNUInstallDirs)

# The variant's deep-link scheme, as the program registers it at start-up.
if(VELMORA_IDENTIFIER MATCHES "\\.dev$")
  set(VELMORA_SCHEME "velmora-dev")
else()
  set(VELMORA_SCHEME "velmora")
endif()

set(packaging ${CMAKE_SOURCE_DIR}/packaging)
configure_file(${packaging}/desktop-entry.desktop.in ${CMAKE_BINARY_DIR}/packaging/${VELMORA_IDENTIFIER}.desktop @ONLY)
configure_file(${packaging}/metainfo.xml.in ${CMAKE_BINARY_DIR}/packaging/${VELMORA_IDENTIFIER}.metainfo.xml @ONLY)

install(FILES ${CMAKE_BINARY_DIR}/packaging/${VELMORA_IDENTIFIER}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${VELMORA_IDENTIFIER}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(icon "32x32:32x32.png" "128x128:128x128.png" "256x256:128x128@2x.png")
  string(REPLACE ":" ";" parts "${icon}")
  list(GET parts 0 size)
  list(GET parts 1 file)
  install(FILES ${CMAKE_SOURCE_DIR}/icons/${file} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps
          RENAME ${VELMORA_IDENTIFIER}.png)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/icons/velmora.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${VELMORA_IDENTIFIER}.svg)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "velmora")
set(CPACK_PACKAGE_VERSION "${VELMORA_VERSION}")
set(CPACK_PACKAGE_VENDOR "Velmora")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Velmora for the desktop: the dashboard in its own window, in the tray, updating itself.")
set(CPACK_PACKAGE_CONTACT "Velmora <desktop@velmora.live>")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "video")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # dependencies from the libraries the binary links
set(CPACK_DEBIAN_PACKAGE_DEPENDS "glib-networking")  # TLS for the update and dashboard connections
set(CPACK_STRIP_FILES ON)
include(CPack)
