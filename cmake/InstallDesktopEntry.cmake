# Runs at install time from cmake_install.cmake: writes the desktop entry for the checker under
# CMAKE_INSTALL_PREFIX and installs it into share/applications.
string(REGEX REPLACE "/+$" "" prefix "${CMAKE_INSTALL_PREFIX}")
set(checker "${prefix}/Corvana_version_check6")
if(checker MATCHES "[\n\r]")
  message(FATAL_ERROR "The install prefix holds a line break; a desktop entry cannot name it.")
endif()

# Exec's argument is quoted when it holds a reserved character; inside the quotes ", `, $ and \
# take a backslash, "%" is doubled, and the value as a whole escapes its backslashes again.
set(exec "${checker}")
if(exec MATCHES "[ \t\"'\\\\><~|&;$*?#()`]")
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" exec "${exec}")
  set(exec "\"${exec}\"")
endif()
string(REPLACE "%" "%%" exec "${exec}")
string(REPLACE "\\" "\\\\" CORVANA_DESKTOP_EXEC "${exec}")
string(REPLACE "\\" "\\\\" CORVANA_DESKTOP_TRYEXEC "${checker}")

configure_file("${corvana_desktop_template}" "${corvana_desktop_staged}" @ONLY)
file(INSTALL "${corvana_desktop_staged}" DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications")
