#pragma once

#include <ostream>

// Shows a table case by one of its fields in test listings and failure messages, instead of
// GoogleTest's dump of the case's bytes.
#define PRINT_CASE_AS(CaseType, field)                                        \
  [[maybe_unused]] inline void PrintTo(const CaseType& c, std::ostream* os) { \
    *os << c.field;                                                           \
  }
