# Debian packages (CPack DEB, one package per install component):
#   orbex-updater  the window, the command line program, their desktop entry, icons, AppStream
#                  metadata, manual pages and bash completion (component "updater")
#   orbex-devsim   the device simulator and its manual page (component "devsim")
# Built by scripts/package, or `cmake --preset release && cmake --build --preset release --target package`.
include(GNUInstallDirs)

set(ORBEX_PACKAGING_DIR ${CMAKE_CURRENT_SOURCE_DIR}/packaging)
set(ORBEX_PACKAGING_OUT ${CMAKE_CURRENT_BINARY_DIR}/packaging)
set(ORBEX_MAINTAINER "Talvenor Orbex Updater developers <updater@talvenor.example>")
set(ORBEX_HOMEPAGE "https://talvenor.example/orbex-updater")

# Files installed as they are.
if(TARGET orbex-updater)
  install(FILES ${ORBEX_PACKAGING_DIR}/io.github.talvenor.OrbexUpdater.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT updater)
endif()
if(TARGET orbex-updater-cli)
  install(FILES ${ORBEX_PACKAGING_DIR}/bash-completion/orbex-updater-cli
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT updater)
endif()

# Manual pages, written by help2man from the programs' own --help and --version and an include file
# of the sections --help does not carry, so the options on the page are the program's.
find_program(ORBEX_HELP2MAN help2man)
set(ORBEX_PACKAGING_OUTPUTS)
function(orbex_manual_page program component)
  if(NOT TARGET ${program} OR NOT ORBEX_HELP2MAN)
    return()
  endif()
  set(page ${ORBEX_PACKAGING_OUT}/${program}.1)
  set(include_file ${ORBEX_PACKAGING_DIR}/man/${program}.h2m)
  add_custom_command(
    OUTPUT ${page}.gz
    # The window answers --help without a display; offscreen keeps Qt quiet should that change.
    # Leak reports of a sanitizer build would spoil the page.
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
            ${ORBEX_HELP2MAN} --no-info --section=1 --include=${include_file} ${ARGN}
            --output=${page} $<TARGET_FILE:${program}>
    COMMAND gzip -9nf ${page}
    DEPENDS ${program} ${include_file}
    COMMENT "Writing the manual page ${program}(1)"
    VERBATIM)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
  set(ORBEX_PACKAGING_OUTPUTS ${ORBEX_PACKAGING_OUTPUTS} ${page}.gz PARENT_SCOPE)
endfunction()

if(ORBEX_HELP2MAN)
  orbex_manual_page(orbex-updater updater)
  orbex_manual_page(orbex-updater-cli updater)
  # The simulator has no --version: its version is the project's.
  orbex_manual_page(orbex-devsim devsim --version-string=${PROJECT_VERSION})
else()
  message(STATUS "help2man not found: the manual pages are not built (scripts/setup installs it)")
endif()

# Each package's copyright and changelog in /usr/share/doc/<package>, the changelog compressed as
# Debian expects (gzip -9n: no name or time stamp, so the same bytes every build).
set(ORBEX_CHANGELOG ${ORBEX_PACKAGING_OUT}/changelog)
add_custom_command(
  OUTPUT ${ORBEX_CHANGELOG}.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${ORBEX_PACKAGING_DIR}/changelog ${ORBEX_CHANGELOG}
  COMMAND gzip -9nf ${ORBEX_CHANGELOG}
  DEPENDS ${ORBEX_PACKAGING_DIR}/changelog
  VERBATIM)
list(APPEND ORBEX_PACKAGING_OUTPUTS ${ORBEX_CHANGELOG}.gz)
add_custom_target(orbex_packaging_files ALL DEPENDS ${ORBEX_PACKAGING_OUTPUTS})

foreach(component_package updater:orbex-updater devsim:orbex-devsim)
  string(REPLACE ":" ";" pair ${component_package})
  list(GET pair 0 component)
  list(GET pair 1 package)
  install(FILES ${ORBEX_PACKAGING_DIR}/copyright ${ORBEX_CHANGELOG}.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()

# The packages.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orbex-updater)
set(CPACK_PACKAGE_VENDOR Talvenor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${ORBEX_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL updater devsim)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ORBEX_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${ORBEX_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies come from the binaries (dpkg-shlibdeps, in dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_UPDATER_PACKAGE_NAME orbex-updater)
# Qt loads its window-system plugins and its SQL drivers at run time, out of dpkg-shlibdeps' sight:
# the run history's SQLite file needs its driver; a floor's PostgreSQL server, the other.
set(CPACK_DEBIAN_UPDATER_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6sql6-sqlite")
set(CPACK_DEBIAN_UPDATER_PACKAGE_RECOMMENDS libqt6sql6-psql)
set(CPACK_COMPONENT_UPDATER_DESCRIPTION [=[firmware updater for Talvenor Orbex devices
The Talvenor Orbex Updater brings the firmware of an Orbex device (a
motherboard and its extension card) up to date from an update package:
microcontroller flash from Intel HEX images, PSD flash banks and JTAG
chains played from SVF files, with checksums and versions verified as it
goes. The device is reached over a serial line or the LAN (TCP or UDP), and
the whole package is checked before anything is sent.

This package holds the window, orbex-updater, and the command line program
orbex-updater-cli, which runs the same update without a window for scripts
and factory stations. Serial ports need membership of the dialout group.]=])

set(CPACK_DEBIAN_DEVSIM_PACKAGE_NAME orbex-devsim)
set(CPACK_COMPONENT_DEVSIM_DESCRIPTION [=[simulated Talvenor Orbex device for the firmware updater
orbex-devsim plays a Talvenor Orbex device on a pseudo-terminal, a TCP
port or a UDP port, so that the Orbex updater can run a whole update
against it without hardware. Package authors try their update scripts with
it; tests inject faults (retransmissions, refusals, silence, dropped links)
at chosen steps. At exit it writes what it was programmed with.]=])

include(CPack)
