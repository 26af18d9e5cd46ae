/*
 * Plays a shared controller as a state machine, keeping the current state, its time and the
 * parameter values in the component. Operations, queries and the per-frame step go through
 * ready(), which rebuilds those values when another controller is assigned; conditions_hold, rate,
 * normalized_time and enter_state index bound_ unchecked and rely on it having returned true.
 * Problems go to complain().
 */
#include "host/animation/animator.hpp"

#include <fmt/format.h>

#include "host/errors.hpp"
#include "host/scene_node.hpp"
#include "host/world.hpp"

namespace rehabvr::host {

void Animator::bind(Binder<Animator>& b) {
  b.field("controller", &Animator::controller)
      .op("SetTrigger", &Animator::SetTrigger)
      .op("ResetTrigger", &Animator::ResetTrigger)
      .op("Play", &Animator::Play);
}

void register_animation_components(Registry& registry) {
  registry.add_asset<AnimatorController>();
  registry.add_component<Animator>();
}

// The message alone is the key, so SetTrigger and ResetTrigger with the same undeclared name give
// one line, under whichever came first. The set also outlives a change of controller.
void Animator::complain(std::string_view operation, const std::string& message) {
  // Parameters are set every frame by some components: one line per problem is enough.
  if (!reported_.insert(message).second) return;
  world().report_error(*this, operation, message);
}

bool Animator::ready() {
  // Pointers are compared, so editing the same controller in place is not noticed. bound_ is set
  // before validation, so a rejected controller is validated once and valid_ stays false until
  // another is assigned.
  if (controller != bound_) {
    bound_ = controller;
    valid_ = false;
    if (!controller) return false;
    const auto problems = controller->validate();
    if (!problems.empty()) {
      for (const auto& p : problems)
        complain("controller", fmt::format("the controller \"{}\" cannot be played: {}", controller->asset_name(), p));
      return false;
    }
    const AnimatorController& c = *controller;
    // Both vectors get a slot for each parameter of either type, so one parameter index serves
    // both.
    floats_.assign(c.parameters.size(), 0.0f);
    triggers_.assign(c.parameters.size(), 0);
    speed_parameter_ = -1;
    for (std::size_t i = 0; i < c.parameters.size(); ++i) {
      if (c.parameters[i].type == AnimatorParameterType::Float) floats_[i] = c.parameters[i].default_value;
      if (c.parameters[i].name == kSpeedParameter) speed_parameter_ = static_cast<int>(i);
    }
    // Not -1 here: validate() has rejected a controller without states or with an unknown default.
    state_ = c.default_state_index();
    time_in_state_ = 0.0;
    valid_ = true;
  }
  return valid_;
}

// Returns an index usable in floats_ and triggers_, or -1 once the problem is reported; callers
// then do nothing or return a neutral value.
int Animator::find_parameter(std::string_view name, AnimatorParameterType type, std::string_view operation) {
  if (!ready()) {
    complain(operation, controller ? fmt::format("the controller \"{}\" cannot be played", controller->asset_name())
                                   : std::string("the Animator has no controller"));
    return -1;
  }
  const int i = bound_->parameter_index(name);
  const char* kind = type == AnimatorParameterType::Float ? "Float" : "Trigger";
  if (i < 0) {
    complain(operation,
             fmt::format("the controller \"{}\" has no {} parameter \"{}\"", bound_->asset_name(), kind, name));
    return -1;
  }
  if (bound_->parameters[static_cast<std::size_t>(i)].type != type) {
    complain(operation, fmt::format("the parameter \"{}\" of the controller \"{}\" is not a {}", name,
                                    bound_->asset_name(), kind));
    return -1;
  }
  return i;
}

void Animator::SetTrigger(const std::string& name) {
  const int i = find_parameter(name, AnimatorParameterType::Trigger, "SetTrigger");
  if (i >= 0) triggers_[static_cast<std::size_t>(i)] = 1;
}

void Animator::ResetTrigger(const std::string& name) {
  const int i = find_parameter(name, AnimatorParameterType::Trigger, "ResetTrigger");
  if (i >= 0) triggers_[static_cast<std::size_t>(i)] = 0;
}

void Animator::SetFloat(std::string_view name, float value) {
  const int i = find_parameter(name, AnimatorParameterType::Float, "SetFloat");
  if (i >= 0) floats_[static_cast<std::size_t>(i)] = value;
}

float Animator::get_float(std::string_view name) {
  const int i = find_parameter(name, AnimatorParameterType::Float, "GetFloat");
  return i >= 0 ? floats_[static_cast<std::size_t>(i)] : 0.0f;
}

bool Animator::is_trigger_set(std::string_view name) {
  const int i = find_parameter(name, AnimatorParameterType::Trigger, "GetTrigger");
  return i >= 0 && triggers_[static_cast<std::size_t>(i)] != 0;
}

void Animator::Play(std::string state) {
  if (!ready()) {
    complain("Play", controller ? fmt::format("the controller \"{}\" cannot be played", controller->asset_name())
                                : std::string("the Animator has no controller"));
    return;
  }
  const int i = bound_->state_index(state);
  if (i < 0)
    return complain("Play", fmt::format("the controller \"{}\" has no state \"{}\"", bound_->asset_name(), state));
  // Triggers are left as they are, so one already set can still move playback on at the next
  // advance. Playing the current state restarts it.
  enter_state(i, "Play");
}

double Animator::normalized_time() const {
  const AnimatorState& s = bound_->states[static_cast<std::size_t>(state_)];
  // validate() admits only lengths above 0. Example: 1.5 s in a 2 s state gives 0.75.
  return time_in_state_ / static_cast<double>(s.length);
}

float Animator::rate() const {
  float r = bound_->states[static_cast<std::size_t>(state_)].speed;
  // A state speed of 2 with the parameter at 0.5 plays at rate 1; a parameter of 0 holds the time
  // still.
  if (speed_parameter_ >= 0) r *= floats_[static_cast<std::size_t>(speed_parameter_)];
  return r;
}

AnimatorStateInfo Animator::current_state() {
  if (!ready()) {
    if (!controller) throw AuthoringError("the Animator has no controller");
    throw AuthoringError(fmt::format("the controller \"{}\" cannot be played", controller->asset_name()));
  }
  const AnimatorState& s = bound_->states[static_cast<std::size_t>(state_)];
  return AnimatorStateInfo{s.name, s.length, normalized_time(), rate()};
}

bool Animator::conditions_hold(const AnimatorTransition& t) const {
  if (!t.trigger.empty()) {
    const int p = bound_->parameter_index(t.trigger);
    if (p < 0 || !triggers_[static_cast<std::size_t>(p)]) return false;
  }
  // An exit time of 0.75 in a 2 s state holds from 1.5 s onwards.
  if (t.has_exit_time() && normalized_time() < static_cast<double>(t.exit_time)) return false;
  return true;
}

void Animator::enter_state(int index, std::string_view why) {
  // Traced before state_ changes, because "from" is read through it.
  if (world().tracing())
    world().trace("animator_state", {{"node", node().path()},
                                     {"from", bound_->states[static_cast<std::size_t>(state_)].name},
                                     {"to", bound_->states[static_cast<std::size_t>(index)].name},
                                     {"by", why}});
  state_ = index;
  time_in_state_ = 0.0;
}

// Conditions are tested before time is added, so an exit time passed in one call acts in the next,
// and the excess is dropped. With length 1, exitTime 1 and steps of 0.4 at rate 1, the time
// reaches 1.2 on the third call; the fourth enters the target and leaves it at 0.4.
void Animator::advance(double seconds) {
  if (!ready()) return;
  const std::string& current = bound_->states[static_cast<std::size_t>(state_)].name;
  const AnimatorTransition* taken = nullptr;
  for (const auto& t : bound_->transitions)
    if (t.from == kAnyState && conditions_hold(t)) {
      taken = &t;
      break;
    }
  if (!taken)
    for (const auto& t : bound_->transitions)
      if (t.from == current && conditions_hold(t)) {
        taken = &t;
        break;
      }
  if (taken) {
    // Only the taken transition's trigger is cleared; others stay set for later frames. The index
    // is valid because conditions_hold has just found it.
    if (!taken->trigger.empty()) triggers_[static_cast<std::size_t>(bound_->parameter_index(taken->trigger))] = 0;
    enter_state(bound_->state_index(taken->to), taken->trigger.empty() ? "exitTime" : taken->trigger);
  }
  // Uses the rate of the state just entered, if a transition was taken.
  time_in_state_ += seconds * static_cast<double>(rate());
}

void Animator::late_update() { advance(delta_time()); }

}  // namespace rehabvr::host
