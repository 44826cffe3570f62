# Compiler settings shared by every target.

find_program(CCACHE_PROGRAM ccache)
# A preset that names its own launcher (scripts/warnings-only) keeps it.
if(CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  # ccache caches a file compiled with a precompiled header only when told to
  # trust the header's defines and timestamps; otherwise every test file misses.
  set(ccache_launcher env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      "${CCACHE_PROGRAM}")
  set(CMAKE_C_COMPILER_LAUNCHER ${ccache_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${ccache_launcher})
endif()

# lld links the test, benchmark and fuzz executables (with full debug info and
# sanitizer run-times) several times faster than the default linker.
find_program(ORVANE_LLD ld.lld)
if(ORVANE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

add_compile_options(-Wall -Wextra)
# Exceptions to the warning set:
#  -Wno-missing-field-initializers: designated initialisers of plain records
#   leave trailing members to their defaults on purpose.
add_compile_options(-Wno-missing-field-initializers)
#  -Wno-restrict (GCC): GCC 12 reports overlaps inside std::string's own
#   copies when optimising (a known false positive of that release).
#  -Wno-mismatched-new-delete (GCC): when optimising, GCC 12 pairs the
#   allocation of a coroutine frame (Asio awaitables) with the wrong delete.
#  -Wno-maybe-uninitialized (GCC): when optimising, GCC 12 takes the payload
#   of a disengaged std::optional (a queue's shared_ptr item) for one read
#   before it was set.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-restrict -Wno-mismatched-new-delete -Wno-maybe-uninitialized)
endif()
#  -Wno-subobject-linkage (GCC, unity builds): a unity source includes each
#   .cpp, so GCC takes every file-local type as one from a header and warns
#   about each coroutine frame that holds one.
if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-subobject-linkage)
endif()
if(ORVANE_WERROR)
  add_compile_options(-Werror)
endif()

if(ORVANE_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(ORVANE_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC warns that ThreadSanitizer cannot see Asio's standalone fences.
    add_compile_options(-Wno-tsan)
  endif()
  add_link_options(-fsanitize=thread)
elseif(NOT ORVANE_SANITIZE STREQUAL "")
  message(FATAL_ERROR "ORVANE_SANITIZE must be empty, address or thread")
endif()

if(ORVANE_FUZZ)
  # Only the libraries the fuzzers link are instrumented for coverage
  # (ORVANE_FUZZ_COVERAGE, set in fuzz/): the instrumentation slows the
  # build and the run of everything else (Qt code, tests) for nothing.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
                      $<$<BOOL:$<TARGET_PROPERTY:ORVANE_FUZZ_COVERAGE>>:-fsanitize=fuzzer-no-link>)
  add_link_options(-fsanitize=address,undefined)
endif()

# Asio picks its aligned allocation by whether the standard library's
# configuration was seen before its own headers, so the choice would follow
# each file's include order and one file could free what another allocated
# the other way. One choice for every file.
add_compile_definitions(ASIO_DISABLE_STD_ALIGNED_ALLOC)

if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # Asio's C++20 coroutine support is not detected under Clang 14 on its own.
  add_compile_definitions(ASIO_HAS_CO_AWAIT ASIO_HAS_STD_COROUTINE)
  # Clang 14 cannot emit the function-type check of UBSan for coroutine frames
  # ("Cannot represent a difference across sections").
  add_compile_options(-fno-sanitize=function)
endif()
