#pragma once

// The simulated game's side of the facts a practice session rests on: the game events the
// host fires and the arena's heights. The plugin keeps its own definitions of the event names
// (the two sides of the boundary are built apart); nothing else restates them.
namespace standin {

inline constexpr char kJumpPressedEvent[] = "Function TAGame.Car_TA.OnJumpPressed";
inline constexpr char kRigidBodyCollisionEvent[] = "Function TAGame.Car_TA.OnRigidBodyCollision";

// Where the car stands, and the height at which it touches the ceiling.
inline constexpr float kFloorHeight = 17.0f;
inline constexpr float kCeilingHeight = 2044.0f;
inline constexpr int kPhysicsTicksPerSecond = 120;

}  // namespace standin
