# Code a build compiles and links but never runs: the benchmarks (run from the
# optimised builds) and the header check (nothing to run). With
# ORVANE_BUILD_ONLY_PLAIN (the clang preset) it is compiled without the
# sanitizers and without debug information: the build proves that it
# compiles, with the build's warnings as errors, and links; instrumenting and
# describing code that never runs checked nothing. It still links the
# sanitized libraries, and with them the sanitizers' run-times (the link
# options stay).

# orvane_build_only(TARGET...): those targets' own code compiled so.
function(orvane_build_only)
  if(NOT ORVANE_BUILD_ONLY_PLAIN)
    return()
  endif()
  foreach(target ${ARGN})
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY)$")
      # After the directory's options on the command line, so these win.
      target_compile_options(${target} PRIVATE -fno-sanitize=all -g0)
    endif()
  endforeach()
endfunction()

# orvane_build_only_directory(DIR): every target made in DIR.
function(orvane_build_only_directory dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  orvane_build_only(${targets})
endfunction()
