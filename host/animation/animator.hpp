#pragma once
// Animator: the animation controller stand-in. It plays an authored AnimatorController
// (host/animation/animator_controller.hpp) headless: nothing is drawn, but states,
// their playback time, parameters and triggers behave as the scene expects.
//
// Playback, once per frame in late_update (after every update, delayed call and
// routine step of the frame, so a trigger or parameter set during the frame counts
// in that frame):
//   1. at most one transition is taken: the first of the transitions from any state
//      ("*"), then the first of the current state's, whose trigger is set (if it names
//      one) and whose exit time the current state has reached (if it has one). Taking
//      it consumes the trigger and enters the target state at its start.
//   2. the time in the current state advances by the frame's duration times the
//      state's rate: its constant `speed` times the float parameter "speed" when the
//      controller declares one. A negative rate runs the state backwards.
// The normalized time of the current state is the time in it divided by its length:
// 0 at the start, 1 at the end; it is not clamped, so it rises above 1 once a state has
// run past its end and falls below 0 when a state runs backwards past its start.
//
// Parameters and triggers that the controller does not declare, and an Animator
// without a playable controller, are scene-authoring errors: logged once per name
// and otherwise ignored by SetFloat / SetTrigger / ResetTrigger / Play. Reading the
// current state without a playable controller throws (the caller's step stops).
// A switched-off Animator keeps its state and does not advance. The controller is
// checked when an Animator first plays it and is read-only from then on (it may be
// shared); assigning another controller restarts playback in its default state.
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/animation/animator_controller.hpp"
#include "host/component.hpp"
#include "host/registry.hpp"

namespace rehabvr::host {

// The current state of an Animator's first (only) layer.
struct AnimatorStateInfo {
  std::string name;
  float length = 0.0f;           // seconds at rate 1
  double normalized_time = 0.0;  // time in the state / length
  float speed = 0.0f;            // the current playback rate
  bool is_name(std::string_view n) const { return name == n; }
};

class Animator : public Component {
 public:
  static constexpr const char* kTypeName = "Animator";
  static void bind(Binder<Animator>& b);

  // Authored: the controller played (inline or a data asset file).
  std::shared_ptr<AnimatorController> controller;

  void late_update() override;

  // Operations (hook-callable: SetTrigger, ResetTrigger, Play).
  void SetTrigger(const std::string& name);
  void ResetTrigger(const std::string& name);
  void SetFloat(std::string_view name, float value);
  // Enters a state at its start.
  void Play(std::string state);

  // Queries. Undeclared names read as 0 / false (and are reported once).
  float get_float(std::string_view name);
  bool is_trigger_set(std::string_view name);
  // The current state of the first layer; throws AuthoringError without a playable controller.
  AnimatorStateInfo current_state();

  // Advances playback by `seconds` as one frame would (late_update calls it with the
  // frame's duration).
  void advance(double seconds);

 private:
  // Makes the run-time state for the current controller when it changed; false (and
  // reported) when there is no playable controller.
  bool ready();
  int find_parameter(std::string_view name, AnimatorParameterType type, std::string_view operation);
  void complain(std::string_view operation, const std::string& message);
  bool conditions_hold(const AnimatorTransition& t) const;
  void enter_state(int index, std::string_view why);
  double normalized_time() const;
  float rate() const;

  std::shared_ptr<const AnimatorController> bound_;  // controller the run-time state was made for
  bool valid_ = false;
  int state_ = -1;
  double time_in_state_ = 0.0;  // seconds of playback, scaled by the rate
  std::vector<float> floats_;   // per parameter (floats)
  std::vector<char> triggers_;  // per parameter (triggers): set and not yet consumed
  int speed_parameter_ = -1;
  std::set<std::string, std::less<>> reported_;
};

// Registers the Animator component and the AnimatorController asset type.
void register_animation_components(Registry& registry);

}  // namespace rehabvr::host
