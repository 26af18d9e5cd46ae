#pragma once
// LineRendererController: a line through a fixed list of nodes, kept on them every
// frame (a cable whose ends move with objects). The node carries the LineRenderer.
#include "host/errors.hpp"
#include "host/ref.hpp"
#include "host/registry.hpp"
#include "host/scene_node.hpp"

namespace rehabvr::host::render {
class LineRenderer;
}

namespace rehabvr::cables {

class LineRendererController : public host::Component {
 public:
  static constexpr const char* kTypeName = "LineRendererController";
  static void bind(host::Binder<LineRendererController>& b);

  // Authored: the nodes the line passes through, in order.
  host::List<host::Ref<host::SceneNode>> endPoints;

  void start() override;
  void check(host::ConfigCheck& c) const;
  void update() override;

  host::render::LineRenderer* lineRenderer() const;

 private:
  host::Ref<host::render::LineRenderer> lineRenderer_;
  // One flag per end point: its node went missing and that was reported; the line's
  // point stays where it was last drawn while the others keep following.
  std::vector<bool> missing_;
};

}  // namespace rehabvr::cables
