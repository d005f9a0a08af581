# Install layout and packages: bin/quelbra, its man page and share/doc/quelbra (README, copyright,
# the plan's JSON keys and schema), a Debian package from `cpack -G DEB`, and for a Windows build a
# zip of quelbra.exe with the same documents and the licence.
include(GNUInstallDirs)

set(CPACK_PACKAGE_CONTACT "Quelbra developers <quelbra@example.org>")

# The licence texts: ours, and that of nlohmann/json, which is compiled into the program.
set(licenseFiles "${PROJECT_SOURCE_DIR}/LICENSE" "${PROJECT_SOURCE_DIR}/packaging/nlohmann-json-license.txt")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${licenseFiles})

# A licence file's "Copyright (c) ..." lines as the Copyright field of the Debian copyright file
# (machine-readable format), and the text after them as the body of its License field.
function(quelbra_license_fields file copyrightField textField)
  file(STRINGS "${file}" lines)
  set(copyrights "")
  set(body "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^Copyright \\(c\\) (.*)$")
      list(APPEND copyrights "${CMAKE_MATCH_1}")
      set(body "")
    elseif(copyrights)
      if(line STREQUAL "")
        string(APPEND body " .\n")
      else()
        string(APPEND body " ${line}\n")
      endif()
    endif()
  endforeach()
  string(REGEX REPLACE "^ \\.\n" "" body "${body}")
  list(JOIN copyrights "\n " copyrights)
  set(${copyrightField} "${copyrights}" PARENT_SCOPE)
  set(${textField} "${body}" PARENT_SCOPE)
endfunction()
quelbra_license_fields("${PROJECT_SOURCE_DIR}/LICENSE" QUELBRA_COPYRIGHT QUELBRA_LICENSE_TEXT)
quelbra_license_fields("${PROJECT_SOURCE_DIR}/packaging/nlohmann-json-license.txt" NLOHMANN_JSON_COPYRIGHT
                       NLOHMANN_JSON_LICENSE_TEXT)
configure_file(packaging/copyright.in copyright @ONLY)
# The zip's licence: ours, then nlohmann/json's.
file(READ "${PROJECT_SOURCE_DIR}/LICENSE" license)
file(READ "${PROJECT_SOURCE_DIR}/packaging/nlohmann-json-license.txt" nlohmannJsonLicense)
file(WRITE "${PROJECT_BINARY_DIR}/LICENSE.txt" "${license}\n${nlohmannJsonLicense}")

# The man page and the changelog carry the source's date, not the build's
# (cmake/source_date.cmake), taken again at every build, so that a new commit dates them without
# a new configure.
find_program(QUELBRA_GIT git)
mark_as_advanced(QUELBRA_GIT)
add_custom_target(dated_texts ALL
  COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}" "-DBINARY_DIR=${PROJECT_BINARY_DIR}"
          "-DGIT=${QUELBRA_GIT}" "-DPROJECT_VERSION=${PROJECT_VERSION}"
          "-DCPACK_PACKAGE_CONTACT=${CPACK_PACKAGE_CONTACT}" -P "${PROJECT_SOURCE_DIR}/cmake/source_date.cmake"
  BYPRODUCTS quelbra.1 changelog source-date-epoch
  COMMENT "Dating the man page and the changelog"
  VERBATIM)

if(WIN32)
  # A zip unpacks into one folder: the program and its texts side by side.
  install(TARGETS quelbra RUNTIME DESTINATION .)
  install(FILES README.md doc/plan-json.md doc/plan.schema.json "${PROJECT_BINARY_DIR}/LICENSE.txt" DESTINATION .)
else()
  install(TARGETS quelbra RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES "${PROJECT_BINARY_DIR}/quelbra.1" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md doc/plan-json.md doc/plan.schema.json "${PROJECT_BINARY_DIR}/copyright"
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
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
# The same time stamps in every package of one commit.
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/package_times.cmake")
set(CPACK_QUELBRA_EPOCH_FILE "${PROJECT_BINARY_DIR}/source-date-epoch")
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
