# Read by CTest (through a test program's include file, see lumora_test):
# lists the GoogleTest suites of a test program and writes one CTest test a
# suite, which runs every case of the suite in one process.

# lumora_write_suites(<program> <working dir> <out file> <list variable> <case timeout> <properties>)
function(lumora_write_suites program workdir out listvar timeout props)
  get_filename_component(name "${program}" NAME)
  execute_process(COMMAND "${program}" --gtest_list_tests
                  WORKING_DIRECTORY "${workdir}" TIMEOUT 60
                  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    # a program that cannot even list its cases fails as a test of its own
    string(REPLACE "]==]" "" why "${result} ${errors}")
    file(WRITE "${out}" "add_test([==[${name}:listing]==] /bin/sh -c [==[echo 'listing the cases failed: ${why}'; exit 1]==])\n"
                        "set(${listvar} [==[${name}:listing]==])\n")
    return()
  endif()
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites "")
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #]+)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  ([^ #]+)" AND suite)
      set(case "${CMAKE_MATCH_1}")
      # gtest leaves disabled suites and cases out of a run
      if(NOT case MATCHES "^DISABLED_" AND NOT suite MATCHES "^DISABLED_|/DISABLED_")
        list(APPEND cases_${suite} "${case}")
        list(FIND suites "${suite}" known)
        if(known EQUAL -1)
          list(APPEND suites "${suite}")
        endif()
      endif()
    endif()
  endforeach()
  set(text "")
  set(names "")
  foreach(suite IN LISTS suites)
    list(LENGTH cases_${suite} count)
    # each case keeps its own allowance
    math(EXPR limit "${timeout} * ${count}")
    if(limit GREATER 3600)
      set(limit 3600)
    endif()
    set(test "${name}:${suite}")
    string(APPEND text "add_test([==[${test}]==] [==[${program}]==] [==[--gtest_filter=${suite}.*]==])\n"
                       "set_tests_properties([==[${test}]==] PROPERTIES WORKING_DIRECTORY [==[${workdir}]==] TIMEOUT ${limit} ${props})\n")
    list(APPEND names "${test}")
  endforeach()
  string(APPEND text "set(${listvar} [==[${names}]==])\n")
  file(WRITE "${out}" "${text}")
endfunction()

# Run as a script after a test program is linked (cmake -P, see lumora_test),
# so the listing is done by the build, beside its other work, and not one
# program after another when CTest starts.
if(DEFINED LUMORA_SUITES_PROGRAM)
  string(REPLACE "|" ";" props "${LUMORA_SUITES_PROPERTIES}")
  lumora_write_suites("${LUMORA_SUITES_PROGRAM}" "${LUMORA_SUITES_WORKDIR}" "${LUMORA_SUITES_OUT}"
                      "${LUMORA_SUITES_LIST}" 300 "${props}")
endif()
