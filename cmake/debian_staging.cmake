# Run by CPack on the staged files before it builds the Debian package: the man page and the
# changelog go in compressed with gzip -9n (no name, no timestamp), and the program loses the
# sections that a stripped binary still carries (.comment, .note), as Debian policy asks.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(manPage "${root}/${CPACK_QUELBRA_MANDIR}/man1/quelbra.1")
set(docDir "${root}/${CPACK_QUELBRA_DOCDIR}")
foreach(pair IN ITEMS "${manPage}|${manPage}.gz" "${CPACK_QUELBRA_CHANGELOG}|${docDir}/changelog.gz")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 from)
  list(GET pair 1 to)
  execute_process(COMMAND gzip -9 -n -c "${from}" OUTPUT_FILE "${to}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${from} failed: ${status}")
  endif()
  file(CHMOD "${to}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
file(REMOVE "${manPage}")

if(CPACK_QUELBRA_STRIP)
  execute_process(COMMAND "${CPACK_QUELBRA_STRIP}" --remove-section=.comment --remove-section=.note
                          "${root}/${CPACK_QUELBRA_BINDIR}/quelbra" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "strip of quelbra failed: ${status}")
  endif()
endif()
