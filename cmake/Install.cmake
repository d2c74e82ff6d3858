# The suite's program folder: the checker at the prefix's root, beside the suite's files, which
# it finds from its own path; the maker's tool under bin/; the desktop entry and icon under share/.
# Qt and the other libraries come from the system. No $ORIGIN search path: the program folder
# receives downloaded files, and none of them may stand in for a library.
set_target_properties(Corvana_version_check6 corvana-catalogue PROPERTIES INSTALL_RPATH "")
install(TARGETS Corvana_version_check6 RUNTIME DESTINATION .)
install(TARGETS corvana-catalogue RUNTIME DESTINATION bin)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/corvana-version-check6.svg
        DESTINATION share/icons/hicolor/scalable/apps)

# The entry's Exec names the checker where the install puts it, which is known only then.
install(CODE "
  set(corvana_desktop_template [[${PROJECT_SOURCE_DIR}/packaging/corvana-version-check6.desktop.in]])
  set(corvana_desktop_staged [[${PROJECT_BINARY_DIR}/packaging/corvana-version-check6.desktop]])
  include([[${PROJECT_SOURCE_DIR}/cmake/InstallDesktopEntry.cmake]])
")

# The user service and timer for unattended updates name the checker where the install puts it.
install(CODE "
  set(corvana_service_template [[${PROJECT_SOURCE_DIR}/packaging/corvana-version-check6-update.service.in]])
  set(corvana_service_staged [[${PROJECT_BINARY_DIR}/packaging/corvana-version-check6-update.service]])
  set(corvana_timer [[${PROJECT_SOURCE_DIR}/packaging/corvana-version-check6-update.timer]])
  include([[${PROJECT_SOURCE_DIR}/cmake/InstallSystemdUnits.cmake]])
")
