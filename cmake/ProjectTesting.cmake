# Test helpers shared by every tests/ folder.
find_package(GTest REQUIRED)
include(GoogleTest)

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
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} test_support GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${T_NAME} PRIVATE
    PROJECT_SOURCE_DIR="${CMAKE_SOURCE_DIR}" PROJECT_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if("threads" IN_LIST T_LABELS OR T_THREADS_FILTER)
    add_dependencies(threaded_tests ${T_NAME})
  endif()
  if(T_THREADS_FILTER)
    gtest_discover_tests(${T_NAME}
      TEST_PREFIX "${T_NAME}."
      TEST_FILTER "-${T_THREADS_FILTER}"
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}"
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    gtest_discover_tests(${T_NAME}
      TEST_PREFIX "${T_NAME}."
      TEST_FILTER "${T_THREADS_FILTER}"
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS};threads"
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  else()
    gtest_discover_tests(${T_NAME}
      TEST_PREFIX "${T_NAME}."
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}"
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
endfunction()

find_package(Threads REQUIRED)

# Every test program labelled `threads`; the TSan run builds only these.
add_custom_target(threaded_tests)
