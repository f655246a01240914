# Helpers shared by every layer's CMakeLists.txt.

# zv_library(NAME SOURCES... [DEPS libs...])
# A static library of one layer; its directory's parent is the include root, so
# code includes "TK/tk_utils.h", "jet/jet_file.h", "platform/win/win_types.h".
function(zv_library name)
  cmake_parse_arguments(ZL "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ZL_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  if(ZL_DEPS)
    target_link_libraries(${name} PUBLIC ${ZL_DEPS})
  endif()
endfunction()

# zv_test(NAME LABEL label SOURCES... [DEPS libs...])
# A GoogleTest executable whose cases are registered one by one with CTest.
#
# READERS filter: the cases (a GoogleTest filter, "Suite.Case:Other.*") that start an external
# reader (mdbtools, node); they are labelled integration, so that the unit label needs
# neither.
function(zv_test name)
  cmake_parse_arguments(ZT "" "LABEL;READERS" "SOURCES;DEPS" ${ARGN})
  if(NOT ZT_LABEL)
    set(ZT_LABEL unit)
  endif()
  add_executable(${name} ${ZT_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ZT_DEPS} zv_test_support GTest::gtest GTest::gtest_main GTest::gmock
                        Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    ZV_TESTDATA="${ZV_TESTDATA}"
    ZV_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    ZV_BINARY_DIR="${CMAKE_BINARY_DIR}")
  # A hang fails its test after five minutes; no test measures its own time.
  if(ZT_READERS)
    gtest_discover_tests(${name} TEST_FILTER "-${ZT_READERS}"
      PROPERTIES LABELS ${ZT_LABEL} TIMEOUT 300
      DISCOVERY_TIMEOUT 60)
    gtest_discover_tests(${name} TEST_FILTER "${ZT_READERS}"
      PROPERTIES LABELS integration TIMEOUT 300
      DISCOVERY_TIMEOUT 60)
  else()
    gtest_discover_tests(${name}
      PROPERTIES LABELS ${ZT_LABEL} TIMEOUT 300
      DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
