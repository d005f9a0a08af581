# Test targets of the Windows build. They run under wine (the toolchain's emulator); GoogleTest
# is built from Debian's googletest sources, as no Windows build of it is packaged. Tests that
# lean on POSIX (permission bits, links, FIFOs, errno values) stay on the Linux side.
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)

add_library(quelbra_test_support STATIC support/scratch_directory.cpp support/windows/failing_allocation.cpp)
target_include_directories(quelbra_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(quelbra_test_support PUBLIC quelbra_platform GTest::gtest)

# The platform-independent tests of each layer, and the Windows layer's own.
function(quelbra_windows_tests folder library)
  list(TRANSFORM ARGN PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/)
  file(GLOB windows_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/windows/*_test.cpp)
  add_executable(${folder}_tests ${ARGN} ${windows_sources})
  target_link_libraries(${folder}_tests PRIVATE ${library} quelbra_test_support GTest::gtest GTest::gtest_main
                                                GTest::gmock)
  # Discovered when the tests run, so that building needs no wine.
  gtest_discover_tests(${folder}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 600)
endfunction()

quelbra_windows_tests(platform quelbra_platform console_test.cpp error_causes_test.cpp file_time_test.cpp keys_test.cpp
                      utf8_test.cpp)
quelbra_windows_tests(records quelbra_records conversion_frame_test.cpp record_file_test.cpp)
quelbra_windows_tests(convert quelbra_convert record_steps_test.cpp)
quelbra_windows_tests(driver quelbra_driver plan_json_test.cpp size_test_and_names_test.cpp)

# The fault-test build of the program, driven from the Linux side's end-to-end tests.
add_executable(quelbra-faulty support/faulty_main/faulty_main.cpp support/faulty_main/windows/open_files.cpp)
target_link_libraries(quelbra-faulty PRIVATE quelbra_driver)
target_include_directories(quelbra-faulty PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

# Other programs for the end-to-end tests: one holds a file open without sharing, one holds the
# lock of its working directory.
add_executable(hold-file support/windows/hold_file.cpp)
target_link_libraries(hold-file PRIVATE quelbra_platform)
add_executable(hold-lock support/windows/hold_lock.cpp)
target_link_libraries(hold-lock PRIVATE quelbra_platform)

# The zip from `cpack -G ZIP` (tests/install), checked on the build machine itself.
add_test(NAME install.WindowsZip
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/install/windows_zip_test.sh ${PROJECT_BINARY_DIR})
set_tests_properties(install.WindowsZip PROPERTIES LABELS install)
