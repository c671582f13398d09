#pragma once

#include <istream>
#include <ostream>
#include <string>

#include <hostsdk/SimGame.h>

#include "PluginHost.h"
#include "SessionReader.h"

inline constexpr char kJumpPressedEvent[] = "Function TAGame.Car_TA.OnJumpPressed";
inline constexpr char kRigidBodyCollisionEvent[] = "Function TAGame.Car_TA.OnRigidBodyCollision";

// The simulated practice: where the car stands and flies.
inline constexpr float kFloorHeight = 17.0f;
inline constexpr float kCeilingHeight = 2044.0f;
inline constexpr int kPhysicsTicksPerSecond = 120;

// Plays session commands against a loaded plugin.
class Session {
 public:
  Session(hostsdk::SimGame& game, PluginHost& host) : game_(game), host_(host) {}

  // Carries out one command; returns why it could not be, or the empty string.
  std::string run(const SessionCommand& command);

  // Reads commands one a line until the end of input. In a script the first malformed or
  // failing line stops the run: returns false with "NAME:LINE: reason" in error. Interactive
  // input (a terminal) reports such lines on errors and goes on.
  bool play(std::istream& input, const std::string& inputName, bool interactive,
            std::ostream& errors, std::string& error, std::ostream* prompt = nullptr);

 private:
  void attempt(float seconds);

  hostsdk::SimGame& game_;
  PluginHost& host_;
};
