# Read by cpack before it builds a package (CPACK_PROJECT_CONFIG_FILE): every time stamp in the
# package, of the archive members and of the files in them, is the build's source date (see
# source_date.cmake), which CPack takes from SOURCE_DATE_EPOCH. A zip holds local times: they
# are taken in UTC, so that the machine's time zone leaves no trace either.
file(STRINGS "${CPACK_QUELBRA_EPOCH_FILE}" epoch LIMIT_COUNT 1)
if(NOT epoch MATCHES "^[0-9]+$")
  message(FATAL_ERROR "no source date in ${CPACK_QUELBRA_EPOCH_FILE}: build the project first")
endif()
set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
set(ENV{TZ} UTC0)
