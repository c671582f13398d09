// Linux's I/O counters as the host reads them, on Linux and on Windows under Wine.
#include <gtest/gtest.h>

#include "CaseName.h"
#include "platform/ProcessResources.h"

namespace {

struct ProcIoCase {
  const char* name;
  const char* text;
  bool read;
  unsigned long long reads;
  unsigned long long writes;
};
PRINT_CASE_AS(ProcIoCase, name)

// The read and write calls are syscr and syscw, each on a line of its own; the byte counts
// beside them (rchar, wchar, read_bytes) are not calls.
const ProcIoCase kProcIo[] = {
    {"Whole",
     "rchar: 4000\nwchar: 300\nsyscr: 12\nsyscw: 7\nread_bytes: 0\nwrite_bytes: 0\n"
     "cancelled_write_bytes: 0\n",
     true, 12, 7},
    {"Large", "rchar: 1\nwchar: 1\nsyscr: 18446744073709551615\nsyscw: 0\n", true,
     18446744073709551615ull, 0},
    {"NoWrites", "rchar: 4000\nwchar: 300\nsyscr: 12\n", false, 0, 0},
    {"NoReads", "rchar: 4000\nwchar: 300\nsyscw: 7\n", false, 0, 0},
    {"NotANumber", "rchar: 1\nwchar: 1\nsyscr: many\nsyscw: 7\n", false, 0, 0},
    {"CutInAField", "rchar: 1\nwchar: 1\nsyscr: 3\nsys", false, 0, 0},
    {"Empty", "", false, 0, 0},
};

class ProcIo : public testing::TestWithParam<ProcIoCase> {};

TEST_P(ProcIo, TakesTheReadAndWriteCalls) {
  const ProcIoCase& c = GetParam();
  host::IoOperations now;
  ASSERT_EQ(host::readProcIo(c.text, now), c.read);
  if (c.read) {
    EXPECT_EQ(now.reads, c.reads);
    EXPECT_EQ(now.writes, c.writes);
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, ProcIo, testing::ValuesIn(kProcIo), testing_support::ByName());

}  // namespace
