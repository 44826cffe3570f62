# Run at test time by ctest (a directory's TEST_INCLUDE_FILES): lists the test
# executable's cases and adds one ctest test per GoogleTest suite, so a suite
# runs in one process. Starting a process is most of what a small test costs,
# above all under the sanitizers.
#
# Inputs: EXE, OUT (the generated file), LABELS, ENVIRONMENT, WORKDIR, LAUNCHER
# (a command the suite runs under, or empty), SERIAL (suites that run with
# nothing beside them), EACH (suites whose cases are tests of their own,
# "Suite.Case").
if(NOT EXISTS "${EXE}")
  # Not built (yet): one failing test says so instead of silently none.
  file(WRITE "${OUT}" "add_test([=[${EXE}-NOT_BUILT]=] ${CMAKE_COMMAND} -E false)\n")
  return()
endif()
# The first line names the serial and split suites, so a change to them
# lists anew.
string(REPLACE ";" " " header "# serial [${SERIAL}] each [${EACH}]")
if(EXISTS "${OUT}" AND NOT "${EXE}" IS_NEWER_THAN "${OUT}")
  file(STRINGS "${OUT}" first LIMIT_COUNT 1)
  if("${first}" STREQUAL "${header}")
    return()
  endif()
endif()
execute_process(COMMAND "${EXE}" --gtest_list_tests
                WORKING_DIRECTORY "${WORKDIR}"
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors
                RESULT_VARIABLE result TIMEOUT 120)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${EXE} failed (${result}):\n${listing}\n${errors}")
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(script "${header}\n")
set(launcher_words "")
foreach(word IN LISTS LAUNCHER)
  string(APPEND launcher_words "[==[${word}]==] ")
endforeach()
# One ctest test: its name and the cases it runs.
macro(add_suite_test test filter)
  string(APPEND script
    "add_test([=[${test}]=] ${launcher_words}[==[${EXE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([=[${test}]=] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==]"
    " LABELS [==[${LABELS}]==] ENVIRONMENT [==[${ENVIRONMENT}]==])\n")
  list(FIND SERIAL "${suite}" serial_at)
  if(NOT serial_at EQUAL -1)
    string(APPEND script "set_tests_properties([=[${test}]=] PROPERTIES RUN_SERIAL TRUE)\n")
  endif()
endmacro()
set(suite "")
set(split FALSE)
foreach(line IN LISTS lines)
  # A suite line starts in the first column and ends its name with a dot
  # ("Suite.", "Instance/Suite.", "Suite/0.  # TypeParam = int"); its cases
  # follow, indented ("  Case", "  Case/0  # GetParam() = 1").
  if(line MATCHES "^([^ #][^ ]*)\\.")
    set(suite "${CMAKE_MATCH_1}")
    list(FIND EACH "${suite}" each_at)
    if(each_at EQUAL -1)
      set(split FALSE)
      add_suite_test("${suite}" "${suite}.*")
    else()
      set(split TRUE)
    endif()
  elseif(split AND line MATCHES "^  ([^ #]+)")
    add_suite_test("${suite}.${CMAKE_MATCH_1}" "${suite}.${CMAKE_MATCH_1}")
    # A case that takes a minute starts before the short tests, so that on a
    # run with no times recorded yet none is left to run alone at the end.
    string(APPEND script "set_tests_properties([=[${suite}.${CMAKE_MATCH_1}]=] PROPERTIES COST 60)\n")
  endif()
endforeach()
file(WRITE "${OUT}" "${script}")
