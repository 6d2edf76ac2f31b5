# Installing the tool (`cmake --install`) and its Debian package (`cpack -G DEB`):
#   bin/vaz
#   share/vazsfx/vazsfx.sfx, vazsfx_admin.sfx   the modules, from the win32 build
#   share/man/man1/vaz.1.gz                      made from the program's own --help
#   share/doc/vazsfx/                            README, the script reference, the signing guide, examples
# `vaz sfx` finds the modules relative to itself (../share/vazsfx).
include(GNUInstallDirs)

# The version is the program's own.
file(STRINGS ${CMAKE_SOURCE_DIR}/src/cli/version.h VAZ_VERSION_LINE REGEX "kVazVersion\\[\\] = ")
string(REGEX REPLACE ".*\"([^\"]+)\".*" "\\1" VAZ_VERSION "${VAZ_VERSION_LINE}")

set(VAZ_MODULE_DIR ${CMAKE_SOURCE_DIR}/build/win32 CACHE PATH
    "The folder of the win32 build, whose modules are installed beside the tool")
option(VAZ_INSTALL_MODULES "Install the modules of the win32 build (needs that build)" ON)

add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/vaz.1.gz
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/make_manpage.py $<TARGET_FILE:vaz>
          ${CMAKE_BINARY_DIR}/vaz.1.gz
  DEPENDS vaz ${CMAKE_SOURCE_DIR}/scripts/make_manpage.py
  COMMENT "Writing the manual page from vaz --help")
add_custom_target(vaz_manpage ALL DEPENDS ${CMAKE_BINARY_DIR}/vaz.1.gz)

install(TARGETS vaz RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(VAZ_INSTALL_MODULES)
  install(FILES ${VAZ_MODULE_DIR}/vazsfx.sfx ${VAZ_MODULE_DIR}/vazsfx_admin.sfx
          DESTINATION ${CMAKE_INSTALL_DATADIR}/vazsfx)
endif()
install(FILES ${CMAKE_BINARY_DIR}/vaz.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/script.md ${CMAKE_SOURCE_DIR}/docs/signing.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME vazsfx)
set(CPACK_PACKAGE_VERSION ${VAZ_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "self-extracting installers for Windows, built on Linux")
set(CPACK_PACKAGE_DESCRIPTION
    "vaz makes self-extracting installers for 32-bit Windows from Linux (icon, version
information and script included), and creates, lists, tests and extracts the
archives inside them.")
set(CPACK_PACKAGE_CONTACT "vazsfx developers")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "vazsfx developers")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
include(CPack)
