#pragma once

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace host {

// What a check's plan (in the parent, CheckPlan.h) and that check's children say to each other,
// a typed message each: what the plan asks one child to do (CheckContext::task) and what the
// child tells the plan back (CheckFindings::answer). CheckChild.h carries both across, byte for
// byte: a name a plugin gave may hold any byte.

// random-sessions: load the plugin, run each command once and tell every event it hooked and
// every command it registered on the way (answered by TargetsFound).
struct ProbeTargets {
  bool operator==(const ProbeTargets&) const = default;
};

// random-sessions: play this session script (absolute) as corvane-host plays it, from loaded
// (answered by ScriptThrew, ScriptLeftSomething, ScriptInvalid, or nothing when it played
// through and left nothing).
struct PlayScript {
  std::filesystem::path script;
  bool operator==(const PlayScript&) const = default;
};

// hostile-data: an ordinary session, then tell the data files it left (DataFilesFound).
struct FindDataFiles {
  bool operator==(const FindDataFiles&) const = default;
};

// hostile-data: put the replacement (kReplacements' id) at the data file, then play an ordinary
// session.
struct ReplaceDataFile {
  std::string file;  // relative to the data folder, '/' between its parts
  std::string replacement;
  bool operator==(const ReplaceDataFile&) const = default;
};

// Nothing asked (std::monostate): the check's run() as it stands, for every check without a
// plan and for a plan whose children are all alike (memory-errors).
using ChildTask =
    std::variant<std::monostate, ProbeTargets, PlayScript, FindDataFiles, ReplaceDataFile>;

// The events and commands a session line can name exactly (eventCanBeSaid, commandCanBeSaid).
struct TargetsFound {
  std::vector<std::string> events;
  std::vector<std::string> commands;
  bool operator==(const TargetsFound&) const = default;
};

// An exception escaped the plugin during the script.
struct ScriptThrew {
  std::string escaped;  // its type and where it escaped, without its what()
  bool operator==(const ScriptThrew&) const = default;
};

// The script played through, and its end found something left with the host.
struct ScriptLeftSomething {
  bool operator==(const ScriptLeftSomething&) const = default;
};

// The script stopped at a line the session could not play.
struct ScriptInvalid {
  std::string why;
  bool operator==(const ScriptInvalid&) const = default;
};

struct DataFilesFound {
  std::vector<std::string> files;  // relative to the data folder, '/' between their parts
  bool operator==(const DataFilesFound&) const = default;
};

// Nothing told (std::monostate): the child had nothing for its plan, or ended before it could.
using ChildAnswer = std::variant<std::monostate, TargetsFound, ScriptThrew, ScriptLeftSomething,
                                 ScriptInvalid, DataFilesFound>;

}  // namespace host
