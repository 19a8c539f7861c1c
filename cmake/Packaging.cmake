# Installation under a prefix (`cmake --install build --prefix DIR`) and the
# Debian package made from it by CPack (scripts/package.sh).
#
#   bin/vdl, bin/vdlcli                      the programs
#   share/vardel/help/                       the help topics
#   share/vardel/License.txt                 the agreement the installer shows
#   share/applications/org.example.vardel.desktop
#   share/icons/hicolor/{scalable,48x48}/apps/vardel.{svg,png}
#   share/metainfo/org.example.vardel.metainfo.xml
#   share/icons/hicolor/{64x64,128x128}/apps/vardel.png
#   share/man/man1/{vdl,vdlcli}.1.gz
#   share/doc/vardel/{copyright,changelog.gz}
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
foreach(size 64 128)
  install(FILES ${PROJECT_SOURCE_DIR}/data/vardel-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME vardel.png)
endforeach()

# Manual pages and the changelog go compressed, as a distribution keeps them
# (gzip -n: no name or time inside, so that builds are reproducible).
set(VDL_COMPRESSED)
foreach(source data/vdl.1 data/vdlcli.1 data/changelog)
  get_filename_component(name ${source} NAME)
  set(output ${CMAKE_BINARY_DIR}/packaging/${name}.gz)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/${source} > ${output}
    DEPENDS ${PROJECT_SOURCE_DIR}/${source}
    VERBATIM)
  list(APPEND VDL_COMPRESSED ${output})
endforeach()
add_custom_target(vdl_compressed_docs ALL DEPENDS ${VDL_COMPRESSED})
install(FILES ${CMAKE_BINARY_DIR}/packaging/vdl.1.gz ${CMAKE_BINARY_DIR}/packaging/vdlcli.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vardel)

# The copyright file in the machine-readable form, its licence the
# agreement of License.txt.
file(READ ${PROJECT_SOURCE_DIR}/License.txt VDL_LICENSE_TEXT)
string(STRIP "${VDL_LICENSE_TEXT}" VDL_LICENSE_TEXT)
string(REGEX REPLACE "\n\n" "\n.\n" VDL_LICENSE_TEXT "${VDL_LICENSE_TEXT}")
string(REGEX REPLACE "\n" "\n " VDL_LICENSE_TEXT " ${VDL_LICENSE_TEXT}")
configure_file(${PROJECT_SOURCE_DIR}/data/copyright.in ${CMAKE_BINARY_DIR}/packaging/copyright @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vardel)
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
# Lines of the description within 80 columns, as Debian's tools want them.
set(CPACK_PACKAGE_DESCRIPTION
    "Vardel makes and restores backup copies of the Windows folder and the
Program Files folder of an installed Windows system: a Wine prefix, or any
folder tree reached through a drive letter. Files of the Windows distribution
and files unchanged since an earlier copy are left out; an external archiver
such as 7-Zip packs the rest.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://vardel.example.org/")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/License.txt)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The libraries (Qt 6, libmspack, zlib) come from dpkg-shlibdeps; the programs
# and plugins it cannot see are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, 7zip | p7zip-full")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "wine, cron, xdg-user-dirs, zstd")
# The programs go stripped, as lintian expects of a package.
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
