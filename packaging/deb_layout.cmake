# Run by cpack after staging, before packing. The .deb moves the desktop entry and the icon from
# the program folder's share/ to /usr/share, where desktops look for them, and the systemd user
# units to /usr/lib/systemd/user, where the user's systemd finds them; it adds the system
# service and timer that update the root-owned program folder as root (none of them enabled),
# the copyright file, the changelog and the lintian overrides.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(source "${CMAKE_CURRENT_LIST_DIR}")
set(staging "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
set(share "${staging}${CPACK_PACKAGING_INSTALL_PREFIX}/share")
file(MAKE_DIRECTORY "${staging}/usr/share")
foreach(folder applications icons)
  file(RENAME "${share}/${folder}" "${staging}/usr/share/${folder}")
endforeach()
file(MAKE_DIRECTORY "${staging}/usr/lib/systemd")
file(RENAME "${share}/systemd/user" "${staging}/usr/lib/systemd/user")
file(REMOVE_RECURSE "${share}/systemd")
file(GLOB left "${share}/*")
if(left)
  message(FATAL_ERROR "share/ holds more than the menu's files and the units: ${left}")
endif()
file(REMOVE_RECURSE "${share}")

# The system units: the user timer's schedule, a service that names the packaged checker.
set(CORVANA_UNIT_EXEC "\"${CPACK_PACKAGING_INSTALL_PREFIX}/Corvana_version_check6\"")
set(system_units "${staging}/usr/lib/systemd/system")
configure_file("${source}/corvana-version-check6-system-update.service.in"
               "${system_units}/corvana-version-check6-update.service" @ONLY)
file(COPY "${source}/corvana-version-check6-update.timer" DESTINATION "${system_units}")

set(doc "${staging}/usr/share/doc/${CPACK_PACKAGE_NAME}")
configure_file("${source}/deb/copyright.in" "${doc}/copyright" @ONLY)
configure_file("${source}/deb/changelog.in" "${doc}/changelog.Debian" @ONLY)
# gzip -n: no name or time stamp in the header, so the same changelog packs the same bytes.
execute_process(COMMAND gzip -9nf "${doc}/changelog.Debian" RESULT_VARIABLE gzipped)
if(NOT gzipped EQUAL 0)
  message(FATAL_ERROR "gzip could not compress ${doc}/changelog.Debian")
endif()
configure_file("${source}/deb/lintian-overrides"
               "${staging}/usr/share/lintian/overrides/${CPACK_PACKAGE_NAME}" COPYONLY)
