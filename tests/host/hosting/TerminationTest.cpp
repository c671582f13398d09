// The C++ runtime's last words, as a check's parent finds them in its child's standard error.
#include <gtest/gtest.h>

#include "CaseName.h"
#include "hosting/Termination.h"

using host::terminationMessage;

namespace {

struct MessageCase {
  const char* name;
  const char* errors;  // the child's standard error
  const char* found;   // the message, on one line
};
PRINT_CASE_AS(MessageCase, name)

class TerminationMessage : public testing::TestWithParam<MessageCase> {};

TEST_P(TerminationMessage, IsFoundOnOneLine) {
  EXPECT_EQ(terminationMessage(GetParam().errors), GetParam().found);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, TerminationMessage,
    testing::Values(
        MessageCase{"Thrown",
                    "terminate called after throwing an instance of 'std::runtime_error'\n"
                    "  what():  boom\n",
                    "terminate called after throwing an instance of 'std::runtime_error': boom"},
        // Windows' standard error in text mode.
        MessageCase{"ThrownCrlf",
                    "terminate called after throwing an instance of 'std::out_of_range'\r\n"
                    "  what():  no car\r\n",
                    "terminate called after throwing an instance of 'std::out_of_range': no car"},
        MessageCase{"NoStdException", "terminate called after throwing an instance of 'int'\n",
                    "terminate called after throwing an instance of 'int'"},
        MessageCase{"NoException",
                    "plugin says hello\nterminate called without an active exception\n",
                    "terminate called without an active exception"},
        MessageCase{"WhatOnManyLines",
                    "terminate called after throwing an instance of 'std::runtime_error'\n"
                    "  what():  first\nsecond\n",
                    "terminate called after throwing an instance of 'std::runtime_error': first"},
        // The plugin's own output may say it too, but not at a line's start.
        MessageCase{"NotAtALinesStart", "my plugin: terminate called after a while\n", ""},
        MessageCase{"TheLastOneCounts",
                    "terminate called without an active exception\nterminate called recursively\n",
                    "terminate called recursively"},
        MessageCase{"Nothing", "", ""}),
    testing_support::ByName());

}  // namespace
