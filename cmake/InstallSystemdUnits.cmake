# Runs at install time from cmake_install.cmake: writes the systemd user service that runs the
# checker under CMAKE_INSTALL_PREFIX with --update, and installs it with its timer into
# share/systemd/user (enabled by nobody: the user or the administrator turns the timer on).
string(REGEX REPLACE "/+$" "" prefix "${CMAKE_INSTALL_PREFIX}")
set(checker "${prefix}/Corvana_version_check6")
if(checker MATCHES "[\n\r]")
  message(FATAL_ERROR "The install prefix holds a line break; a systemd unit cannot name it.")
endif()

# ExecStart's program is quoted, with "\" and """ escaped inside; "%" starts a specifier, so it is
# doubled ("$" is left alone: systemd expands variables in the arguments, not in the program).
set(exec "${checker}")
string(REPLACE "\\" "\\\\" exec "${exec}")
string(REPLACE "\"" "\\\"" exec "${exec}")
string(REPLACE "%" "%%" exec "${exec}")
set(CORVANA_UNIT_EXEC "\"${exec}\"")

configure_file("${corvana_service_template}" "${corvana_service_staged}" @ONLY)
file(INSTALL "${corvana_service_staged}" "${corvana_timer}"
     DESTINATION "${CMAKE_INSTALL_PREFIX}/share/systemd/user")
