# Helpers shared by every library: warnings, the library layout and test registration.

set(ZELVANE_WARNINGS -Wall -Wextra -Wshadow)
if(ZELVANE_WERROR)
  list(APPEND ZELVANE_WARNINGS -Werror)
endif()
# In a unity batch every source is an included file, so GCC takes a type that
# uses a source's anonymous namespace for one defined in a header and warns.
if(ZELVANE_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND ZELVANE_WARNINGS -Wno-subobject-linkage)
endif()

# A test or benchmark target compiled in batches (ZELVANE_UNITY_TESTS).
function(zelvane_unity_check_target target)
  if(ZELVANE_UNITY_TESTS AND NOT ZELVANE_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZELVANE_UNITY_BATCH})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()

# Every public header compiles alone, with its library's usage requirements
# (what a user of the library gets): a header that leans on what its includer
# brought first fails. A source whose first include is the header already
# shows that, one unit per source; every other public header gets a unit of
# its own that includes nothing else. The units are object libraries that
# `all` builds (ZELVANE_HEADER_CHECK); the target `header_check` builds only
# them. In a unity build, or with headers precompiled, no source includes
# anything first, so every header gets its unit.
add_custom_target(header_check)

# zelvane_header_check(TARGET INCLUDE_DIR): TARGET's public headers, under
# INCLUDE_DIR. The units are made once every source is known (at the end of
# the configure).
function(zelvane_header_check target include_dir)
  set_property(GLOBAL APPEND PROPERTY zelvane_header_libraries "${target}")
  set_property(TARGET ${target} PROPERTY zelvane_public_include_dir "${include_dir}")
endfunction()

# The targets of DIR and of the folders below it.
function(zelvane_targets_below dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    zelvane_targets_below("${sub}" below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The first include of every C++ source of the build, as written ("zelvane/x/y.h").
function(zelvane_first_includes out)
  zelvane_targets_below("${PROJECT_SOURCE_DIR}" targets)
  set(firsts "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    # A target compiled in batches shows nothing of its headers alone.
    get_target_property(unity ${target} UNITY_BUILD)
    if(unity)
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      if(NOT source MATCHES "\\.cpp$")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}")
      if(NOT EXISTS "${source}")
        continue()
      endif()
      # The first preprocessor line, which must be the include itself.
      file(STRINGS "${source}" first REGEX "^[ \t]*#" LIMIT_COUNT 1)
      if(first MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
        list(APPEND firsts "${CMAKE_MATCH_1}")
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES firsts)
  set(${out} ${firsts} PARENT_SCOPE)
endfunction()

function(zelvane_add_header_checks)
  set(firsts "")
  if(NOT ZELVANE_UNITY AND NOT ZELVANE_SHARED_PCH)
    zelvane_first_includes(firsts)
  endif()
  get_property(libraries GLOBAL PROPERTY zelvane_header_libraries)
  foreach(target IN LISTS libraries)
    get_target_property(include_dir ${target} zelvane_public_include_dir)
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE "${include_dir}" "${include_dir}/*.h")
    set(units "")
    foreach(header IN LISTS headers)
      if(header IN_LIST firsts)
        continue()
      endif()
      set(unit "${PROJECT_BINARY_DIR}/header_check/${target}/${header}.cpp")
      # Written only when its text changes, so a new configure rebuilds nothing.
      file(CONFIGURE OUTPUT "${unit}" CONTENT "#include \"${header}\"\n" @ONLY)
      list(APPEND units "${unit}")
    endforeach()
    if(NOT units)
      continue()
    endif()
    set(check ${target}_header_check)
    if(ZELVANE_HEADER_CHECK)
      add_library(${check} OBJECT ${units})
    else()
      add_library(${check} OBJECT EXCLUDE_FROM_ALL ${units})
    endif()
    set_target_properties(${check} PROPERTIES UNITY_BUILD OFF)
    target_compile_options(${check} PRIVATE ${ZELVANE_WARNINGS})
    target_link_libraries(${check} PRIVATE ${target})
    add_dependencies(header_check ${check})
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL zelvane_add_header_checks)

# Shared precompiled headers (ZELVANE_SHARED_PCH): the system headers below are
# compiled twice, once with the flags of the libraries and programs and once
# with the tests' (GoogleTest added), and every target reuses one of the two.
# A target's own precompiled header would cost as much as the one parse of a
# unity batch it saves; a shared one is parsed once for the whole tree.
set(zelvane_pch_headers
  <algorithm> <array> <atomic> <chrono> <condition_variable> <cstddef> <cstdint>
  <cstring> <deque> <expected> <filesystem> <fstream> <functional> <map> <memory>
  <mutex> <optional> <set> <span> <sstream> <string> <string_view> <thread>
  <unordered_map> <unordered_set> <utility> <variant> <vector>
  <fmt/format.h> <nlohmann/json.hpp>)
if(ZELVANE_SHARED_PCH)
  set(pch_unit "${PROJECT_BINARY_DIR}/shared_pch/pch_unit.cpp")
  file(CONFIGURE OUTPUT "${pch_unit}" CONTENT "// The shared precompiled headers' own unit.\n" @ONLY)
  add_library(zelvane_shared_pch OBJECT "${pch_unit}")
  target_precompile_headers(zelvane_shared_pch PRIVATE ${zelvane_pch_headers})
  target_link_libraries(zelvane_shared_pch PRIVATE nlohmann_json::nlohmann_json)
  if(ZELVANE_BUILD_TESTS AND ZELVANE_UNIT_TESTS)
    add_library(zelvane_shared_test_pch OBJECT "${pch_unit}")
    target_precompile_headers(zelvane_shared_test_pch PRIVATE
      ${zelvane_pch_headers} <gmock/gmock.h> <gtest/gtest.h>)
    target_link_libraries(zelvane_shared_test_pch PRIVATE nlohmann_json::nlohmann_json
      GTest::gtest GTest::gmock)
    if(ZELVANE_FUZZ)
      target_compile_options(zelvane_shared_test_pch PRIVATE -fno-sanitize=fuzzer-no-link)
    endif()
    if(ZELVANE_TEST_OPT)
      target_compile_options(zelvane_shared_test_pch PRIVATE ${ZELVANE_TEST_OPT})
    endif()
  endif()
endif()

# Every compiled target of the build reuses the shared headers: the tests
# (zelvane_test) the tests' ones, every other the libraries' ones.
function(zelvane_share_pch)
  zelvane_targets_below("${PROJECT_SOURCE_DIR}" targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
       OR target MATCHES "^zelvane_shared(_test)?_pch$" OR target MATCHES "_header_check$")
      continue()
    endif()
    # OpenMP's settings are part of a precompiled header's language: a target
    # compiled with them keeps its own parse.
    get_target_property(options ${target} COMPILE_OPTIONS)
    if(options MATCHES "-fopenmp")
      continue()
    endif()
    get_target_property(test ${target} zelvane_test_target)
    if(test)
      target_precompile_headers(${target} REUSE_FROM zelvane_shared_test_pch)
    else()
      target_precompile_headers(${target} REUSE_FROM zelvane_shared_pch)
    endif()
  endforeach()
endfunction()
if(ZELVANE_SHARED_PCH)
  cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL zelvane_share_pch)
endif()

# zelvane_library(NAME SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# Defines target zelvane_<name with dashes as underscores> from libs/NAME/.
function(zelvane_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  string(REPLACE "-" "_" target "zelvane_${name}")
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include"
                                        PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
  target_compile_options(${target} PRIVATE ${ZELVANE_WARNINGS})
  target_link_libraries(${target} PUBLIC zelvane::base ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  add_library(zelvane::${name} ALIAS ${target})
  zelvane_header_check(${target} "${CMAKE_CURRENT_SOURCE_DIR}/include")
endfunction()

# zelvane_optimised_sources(SOURCE...): sources that compile a header-only
# library's implementation (stb's pixel loops). In the sanitizer tree, whose
# build type compiles at -O0, they keep -O1: its tests would otherwise spend
# most of their time in those loops. They stay out of the unity batch and of
# the shared precompiled headers (an optimisation level of their own).
function(zelvane_optimised_sources)
  if(NOT ZELVANE_SANITIZE)
    return()
  endif()
  set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS -O1
    SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# zelvane_test(NAME [GPU] SOURCES ... DEPS ...): one GoogleTest executable, each
# test registered with CTest (or, with ZELVANE_TEST_SHARDS, the executable's
# cases split into that many CTest tests, one process each). Data files are
# found through ZELVANE_TEST_DATA.
# GPU marks tests that open a GL context: Mesa's driver is unloaded at
# eglTerminate with allocations of its own still live, which LeakSanitizer can
# neither attribute nor suppress, so leak detection is off for those tests only
# (address and undefined-behaviour checks stay on).
function(zelvane_test name)
  if(NOT ZELVANE_BUILD_TESTS OR NOT ZELVANE_UNIT_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "GPU" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_property(TARGET ${name} PROPERTY zelvane_test_target ON)
  # g++ 12 reports false array-bounds / stringop-overflow / -overread warnings on std::string
  # temporaries inlined at -O2 (fixed in 13); tests build many such strings.
  target_compile_options(${name} PRIVATE ${ZELVANE_WARNINGS}
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread>)
  # In the tree that also builds the fuzz targets, a test's own code needs no
  # coverage instrumentation: no fuzzer runs it, and it compiles faster without.
  if(ZELVANE_FUZZ)
    target_compile_options(${name} PRIVATE -fno-sanitize=fuzzer-no-link)
  endif()
  if(ZELVANE_TEST_OPT)
    target_compile_options(${name} PRIVATE ${ZELVANE_TEST_OPT})
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  zelvane_unity_check_target(${name})
  target_compile_definitions(${name} PRIVATE
    ZELVANE_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
    ZELVANE_SAMPLES="${PROJECT_SOURCE_DIR}/samples")
  set(test_env "")
  if(ARG_GPU AND ZELVANE_SANITIZE)
    set(test_env "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1")
  endif()
  if(ZELVANE_TEST_SHARDS GREATER 0)
    math(EXPR last_shard "${ZELVANE_TEST_SHARDS} - 1")
    foreach(shard RANGE ${last_shard})
      add_test(NAME ${name}/${shard} COMMAND ${name})
      set_tests_properties(${name}/${shard} PROPERTIES ENVIRONMENT
        "GTEST_TOTAL_SHARDS=${ZELVANE_TEST_SHARDS};GTEST_SHARD_INDEX=${shard};${test_env}")
    endforeach()
  elseif(test_env)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "${test_env}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# zelvane_bench(NAME SOURCES ... DEPS ...)
function(zelvane_bench name)
  if(NOT ZELVANE_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${ZELVANE_WARNINGS})
  if(ZELVANE_BENCH_BUILD_ONLY)
    target_compile_options(${name} PRIVATE -O0 -g0)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  zelvane_unity_check_target(${name})
  target_compile_definitions(${name} PRIVATE ZELVANE_SAMPLES="${PROJECT_SOURCE_DIR}/samples")
endfunction()
