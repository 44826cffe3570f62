# ORVANE_HEADER_CHECK: every header compiled alone, twice in one file (its own
# includes and its include guard), with the include paths and definitions of
# the library it belongs to. The presets build in unity batches, which hide a
# header that leans on what an earlier file of its batch included; this
# catches that for the price of parsing each header once (the system
# headers once for each library: see the precompiled header below).
#
# Header folder, then the target whose settings it compiles with; the first
# folder that matches wins. Headers in a tests/ folder also see GoogleTest
# and, beside Qt code, Qt Test.
set(orvane_header_owners
  support/json orvane_json
  support/posix orvane_posix
  support orvane_support
  events orvane_events
  daemon orvane_daemon_modules
  tervix/core tervix_core
  tervix/host tervix_host
  tervix/render tervix_render
  tervix/gpu/gl tervix_gpu_gl
  tervix/gpu tervix_gpu
  tervix/view tervix_view
  app/core orvane_app_core
  app/qt/preview/web orvane_app_preview
  app/qt orvane_app_qt
  app orvane_app_qt
  tools tools_screen_text
  bench bench_terminal_corpora)

function(orvane_check_headers)
  set(owners ${orvane_header_owners})
  set(folders "")
  while(owners)
    list(POP_FRONT owners folder owner)
    list(APPEND folders ${folder})
    set(owner_of_${folder} ${owner})
  endwhile()
  list(REMOVE_DUPLICATES folders)
  set(roots "")
  foreach(folder ${folders})
    string(REGEX REPLACE "/.*" "" root ${folder})
    list(APPEND roots ${root})
  endforeach()
  list(REMOVE_DUPLICATES roots)

  set(headers "")
  foreach(root ${roots})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} "${PROJECT_SOURCE_DIR}/${root}/*.h")
    list(APPEND headers ${found})
  endforeach()

  set(checked 0)
  foreach(header ${headers})
    set(owner "")
    foreach(folder ${folders})
      string(LENGTH "${folder}/" length)
      string(SUBSTRING "${header}" 0 ${length} prefix)
      if(prefix STREQUAL "${folder}/")
        set(owner ${owner_of_${folder}})
        break()
      endif()
    endforeach()
    if(NOT owner OR NOT TARGET ${owner})
      continue()
    endif()
    set(group ${owner})
    if(header MATCHES "(^|/)tests/")
      if(NOT ORVANE_TESTS)
        continue()
      endif()
      set(group ${owner}_tests)
    endif()
    set(source "${CMAKE_BINARY_DIR}/header_check/${header}.cpp")
    set(text "#include \"${header}\"\n#include \"${header}\"\n")
    if(EXISTS "${source}")
      file(READ "${source}" old)
    else()
      set(old "")
    endif()
    if(NOT old STREQUAL text)
      file(WRITE "${source}" "${text}")
    endif()
    list(APPEND sources_of_${group} "${source}")
    # The library and system headers it includes (<...>), for the group's
    # precompiled header; the project's own headers are always included by
    # path in quotes, so none of them is taken in.
    file(STRINGS "${PROJECT_SOURCE_DIR}/${header}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*<[^>]+>")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*<([^>]+)>.*" "\\1" included "${line}")
      if(NOT included MATCHES "^(support|events|daemon|tervix|tools|app|bench|fuzz)/")
        list(APPEND system_headers_of_${group} "<${included}>")
      endif()
    endforeach()
    list(APPEND groups ${group})
    math(EXPR checked "${checked} + 1")
  endforeach()
  list(REMOVE_DUPLICATES groups)

  add_custom_target(header_check)
  foreach(group ${groups})
    string(REGEX REPLACE "_tests$" "" owner ${group})
    add_library(header_check_${group} OBJECT ${sources_of_${group}})
    target_link_libraries(header_check_${group} PRIVATE ${owner})
    if(NOT group STREQUAL owner)
      target_link_libraries(header_check_${group} PRIVATE GTest::gtest GTest::gmock)
      if(TARGET Qt6::Test AND owner MATCHES "^(tervix_render|tervix_view|orvane_app_qt)$")
        target_link_libraries(header_check_${group} PRIVATE Qt6::Test)
      endif()
    endif()
    # One header a file: batching them would hide the very thing checked.
    set_target_properties(header_check_${group} PROPERTIES UNITY_BUILD OFF)
    # Parsing the standard library, Qt, GoogleTest and Asio again for each
    # header was most of the check's time: the system headers the group's
    # headers include are parsed once, into a precompiled header. What is
    # checked stays each header's hold on the project's own headers, which
    # is what unity batches hide; a header that leaves out a system include
    # that another header of its library makes goes unseen.
    if(system_headers_of_${group})
      list(REMOVE_DUPLICATES system_headers_of_${group})
      list(SORT system_headers_of_${group})
      target_precompile_headers(header_check_${group} PRIVATE ${system_headers_of_${group}})
    endif()
    # Compiled, never run (cmake/BuildOnly.cmake).
    orvane_build_only(header_check_${group})
    add_dependencies(header_check header_check_${group})
  endforeach()
  message(STATUS "Header check: ${checked} headers, each compiled alone (target header_check)")
endfunction()
