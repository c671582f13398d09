#pragma once

// The words the random-sessions check's plan (ChecksRandomPlan.cpp, in the parent) and its
// children (ChecksRandom.cpp) speak through the child's parameters and CheckFindings::tellPlan.
namespace host::checks::random_words {

// What the plan asks a child to do.
inline constexpr char kProbe[] = "probe";     // tell what the plugin hooks and registers
inline constexpr char kScript[] = "script=";  // play that session script

// What a child tells the plan, a line each.
inline constexpr char kEventFound[] = "event ";
inline constexpr char kCommandFound[] = "command ";
inline constexpr char kThrewFound[] = "threw ";      // and what escaped, without its what()
inline constexpr char kLeftFound[] = "left";         // something was left with the host
inline constexpr char kInvalidFound[] = "invalid ";  // and why the script stopped

// The prefix of the plan's folder of session scripts under the temporary folder.
inline constexpr char kRandomSessionsFolder[] = "corvane-random-sessions";

}  // namespace host::checks::random_words
