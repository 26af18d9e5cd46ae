/*
 * Resolves names in a controller and checks the authored data that playback later relies on.
 * Lookups return the first match or -1, and validate() collects the problems it finds instead of
 * stopping at the first. The Codec runs that check while a scene loads and adds the results to the
 * load errors; Animator::ready() runs it again before playing, so a controller that came another
 * way is checked too.
 */
#include "host/animation/animator_controller.hpp"

#include <cmath>
#include <set>

#include <fmt/format.h>

namespace rehabvr::host {

int AnimatorController::state_index(std::string_view name) const {
  for (std::size_t i = 0; i < states.size(); ++i)
    if (states[i].name == name) return static_cast<int>(i);
  return -1;
}

int AnimatorController::parameter_index(std::string_view name) const {
  for (std::size_t i = 0; i < parameters.size(); ++i)
    if (parameters[i].name == name) return static_cast<int>(i);
  return -1;
}

// A default that names no state also gives -1, which validate() reports.
int AnimatorController::default_state_index() const {
  if (states.empty()) return -1;
  if (defaultState.empty()) return 0;
  return state_index(defaultState);
}

std::vector<std::string> AnimatorController::validate() const {
  std::vector<std::string> problems;
  if (states.empty()) problems.push_back("the controller has no states");

  // Duplicates are refused because state_index() returns the first match, so a second state of
  // that name could not be reached.
  std::set<std::string, std::less<>> names;
  for (std::size_t i = 0; i < states.size(); ++i) {
    const AnimatorState& s = states[i];
    if (s.name.empty())
      problems.push_back(fmt::format("states[{}] has no name", i));
    else if (!names.insert(s.name).second)
      problems.push_back(fmt::format("states[{}]: a second state named \"{}\"", i, s.name));
    // The length divides the time in the state, so it must be above 0. The finite test is needed
    // as well, since NaN <= 0 is false.
    if (!std::isfinite(s.length) || s.length <= 0.0f)
      problems.push_back(fmt::format("states[{}] (\"{}\"): length must be a number of seconds above 0, found {}", i,
                                     s.name, s.length));
    if (!std::isfinite(s.speed))
      problems.push_back(fmt::format("states[{}] (\"{}\"): speed must be a finite number", i, s.name));
  }
  if (!defaultState.empty() && state_index(defaultState) < 0)
    problems.push_back(fmt::format("defaultState \"{}\" is not one of the states", defaultState));

  std::set<std::string, std::less<>> params;
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    const AnimatorParameter& p = parameters[i];
    if (p.name.empty())
      problems.push_back(fmt::format("parameters[{}] has no name", i));
    else if (!params.insert(p.name).second)
      problems.push_back(fmt::format("parameters[{}]: a second parameter named \"{}\"", i, p.name));
    // Animator finds this parameter by name alone and multiplies by its float slot, which stays 0
    // for a Trigger and would stop playback.
    if (p.name == kSpeedParameter && p.type != AnimatorParameterType::Float)
      problems.push_back(fmt::format("parameters[{}]: \"{}\" scales playback and must be a Float", i, kSpeedParameter));
    if (p.type == AnimatorParameterType::Float && !std::isfinite(p.default_value))
      problems.push_back(fmt::format("parameters[{}] (\"{}\"): default must be a finite number", i, p.name));
  }

  for (std::size_t i = 0; i < transitions.size(); ++i) {
    const AnimatorTransition& t = transitions[i];
    const bool any = t.from == kAnyState;
    if (!any && state_index(t.from) < 0)
      problems.push_back(
          fmt::format("transitions[{}]: from \"{}\" is not one of the states (or \"*\" for any state)", i, t.from));
    if (state_index(t.to) < 0)
      problems.push_back(fmt::format("transitions[{}]: to \"{}\" is not one of the states", i, t.to));
    if (!t.trigger.empty()) {
      const int p = parameter_index(t.trigger);
      // The type matters too: SetTrigger refuses a Float, so a transition waiting for one would
      // never be taken.
      if (p < 0 || parameters[static_cast<std::size_t>(p)].type != AnimatorParameterType::Trigger)
        problems.push_back(fmt::format("transitions[{}]: trigger \"{}\" is not a Trigger parameter", i, t.trigger));
    }
    // NaN would read as no exit time, and infinity could not be reached.
    if (!std::isfinite(t.exit_time))
      problems.push_back(fmt::format("transitions[{}]: exitTime must be a finite number", i));
    // With neither condition, conditions_hold() would be true on every frame. From any state, an
    // exit time alone would send whichever state reached it to the target, the target itself
    // included.
    if (t.trigger.empty() && !t.has_exit_time())
      problems.push_back(fmt::format("transitions[{}]: needs a trigger, an exitTime or both", i));
    else if (any && t.trigger.empty())
      problems.push_back(fmt::format("transitions[{}]: a transition from any state needs a trigger", i));
  }
  return problems;
}

void Codec<std::shared_ptr<AnimatorController>>::read(const nlohmann::json& v, std::shared_ptr<AnimatorController>& out,
                                                      LoadContext& ctx) {
  // Null is a valid value meaning no controller, not an error.
  if (v.is_null()) {
    out.reset();
    return;
  }
  // Remembered so that errors added while loading this asset can be told from earlier ones.
  const std::size_t errors_before = ctx.errors.size();
  auto asset = ctx.load_asset(v, AnimatorController::kTypeName, typeid(AnimatorController));
  // This return and the one after a failed cast leave `out` as it was.
  if (!asset) return;
  auto typed = std::dynamic_pointer_cast<AnimatorController>(asset);
  if (!typed) return ctx.error(fmt::format("the asset {} is not an {}", v.dump(), AnimatorController::kTypeName));
  // A controller whose fields could not be read is reported by those errors already.
  if (ctx.errors.size() == errors_before) {
    const std::string label =
        typed->asset_name().empty() ? std::string() : fmt::format("controller \"{}\": ", typed->asset_name());
    for (const auto& problem : typed->validate()) ctx.error(label + problem);
  }
  // Assigned even when validate() found problems: they are already in ctx, and an Animator would
  // refuse to play the controller.
  out = std::move(typed);
}

nlohmann::json Codec<std::shared_ptr<AnimatorController>>::schema(const Registry&) {
  // The three types mirror what read() takes: a path, an inline object or null.
  return {{"description", std::string("asset: ") + AnimatorController::kTypeName +
                              " (path relative to the scene directory, or inline)"},
          {"type", nlohmann::json::array({"string", "object", "null"})}};
}

}  // namespace rehabvr::host
