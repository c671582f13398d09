#pragma once

// What the random-sessions check's plan (ChecksRandomPlan.cpp, in the parent) and its children
// (ChecksRandom.cpp) share beyond their messages, which are typed (PlanMessages.h).
namespace host::checks {

// The prefix of the plan's folder of session scripts under the temporary folder.
inline constexpr char kRandomSessionsFolder[] = "corvane-random-sessions";

}  // namespace host::checks
