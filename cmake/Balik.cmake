# The Debian package: the program, its menu entry, icon and AppStream metadata under /usr.
#   cmake --preset release && cmake --build --preset balik && cpack --preset release
# (or cmake --workflow --preset balik). Dependencies are worked out by dpkg-shlibdeps from
# the program itself; OpenSSL and libcurl are linked into it and so are not among them.
set(TARVEL_SPRAVCA_BALIKA "Brenvik <balik@rurodev.example>" CACHE STRING
    "Maintainer of the Debian package (name <address>)")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvel-rivivod)
set(CPACK_PACKAGE_VERSION "${TARVEL_VERZIA}")
set(CPACK_PACKAGE_VENDOR "${TARVEL_VYVOJAR}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "remote support for kiosks and tablets, technician's side")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "${TARVEL_NAZOV} signs the technician in to a remote-support service instance."
    "Type a kiosk's or tablet's 9-digit ID and 6-digit one-time code, and work in a"
    "remote-desktop window once the client approves.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TARVEL_SPRAVCA_BALIKA}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TARVEL_DOMOVSKA_STRANKA}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Packed relative relocations need glibc 2.36's loader (the program asks for its
# GLIBC_ABI_DT_RELR version), which dpkg-shlibdeps does not know to demand.
if(TARVEL_LD_RELR)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.36)")
endif()
# The menu icon is an SVG (the window's icons are built into the program as PNGs): the menu
# needs GdkPixbuf's SVG loader to show it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "librsvg2-common")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_STRIP_FILES ON)
# Install into a staging DESTDIR with the prefix /usr itself, so that what the install
# step writes into files (the menu entry's Exec) names /usr, not the staging folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# cpack installs what was built (scripts/balik.sh builds only the program): without this
# it would first build every test and tool of the tree.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
# Debian's own files, in the package only: the package's changelog and lintian's note on
# the linked-in libcurl.
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C date -u -R -d "${TARVEL_DATUM_VYDANIA} 12:00:00 UTC"
                OUTPUT_VARIABLE TARVEL_DATUM_ZMENY OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(_debian ${CMAKE_BINARY_DIR}/debian)
configure_file(${PROJECT_SOURCE_DIR}/desktop/debian/changelog.in ${_debian}/changelog @ONLY)
# Compressed as Debian wants it: at the highest level, without a time stamp.
execute_process(COMMAND gzip -9nc INPUT_FILE ${_debian}/changelog OUTPUT_FILE ${_debian}/changelog.gz
                COMMAND_ERROR_IS_FATAL ANY)
file(WRITE ${_debian}/instalacia.cmake "
file(INSTALL \"${_debian}/changelog.gz\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/share/doc/tarvel-rivivod\")
file(INSTALL \"${PROJECT_SOURCE_DIR}/desktop/debian/lintian-overrides\"
     DESTINATION \"\${CMAKE_INSTALL_PREFIX}/share/lintian/overrides\" RENAME tarvel-rivivod)
")
set(CPACK_INSTALL_SCRIPTS ${_debian}/instalacia.cmake)
include(CPack)
