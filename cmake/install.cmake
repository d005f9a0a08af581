# Install layout and packages: bin/quelbra, its man page and share/doc/quelbra (README, copyright),
# a Debian package from `cpack -G DEB`, and for a Windows build a zip of quelbra.exe with the
# README and the licence.
include(GNUInstallDirs)

set(CPACK_PACKAGE_CONTACT "Quelbra developers <quelbra@example.org>")

# The Debian copyright file (machine-readable format) carries the licence text of LICENSE itself.
file(STRINGS "${PROJECT_SOURCE_DIR}/LICENSE" licenseLines)
set(licenseBody "")
set(inBody FALSE)
foreach(line IN LISTS licenseLines)
  if(inBody)
    if(line STREQUAL "")
      string(APPEND licenseBody " .\n")
    else()
      string(APPEND licenseBody " ${line}\n")
    endif()
  elseif(line MATCHES "^Copyright \\(c\\) (.*)$")
    set(QUELBRA_COPYRIGHT "${CMAKE_MATCH_1}")
    set(inBody TRUE)
  endif()
endforeach()
string(REGEX REPLACE "^ \\.\n" "" QUELBRA_LICENSE_TEXT "${licenseBody}")
configure_file(packaging/copyright.in copyright @ONLY)

# SOURCE_DATE_EPOCH, when set, fixes these dates for a reproducible build.
string(TIMESTAMP QUELBRA_MAN_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP QUELBRA_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(doc/quelbra.1.in quelbra.1 @ONLY)
configure_file(packaging/changelog.in changelog @ONLY)

if(WIN32)
  # A zip unpacks into one folder: the program and its two texts side by side.
  install(TARGETS quelbra RUNTIME DESTINATION .)
  install(FILES README.md DESTINATION .)
  install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
else()
  install(TARGETS quelbra RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES "${PROJECT_BINARY_DIR}/quelbra.1" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md "${PROJECT_BINARY_DIR}/copyright" DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME quelbra)
set(CPACK_PACKAGE_VENDOR "the Quelbra developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "upgrade a game's data files to release v4.7a")
set(CPACK_PACKAGE_DESCRIPTION
    "Quelbra brings the six data files of a game (spells, monsters, non-player\n"
    "characters, treasure, rooms and users), files of fixed-length records, to the\n"
    "record layouts of release v4.7a. In the game's directory it asks for a\n"
    "confirmation key and for the release the files come from, installs the new\n"
    "release's *.new files, and rewrites each data file record by record, keeping\n"
    "the previous file as a backup.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/README.md")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "quelbra-${PROJECT_VERSION}-win64")
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Debian wants the man page and the changelog compressed; a plain install keeps them as they are.
  set(CPACK_QUELBRA_CHANGELOG "${PROJECT_BINARY_DIR}/changelog")
  set(CPACK_QUELBRA_MANDIR "${CMAKE_INSTALL_MANDIR}")
  set(CPACK_QUELBRA_DOCDIR "${CMAKE_INSTALL_DOCDIR}")
  set(CPACK_QUELBRA_BINDIR "${CMAKE_INSTALL_BINDIR}")
  set(CPACK_QUELBRA_STRIP "${CMAKE_STRIP}")
  set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/debian_staging.cmake")
endif()
include(CPack)
