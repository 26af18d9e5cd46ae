#include "voice/ReactOnVoice.hpp"

#include <memory>

namespace rehabvr::voice {

void ReactOnVoice::bind(host::Binder<ReactOnVoice>& b) {
  b.field("voiceModuleHandler", &ReactOnVoice::voiceModuleHandler)
      .field("OnYesEvent", &ReactOnVoice::OnYesEvent)
      .field("OnNoEvent", &ReactOnVoice::OnNoEvent)
      .field("OnMicStartEvent", &ReactOnVoice::OnMicStartEvent)
      .field("OnMicStopEvent", &ReactOnVoice::OnMicStopEvent);
}

void ReactOnVoice::on_enable() {
  // The listeners hold the component weakly: one that is gone is never called.
  const std::weak_ptr<ReactOnVoice> self = std::static_pointer_cast<ReactOnVoice>(shared_from_this());
  auto relay = [self](void (ReactOnVoice::*fn)()) {
    return [self, fn] {
      if (auto s = self.lock(); s && !s->destroyed()) ((*s).*fn)();
    };
  };
  VoiceModuleHandler::OnYesMessage.add(this, relay(&ReactOnVoice::OnYes));
  VoiceModuleHandler::OnNoMessage.add(this, relay(&ReactOnVoice::OnNo));
  VoiceModuleHandler::OnMicStartMessage.add(this, relay(&ReactOnVoice::OnMicStart));
  VoiceModuleHandler::OnMicStopMessage.add(this, relay(&ReactOnVoice::OnMicStop));
  // The handler is a scene contract: a missing one is reported once the listeners are in.
  voiceModuleHandler->StartMicRecording();
}

void ReactOnVoice::on_disable() {
  VoiceModuleHandler::OnYesMessage.remove(this);
  VoiceModuleHandler::OnNoMessage.remove(this);
  VoiceModuleHandler::OnMicStartMessage.remove(this);
  VoiceModuleHandler::OnMicStopMessage.remove(this);
  // A handler destroyed before this component (the scene going) has nothing to switch off.
  if (VoiceModuleHandler* h = voiceModuleHandler.get()) h->StopMicRecording();
}

}  // namespace rehabvr::voice
