# Read by cpack once per generator. The tarball holds the same absolute layout as the .deb
# (opt/corvana6/...), so the desktop entry inside it names the checker where it unpacks to.
if(CPACK_GENERATOR STREQUAL "TGZ")
  set(CPACK_SET_DESTDIR ON)
  set(CPACK_INSTALL_PREFIX "${CPACK_PACKAGING_INSTALL_PREFIX}")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
endif()
