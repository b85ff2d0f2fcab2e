# Test helpers shared by every tests/ folder.
find_package(GTest REQUIRED)
include(GoogleTest)

# Test programs are unity builds: each program's sources are compiled together in batches, so
# GoogleTest's and the project's headers are parsed once per batch instead of once per file.
# Each file keeps its helpers apart from its neighbours' (own names, or a namespace of its own).
# -DPROJECT_TEST_UNITY_BUILD=OFF compiles the tests file by file, which shows that every file
# still stands on its own.
option(PROJECT_TEST_UNITY_BUILD "Compile the sources of each test program together" ON)
# A batch holds a whole program as the programs are now (at most 10 files, the largest batch
# about 15 CPU-seconds), so no single batch holds up the end of a two-core build.
set(PROJECT_TEST_UNITY_BATCH_SIZE 16 CACHE STRING
  "Most test sources compiled in one unity batch (0: a whole program in one)")

# project_unity_build(<target>): compile the target's sources in unity batches (see above).
# A program of one source file is left as it is: there is nothing to share.
function(project_unity_build target)
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  list(LENGTH sources source_count)
  if(PROJECT_TEST_UNITY_BUILD AND source_count GREATER 1)
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD ON
      UNITY_BUILD_MODE BATCH
      UNITY_BUILD_BATCH_SIZE ${PROJECT_TEST_UNITY_BATCH_SIZE})
  endif()
endfunction()

# Sanitizer trees run each test program as one process: a sanitizer's start-up and leak scan cost
# about a sixth of a CPU-second per process, more than most cases take. Release trees list every
# case as a test of its own (<prefix>.<Suite>.<Case>).
set(PROJECT_TEST_WHOLE_PROGRAMS_DEFAULT OFF)
if(SANITIZE)
  set(PROJECT_TEST_WHOLE_PROGRAMS_DEFAULT ON)
endif()
option(PROJECT_TEST_WHOLE_PROGRAMS "Run each test program as one ctest test"
  ${PROJECT_TEST_WHOLE_PROGRAMS_DEFAULT})

# project_register_tests(<program> TIMEOUT s [LABELS ...] [THREADS_FILTER f]): the program's
# cases as ctest tests, case by case or (PROJECT_TEST_WHOLE_PROGRAMS) as the whole program. The
# cases matching THREADS_FILTER (a --gtest_filter pattern) are labelled `threads`; a whole
# program runs them as a second test, <program>.threads.
function(project_register_tests program)
  cmake_parse_arguments(T "" "TIMEOUT;THREADS_FILTER" "LABELS" ${ARGN})
  if(PROJECT_TEST_WHOLE_PROGRAMS)
    # A whole program may take three times the limit of one case.
    math(EXPR whole_timeout "${T_TIMEOUT} * 3")
    if(T_THREADS_FILTER)
      add_test(NAME ${program} COMMAND ${program} --gtest_filter=-${T_THREADS_FILTER}
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
      add_test(NAME ${program}.threads COMMAND ${program} --gtest_filter=${T_THREADS_FILTER}
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
      set_tests_properties(${program} PROPERTIES TIMEOUT ${whole_timeout} LABELS "${T_LABELS}")
      set_tests_properties(${program}.threads PROPERTIES TIMEOUT ${whole_timeout} LABELS "${T_LABELS};threads")
    else()
      add_test(NAME ${program} COMMAND ${program} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
      set_tests_properties(${program} PROPERTIES TIMEOUT ${whole_timeout} LABELS "${T_LABELS}")
    endif()
  elseif(T_THREADS_FILTER)
    gtest_discover_tests(${program}
      TEST_PREFIX "${program}."
      TEST_FILTER "-${T_THREADS_FILTER}"
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}"
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    gtest_discover_tests(${program}
      TEST_PREFIX "${program}."
      TEST_FILTER "${T_THREADS_FILTER}"
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS};threads"
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  else()
    gtest_discover_tests(${program}
      TEST_PREFIX "${program}."
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}"
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
endfunction()

# project_add_test(NAME <prefix> SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s] [THREADS_FILTER f])
# Builds one GoogleTest program, linked with the shared test helpers (tests/support); its cases
# appear in ctest as <prefix>.<Suite>.<Case>, so `ctest -R '^<module>_'` selects a module's tests.
# THREADS_FILTER (a --gtest_filter pattern) labels only the matching cases `threads`.
function(project_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT;THREADS_FILTER" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  project_unity_build(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} test_support GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(${T_NAME} PRIVATE
    PROJECT_SOURCE_DIR="${CMAKE_SOURCE_DIR}" PROJECT_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if("threads" IN_LIST T_LABELS OR T_THREADS_FILTER)
    add_dependencies(threaded_tests ${T_NAME})
  endif()
  project_register_tests(${T_NAME} TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}" THREADS_FILTER "${T_THREADS_FILTER}")
endfunction()

find_package(Threads REQUIRED)

# Every test program labelled `threads`; the TSan run builds only these.
add_custom_target(threaded_tests)
