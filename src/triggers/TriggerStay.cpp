/*
 * Steers an animation through its speed parameter: contacts with the volume run or pause it, while
 * update polls the animator and decides when it is over.
 */
#include "triggers/TriggerStay.hpp"

#include "host/physics/collider.hpp"
#include "host/scene_node.hpp"

namespace rehabvr::triggers {

void TriggerStay::bind(host::Binder<TriggerStay>& b) {
  b.field("tagName", &TriggerStay::tagName)
      .field("source", &TriggerStay::source)
      .field("clip", &TriggerStay::clip)
      .field("anim", &TriggerStay::anim)
      .field("nameOfAnimation", &TriggerStay::nameOfAnimation)
      .field("doEvent", &TriggerStay::doEvent);
}

void TriggerStay::check(host::ConfigCheck& c) const {
  c.require(anim, "anim");  // driven every frame
}

void TriggerStay::on_trigger_enter(host::Collider& other) {
  if (!other.node().compare_tag(tagName)) return;
  if (source && clip) {
    source->clip = clip;
    source->Play();
  }
}

void TriggerStay::on_trigger_stay(host::Collider& other) {
  if (!other.node().compare_tag(tagName)) return;
  anim->SetFloat("speed", 1.0f);
}

void TriggerStay::on_trigger_exit(host::Collider& other) {
  if (!other.node().compare_tag(tagName)) return;
  anim->SetFloat("speed", 0.0f);
  source->Stop();
}

void TriggerStay::update() {
  const host::AnimatorStateInfo state = anim->current_state();
  // Normalized time counts passes through the state, so 0.6 keeps waiting and 1.02 finishes.
  // Exactly 1.0 does not finish yet. Being in another state finishes too, even if no tagged
  // collider has entered, so nameOfAnimation has to match the state that is playing.
  if (!state.is_name(nameOfAnimation) || state.normalized_time > 1.0) {
    doEvent.invoke();
    anim->SetFloat("speed", 0.0f);
    set_enabled(false);
    if (source) source->Stop();
  }
}

}  // namespace rehabvr::triggers
