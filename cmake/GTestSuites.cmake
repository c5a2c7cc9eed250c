# CTest tests of a GoogleTest program, one for each of its test suites (every case of the suite in one
# process), in place of gtest_discover_tests' one process per case. Each start of a test program costs
# CPU time (a window suite's application, about half a second under a sanitizer), more than most cases:
# one start per suite takes a third of the CPU time of one per case, and no case is left out. A test is
# named after its suite, so a name filter on suites (ctest -R '^Layer') picks the same cases as before;
# gtest's output names the case that failed.
#
# Included by the build (zv_gtest_suites) and run as a script after each link (-P), which lists the
# program's suites and writes the CTest file.

if(CMAKE_SCRIPT_MODE_FILE)
  execute_process(COMMAND ${TEST_EXECUTABLE} --gtest_list_tests
                  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 60)
  if(NOT result EQUAL 0)
    file(REMOVE ${CTEST_FILE})
    message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${result}):\n${listing}${errors}")
  endif()
  # Suite lines start in the first column and end in a dot ("Suite." or "Prefix/Suite.  # TypeParam...");
  # case lines are indented. A suite whose cases are all disabled runs nothing and gets no test.
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suite "")
  set(suites "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.")
      set(suite ${CMAKE_MATCH_1})
    elseif(line MATCHES "^  ([^ ]+)" AND NOT suite STREQUAL "" AND NOT suite MATCHES "^DISABLED_|/DISABLED_")
      if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_")
        list(APPEND suites ${suite})
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES suites)
  set(text "")
  foreach(suite IN LISTS suites)
    string(APPEND text "add_test([==[${suite}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
                       "set_tests_properties([==[${suite}]==] PROPERTIES LABELS [==[${LABEL}]==] ENVIRONMENT [==[${ENVIRONMENT}]==])\n")
  endforeach()
  file(WRITE ${CTEST_FILE} "${text}")
  return()
endif()

set(zv_gtest_suites_script ${CMAKE_CURRENT_LIST_FILE})

# zv_gtest_suites(TARGET LABEL ENVIRONMENT): registers TARGET's suites with CTest once it is linked.
function(zv_gtest_suites target label environment)
  set(ctest_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  add_custom_command(TARGET ${target} POST_BUILD BYPRODUCTS ${ctest_file}
    COMMAND ${CMAKE_COMMAND} -D TEST_EXECUTABLE=$<TARGET_FILE:${target}> -D CTEST_FILE=${ctest_file}
            -D LABEL=${label} -D ENVIRONMENT=${environment} -P ${zv_gtest_suites_script}
    VERBATIM)
  # A program that was never built shows as a failing test rather than as no tests.
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  file(WRITE ${include_file}
    "if(EXISTS [==[${ctest_file}]==])\n  include([==[${ctest_file}]==])\n"
    "else()\n  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
