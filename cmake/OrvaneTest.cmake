# orvane_test(NAME SOURCES... LIBS ... [LABELS ...] [LAUNCHER command...] [SERIAL suites...]
#             [EACH suites...])
# One GoogleTest executable per directory; each test suite becomes a ctest test
# (cmake/GTestSuites.cmake), named after the suite. SERIAL suites run with no
# other test beside them. EACH suites' cases are ctest tests of their own
# ("Suite.Case"): cases that each take a minute, so that a suite is not held
# to one test's time limit and its cases run side by side.
function(orvane_test name)
  if(NOT ORVANE_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;LAUNCHER;SERIAL;EACH" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  # Under Clang GoogleTest's header is about half of what a test file costs to
  # compile, and a precompiled one halves it; GCC's (100 MB with debug
  # information) loads about as slowly as it parses, so it is not made there.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_precompile_headers(${name} PRIVATE <gtest/gtest.h>)
  endif()
  orvane_discover_suites(${name} LABELS ${T_LABELS} LAUNCHER ${T_LAUNCHER} SERIAL ${T_SERIAL}
                         EACH ${T_EACH})
endfunction()

# orvane_discover_suites(TARGET [LABELS ...] [ENVIRONMENT ...] [LAUNCHER ...] [SERIAL ...]
#                        [EACH ...]): one ctest test
# per suite of a GoogleTest executable. The suites are listed when ctest runs
# (not at build time, so building stays one step per executable) and again
# whenever the executable is newer than the list.
function(orvane_discover_suites name)
  cmake_parse_arguments(D "" "" "LABELS;ENVIRONMENT;LAUNCHER;SERIAL;EACH" ${ARGN})
  # The thread-sanitizer build runs only the tests labelled for it; the
  # others, Qt's above all, are not even listed, since Debian's Qt is not
  # built for it. Target `tsan_tests` builds the labelled ones and what they
  # link, and no more: CI's thread-sanitizer build.
  if("tsan" IN_LIST D_LABELS)
    if(NOT TARGET tsan_tests)
      add_custom_target(tsan_tests)
    endif()
    add_dependencies(tsan_tests ${name})
  elseif(ORVANE_SANITIZE STREQUAL "thread")
    return()
  endif()
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${name}")
  file(GENERATE OUTPUT "${base}_include-$<CONFIG>.cmake" CONTENT
"set(EXE [==[$<TARGET_FILE:${name}>]==])
set(OUT [==[${base}_suites.cmake]==])
set(LABELS [==[${D_LABELS}]==])
set(ENVIRONMENT [==[${D_ENVIRONMENT}]==])
set(WORKDIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(LAUNCHER [==[${D_LAUNCHER}]==])
set(SERIAL [==[${D_SERIAL}]==])
set(EACH [==[${D_EACH}]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/GTestSuites.cmake]==])
include([==[${base}_suites.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include-${CMAKE_BUILD_TYPE}.cmake")
endfunction()

# orvane_fuzz(NAME SOURCE LIBS ...): a libFuzzer target, built by the clang preset only.
function(orvane_fuzz name source)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARGN})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES ORVANE_FUZZ_COVERAGE ON)
endfunction()

# orvane_bench(NAME SOURCES... LIBS ...)
function(orvane_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
endfunction()

# orvane_sort_by_file_name(LIST): sorts the paths in LIST by their file names,
# not their folders. Unity batches are cut from a target's source order, and
# each batch must hold files whose file-local names do not clash: ordered by
# file name, moving a file to another folder leaves the batches as they were.
function(orvane_sort_by_file_name list)
  set(keyed "")
  foreach(path ${${list}})
    get_filename_component(name ${path} NAME)
    list(APPEND keyed "${name}|${path}")
  endforeach()
  list(SORT keyed)
  list(TRANSFORM keyed REPLACE "^[^|]*\\|" "")
  set(${list} ${keyed} PARENT_SCOPE)
endfunction()

# orvane_library(NAME DIR [FOLDERS] LIBS ...): a static library of every .cpp directly
# in DIR, or with FOLDERS in DIR and its folders but for DIR/tests (tests, benchmarks
# and fuzz targets live elsewhere), public to the repository root.
function(orvane_library name dir)
  if(ARGN AND "${ARGV2}" STREQUAL "FOLDERS")
    list(POP_FRONT ARGN)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${dir}/*.cpp")
    list(FILTER sources EXCLUDE REGEX "^${dir}/tests/")
  else()
    file(GLOB sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  endif()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
  target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
  if(sources)
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  endif()
endfunction()

# orvane_directory_tests(NAME DIR LIBS ... [LABELS ...] [SERIAL ...]): one test executable of every
# .cpp in DIR/tests.
function(orvane_directory_tests name dir)
  cmake_parse_arguments(T "" "" "LIBS;LABELS;SERIAL" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${dir}/tests/*.cpp")
  if(sources)
    orvane_test(${name} SOURCES ${sources} LIBS ${T_LIBS} LABELS ${T_LABELS} SERIAL ${T_SERIAL})
  endif()
endfunction()
