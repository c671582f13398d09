#pragma once

#include <filesystem>
#include <string>

#include "WorkDir.h"
#include "platform/Subprocess.h"

namespace testing_support {

// The JUnit report at path against the JUnit schema that CI tools read (the Jenkins xUnit
// plugin's junit-10.xsd, tests/host/schemas): empty when it is valid, else what xmllint says.
inline std::string junitSchemaErrors(const std::filesystem::path& path) {
#if defined(XMLLINT_PROGRAM)
  const std::filesystem::path errors = std::filesystem::absolute("xmllint-errors.txt");
  const host::SubprocessResult result = host::runSubprocess(
      XMLLINT_PROGRAM, {"--noout", "--schema", JUNIT_SCHEMA, path.string()}, 60, errors);
  return result.exitCode == 0 ? "" : readFile(errors).value_or("") + result.output;
#else
  (void)path;
  return "";  // no xmllint for this build (Windows, under Wine): the Linux build checks the writer
#endif
}

}  // namespace testing_support
