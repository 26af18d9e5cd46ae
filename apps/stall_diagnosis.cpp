/*
 * Turns the state of a scenario runner that posted no final report into one sentence.
 * diagnose_stall looks for the element/step runner first, then for the linear one, and hands it to
 * a helper that picks the text from the runner's position: waiting on a current item, or past the
 * last one. Both helpers append the last ignored completion when there is one and print their
 * times through seconds_text.
 */
#include "stall_diagnosis.hpp"

#include <fmt/format.h>

#include "host/world.hpp"
#include "scenario/ProgressManager.hpp"
#include "scenario/ProgressManagerTesting.hpp"
#include "session_state.hpp"

namespace rehabvr::cli {

namespace {

// The order of the tests matters: the start clip comes before the element index, and the index is
// checked before an empty list of awaited steps is taken to mean a finished element.
std::string element_step(const scenario::ProgressManagerTesting& pm) {
  std::string text;
  const auto awaited = pm.awaited_steps();
  if (pm.firstPass) {
    text = "the runner waits for its start clip to end";
  } else if (pm.prvekIndex >= pm.mainKroky.count()) {
    text = fmt::format(
        "the runner has completed every element (since {} s); its final report is posted 5 s after the final clip "
        "starts: the run ended before that",
        seconds_text(pm.waiting_since()));
  } else if (awaited.empty()) {
    text = fmt::format("the runner waits in element {} whose steps are all completed", pm.prvekIndex);
  } else {
    text = fmt::format("the runner waits for step {} of element {} since {} s", awaited.front(), pm.prvekIndex,
                       seconds_text(pm.waiting_since()));
    if (awaited.size() > 1) {
      std::string rest;
      // Awaited steps A, B, C give "waits for step A" and then "(then B, C)".
      for (std::size_t i = 1; i < awaited.size(); ++i) rest += (i > 1 ? ", " : "") + awaited[i];
      text += fmt::format(" (then {})", rest);
    }
  }
  if (pm.isBlocked()) text += " (it is blocked: every completion is ignored until it is unblocked)";
  if (const auto& ignored = pm.last_ignored())
    text += fmt::format("; the last completion it ignored was {} at {} s: {}", ignored->step,
                        seconds_text(ignored->time), ignored->reason);
  return text;
}

std::string linear(scenario::ProgressManager& pm) {
  std::string text;
  // An index outside the list means that no entry is left to wait for.
  if (pm.index >= 0 && pm.index < pm.progress.count()) {
    const scenario::Progress& e = pm.progress[pm.index];
    std::string unset;
    int count = 0;
    for (std::size_t k = 0; k < e.bools.size(); ++k)
      if (!e.bools[k]) {
        // Flags are named by their index from 0: true, false, false gives "flags 1, 2 of 3 not
        // set".
        unset += fmt::format("{}{}", count ? ", " : "", k);
        ++count;
      }
    text = fmt::format("the runner waits for entry {} \"{}\" since {} s", pm.index, e.name,
                       seconds_text(pm.waiting_since()));
    if (count > 0) text += fmt::format(" (flag{} {} of {} not set)", count > 1 ? "s" : "", unset, e.bools.size());
  } else {
    text =
        "the runner has completed every entry; its final report is posted 6 s after the closing clip starts: the "
        "run ended before that";
  }
  if (const auto& ignored = pm.last_ignored())
    text += fmt::format("; the last completion it ignored was {} at {} s: already completed", ignored->first,
                        seconds_text(ignored->second));
  return text;
}

}  // namespace

std::string seconds_text(double t) {
  std::string s = fmt::format("{:.3f}", t);
  while (!s.empty() && s.back() == '0') s.pop_back();
  // The zeros of 100.000 are stripped down to the point, then the point goes, so the zeros of 100
  // stay.
  if (!s.empty() && s.back() == '.') s.pop_back();
  // A tiny negative time such as -0.0001 prints as -0.000 and would be left as "-0".
  return s == "-0" ? "0" : s;
}

std::optional<std::string> diagnose_stall(host::World& world) {
  if (auto* pm = scene_runner<scenario::ProgressManagerTesting>(world)) {
    if (pm->reported()) return std::nullopt;
    return "no final report was posted: " + element_step(*pm);
  }
  if (auto* pm = scene_runner<scenario::ProgressManager>(world)) {
    if (pm->reported()) return std::nullopt;
    return "no final report was posted: " + linear(*pm);
  }
  return std::nullopt;
}

}  // namespace rehabvr::cli
