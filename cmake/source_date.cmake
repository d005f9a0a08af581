# Run at every build (cmake -P): the texts that carry a date, the man page and the Debian
# changelog, dated from the source rather than from the build, so that two builds of one commit
# give the same bytes. The date is SOURCE_DATE_EPOCH when set; else the time of the last commit,
# where the source is a git checkout of its own; else 1 January 2000, 00:00 UTC. The seconds
# since 1970 go to source-date-epoch too, for the time stamps that CPack gives the packages.
#   cmake -DSOURCE_DIR=... -DBINARY_DIR=... -DGIT=... -DPROJECT_VERSION=...
#         -DCPACK_PACKAGE_CONTACT=... -P source_date.cmake
set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(epoch STREQUAL "" AND GIT)
  # Only the source's own checkout counts, not a repository that happens to hold its folder.
  execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" rev-parse --show-toplevel
                  OUTPUT_VARIABLE topLevel OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
  if(status EQUAL 0)
    file(REAL_PATH "${topLevel}" topLevel)
    file(REAL_PATH "${SOURCE_DIR}" sourceDir)
    if(topLevel STREQUAL sourceDir)
      execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" log -1 --format=%ct
                      OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
  endif()
endif()
if(NOT epoch MATCHES "^[0-9]+$")
  set(epoch 946684800)
endif()

# string(TIMESTAMP) takes its time from SOURCE_DATE_EPOCH.
set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
string(TIMESTAMP QUELBRA_MAN_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP QUELBRA_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
# Each file is written only when its text changes, so that nothing depending on it is rebuilt.
configure_file("${SOURCE_DIR}/doc/quelbra.1.in" "${BINARY_DIR}/quelbra.1" @ONLY)
configure_file("${SOURCE_DIR}/packaging/changelog.in" "${BINARY_DIR}/changelog" @ONLY)
file(CONFIGURE OUTPUT "${BINARY_DIR}/source-date-epoch" CONTENT "${epoch}\n")
