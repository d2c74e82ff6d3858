# CPack: a .deb that installs the program folder under /opt/corvana6 and puts the desktop entry
# and icon into the system's menu folders, and a .tar.gz of the program folder under the same
# path. Its dependencies come from the libraries the programs link (dpkg-shlibdeps); its purge
# removes the checker's own files from the program folder (packaging/deb/postrm).
set(CORVANA_PACKAGE_MAINTAINER "Corvana Tools <support@corvana.example>" CACHE STRING
    "Maintainer named in the .deb's control file")

set(CPACK_PACKAGE_NAME corvana-version-check6)
set(CPACK_PACKAGE_VENDOR "Corvana Tools")
set(CPACK_PACKAGE_CONTACT "${CORVANA_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Update checker of Corvana Tools 6")
# Lines of at most 80 characters, as Debian's control file wants them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Checks the maker's catalogue for newer files of a Corvana Tools 6\n"
    "installation, downloads the archives that hold them and installs them into\n"
    "the suite's program and documents folders. Also holds corvana-catalogue,\n"
    "the maker's tool for catalogue pages.")
set(CPACK_PACKAGE_HOMEPAGE_URL "${CORVANA_DOWNLOAD_SITE}")
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PACKAGING_INSTALL_PREFIX /opt/corvana6)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Packaged apart from its source (a Debian revision): the changelog is changelog.Debian.gz.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The main program is a Windows one, started through the desktop's opener.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/deb/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Folders as Debian wants them, whatever the umask of the one who builds.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/cpack_per_generator.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/deb_layout.cmake)

include(CPack)
