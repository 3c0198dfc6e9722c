# What the install tree holds besides the commands and resources/, and the
# Debian package made from it with `cpack -G DEB` in the build tree.
#
# Included at the end of the top-level CMakeLists.txt, once every command's
# target exists. Each command installs itself (install(TARGETS ... DESTINATION
# bin)); everything here works on whatever commands the build has.

# The commands of the install tree, with the one-line description of their
# man pages. Commands whose target does not exist are left out.
set(TARNWICK_COMMANDS tarnwick tarnwick-aquery tarnwick-bdf tarnwick-capture)
set(TARNWICK_DESCRIPTION_tarnwick "record the compile commands of a Bazel build in a BDF")
set(TARNWICK_DESCRIPTION_tarnwick-aquery "write a complete BDF from Bazel's action graph")
set(TARNWICK_DESCRIPTION_tarnwick-bdf "check, deduplicate and convert BDF files")
set(TARNWICK_DESCRIPTION_tarnwick-capture "write a complete BDF of a Bazel workspace in one command")

set(_tarnwick_commands)
foreach(_cmd IN LISTS TARNWICK_COMMANDS)
  if(TARGET ${_cmd})
    list(APPEND _tarnwick_commands ${_cmd})
  endif()
endforeach()

# --- The Bazel repository: share/tarnwick/bazel --------------------------
set(_bazel_src ${CMAKE_SOURCE_DIR}/share/tarnwick/bazel)
configure_file(${_bazel_src}/MODULE.bazel.in
               ${CMAKE_BINARY_DIR}/share/tarnwick/bazel/MODULE.bazel @ONLY)
install(FILES ${_bazel_src}/WORKSPACE ${_bazel_src}/BUILD ${_bazel_src}/tarnwick.bazelrc
              ${_bazel_src}/bdf.bzl
              ${CMAKE_BINARY_DIR}/share/tarnwick/bazel/MODULE.bazel
        DESTINATION share/tarnwick/bazel)
# The extra action starts bin/tarnwick through this link, relative so that the
# tree works wherever it is installed or unpacked.
file(CREATE_LINK ../../../bin/tarnwick ${CMAKE_BINARY_DIR}/share/tarnwick/bazel/tarnwick SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/share/tarnwick/bazel/tarnwick DESTINATION share/tarnwick/bazel)
# The aspect's actions read the settings through this link.
file(CREATE_LINK ../../../resources/tarnwick_settings.kvset
     ${CMAKE_BINARY_DIR}/share/tarnwick/bazel/tarnwick_settings.kvset SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/share/tarnwick/bazel/tarnwick_settings.kvset
        DESTINATION share/tarnwick/bazel)
install(PROGRAMS ${_bazel_src}/capture.sh DESTINATION share/tarnwick/bazel)

# --- The manual ------------------------------------------------------------
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION share/doc/tarnwick)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/doc/ DESTINATION share/doc/tarnwick/doc
        FILES_MATCHING PATTERN "*.md")

# --- Man pages, one per command, from the command's own --help -------------
# help2man runs each built command (from a small tree of its own with the
# source's resources/) and turns its --help and --version screens into the
# page, so the page is rebuilt whenever the command is.
find_program(HELP2MAN_PROGRAM help2man)
if(HELP2MAN_PROGRAM)
  set(_man_pages)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/man/man1)
  foreach(_cmd IN LISTS _tarnwick_commands)
    set(_page ${CMAKE_BINARY_DIR}/man/man1/${_cmd}.1.gz)
    set(_include ${CMAKE_SOURCE_DIR}/doc/man/${_cmd}.h2m)
    set(_description "${TARNWICK_DESCRIPTION_${_cmd}}")
    if(NOT _description)
      set(_description "a command of tarnwick")
    endif()
    set(_depends ${_cmd} ${CMAKE_SOURCE_DIR}/cmake/make_manpage.sh)
    if(EXISTS ${_include})
      list(APPEND _depends ${_include})
    endif()
    add_custom_command(
      OUTPUT ${_page}
      COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/make_manpage.sh ${HELP2MAN_PROGRAM}
              $<TARGET_FILE:${_cmd}> ${_cmd} ${CMAKE_SOURCE_DIR}/resources ${_page}
              ${_description} ${_include}
      DEPENDS ${_depends}
      COMMENT "Man page of ${_cmd}"
      VERBATIM)
    list(APPEND _man_pages ${_page})
  endforeach()
  add_custom_target(man_pages ALL DEPENDS ${_man_pages})
  install(FILES ${_man_pages} DESTINATION share/man/man1)
else()
  message(STATUS "help2man not found: no man pages (scripts/setup.sh installs it)")
endif()

# --- The Debian package ----------------------------------------------------
# Everything lies below /opt/tarnwick, as in any install tree. The files that
# Debian wants in fixed places (copyright, changelog, lintian overrides) are
# in a component of their own that only the package installs, so that
# `cmake --install` never writes outside its prefix.
set(_debian_src ${CMAKE_SOURCE_DIR}/packaging/debian)
set(_debian_bin ${CMAKE_BINARY_DIR}/packaging/debian)
configure_file(${_debian_src}/changelog.in ${_debian_bin}/changelog @ONLY)
add_custom_command(
  OUTPUT ${_debian_bin}/changelog.gz
  COMMAND sh -c "gzip -9n -c '${_debian_bin}/changelog' > '${_debian_bin}/changelog.gz'"
  DEPENDS ${_debian_bin}/changelog
  VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${_debian_bin}/changelog.gz)
install(FILES ${_debian_src}/copyright ${_debian_bin}/changelog.gz
        DESTINATION /usr/share/doc/tarnwick
        COMPONENT debian EXCLUDE_FROM_ALL)
# The default settings file is the one file users edit, so the package ships
# it as a conffile under /etc/opt/tarnwick, which an upgrade keeps as the user
# left it; resources/tarnwick_settings.kvset is a link to it, where the
# commands have always looked. The plain file of a source install (component
# settings) is left out of the package.
set(_tarnwick_conffile /etc/opt/tarnwick/tarnwick_settings.kvset)
install(FILES ${CMAKE_SOURCE_DIR}/resources/tarnwick_settings.kvset
        DESTINATION /etc/opt/tarnwick
        COMPONENT debian EXCLUDE_FROM_ALL)
file(MAKE_DIRECTORY ${_debian_bin}/links)
file(CREATE_LINK ${_tarnwick_conffile} ${_debian_bin}/links/tarnwick_settings.kvset SYMBOLIC)
install(FILES ${_debian_bin}/links/tarnwick_settings.kvset DESTINATION resources
        COMPONENT debian EXCLUDE_FROM_ALL)
file(WRITE ${_debian_bin}/conffiles "${_tarnwick_conffile}\n")
install(FILES ${_debian_src}/tarnwick.lintian-overrides
        DESTINATION /usr/share/lintian/overrides RENAME tarnwick
        COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The tarnwick authors")
set(CPACK_PACKAGE_CONTACT "tarnwick maintainers <maintainers@users.noreply.c-seed-73dab800.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /opt/tarnwick)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "records how each C/C++ file of a Bazel build is compiled")
set(CPACK_PACKAGE_DESCRIPTION
    "tarnwick runs beside every C and C++ compile action of a Bazel build, as the
extra action of an action listener. It decodes the action file Bazel writes,
rewrites the compiler command by the rules of its settings files and appends
one record to a build data file (BDF) under a file lock.

Everything is installed below /opt/tarnwick, including a Bazel repository
(share/tarnwick/bazel) that wires the listener into a workspace with one
line in WORKSPACE and one in .bazelrc.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
# Depends comes from what the binaries are linked against (dpkg-shlibdeps):
# nothing for the default, fully static build; the shared libraries otherwise.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# The commands and files of the install tree, and the Debian files above
# (the settings conffile and its link among them).
set(CPACK_COMPONENTS_ALL Unspecified debian)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${_debian_bin}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
include(CPack)

# The package as a user gets it: built, listed, extracted elsewhere, run,
# linted, its man pages opened. Skips (status 77) without dpkg-deb, lintian
# or man.
if(TARNWICK_BUILD_TESTS)
  add_test(NAME package_deb
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/package/run_package_test.sh
                   ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR} ${PROJECT_VERSION}
                   ${CMAKE_COMMAND} ${CMAKE_CPACK_COMMAND})
  set_tests_properties(package_deb PROPERTIES
                       LABELS package
                       SKIP_RETURN_CODE 77
                       TIMEOUT 900
                       RESOURCE_LOCK package)
endif()
