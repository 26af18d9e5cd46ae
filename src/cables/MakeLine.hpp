#pragma once
// MakeLine: an anchor of a laid cable. A collider tagged tagControl entering the
// anchor's trigger volume hands the anchor and the collider to the cable's manager.
#include <string>

#include "cables/LineRendererControllerCabelManagement.hpp"
#include "host/ref.hpp"
#include "host/registry.hpp"

namespace rehabvr::cables {

class MakeLine : public host::Component {
 public:
  static constexpr const char* kTypeName = "MakeLine";
  static void bind(host::Binder<MakeLine>& b);

  // Authored.
  std::string tagControl = "Player";
  host::Ref<LineRendererControllerCabelManagement> manager;

  void on_trigger_enter(host::Collider& other) override;
};

}  // namespace rehabvr::cables
