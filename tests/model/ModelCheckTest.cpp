// Long random practice sessions played on the built module through the stand-in host and on the
// reference model side by side: after every step the chat lines and the record must agree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <sstream>

#include "Actions.h"
#include "CaseName.h"
#include "ChildProcess.h"
#include "ExtraCommands.h"
#include "SideBySide.h"
#include "TimerModel.h"
#include "WorkDir.h"
#include "common/ProgramFiles.h"
#include "common/Shrink.h"
#include "platform/Subprocess.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using model_check::Action;
using model_check::randomAction;
using model_check::sessionScript;
using model_check::SideBySide;

namespace {

// Plays the actions on fresh sides; the step and reason of the first disagreement, if any.
struct Disagreement {
  std::size_t step;
  std::string reason;
  std::vector<std::string> transcript;  // up to that step, as corvane-host prints it
  std::vector<std::string> expectedTranscript;
};

// What the sessions that agreed ran of each command, by name.
using CommandCounts = std::map<std::string, long>;

std::optional<Disagreement> play(const fs::path& module, const std::vector<Action>& actions,
                                 CommandCounts* counts = nullptr) {
  SideBySide sides(module);
  for (std::size_t i = 0; i < actions.size(); ++i) {
    if (std::string reason = sides.step(actions[i]); !reason.empty()) {
      sides.finish();
      return Disagreement{i, reason, sides.transcript(), sides.expectedTranscript()};
    }
  }
  if (counts != nullptr) {
    std::cout << "[ model    ]   agreed: " << sides.reportedRuns << " runs reported, "
              << sides.recordChanges << " record changes;";
    for (const auto& [name, runs] : sides.commandsRun) {
      std::cout << " " << name << " " << runs << " times;";
      (*counts)[name] += runs;
    }
    std::cout << " permission bits "
              << (sides.permissionsBind()       ? "bind"
                  : sides.readOnlyStepsPlayed() ? "do not bind (root)"
                                                : "do not bind (Wine running as root): the steps "
                                                  "that make the record read-only are left out")
              << std::endl;
  }
  return std::nullopt;
}

// The shortest sequence found that still disagrees, each disagreeing candidate cut after the
// step that disagrees.
std::vector<Action> shrink(const fs::path& module, std::vector<Action> actions) {
  constexpr int kMostReplays = 4000;
  int replays = 0;
  return host::shrink(std::move(actions),
                      [&](std::vector<Action>& candidate) {
                        if (++replays > kMostReplays) {
                          return host::Candidate::Stop;
                        }
                        const auto found = play(module, candidate);
                        if (!found) {
                          return host::Candidate::Differs;
                        }
                        candidate.resize(found->step + 1);
                        return host::Candidate::FailsTheSameWay;
                      })
      .items;
}

std::uint64_t environmentNumber(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

// The sessions to play: their seeds counted up from the first.
struct Sessions {
  std::uint64_t firstSeed;
  std::uint64_t count;
  std::uint64_t steps;
};

// As the environment asks: SKYDASH_MODEL_SEED replays one seed; SKYDASH_MODEL_FIRST_SEED fixes
// where the sessions' seeds start (so that a rerun plays the same ones); SKYDASH_MODEL_SESSIONS
// and SKYDASH_MODEL_STEPS set how many and how long.
Sessions sessionsAsAsked() {
  const bool replaying = std::getenv("SKYDASH_MODEL_SEED") != nullptr;
  return {environmentNumber("SKYDASH_MODEL_SEED",
                            environmentNumber("SKYDASH_MODEL_FIRST_SEED", std::random_device{}())),
          replaying ? 1 : environmentNumber("SKYDASH_MODEL_SESSIONS", 10),
          environmentNumber("SKYDASH_MODEL_STEPS", 10000)};
}

// The commands of the table that the model cannot judge, named; empty when it judges them all.
std::string unjudged(std::span<const skydash::Command> commands) {
  std::string names;
  for (const skydash::Command& command : commands) {
    if (!model_check::modelJudges(command)) {
      names += (names.empty() ? "'" : ", '") + std::string(command.name) + "'";
    }
  }
  return names;
}

// Plays the sessions on the module, whose commands are those of the table; the empty string
// when all agreed, else what the first disagreement was. Every command of the table is drawn,
// and one the model cannot judge fails the check before anything is played.
std::string playRandomSessions(const fs::path& module, const Sessions& sessions,
                               std::span<const skydash::Command> commands = skydash::COMMANDS,
                               CommandCounts* counts = nullptr) {
  if (const std::string names = unjudged(commands); !names.empty()) {
    return "the model does not know how to judge the commands " + names;
  }
  CommandCounts ran;
  for (std::uint64_t seed = sessions.firstSeed; seed < sessions.firstSeed + sessions.count;
       ++seed) {
    std::cout << "[ model    ] seed " << seed << ", " << sessions.steps << " steps" << std::endl;
    std::mt19937_64 random(seed);
    std::vector<Action> actions;
    for (std::uint64_t i = 0; i < sessions.steps; ++i) {
      actions.push_back(randomAction(random, commands));
    }
    const auto found = play(module, actions, counts != nullptr ? counts : &ran);
    if (!found) {
      continue;
    }
    actions.resize(found->step + 1);
    const std::vector<Action> shortest = shrink(module, actions);
    const auto why = play(module, shortest);
    std::ostringstream report;
    report << "seed " << seed << " disagrees at step " << found->step + 1 << ": " << found->reason
           << "\nreplay with SKYDASH_MODEL_SEED=" << seed << "\nshortest sequence ("
           << shortest.size() << " steps, after a load in free practice, car on the floor, clock "
           << "at 0), ending in: " << (why ? why->reason : "(no longer disagrees)") << "\n";
    for (const auto& line : sessionScript(shortest)) {
      report << "  " << line << "\n";
    }
    return report.str();
  }
  return {};
}

TEST(ModelCheck, RandomSessionsAgreeWithTheModel) {
#if !defined(_WIN32)
  // Root ignores permission bits: play as an unprivileged user, so that a read-only record
  // binds (the child plays the module's copy that such a user can read).
  if (geteuid() == 0) {
    const auto outcome = testing_support::runUnprivilegedInChild(
        [] { return playRandomSessions(host::builtModule("skydash"), sessionsAsAsked()); });
    if (outcome.kind != testing_support::ChildOutcome::Kind::Skipped) {
      EXPECT_EQ(outcome.kind, testing_support::ChildOutcome::Kind::Passed) << outcome.message;
      return;
    }
    std::cout << "[ model    ] as root (" << outcome.message << ")" << std::endl;
  }
#endif
  EXPECT_EQ(playRandomSessions(host::builtModule("skydash"), sessionsAsAsked()), "");
}

// The timer built with a command more in its table (ExtraCommandModule.cpp): the model check
// plays it with no change of its own, or fails when the model has no rule for what it runs.
struct ExtraCommandCase {
  const char* name;
  const char* module;
  std::span<const skydash::Command> commands;
  const char* failure = nullptr;  // the check's failure; null: it passes
};
PRINT_CASE_AS(ExtraCommandCase, name)

class ModelCheckTable : public testing::TestWithParam<ExtraCommandCase> {};

TEST_P(ModelCheckTable, PlaysEveryCommandOfTheTable) {
  const ExtraCommandCase& c = GetParam();
  testing_support::ScopedWorkDir dir;
  CommandCounts ran;
  const std::string failure =
      playRandomSessions(host::builtModule(c.module), {1, 2, 2000}, c.commands, &ran);
  if (c.failure != nullptr) {
    EXPECT_EQ(failure, c.failure);
    EXPECT_TRUE(ran.empty()) << "a command was played that the model cannot judge";
    // And a step that draws it fails as well.
    SideBySide sides(host::builtModule(c.module));
    EXPECT_EQ(sides.step({.kind = Action::Kind::Command, .command = &c.commands.back()}),
              "the model does not know how to judge the command 'reload_best'");
    return;
  }
  ASSERT_EQ(failure, "");
  for (const skydash::Command& command : c.commands) {
    EXPECT_GT(ran[command.name], 0) << command.name << " was never played";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Extra, ModelCheckTable,
    testing::Values(ExtraCommandCase{.name = "Judged",
                                     .module = "judged_command_module",
                                     .commands = model_check::kWithJudgedCommand},
                    ExtraCommandCase{.name = "Unjudged",
                                     .module = "unjudged_command_module",
                                     .commands = model_check::kWithUnjudgedCommand,
                                     .failure = "the model does not know how to judge the "
                                                "commands 'reload_best'"}),
    testing_support::ByName());

// The lines corvane-host printed, without the carriage returns of a Windows console.
std::vector<std::string> linesOf(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    if (line.ends_with('\r')) {
      line.pop_back();
    }
    lines.push_back(line);
  }
  return lines;
}

// The chat corvane-host prints when it plays the script on the module, in a fresh root.
std::vector<std::string> hostTranscript(const std::string& module, const fs::path& script) {
  const fs::path root = fs::current_path() / ("root-" + module);
  const host::SubprocessResult run = host::runSubprocess(
      host::builtProgram("corvane-host"),
      {"--root", root.string(), host::builtModule(module).string(), script.string()}, 120);
  EXPECT_TRUE(run.started && !run.crashed && run.exitCode == 0) << module << ": " << run.output;
  return linesOf(run.output);
}

TEST(ModelCheck, AShortestSequenceReplaysItsDisagreementThroughTheHost) {
  testing_support::ScopedWorkDir dir;
  // A session a script can say: no changes to the files.
  std::mt19937_64 random(17);
  std::vector<Action> actions;
  while (actions.size() < 2000) {
    if (Action a = randomAction(random); model_check::replaysInAScript(a)) {
      actions.push_back(a);
    }
  }
  const fs::path wrong = host::builtModule("wrong_timer_module");
  const auto found = play(wrong, actions);
  ASSERT_TRUE(found) << "the wrong timer agreed with the model";
  actions.resize(found->step + 1);
  const std::vector<Action> shortest = shrink(wrong, actions);
  const auto disagreement = play(wrong, shortest);
  ASSERT_TRUE(disagreement) << "the shortest sequence no longer disagrees";

  std::string script;
  for (const auto& line : sessionScript(shortest)) {
    script += line + "\n";
  }
  testing_support::writeFile("shortest.session", script);
  // The faulty module prints what it posted side by side with the model; the timer prints what
  // the model expected: the same disagreement, replayed from the printed lines alone.
  EXPECT_EQ(hostTranscript("wrong_timer_module", "shortest.session"), disagreement->transcript)
      << script;
  EXPECT_EQ(hostTranscript("skydash", "shortest.session"), disagreement->expectedTranscript)
      << script;
  EXPECT_NE(disagreement->transcript, disagreement->expectedTranscript);
}

// The model's own rules for the record's text, against the examples the rules give.
TEST(ModelRules, RecordTextReadsAsTheRulesSay) {
  EXPECT_EQ(model::parseRecordText("  1.5\n"), 1.5f);
  EXPECT_EQ(model::parseRecordText("2.25 abc"), 2.25f);
  EXPECT_EQ(model::parseRecordText("2.25end"), std::nullopt);
  EXPECT_EQ(model::parseRecordText("abc"), std::nullopt);
  EXPECT_EQ(model::parseRecordText("1e39"), std::nullopt);
  EXPECT_EQ(model::parseRecordText(""), std::nullopt);
  EXPECT_EQ(model::recordText(2.3456789f), "2.34568");
  EXPECT_EQ(model::recordText(1234567.0f), "1.23457e+06");
  EXPECT_EQ(model::seconds(0.0100001f), "0.010");
  EXPECT_EQ(model::seconds(-0.004f), "0.0000");
}

}  // namespace
