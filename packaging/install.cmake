# What `cmake --install` and the Debian package hold beside the programs:
# the manual pages, the documentation, the sample network and the example
# units; and the CPack settings of the .deb.  Included from CMakeLists.txt
# after GNUInstallDirs.

# Every page in man/ is installed, so a new program's page joins by being
# there.  Debian wants the pages compressed with gzip -9n (no name, no time
# stamp, so the package is the same from one build to the next).
file(GLOB karn_man_pages CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/man/*.1)
set(karn_compressed_pages)
foreach(page IN LISTS karn_man_pages)
  get_filename_component(name ${page} NAME)
  set(plain ${CMAKE_BINARY_DIR}/man/${name})
  add_custom_command(OUTPUT ${plain}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${page} ${plain}
    COMMAND gzip -9nf ${plain}
    DEPENDS ${page}
    COMMENT "Compressing the manual page ${name}"
    VERBATIM)
  list(APPEND karn_compressed_pages ${plain}.gz)
endforeach()
add_custom_target(karn_man_pages ALL DEPENDS ${karn_compressed_pages})
install(FILES ${karn_compressed_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_PACKAGE_CONTACT "The KARN developers <maintainers@users.noreply.c-seed-a6ba60ab.example>")

# A package whose version has no Debian revision is a native one, and Debian
# wants its changelog as changelog.gz, in the format of debian/changelog.
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9nkf ${CMAKE_BINARY_DIR}/packaging/changelog
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(karn_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)

install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/packaging/copyright
  ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The sample network as the sysop runs it: bash examples/network.sh DEST.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# Examples only: nothing is enabled by installing them.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/packaging/systemd/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/systemd)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/default/karn DESTINATION ${CMAKE_INSTALL_DOCDIR}/default)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME karn)
set(CPACK_PACKAGE_VENDOR "The KARN developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "echomail routing reports for a BBS")
set(CPACK_PACKAGE_DESCRIPTION
  "KARN writes, extends and passes on the routing reports (Karns) of the echo\n\
conferences of a store-and-forward echomail network.  It runs as a step of a\n\
bulletin-board host's mail schedule and works only through the host's files:\n\
GEN at the sponsor of a conference, DIST at every receiving system, BAG to\n\
pack the reports into the outbound mail bags.\n\
.\n\
karncmd takes the place of the DOS command interpreter and of PKZIP and\n\
PKUNZIP for it.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
