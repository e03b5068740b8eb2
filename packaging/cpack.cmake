if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows/cpack-windows.cmake)
  return()
endif()

# cpack -G DEB (run in the build folder) makes kakikomi_<version>_amd64.deb
# from what cmake --install puts in place, under /usr.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)

# Whoever builds the package for others names themselves here; the default
# is a placeholder under the reserved .example domain.
set(KAKIKOMI_MAINTAINER "The kakikomi developers <kakikomi@kakikomi.example>"
    CACHE STRING "The Debian package's maintainer, as Name <address>")

# The package's changelog, compressed as the system keeps it.
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9 -n -c ${CMAKE_BINARY_DIR}/packaging/changelog > ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The S-record type, so a file manager offers kakikomi for a .mot file.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/kakikomi-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME kakikomi.xml)

set(CPACK_PACKAGE_NAME kakikomi)
set(CPACK_PACKAGE_VENDOR "The kakikomi developers")
set(CPACK_PACKAGE_CONTACT "${KAKIKOMI_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "write programs into the flash memory of H8/300H microcontrollers")
set(CPACK_PACKAGE_DESCRIPTION
    "kakikomi writes S-record files into the on-chip flash memory of the H8/3048F,
H8/3052F, H8/3067F and H8/3069F over a serial line, through the chip's boot
mode: a desktop program (kakikomi), the same writes from a terminal
(kakikomi-cli) and a simulated board on a pseudo-terminal (kakikomi-sim).")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
# The libraries the programs link come from dpkg-shlibdeps; these are what
# they load at run time without linking: Qt's Japanese translations and the
# xcb platform plugin's own libraries, and a face that has the kana.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Without the translations Qt's own buttons stay in English (the program
# says so), so they are recommended, not required.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, fonts-noto-cjk, shared-mime-info")
include(CPack)
