#pragma once

// A position in the arena, in game units. Z is the height above the floor.
// Plain data: copied freely, owned by whoever holds it.
struct Vector {
  float X;
  float Y;
  float Z;
};

static_assert(sizeof(Vector) == 12, "Vector is three 32-bit floats");
