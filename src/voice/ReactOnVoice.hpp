#pragma once
// ReactOnVoice: connects the voice module's events to the scene. While enabled it
// listens to the class-level events of VoiceModuleHandler and keeps recognition on
// for its handler; each event is relayed to the matching hook.
#include "host/event_hook.hpp"
#include "host/registry.hpp"
#include "voice/VoiceModuleHandler.hpp"

namespace rehabvr::voice {

class ReactOnVoice : public host::Component {
 public:
  static constexpr const char* kTypeName = "ReactOnVoice";
  static void bind(host::Binder<ReactOnVoice>& b);

  // Authored.
  host::Ref<VoiceModuleHandler> voiceModuleHandler;
  host::EventHook OnYesEvent;
  host::EventHook OnNoEvent;
  host::EventHook OnMicStartEvent;
  host::EventHook OnMicStopEvent;

  void on_enable() override;
  void on_disable() override;

 private:
  void OnYes() { OnYesEvent.invoke(); }
  void OnNo() { OnNoEvent.invoke(); }
  void OnMicStart() { OnMicStartEvent.invoke(); }
  void OnMicStop() { OnMicStopEvent.invoke(); }
};

}  // namespace rehabvr::voice
