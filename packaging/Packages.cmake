# Debian packages, one per install component (see CMakeLists.txt here):
#   cmake --build build --target package      (or: make package)
# writes them to build/packages/.

set(STASHWICK_PACKAGE_MAINTAINER "Stashwick developers <packages@stashwick.invalid>"
    CACHE STRING "Maintainer field of the Debian packages")
set(STASHWICK_PACKAGE_RELEASE "1" CACHE STRING "Debian revision of the packages")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME stashwick)
set(CPACK_PACKAGE_VENDOR Stashwick)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${STASHWICK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Only the components below become packages; the programs' own install rules have no
# component ("Unspecified") and repeat what the components hold.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli backend)
if(TARGET stashwick-web)
  list(APPEND CPACK_COMPONENTS_ALL desktop)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${STASHWICK_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_CLI_PACKAGE_NAME stashwick)
set(CPACK_COMPONENT_CLI_DESCRIPTION
    "private, encrypted backups - command line
stashwick is the command line of Quillmoor, a backup service that encrypts
your data locally, with a key only you hold, before uploading it through Tor.
It starts and stops the backup daemon or registers it as a service, creates or
recovers the account, runs backups and restores, follows their jobs and lists
snapshots.

Manual pages and completions for bash, zsh and fish are included.")
# libcurl and libcrypto are opened with dlopen, which dpkg-shlibdeps cannot see, and so
# are libqrencode and libpng for `export-key --format qr`.
set(CPACK_DEBIAN_CLI_PACKAGE_DEPENDS "libcurl4, libssl3, libqrencode4, libpng16-16")
# The command line drives a daemon; the reference one is packaged as stashwick-backend.
set(CPACK_DEBIAN_CLI_PACKAGE_RECOMMENDS stashwick-backend)
set(CPACK_DEBIAN_CLI_PACKAGE_SUGGESTS bash-completion)

set(CPACK_DEBIAN_BACKEND_PACKAGE_NAME stashwick-backend)
set(CPACK_DEBIAN_BACKEND_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_BACKEND_PACKAGE_DEPENDS "restic, libssl3")
set(CPACK_COMPONENT_BACKEND_DESCRIPTION
    "private, encrypted backups - daemon (reference implementation)
stashwick-backend serves the HTTP interface that the stashwick command line
and the Quillmoor desktop program drive, on the loopback address only. This
reference daemon backs up for real with restic into a local repository and
simulates the hosted service (Tor, server, credits, payments and updates).")

set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME stashwick-desktop)
# The desktop program starts the stashwick-backend in its own directory: the exact
# version from the daemon's package.
set(CPACK_COMPONENT_DESKTOP_DEPENDS backend)
set(CPACK_DEBIAN_DESKTOP_PACKAGE_RECOMMENDS xdg-utils)
set(CPACK_COMPONENT_DESKTOP_DESCRIPTION
    "private, encrypted backups - desktop program
Quillmoor backs up your files with encryption that happens on your own
computer; not even the operators of the backup server can read them. The
desktop program offers setup, backups and backup paths, snapshots and
restores, jobs, the account with credit purchases, and settings in one
window. It works with the backup daemon that already runs (the background
service, or one started from the command line); when none does, it starts one
of its own, which ends with the window. When the user turns on background
backups in Settings, it installs the daemon as a user service, so that
scheduled backups also run while the window is closed.")

include(CPack)
