#pragma once
// What `rehabvr run` says when a session ends without its final report: what the
// scenario runner still waits for, since when, and the last completion it ignored.
#include <optional>
#include <string>

namespace rehabvr::host {
class World;
}

namespace rehabvr::cli {

// Exit status of `run` for a session whose scenario runner posted no final report
// (docs/runner.md). 0 stays for a session that reported or has no runner.
inline constexpr int kExitStalled = 4;

// Null when the world holds no scenario runner (element/step or linear) or its runner
// posted the final report; else one line: "no final report was posted: the runner
// waits for step WashHands of element 0 since 3.2 s; the last completion it ignored was
// WashHand at 2.9 s: no such step". Call before the quit lifecycle (it reads the runner).
std::optional<std::string> diagnose_stall(host::World& world);

// Seconds with up to three decimals, trailing zeros dropped ("3.2", "0", "12.347").
std::string seconds_text(double t);

}  // namespace rehabvr::cli
