#pragma once
// Animation controllers (docs/animation.md): authored data that an Animator plays.
//
// A controller is a data asset: declared inline in a scene file or kept in a JSON file
// of its own and shared by every Animator that names it. It holds
//   - parameters: floats (with a default value) and triggers;
//   - states: a name and a length in seconds (and a constant speed multiplier);
//   - transitions between states, taken when their trigger is set and/or the state
//     has reached an exit time;
// and the state an Animator starts in. Controllers have one layer.
//
// The run-time state (current state, time in it, parameter values, set triggers)
// belongs to each Animator, never to the shared controller.
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/assets.hpp"
#include "host/codecs.hpp"
#include "host/registry.hpp"

namespace rehabvr::host {

enum class AnimatorParameterType { Float, Trigger };

template <>
struct EnumNames<AnimatorParameterType> {
  static constexpr std::array<std::pair<const char*, AnimatorParameterType>, 2> values{
      {{"Float", AnimatorParameterType::Float}, {"Trigger", AnimatorParameterType::Trigger}}};
};

// The float parameter that, when a controller declares it, multiplies the playback
// rate of every state; negative values run states backwards.
inline constexpr std::string_view kSpeedParameter = "speed";

// The `from` of a transition that may be taken from any state.
inline constexpr std::string_view kAnyState = "*";

struct AnimatorParameter {
  static constexpr const char* kTypeName = "AnimatorParameter";
  static void bind(Binder<AnimatorParameter>& b) {
    b.field("name", &AnimatorParameter::name)
        .field("type", &AnimatorParameter::type)
        .field("default", &AnimatorParameter::default_value);
  }
  std::string name;
  AnimatorParameterType type = AnimatorParameterType::Float;
  float default_value = 0.0f;  // floats only
};

struct AnimatorState {
  static constexpr const char* kTypeName = "AnimatorState";
  static void bind(Binder<AnimatorState>& b) {
    b.field("name", &AnimatorState::name).field("length", &AnimatorState::length).field("speed", &AnimatorState::speed);
  }
  std::string name;
  float length = 1.0f;  // seconds of playback at rate 1
  float speed = 1.0f;   // constant multiplier of the playback rate
};

struct AnimatorTransition {
  static constexpr const char* kTypeName = "AnimatorTransition";
  static void bind(Binder<AnimatorTransition>& b) {
    b.field("from", &AnimatorTransition::from)
        .field("to", &AnimatorTransition::to)
        .field("trigger", &AnimatorTransition::trigger)
        .field("exitTime", &AnimatorTransition::exit_time);
  }
  std::string from;       // a state's name, or "*" for any state
  std::string to;         // a state's name
  std::string trigger;    // a trigger parameter that must be set (consumed when taken); empty: none
  float exit_time = -1.0f;  // normalized time of `from` that must be reached; negative: none
  bool has_exit_time() const { return exit_time >= 0.0f; }
};

class AnimatorController : public Asset {
 public:
  static constexpr const char* kTypeName = "AnimatorController";
  static void bind(Binder<AnimatorController>& b) {
    b.field("parameters", &AnimatorController::parameters)
        .field("states", &AnimatorController::states)
        .field("transitions", &AnimatorController::transitions)
        .field("defaultState", &AnimatorController::defaultState);
  }

  std::vector<AnimatorParameter> parameters;
  std::vector<AnimatorState> states;
  std::vector<AnimatorTransition> transitions;
  std::string defaultState;  // empty: the first state

  // Authoring problems, one readable line each (empty: the controller can be played).
  std::vector<std::string> validate() const;

  // Index of a state / parameter by name, or -1.
  int state_index(std::string_view name) const;
  int parameter_index(std::string_view name) const;
  // Index of the state an Animator starts in (-1 without states).
  int default_state_index() const;
};

// Controllers read from scene files are checked as they are read, so that a bad
// controller is reported with the scene file's errors and its location.
template <>
struct Codec<std::shared_ptr<AnimatorController>> {
  static void read(const nlohmann::json& v, std::shared_ptr<AnimatorController>& out, LoadContext& ctx);
  static nlohmann::json schema(const Registry& r);
};

}  // namespace rehabvr::host
