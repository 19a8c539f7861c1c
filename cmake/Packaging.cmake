# Installation under a prefix (`cmake --install build --prefix DIR`) and the
# Debian package made from it by CPack (scripts/package.sh).
#
#   bin/vdl, bin/vdlcli                      the programs
#   share/vardel/help/                       the help topics
#   share/vardel/License.txt                 the agreement the installer shows
#   share/applications/org.example.vardel.desktop
#   share/icons/hicolor/{scalable,48x48}/apps/vardel.{svg,png}
#   share/metainfo/org.example.vardel.metainfo.xml
#   share/man/man1/vdlcli.1
#   share/doc/vardel/screens/*.png           the pictures the metadata shows
#
# The programs find their help and the agreement in share/vardel beside the
# bin folder; a per-user installation (`vdl /install`) keeps them beside vdl.

include(GNUInstallDirs)

install(TARGETS vdl vdlcli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/help/ DESTINATION ${CMAKE_INSTALL_DATADIR}/vardel/help
        FILES_MATCHING PATTERN "*.html" PATTERN "*.png")
install(FILES ${PROJECT_SOURCE_DIR}/License.txt DESTINATION ${CMAKE_INSTALL_DATADIR}/vardel)
install(FILES ${PROJECT_SOURCE_DIR}/data/org.example.vardel.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/vardel.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/data/vardel-48.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps RENAME vardel.png)
install(FILES ${PROJECT_SOURCE_DIR}/data/org.example.vardel.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/data/vdlcli.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
file(GLOB VDL_SCREENS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/screens/*.png)
install(FILES ${VDL_SCREENS} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vardel/screens)

# The files that `vdl /install` copies, beside vdl in the build tree too, so
# the installer can be run from there.
add_custom_target(
  vdl_setup_files ALL
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PROJECT_SOURCE_DIR}/License.txt
          $<TARGET_FILE_DIR:vdl>/License.txt
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PROJECT_SOURCE_DIR}/data/vardel.svg
          $<TARGET_FILE_DIR:vdl>/vardel.svg
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PROJECT_SOURCE_DIR}/data/vardel-48.png
          $<TARGET_FILE_DIR:vdl>/vardel.png
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:vdlcli>
          $<TARGET_FILE_DIR:vdl>/vdlcli
  DEPENDS vdlcli
  COMMENT "Copying the files of the installer beside vdl")
add_dependencies(vdl vdl_setup_files)

set(CPACK_PACKAGE_NAME vardel)
set(CPACK_PACKAGE_VENDOR "The Vardel developers")
set(CPACK_PACKAGE_CONTACT "Vardel support <support@vardel.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "backup wizard for installed Windows systems")
set(CPACK_PACKAGE_DESCRIPTION
    "Vardel makes and restores backup copies of the Windows folder and the Program Files folder
of an installed Windows system: a Wine prefix, or any folder tree reached through a drive
letter. Files of the Windows distribution and files unchanged since an earlier copy are left
out; an external archiver such as 7-Zip packs the rest.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://vardel.example.org/")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/License.txt)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The libraries (Qt 6, libmspack, zlib) come from dpkg-shlibdeps; the programs
# and plugins it cannot see are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, 7zip | p7zip-full")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "wine, cron, xdg-user-dirs")
set(CPACK_GENERATOR DEB)
include(CPack)
