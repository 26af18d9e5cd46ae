/*
 * Copies the position of each listed node into the line point of the same index, once per frame.
 * start() caches the renderer and sizes both the line and the missing_ flags from endPoints;
 * update() indexes by that list, so it must not grow after start().
 */
#include "cables/LineRendererController.hpp"

#include <fmt/format.h>

#include "host/render/line_renderer.hpp"
#include "host/world.hpp"

namespace rehabvr::cables {

void LineRendererController::bind(host::Binder<LineRendererController>& b) {
  b.field("endPoints", &LineRendererController::endPoints);
}

void LineRendererController::check(host::ConfigCheck& c) const {
  if (!node().get_component<host::render::LineRenderer>())
    c.error("", "the node has no LineRenderer to draw the line with");
  c.not_empty(endPoints, "endPoints");
  c.require_each(endPoints, "endPoints");
}

host::render::LineRenderer* LineRendererController::lineRenderer() const { return lineRenderer_.get(); }

void LineRendererController::start() {
  lineRenderer_ = host::Ref<host::render::LineRenderer>(node().get_component<host::render::LineRenderer>());
  missing_.assign(endPoints.size(), false);
  if (!lineRenderer_) {
    // Reported once: without a line there is nothing to keep on the end points.
    set_enabled(false);
    throw host::AuthoringError("the node has no LineRenderer to draw the line with; the line is not drawn");
  }
  lineRenderer_->SetPositionCount(endPoints.count());
}

void LineRendererController::update() {
  if (!lineRenderer_) {
    // Disabling before the throw keeps the error from recurring each frame, since only enabled
    // components are updated.
    set_enabled(false);
    throw host::AuthoringError("the LineRenderer of the line was destroyed; the line stops following");
  }
  host::render::LineRenderer& line = *lineRenderer_;
  for (int i = 0; i < endPoints.count(); ++i) {
    host::SceneNode* point = endPoints[i].get();
    if (!point) {
      if (!missing_[static_cast<std::size_t>(i)]) {
        // Never reset: a node gone for 100 frames gives one report, not 100.
        missing_[static_cast<std::size_t>(i)] = true;
        world().report_error(*this, "update",
                             fmt::format("endPoints[{}] is missing; that point of the line stops following", i));
      }
      // Skipping keeps indices aligned: with endPoints[1] of three gone, points 0 and 2 are still
      // written.
      continue;
    }
    line.SetPosition(i, point->position());
  }
}

}  // namespace rehabvr::cables
