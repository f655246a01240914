# Helpers shared by every layer's CMakeLists.txt.

# Include views. Code includes root-relative paths ("TK/tk_utils.h", "jet/jet_file.h",
# "platform/win/win_types.h"), but a layer's include root is not the source tree: it is a
# folder of links, made at configure time, to its own layer and the layers it may call
# (the order scripts/check-layers holds), so that including a higher layer fails to
# compile as well as failing the check. Tests, benchmarks and fuzz targets see the whole
# tree. Links left by an earlier configuration go first, so that a narrowed rule holds.
set(ZV_VIEWS_DIR ${CMAKE_BINARY_DIR}/layer_views)
file(REMOVE_RECURSE ${ZV_VIEWS_DIR})

file(GLOB zv_platform_dirs LIST_DIRECTORIES true RELATIVE ${CMAKE_SOURCE_DIR}
     ${CMAKE_SOURCE_DIR}/platform/*)
list(FILTER zv_platform_dirs INCLUDE REGEX "^platform/[A-Za-z0-9_]+$")
set(zv_sees_rank1 ${zv_platform_dirs})
set(zv_sees_rank2 TK OLE ${zv_sees_rank1})
set(zv_sees_rank3 UDB ZVN DAO ${zv_sees_rank2})
set(zv_sees_rank4 cmdline wizard GUI2 common ${zv_sees_rank3})
foreach(layer cmdline wizard GUI2 common)
  set(zv_rank_${layer} 4)
endforeach()
foreach(layer UDB ZVN DAO)
  set(zv_rank_${layer} 3)
endforeach()
set(zv_rank_TK 2)
set(zv_rank_OLE 2)
set(zv_rank_platform 1)
# The exceptions: jet/ stands apart, seeing only the leaves of platform/ (each of which
# includes nothing else), and only platform/dao reaches jet/.
set(zv_leaves)
foreach(leaf platform/unicode platform/calendar)
  if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${leaf})
    list(APPEND zv_leaves ${leaf})
    string(REPLACE "/" "_" key ${leaf})
    set(zv_sees_${key} ${leaf})
  endif()
endforeach()
set(zv_sees_jet jet ${zv_leaves})
set(zv_sees_platform_dao ${zv_sees_rank1} jet)

# zv_layer_view(TARGET)
# Gives a target of the current folder's layer its view as include root.
function(zv_layer_view target)
  file(RELATIVE_PATH layer ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" key "${layer}")
  string(REGEX REPLACE "/.*" "" top "${layer}")
  if(DEFINED zv_sees_${key})
    set(folders ${zv_sees_${key}})
  elseif(DEFINED zv_rank_${top})
    set(folders ${zv_sees_rank${zv_rank_${top}}})
  else()
    message(FATAL_ERROR "${layer} is no layer: give it a rank in cmake/zv.cmake and scripts/check-layers")
  endif()
  set(view ${ZV_VIEWS_DIR}/${key})
  if(NOT IS_DIRECTORY ${view})
    foreach(f ${folders})
      get_filename_component(parent ${view}/${f} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${f} ${view}/${f} SYMBOLIC)
    endforeach()
  endif()
  target_include_directories(${target} PRIVATE ${view})
endfunction()

# zv_library(NAME SOURCES... [DEPS libs...])
# A static library of one layer, with its layer's view as include root.
function(zv_library name)
  cmake_parse_arguments(ZL "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ZL_SOURCES})
  zv_layer_view(${name})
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
