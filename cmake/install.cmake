# What florrim-host is built with from the documents, and where `cmake --install` and CPack put things.
#
# Installed layout (GNUInstallDirs, relative to the prefix):
#   bin/florrim-host                       the host
#   lib/florrim/libflorrim.so              the module (florrim.dll on Windows), found by an installed
#                                          host through FLORRIM_MODULE_RELATIVE_DIR from its own folder
#   share/man/man1/florrim-host.1.gz       the manual, made from docs/host.md with pandoc (not on Windows)
#   share/doc/florrim/                     README.md, tags.md, tags-beyond.md, host.md, the demo site in
#                                          examples/site and (not on Windows) a systemd unit in
#                                          examples/systemd, which the package neither enables nor starts
include(GNUInstallDirs)

# The built-in tag reference: cut from docs/tags.md, with each tag's opt-in
# parameters from docs/tags-beyond.md, at build time, so that
# `florrim-host tags NAME` says what the documents say.
set(FLORRIM_TAG_REFERENCE ${CMAKE_BINARY_DIR}/generated/tag_reference.cpp)
add_custom_command(
  OUTPUT ${FLORRIM_TAG_REFERENCE}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/docs/tags.md -DBEYOND=${PROJECT_SOURCE_DIR}/docs/tags-beyond.md
          -DOUTPUT=${FLORRIM_TAG_REFERENCE} -P ${PROJECT_SOURCE_DIR}/cmake/tag_reference.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/tags.md ${PROJECT_SOURCE_DIR}/docs/tags-beyond.md
          ${PROJECT_SOURCE_DIR}/cmake/tag_reference.cmake
  COMMENT "Building the tag reference from docs/tags.md and docs/tags-beyond.md")
# The rule lives in this folder and the program in host/: a target here runs it first.
add_custom_target(florrim_tag_reference DEPENDS ${FLORRIM_TAG_REFERENCE})
target_sources(florrim-host PRIVATE ${FLORRIM_TAG_REFERENCE})
add_dependencies(florrim-host florrim_tag_reference)

# The module lives in a folder of its own under the library folder: it is a
# plug-in, not a library other programs link.
set(FLORRIM_MODULE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/florrim)
file(RELATIVE_PATH FLORRIM_MODULE_RELATIVE_DIR /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${FLORRIM_MODULE_INSTALL_DIR})
target_compile_definitions(florrim-host PRIVATE
  FLORRIM_HOST_VERSION="${PROJECT_VERSION}"
  FLORRIM_MODULE_RELATIVE_DIR="${FLORRIM_MODULE_RELATIVE_DIR}")

install(TARGETS florrim-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS florrim
  LIBRARY DESTINATION ${FLORRIM_MODULE_INSTALL_DIR}
  RUNTIME DESTINATION ${FLORRIM_MODULE_INSTALL_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/tags.md
  ${PROJECT_SOURCE_DIR}/docs/tags-beyond.md ${PROJECT_SOURCE_DIR}/docs/host.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/site DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
  PATTERN ".gitignore" EXCLUDE PATTERN "logs" EXCLUDE PATTERN "scratch" EXCLUDE)
# An example beside the documents, not a unit in lib/systemd/system: its paths are the operator's to
# set, and nothing the package does enables or starts it.
if(NOT FLORRIM_WINDOWS)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/systemd DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
endif()

# The manual page, written from docs/host.md. scripts/setup.sh installs pandoc.
if(NOT FLORRIM_WINDOWS)
  find_program(FLORRIM_PANDOC pandoc)
  if(FLORRIM_PANDOC)
    # Compressed, as Debian keeps its manual pages; -n keeps no time stamp, so the same
    # document gives the same bytes.
    find_program(FLORRIM_GZIP gzip REQUIRED)
    set(FLORRIM_MAN_SOURCE ${CMAKE_BINARY_DIR}/man/florrim-host.1)
    set(FLORRIM_MAN_PAGE ${FLORRIM_MAN_SOURCE}.gz)
    add_custom_command(
      OUTPUT ${FLORRIM_MAN_PAGE}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${FLORRIM_PANDOC} --standalone --to man
              --metadata title=FLORRIM-HOST --metadata section=1
              --metadata footer=florrim-host\ ${PROJECT_VERSION} --metadata header=Florrim
              ${PROJECT_SOURCE_DIR}/docs/host.md --output ${FLORRIM_MAN_SOURCE}
      COMMAND ${FLORRIM_GZIP} -9 -n -f ${FLORRIM_MAN_SOURCE}
      DEPENDS ${PROJECT_SOURCE_DIR}/docs/host.md
      COMMENT "Writing the manual page from docs/host.md")
    add_custom_target(florrim_man_page ALL DEPENDS ${FLORRIM_MAN_PAGE})
    install(FILES ${FLORRIM_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    message(WARNING "pandoc was not found: the manual page is not built (scripts/setup.sh installs it)")
  endif()
endif()

# Packages: `cpack` in a build folder makes a .deb of a Linux build (i386 for
# linux32) and a zip of the win32 build.
set(CPACK_PACKAGE_NAME florrim)
set(CPACK_PACKAGE_VENDOR "Florrim developers")
set(CPACK_PACKAGE_CONTACT "Florrim developers <florrim@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "file-system tag module for a server-side tag engine, and a small host")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
# The builds keep debugging information; the packages do not need it.
set(CPACK_STRIP_FILES ON)
if(FLORRIM_WINDOWS)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
    # Said where apt shows it: on amd64 the package installs only once dpkg takes i386 packages.
    set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The module is a 32-bit x86 library, so this package is for i386.
On an amd64 system, let dpkg take i386 packages first:
dpkg --add-architecture i386 && apt-get update
The documents and a demo site are in /usr/share/doc/florrim/.")
  else()
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
  endif()
  # libstdc++ and libgcc are linked in; the C library is all both need (its
  # newest symbols in use today are those of 2.36, Debian 12's).
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.36)")
  set(CPACK_DEBIAN_PACKAGE_SECTION web)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
endif()
include(CPack)
