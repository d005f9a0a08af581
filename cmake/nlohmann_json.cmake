# nlohmann/json 3.11, header-only (Debian: nlohmann-json3-dev), as the target
# nlohmann_json::nlohmann_json.
if(NOT WIN32)
  find_package(nlohmann_json 3.11 CONFIG REQUIRED)
  return()
endif()

# The static mingw-w64 build finds only what lies under its root, and the host's /usr/include
# beside the mingw headers breaks on glibc's limits.h: the build gets an include directory of its
# own that holds nothing but a link to the library's headers.
find_path(QUELBRA_NLOHMANN_JSON_INCLUDE_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH)
if(NOT QUELBRA_NLOHMANN_JSON_INCLUDE_DIR)
  message(FATAL_ERROR "nlohmann/json.hpp not found: install nlohmann-json3-dev (scripts/setup)")
endif()
file(STRINGS "${QUELBRA_NLOHMANN_JSON_INCLUDE_DIR}/nlohmann/detail/abi_macros.hpp" versionLines
     REGEX "^#define NLOHMANN_JSON_VERSION_(MAJOR|MINOR) ")
string(REGEX REPLACE ".*MAJOR ([0-9]+).*MINOR ([0-9]+).*" "\\1.\\2" nlohmannJsonVersion "${versionLines}")
if(nlohmannJsonVersion VERSION_LESS 3.11 OR NOT nlohmannJsonVersion VERSION_LESS 4)
  message(FATAL_ERROR "nlohmann/json ${nlohmannJsonVersion} in ${QUELBRA_NLOHMANN_JSON_INCLUDE_DIR}: 3.11 or a later 3.x is needed")
endif()
set(linkDirectory "${PROJECT_BINARY_DIR}/nlohmann_json/include")
file(MAKE_DIRECTORY "${linkDirectory}")
file(CREATE_LINK "${QUELBRA_NLOHMANN_JSON_INCLUDE_DIR}/nlohmann" "${linkDirectory}/nlohmann" SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE "${linkDirectory}")
