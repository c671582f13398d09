# Runs the host's validation checks on one plugin module; the test of corvane_add_validation_test.
#   cmake -DCORVANE_HOST=PROGRAM -DCORVANE_MODULE=MODULE [-DCORVANE_JUNIT=FILE]
#         [-DCORVANE_EMULATOR=WORD|WORD...] -P CorvaneValidate.cmake
# Passes --junit FILE when the host's --help lists that option, so one rule serves hosts with and
# without the JUnit report. Fails unless the host's exit status is 0.
cmake_minimum_required(VERSION 3.25)

foreach(required CORVANE_HOST CORVANE_MODULE)
  if(NOT DEFINED ${required} OR "${${required}}" STREQUAL "")
    message(FATAL_ERROR "CorvaneValidate.cmake needs -D${required}=...")
  endif()
endforeach()

set(host)
if(CORVANE_EMULATOR)
  string(REPLACE "|" ";" host "${CORVANE_EMULATOR}")
endif()
list(APPEND host "${CORVANE_HOST}")

set(report)
if(CORVANE_JUNIT)
  execute_process(COMMAND ${host} --help
    OUTPUT_VARIABLE help ERROR_VARIABLE help_errors RESULT_VARIABLE help_status)
  if(NOT help_status EQUAL 0)
    message(FATAL_ERROR "${CORVANE_HOST} --help failed (${help_status}): ${help_errors}")
  endif()
  if(help MATCHES "--junit")
    set(report --junit "${CORVANE_JUNIT}")
    # A report of an earlier run must not stand for this one.
    file(REMOVE "${CORVANE_JUNIT}")
  endif()
endif()

# The host's report goes straight to the test's output.
execute_process(COMMAND ${host} --validate ${report} "${CORVANE_MODULE}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "validation of ${CORVANE_MODULE} failed (exit status ${status})")
endif()
if(report)
  message(STATUS "JUnit report: ${CORVANE_JUNIT}")
endif()
