# What `cmake --install` and the Debian package hold beside the programs:
# the manual pages, the documentation, the sample network, the night unit
# and its timer, the system user and the tree's root, /etc/default/karn;
# and the CPack settings of the .deb.  Included from CMakeLists.txt after
# GNUInstallDirs.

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

# The night's runner, which the unit starts; no command of its own for the
# sysop, so it lies with the programs' helpers.
install(PROGRAMS ${CMAKE_SOURCE_DIR}/packaging/karn-night DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/karn)

install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/packaging/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The sample network as the sysop runs it: bash examples/network.sh DEST.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The files systemd and the sysop read where the system keeps them: the
# units (enabled by nothing), the user, the tree's root and the settings.
# file(INSTALL) puts DESTDIR (cpack's staging directory) in front of them.
# They name the package's paths (/usr/bin/karn, /usr/libexec/karn), so they
# are installed with the prefix /usr alone, the package's; an install under
# another prefix leaves them out and says so.
set(karn_system_files_source ${CMAKE_SOURCE_DIR}/packaging)
set(karn_changelog_in ${CMAKE_SOURCE_DIR}/packaging/changelog.in)
install(CODE "
  set(karn_source \"${karn_system_files_source}\")
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    file(INSTALL DESTINATION \"/lib/systemd/system\" TYPE FILE
      FILES \"\${karn_source}/systemd/karn-night.service\" \"\${karn_source}/systemd/karn-night.timer\")
    file(INSTALL DESTINATION \"/usr/lib/sysusers.d\" TYPE FILE FILES \"\${karn_source}/sysusers.d/karn.conf\")
    file(INSTALL DESTINATION \"/usr/lib/tmpfiles.d\" TYPE FILE FILES \"\${karn_source}/tmpfiles.d/karn.conf\")
    file(INSTALL DESTINATION \"/etc/default\" TYPE FILE FILES \"\${karn_source}/default/karn\")
  else()
    message(STATUS \"Left out under the prefix \${CMAKE_INSTALL_PREFIX}: the night unit and timer, \"
      \"sysusers.d/karn.conf, tmpfiles.d/karn.conf and /etc/default/karn, which name the \"
      \"package's paths; copy them from packaging/ and change the paths\")
  endif()
")

# A package whose version has no Debian revision is a native one, and Debian
# wants its changelog as changelog.gz, in the format of debian/changelog,
# signed by the package's maintainer: the builder (packaging/maintainer.cmake),
# known only when the package is made.  gzip -9n: no name, no time stamp.
install(CODE "
  include(\"${CMAKE_SOURCE_DIR}/packaging/maintainer.cmake\")
  karn_maintainer(CPACK_PACKAGE_CONTACT)
  if(CPACK_PACKAGE_CONTACT STREQUAL \"\")
    message(STATUS \"Left out: changelog.gz, which needs its signer in DEBEMAIL\")
  else()
    set(PROJECT_VERSION \"${PROJECT_VERSION}\")
    set(karn_changelog \"${CMAKE_BINARY_DIR}/packaging/changelog\")
    configure_file(\"${karn_changelog_in}\" \"\${karn_changelog}\" @ONLY)
    execute_process(COMMAND gzip -9nf \"\${karn_changelog}\" RESULT_VARIABLE karn_gzip)
    if(NOT karn_gzip EQUAL 0)
      message(FATAL_ERROR \"gzip of \${karn_changelog} failed\")
    endif()
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}\" TYPE FILE
      FILES \"\${karn_changelog}.gz\")
  endif()
")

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
# The system user and the tree's root are made on installing; the settings
# are the sysop's, kept across upgrades.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/debian/postinst
  ${CMAKE_SOURCE_DIR}/packaging/debian/conffiles)
configure_file(${CMAKE_SOURCE_DIR}/packaging/cpack-project.cmake.in ${CMAKE_BINARY_DIR}/packaging/cpack-project.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/packaging/cpack-project.cmake)
include(CPack)
