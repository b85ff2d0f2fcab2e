# Runs check_includes.cmake on faulty_tree/, a small tree with known faults, and passes only
# when the check fails and reports exactly those faults (each include form: quoted from the
# root, quoted relative, angle brackets), so that a check that goes blind fails.
#   cmake -P expect_faults.cmake
cmake_minimum_required(VERSION 3.25)

set(expected
  "avcdec/decoder_out.h includes platform/win/types.h"
  "avcdec/decoder_out.h includes platform/win/types.h"
  "avcdec/decoder_out.h includes tests_only.h"
  "platform/win/win_up.h includes platform/com/com_ok.h"
  "videoctrl/backup/backup_up.h includes videoctrl/control/control_only.h"
  "videoctrl/backup/backup_up.h includes videoctrl/display/display_ok.h"
  "videoctrl/common/common_up.h includes videoctrl/display/display_ok.h"
  "videoctrl/common/common_up.h includes videoctrl/backup/backup_up.h"
  "videoctrl/display/display_up.h includes videoctrl/control/control_only.h"
)

execute_process(
  COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_CURRENT_LIST_DIR}/faulty_tree -P ${CMAKE_CURRENT_LIST_DIR}/check_includes.cmake
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
message("${output}")

if(result EQUAL 0)
  message(FATAL_ERROR "the check passed a tree with faults")
endif()
string(REGEX MATCHALL "layout fault: [^;\n]+" reported "${output}")
list(TRANSFORM reported REPLACE "^layout fault: " "")
list(SORT reported)
list(SORT expected)
if(NOT reported STREQUAL expected)
  string(REPLACE ";" "\n  " reported_text "${reported}")
  string(REPLACE ";" "\n  " expected_text "${expected}")
  message(FATAL_ERROR "reported faults:\n  ${reported_text}\nexpected:\n  ${expected_text}")
endif()
list(LENGTH expected count)
message("the check reports each of the ${count} known faults")
