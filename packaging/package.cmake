# The Debian package (cpack -G DEB, scripts/package): everything the install()
# rules put under the prefix, so a program that installs itself, with a man
# page in man/, joins the package without a change here.

# Manual pages: man/<name>.<section>.in, the version filled in, compressed as
# Debian keeps them.
file(GLOB ZORVA_MAN_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/man/*.in)
set(ZORVA_MAN_PAGES)
foreach(source ${ZORVA_MAN_SOURCES})
  get_filename_component(page ${source} NAME_WLE)
  string(REGEX MATCH "[0-9]$" section ${page})
  configure_file(${source} ${CMAKE_BINARY_DIR}/man/${page} @ONLY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.gz
    COMMAND gzip -9 -n -k -f ${CMAKE_BINARY_DIR}/man/${page}
    DEPENDS ${CMAKE_BINARY_DIR}/man/${page} VERBATIM)
  install(FILES ${CMAKE_BINARY_DIR}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  list(APPEND ZORVA_MAN_PAGES ${CMAKE_BINARY_DIR}/man/${page}.gz)
endforeach()

# The maintainer named in the package's control file and changelog.
set(ZORVA_MAINTAINER "zorva <dev@zorva.invalid>" CACHE STRING "Package maintainer, as Name <address>")
# The changelog's date honours SOURCE_DATE_EPOCH, so a rebuild of one source gives one package.
string(TIMESTAMP ZORVA_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9 -n -k -f ${CMAKE_BINARY_DIR}/packaging/changelog
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog VERBATIM)
add_custom_target(zorva_package_files ALL DEPENDS ${ZORVA_MAN_PAGES} ${CMAKE_BINARY_DIR}/packaging/changelog.gz)

# What lintian reports of the package by design (the static-pie door, the
# monitor's page, the BBS's own spelling) is overridden, each with its reason
# beside it; packaging/lintian-report says why the rest stays.
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME zorvatop)
install(FILES README.md packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zorvatop)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT ${ZORVA_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ZORVA_MAINTAINER})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "top-uploaders bulletin door for TOLVAR-family BBSes")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The BBS starts zorvatop for one caller on one node. It shows the board's
top-uploaders bulletin and runs a complete door session around it: the
sysop's local screen with a status line, sysop keys, line and split-screen
chat, events, capture, and the exit codes the BBS reads. The caller may be
on standard input and output, an inherited socket, a TCP listener or a
serial device.
.
zorva-demoboard writes a demo board to try the door without a BBS;
zorva-monitor shows every running node's screen in one browser page.")
include(CPack)
