#pragma once
// LineManagement: one anchor of a laid cable (its node carries a MakeLine).
#include "host/ref.hpp"
#include "host/registry.hpp"
#include "host/scene_node.hpp"

namespace rehabvr::cables {

struct LineManagement {
  static constexpr const char* kTypeName = "LineManagement";
  static void bind(host::Binder<LineManagement>& b) { b.field("posTrans", &LineManagement::posTrans); }

  host::Ref<host::SceneNode> posTrans;  // the anchor's node
  bool rendered = false;                // run-time: the cable has reached this anchor
};

}  // namespace rehabvr::cables
