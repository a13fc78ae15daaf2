# Helpers shared by every library: warnings, the library layout and test registration.

set(ZELVANE_WARNINGS -Wall -Wextra -Wshadow)

# zelvane_library(NAME SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# Defines target zelvane_<name with dashes as underscores> from libs/NAME/.
function(zelvane_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  string(REPLACE "-" "_" target "zelvane_${name}")
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include"
                                        PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
  target_compile_options(${target} PRIVATE ${ZELVANE_WARNINGS})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  add_library(zelvane::${name} ALIAS ${target})
endfunction()

# zelvane_test(NAME SOURCES ... DEPS ...): one GoogleTest executable, each test
# registered with CTest. Tests run from the source's tests/ folder so data files
# are found by relative path through ZELVANE_TEST_DATA.
function(zelvane_test name)
  if(NOT ZELVANE_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${ZELVANE_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    ZELVANE_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
    ZELVANE_SAMPLES="${PROJECT_SOURCE_DIR}/samples")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()

# zelvane_bench(NAME SOURCES ... DEPS ...)
function(zelvane_bench name)
  if(NOT ZELVANE_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${ZELVANE_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  target_compile_definitions(${name} PRIVATE ZELVANE_SAMPLES="${PROJECT_SOURCE_DIR}/samples")
endfunction()
