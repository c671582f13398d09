// What the memory-errors check reads from memcheck's XML log, and which errors it holds against
// the plugin, in-process: logs as valgrind 3.19 writes them, cut down to what is read.
#include <gtest/gtest.h>

#include <string>

#include "CaseName.h"
#include "platform/Memcheck.h"

using namespace host;

namespace {

constexpr char kModule[] = "/plugins/build/my plugin.so";

const std::string kHead =
    "<?xml version=\"1.0\"?>\n<valgrindoutput>\n<protocolversion>4</protocolversion>\n"
    "<protocoltool>memcheck</protocoltool>\n";

std::string frame(const std::string& fn, const std::string& obj, const std::string& dir = "",
                  const std::string& file = "", const std::string& line = "") {
  std::string text = "<frame><ip>0x4848A12</ip><obj>" + obj + "</obj><fn>" + fn + "</fn>";
  if (!file.empty()) {
    text += "<dir>" + dir + "</dir><file>" + file + "</file><line>" + line + "</line>";
  }
  return text + "</frame>\n";
}

const std::string kStrlen =
    frame("strlen", "/usr/libexec/valgrind/vgpreload_memcheck-amd64-linux.so");
const std::string kInlinedLength =
    frame("length", kModule, "/usr/include/c++/12/bits", "char_traits.h", "395");
const std::string kHandler = frame("operator()", kModule, "/plugins/src", "Plugin.cpp", "16");
const std::string kHostCall =
    frame("GameWrapper::LogToChatbox(std::string, std::string)", "/usr/lib/libpluginsdk.so");
const std::string kHostMain = frame("main", "/usr/bin/corvane-host", "/src/host", "main.cpp", "9");

std::string error(const std::string& kind, const std::string& what, const std::string& stack,
                  const std::string& aux = "") {
  return "<error>\n<unique>0x1</unique>\n<tid>1</tid>\n<kind>" + kind + "</kind>\n" + what +
         "<stack>\n" + stack + "</stack>\n" + aux + "</error>\n";
}

const std::string kFreedRead =
    error("InvalidRead", "<what>Invalid read of size 1</what>\n",
          kStrlen + kInlinedLength + kHandler + kHostCall,
          "<auxwhat>Address 0x52a04d0 is 0 bytes inside a block of size 39 free'd</auxwhat>\n"
          "<stack>\n" +
              kHostMain + "</stack>\n");

struct LogCase {
  const char* name;
  std::string xml;
  std::size_t errors;          // read from the log
  bool firstInModule;          // the first error has a frame in the module
  const char* firstDescribed;  // what describe() of the first error gives
};
PRINT_CASE_AS(LogCase, name)

const LogCase kLogCases[] = {
    // The host's copy of a text the plugin's handler pointed to: the plugin's, shown down to its
    // own source, past the library code inlined in it.
    {"FreedTextCopiedByTheHost", kHead + kFreedRead + "</valgrindoutput>\n", 1, true,
     "Invalid read of size 1 (Address 0x52a04d0 is 0 bytes inside a block of size 39 free'd): at "
     "strlen (in vgpreload_memcheck-amd64-linux.so), by length (char_traits.h:395), by "
     "operator() (Plugin.cpp:16), ..."},
    // No frame in the module: the host's or the system's; a few frames.
    {"HostOnlyError",
     kHead +
         error("UninitCondition",
               "<what>Conditional jump or move depends on uninitialised value(s)</what>\n",
               kHostCall + kHostMain + kHostMain + kHostMain) +
         "</valgrindoutput>\n",
     1, false,
     "Conditional jump or move depends on uninitialised value(s): at "
     "GameWrapper::LogToChatbox(std::string, std::string) (in libpluginsdk.so), by main "
     "(main.cpp:9), by main (main.cpp:9), ..."},
    // A leak's text is in xwhat; names are unescaped.
    {"DefiniteLeak",
     kHead +
         error("Leak_DefinitelyLost",
               "<xwhat><text>32 bytes in 1 blocks are definitely lost in loss record 1 of 2"
               "</text><leakedbytes>32</leakedbytes></xwhat>\n",
               frame("operator new(unsigned long)", "/usr/libexec/valgrind/vgpreload.so") +
                   frame("Plugin::operator&lt;&lt;(int) &amp;", kModule, "/plugins/src",
                         "Plugin.cpp", "7")) +
         "</valgrindoutput>\n",
     1, true,
     "32 bytes in 1 blocks are definitely lost in loss record 1 of 2: at operator new(unsigned "
     "long) (in vgpreload.so), by Plugin::operator<<(int) & (Plugin.cpp:7)"},
    // A child killed mid-error: the errors written in full count, the cut one does not.
    {"CutShort", kHead + kFreedRead + "<error>\n<unique>0x2</unique>\n<kind>Inval", 1, true,
     "Invalid read of size 1"},
    {"NoErrors", kHead + "<status><state>FINISHED</state></status>\n</valgrindoutput>\n", 0, false,
     ""},
};

class MemcheckLog : public testing::TestWithParam<LogCase> {};

TEST_P(MemcheckLog, GivesItsErrorsAndWhoseTheyAre) {
  const LogCase& c = GetParam();
  std::vector<MemcheckError> errors;
  std::string reason;
  ASSERT_TRUE(readMemcheckLog(c.xml, errors, reason)) << reason;
  ASSERT_EQ(errors.size(), c.errors);
  if (errors.empty()) {
    return;
  }
  EXPECT_EQ(inModule(errors.front(), kModule), c.firstInModule);
  EXPECT_TRUE(describe(errors.front(), kModule).starts_with(c.firstDescribed))
      << describe(errors.front(), kModule);
}

INSTANTIATE_TEST_SUITE_P(Logs, MemcheckLog, testing::ValuesIn(kLogCases),
                         testing_support::ByName());

TEST(MemcheckLog, AnythingElseIsRefused) {
  std::vector<MemcheckError> errors;
  std::string reason;
  const std::string otherTool = "<valgrindoutput><protocoltool>helgrind</protocoltool>";
  EXPECT_FALSE(readMemcheckLog(otherTool, errors, reason));
  EXPECT_FALSE(readMemcheckLog("", errors, reason));
  EXPECT_EQ(reason, "it is not memcheck's XML log");
}

}  // namespace
