#pragma once
// The platform-setup component beside RestCommunication: reads the launch
// record at start and offers the author two operations, send the current score
// (MetodaKdyzChciPosilatVysledky) and send the finished notice (UkonceniAplikace).
#include "host/component.hpp"
#include "host/ref.hpp"
#include "host/registry.hpp"
#include "host/text_label.hpp"
#include "platform/RestCommunication.hpp"

namespace rehabvr::platform {

class GameManager : public host::Component {
 public:
  static constexpr const char* kTypeName = "GameManager";
  static void bind(host::Binder<GameManager>& b);
  void check(host::ConfigCheck& c) const;

  host::Ref<RestCommunication> RestComun;  // replaced at start by the one of this node
  host::Ref<host::TextLabel> DebugText;
  host::Ref<host::TextLabel> ErrorText;

  void start() override;
  void MetodaKdyzChciPosilatVysledky();
  void UkonceniAplikace();
};

}  // namespace rehabvr::platform
