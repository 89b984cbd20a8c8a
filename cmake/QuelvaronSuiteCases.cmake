# Run after a test program is built (quelvaron_add_test_suite ... BY_SUITE):
# writes the ctest file that registers one test per GoogleTest suite of the
# program, named by the suite and running its cases in one process.
#   -D exe=PROGRAM -D out=FILE -D label=LABEL -D dir=WORKING_FOLDER
execute_process(COMMAND "${exe}" --gtest_list_tests
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${exe} --gtest_list_tests failed (${rc}):\n${listing}")
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(text "set(${label}_TESTS \"\")\n")
foreach(line IN LISTS lines)
  # A suite's line is its name and a dot, maybe followed by a comment
  # (a typed suite's parameter); its cases follow indented.
  if(line MATCHES "^([A-Za-z0-9_/]+)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    string(APPEND text
      "add_test([==[${suite}]==] [==[${exe}]==] [==[--gtest_filter=${suite}.*]==] --gtest_also_run_disabled_tests)\n"
      "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${dir}]==] LABELS [==[${label}]==]"
      " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==])\n"
      "list(APPEND ${label}_TESTS [==[${suite}]==])\n")
  endif()
endforeach()
file(WRITE "${out}" "${text}")
