#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <standin/SimGame.h>

#include "Actions.h"
#include "TimerModel.h"
#include "WorkDir.h"
#include "hosting/PluginHost.h"

// The built module, through the stand-in host, and the reference model, side by side in a
// scratch working directory of their own: every action is carried out on both, and afterwards
// the chat lines and the record must agree.
namespace model_check {

// Whether the model knows how to judge the command: it has a rule for the member the command
// runs. One it does not know cannot be checked, and fails the check.
[[nodiscard]] bool modelJudges(const skydash::Command& command);

class SideBySide {
 public:
  explicit SideBySide(const std::filesystem::path& module);
  ~SideBySide();

  // Carries out the action on both sides; the empty string when they agree afterwards.
  std::string step(const Action& a);

  bool permissionsBind() const { return world_.permissionsBind; }
  // False where a read-only record cannot be shown: only a read-only attribute is there, and it
  // binds no one (Wine running as root), so that a read-only record is replaced as no Windows
  // replaces one. The steps that make the record read-only then do nothing.
  bool readOnlyStepsPlayed() const;

  // Unloads the plugin on both sides if loaded, as corvane-host does at the end of a session.
  void finish();

  // Every chat line of the session so far as corvane-host prints it ("[SENDER] TEXT"): what the
  // plugin posted, and what the model expected (up to the step where they parted).
  const std::vector<std::string>& transcript() const { return transcript_; }
  const std::vector<std::string>& expectedTranscript() const { return expectedTranscript_; }

  // What a session exercised, to show that it was not idle.
  long reportedRuns = 0;
  long recordChanges = 0;
  std::map<std::string, long> commandsRun;  // by name, those the plugin ran

 private:
  void load(std::vector<std::string>& expected);
  void keepExpected(const std::vector<std::string>& expected);

  // The action on both sides; mismatch says where they already parted (a command that ran on
  // one side only).
  void apply(const Action& a, std::vector<std::string>& expected, std::string& mismatch);
  void applyToGame(const Action& a, std::vector<std::string>& expected);
  void applyToConsole(const Action& a, std::vector<std::string>& expected, std::string& mismatch);
  void runCommand(const Action& a, std::vector<std::string>& expected, std::string& mismatch);
  // How the hooked events after the command differ from what they should be; empty when not.
  std::string hooksDifference(const skydash::Command& command,
                              const std::vector<std::string>& hookedBefore) const;
  // The events the plugin has hooked, sorted.
  std::vector<std::string> hookedEvents() const;
  void applyToFiles(const Action& a);

  // Changes made in the data folder by its owner, whatever the folder's permission bits.
  void asFolderOwner(const std::function<void()>& change);
  void restoreFolderPermissions();

  model::Record readRecord() const;

  // A leftover pending link is never written through.
  std::string victimChanged() const;

  testing_support::ScopedWorkDir dir_;
  standin::SimGame game_;
  host::PluginHost host_{game_};
  model::World world_;
  model::Timer timer_{world_};
  std::vector<std::string> chat_;
  std::vector<std::string> transcript_;
  std::vector<std::string> expectedTranscript_;
  std::string failure_;
  model::Record lastRecord_;
};

}  // namespace model_check
