#pragma once
// LineRendererControllerCabelManagement: a cable laid anchor by anchor. The collider
// that first touches anchor 0 (through its MakeLine) becomes the cable's free end;
// each further anchor is reached when that same collider touches it right after the
// one before. The line runs through the anchors reached and then to the free end; once
// every anchor is reached the component switches itself off and the line stays fixed
// through all of them. It redraws on every physics step.
#include "cables/LineManagement.hpp"
#include "host/errors.hpp"
#include "host/ref.hpp"
#include "host/registry.hpp"
#include "host/scene_node.hpp"

namespace rehabvr::host::render {
class LineRenderer;
}

namespace rehabvr::cables {

class LineRendererControllerCabelManagement : public host::Component {
 public:
  static constexpr const char* kTypeName = "LineRendererControllerCabelManagement";
  static void bind(host::Binder<LineRendererControllerCabelManagement>& b);

  // Authored.
  host::Ref<host::render::LineRenderer> lineRenderer;
  host::List<LineManagement> points;  // the anchors, in the order the cable reaches them

  // Run-time.
  host::Ref<host::SceneNode> startIndex;  // the cable's free end
  int activePoints = 0;                   // anchors reached, recounted on every draw
  bool first = false;                     // the first anchor has been reached

  void start() override;
  void check(host::ConfigCheck& c) const { c.not_empty(points, "points"); }
  void fixed_update() override { Render(); }

  // The anchor `trans` was touched by the collider of node `coll`.
  void MakeNextLine(host::SceneNode* trans, host::SceneNode* coll);

 private:
  void Render();
  void anchor_added(int index, const host::SceneNode& coll);
  bool free_end_taken_ = false;  // startIndex was set (it may since have been destroyed)
};

}  // namespace rehabvr::cables
