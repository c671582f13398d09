#pragma once

#include <fstream>
#include <string>

#include <pluginsdk/CorvanePlugin.h>

// Sender name of every chat message the timer posts.
inline constexpr char CHAT_SENDER[] = "CORVANE";

inline constexpr char JUMP_PRESSED_EVENT[] = "Function TAGame.Car_TA.OnJumpPressed";
inline constexpr char RIGID_BODY_COLLISION_EVENT[] = "Function TAGame.Car_TA.OnRigidBodyCollision";

// The record file, relative to the game's working directory, and the file a new record is
// written to before it replaces the record.
inline constexpr char RECORD_PATH[] = "corvane/data/skydash.data";
inline constexpr char PENDING_RECORD_PATH[] = "corvane/data/skydash.data.tmp";

// A jump starts a run only below this height (compared in double precision).
inline constexpr double START_HEIGHT_LIMIT = 17.1;
// A collision finishes a run only above this height.
inline constexpr float FINISH_HEIGHT_LIMIT = 1968.0f;

// A stopwatch for one free-practice manoeuvre: from a jump pressed on the floor to the first
// collision up at the ceiling. Reports each run in the chat box beside the session best and the
// all-time best, and keeps the all-time best in the record file.
//
// Created by the module's getPlugin; every member runs on the host's thread, inside a host
// callback, one at a time.
class Skydash final : public Corvane::Plugin::CorvanePlugin {
 public:
  // Not user-provided on purpose: getPlugin value-initialises the instance, which zero-fills it
  // before the member initialisers below run (startTime has none).
  Skydash() = default;

  // Registers the two console variables and commands, restores the all-time best and, in free
  // practice, announces the load. The timer stays off.
  void onLoad() override;
  // Announces the unload; withdraws nothing (the host drops the plugin's registrations).
  void onUnload() override;

  // Game-event handlers, hooked while the timer is on.
  void handleJumpPressed();
  void handleRigidBodyCollision();

  // Console commands.
  void toggleTimer();       // toggle_on_off
  void resetAllTimeBest();  // reset_all_time_best

  // The record file: one number, the all-time best in seconds. Failures are silent and stay in
  // dataFile's state.
  void restoreAllTimeBest();
  void storeAllTimeBest(float best);
  void clearStoredBest();

  float startTime;  // clock reading at the start of the current run; read only while timing
  bool timing = false;
  bool enabled = false;
  float sessionBest = -1.0f;  // -1 (any value below 0): no time yet
  float allTimeBest = -1.0f;
  std::string dataFilePath = RECORD_PATH;
  std::fstream dataFile;

 private:
  bool recordMayBeReplaced();
};

// A seconds value for the result line: three decimals, or "0.0000" within 0.01 of zero.
std::string formatSeconds(float seconds);
