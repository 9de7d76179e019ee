# Project-wide helpers.

# lumora_path_definitions(<target> <NAME> <path> [<NAME> <path>...])
# Folders and files of this checkout and build for a target's code: each
# NAME is a macro naming a `const char*` that holds its path. The paths go
# into one small generated source of the target, not onto the compiler's
# command line, so the target's other sources compile the same in every
# checkout and build folder and the compiler cache still has them after a
# fresh clone elsewhere.
function(lumora_path_definitions target)
  set(args ${ARGN})
  list(GET args 0 first)
  set(base ${CMAKE_CURRENT_BINARY_DIR}/paths/${target}_${first})
  set(declarations "#pragma once\n")
  set(definitions "")
  while(args)
    list(POP_FRONT args name path)
    string(APPEND declarations "extern const char* const lumora_path_${name};\n")
    string(APPEND definitions "extern const char* const lumora_path_${name} = \"${path}\";\n")
    target_compile_definitions(${target} PRIVATE ${name}=lumora_path_${name})
  endwhile()
  file(GENERATE OUTPUT ${base}.h CONTENT "${declarations}")
  file(GENERATE OUTPUT ${base}.cpp CONTENT "${definitions}")
  target_sources(${target} PRIVATE ${base}.cpp)
  target_compile_options(${target} PRIVATE "SHELL:-include \"${base}.h\"")
endfunction()

# lumora_unit_test_sources(<var>)
# The folder's test sources, one a unit: <Unit>Test.cpp, and in <var>_UNITS
# each unit's name in lower case with underscores (StartupIdTest.cpp:
# startup_id). A source named in another way stops the configuration, so a
# test is never left out of the build unseen.
function(lumora_unit_test_sources var)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  file(GLOB strays CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  if(strays)
    message(FATAL_ERROR "test sources are named <Unit>Test.cpp: ${strays}")
  endif()
  set(units "")
  foreach(src IN LISTS sources)
    get_filename_component(unit ${src} NAME_WE)
    string(REGEX REPLACE "Test$" "" unit ${unit})
    string(REGEX REPLACE "([a-z0-9])([A-Z])" "\\1_\\2" unit ${unit})
    string(TOLOWER ${unit} unit)
    list(APPEND units ${unit})
  endforeach()
  set(${var} ${sources} PARENT_SCOPE)
  set(${var}_UNITS ${units} PARENT_SCOPE)
endfunction()

# Processor shares. scripts/test gives CTest the resource "cpu" with four
# slots a processor (--resource-spec-file) and lets as many tests run at
# once as those slots hold: each test names in RESOURCE_GROUPS the quarters
# of a processor it keeps busy, as measured (scripts/test-costs). A program
# that computes throughout takes a whole processor, "cpu:4", the default of
# lumora_test and of every test that names none; a program under Xvfb that
# mostly waits on its X server, its timers and other processes takes what it
# used, so that more of those run side by side than there are processors.
# None takes more than a whole one, not even a class of several programs that
# code media (which use up to two): CTest starts a test only once its share
# is free, and tests of two processors' shares waited for every other test
# and then ran one after another, alone on two cores.
# Without the file (a plain `ctest -j N`) the shares are not looked at.
set(LUMORA_CPU_WHOLE "cpu:4")

# lumora_test_share(<quarters> <test>...)
# The tests take <quarters> of a processor each (see above); a test added
# with add_test that names no share takes a whole one (tests/CMakeLists.txt).
function(lumora_test_share quarters)
  set_tests_properties(${ARGN} PROPERTIES RESOURCE_GROUPS cpu:${quarters})
  set_property(GLOBAL APPEND PROPERTY LUMORA_SHARED_TESTS ${ARGN})
endfunction()

# lumora_test(<name> [PER_CASE] SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable; its cases are discovered when CTest runs, so a
# crash in one binary does not hide the cases of another. Each case is a
# CTest test of its own, or with LUMORA_TEST_SUITES each suite is: its cases
# then share one process, which spares the start of a sanitized program per
# case. PER_CASE keeps a case per process for a program whose cases need
# a fresh process each.
function(lumora_test name)
  cmake_parse_arguments(ARG "PER_CASE" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  lumora_path_definitions(${name} LUMORA_SOURCE_DIR "${PROJECT_SOURCE_DIR}" LUMORA_BINARY_DIR "${PROJECT_BINARY_DIR}")
  # gtest_discover_tests flattens property values, so a list such as two
  # ENVIRONMENT entries would reach CTest as one entry plus a stray property
  # name. The environment is therefore taken out here (every entry holds a
  # "=", a property name never does) and set by a file CTest reads after the
  # discovered cases exist.
  set(passed "")
  set(env_props "")
  set(env_key "")
  foreach(token IN LISTS ARG_PROPERTIES)
    if(token STREQUAL "ENVIRONMENT" OR token STREQUAL "ENVIRONMENT_MODIFICATION")
      set(env_key ${token})
    elseif(env_key AND token MATCHES "=")
      list(APPEND env_${env_key} "${token}")
    else()
      set(env_key "")
      list(APPEND passed "${token}")
    endif()
  endforeach()
  if(NOT "RESOURCE_GROUPS" IN_LIST passed)
    list(APPEND passed RESOURCE_GROUPS ${LUMORA_CPU_WHOLE})
  endif()
  foreach(key IN ITEMS ENVIRONMENT ENVIRONMENT_MODIFICATION)
    if(DEFINED env_${key})
      string(APPEND env_props " ${key} [==[${env_${key}}]==]")
    endif()
  endforeach()
  if(LUMORA_TEST_SUITES AND NOT ARG_PER_CASE)
    # as gtest_discover_tests does before a run, a suite at a time
    set(program "$<TARGET_FILE:${name}>")
    set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake")
    set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites_include.cmake")
    file(GENERATE OUTPUT "${include_file}" CONTENT
"if(EXISTS [==[${program}]==])
  if(NOT EXISTS [==[${list_file}]==] OR
     NOT [==[${list_file}]==] IS_NEWER_THAN [==[${program}]==] OR
     NOT [==[${list_file}]==] IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")
    include([==[${PROJECT_SOURCE_DIR}/cmake/LumoraSuites.cmake]==])
    lumora_write_suites([==[${program}]==] [==[${CMAKE_CURRENT_BINARY_DIR}]==] [==[${list_file}]==] ${name}_TESTS 300 [==[${passed}]==])
  endif()
  include([==[${list_file}]==])
else()
  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)
endif()
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
    string(REPLACE ";" "|" passed_joined "${passed}")
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -DLUMORA_SUITES_PROGRAM=${program} -DLUMORA_SUITES_WORKDIR=${CMAKE_CURRENT_BINARY_DIR}
              -DLUMORA_SUITES_OUT=${list_file} -DLUMORA_SUITES_LIST=${name}_TESTS
              "-DLUMORA_SUITES_PROPERTIES=${passed_joined}" -P ${PROJECT_SOURCE_DIR}/cmake/LumoraSuites.cmake
      VERBATIM)
  else()
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      TEST_LIST ${name}_TESTS
      PROPERTIES TIMEOUT 300 ${passed})
  endif()
  if(env_props)
    set(env_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_env.cmake")
    file(WRITE "${env_file}"
      "if(DEFINED ${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES${env_props})\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${env_file}")
  endif()
endfunction()

# lumora_process_test_program(<name> <sources...>)
# A GoogleTest program that starts the real `lumora` (LUMORA_PROGRAM) as a
# process of its own, under the private Xvfb of its cases.
function(lumora_process_test_program name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE program PkgConfig::LUMORA_X11 GTest::gtest GTest::gtest_main)
  lumora_path_definitions(${name} LUMORA_SOURCE_DIR "${PROJECT_SOURCE_DIR}" LUMORA_PROGRAM "$<TARGET_FILE:lumora>"
                          LUMORA_PICPORT "$<TARGET_FILE:picport>")
  add_dependencies(${name} lumora)
endfunction()

# lumora_xvfb_cases(<program> <prefix> [SUITE <suite>] [SCREEN <WxHxD>] CASES <gtest filters...>
#                   [PROPERTIES <...>])
# One CTest test a filter, named <prefix>.<the filter's letters>, running
# <program> under a private Xvfb with the sanitizers' leak suppressions; a
# case that skips itself reports 77. With SUITE the filters are the names
# of its cases; with SCREEN the Xvfb's screen is of that size.
function(lumora_xvfb_cases program prefix)
  cmake_parse_arguments(ARG "" "SUITE;SCREEN" "CASES;PROPERTIES" ${ARGN})
  set(env "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/platform_gui/lsan.supp")
  if(ARG_SCREEN)
    string(APPEND env ";LUMORA_XVFB_SCREEN=${ARG_SCREEN}")
  endif()
  foreach(case IN LISTS ARG_CASES)
    string(REGEX REPLACE "[^A-Za-z]" "" label "${case}")
    set(filter "${case}")
    if(ARG_SUITE)
      set(filter "${ARG_SUITE}.${case}")
    endif()
    add_test(NAME ${prefix}.${label}
             COMMAND bash ${PROJECT_SOURCE_DIR}/tests/platform_gui/with-xvfb.sh $<TARGET_FILE:${program}>
                     --gtest_filter=${filter})
    set_tests_properties(${prefix}.${label} PROPERTIES SKIP_RETURN_CODE 77 ${ARG_PROPERTIES} ENVIRONMENT "${env}")
  endforeach()
endfunction()
