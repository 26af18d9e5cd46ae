#pragma once
// TriggerStay: while a tagged collider stays in the volume its animation runs
// ("speed" = 1); a leave pauses it ("speed" = 0) and stops the sound that the entry
// started. Once the animation has run out (its state is past its end, or the
// controller is in another state than `nameOfAnimation`) `doEvent` fires, the
// animation rests, the sound stops and the component switches itself off.
#include <memory>
#include <string>

#include "host/animation/animator.hpp"
#include "host/assets.hpp"
#include "host/audio.hpp"
#include "host/event_hook.hpp"
#include "host/ref.hpp"
#include "host/registry.hpp"

namespace rehabvr::triggers {

class TriggerStay : public host::Component {
 public:
  static constexpr const char* kTypeName = "TriggerStay";
  static void bind(host::Binder<TriggerStay>& b);
  void check(host::ConfigCheck& c) const;

  // Authored.
  std::string tagName;
  host::Ref<host::AudioSource> source;      // optional: plays `clip` on entry
  std::shared_ptr<host::AudioClip> clip;    // optional
  host::Ref<host::Animator> anim;           // required
  std::string nameOfAnimation;
  host::EventHook doEvent;

  void on_trigger_enter(host::Collider& other) override;
  void on_trigger_stay(host::Collider& other) override;
  void on_trigger_exit(host::Collider& other) override;
  void update() override;
};

}  // namespace rehabvr::triggers
