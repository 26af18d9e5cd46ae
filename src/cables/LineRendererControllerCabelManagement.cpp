#include "cables/LineRendererControllerCabelManagement.hpp"

#include <fmt/format.h>

#include "host/render/line_renderer.hpp"
#include "host/world.hpp"

namespace rehabvr::cables {

void LineRendererControllerCabelManagement::bind(host::Binder<LineRendererControllerCabelManagement>& b) {
  b.field("lineRenderer", &LineRendererControllerCabelManagement::lineRenderer)
      .field("points", &LineRendererControllerCabelManagement::points);
}

void LineRendererControllerCabelManagement::start() {
  if (points.empty()) log().warning(fmt::format("{}: points is empty, so there is no cable to lay", describe()));
  for (int i = 0; i < points.count(); ++i)
    if (!points[i].posTrans) log().warning(fmt::format("{}: points[{}].posTrans is empty", describe(), i));
}

void LineRendererControllerCabelManagement::anchor_added(int index, const host::SceneNode& coll) {
  if (!world().tracing()) return;
  world().trace("cable", {{"node", node().path()},
                          {"anchor", index},
                          {"anchor_node", points[index].posTrans->path()},
                          {"free_end", coll.path()}});
}

void LineRendererControllerCabelManagement::MakeNextLine(host::SceneNode* trans, host::SceneNode* coll) {
  if (!trans || !coll) throw host::AuthoringError("MakeNextLine needs the anchor and the collider that touched it");
  for (int i = 0; i < points.count(); ++i) {
    LineManagement& point = points[i];
    if (i == 0) {
      if (point.posTrans.get() == trans) {
        // Touching the first anchor again keeps the first free end (also once that end
        // is destroyed: the cable does not change hands).
        if (!free_end_taken_) {
          startIndex = host::Ref<host::SceneNode>(coll);
          free_end_taken_ = true;
        }
        first = true;
        if (!point.rendered) {
          point.rendered = true;
          anchor_added(0, *coll);
        }
      }
      continue;
    }
    if (first && startIndex.get() == coll && points[i - 1].rendered && point.posTrans.get() == trans &&
        !point.rendered) {
      point.rendered = true;
      anchor_added(i, *coll);
    }
  }
}

void LineRendererControllerCabelManagement::Render() {
  // A missing line is reported once, not on every physics step: the component switches
  // itself off (the anchors reached so far stay counted).
  if (!lineRenderer) {
    set_enabled(false);
    throw host::AuthoringError("lineRenderer is missing; the cable is not drawn");
  }
  host::render::LineRenderer& line = *lineRenderer;
  const int total = points.count();
  int n = 0;
  for (const auto& p : points) n += p.rendered ? 1 : 0;
  activePoints = n;
  // Everything the line goes through must still exist: a destroyed anchor or free end
  // is reported once (the component switches itself off) and the line stays as last
  // drawn, instead of failing on every physics step.
  host::SceneNode* free_end = startIndex.get();
  if (n > 0 && n < total && !free_end) {
    set_enabled(false);
    throw host::AuthoringError("the cable's free end (startIndex) was destroyed; the cable stops following");
  }
  for (int i = 0; i < total; ++i)
    if (points[i].rendered && !points[i].posTrans) {
      set_enabled(false);
      throw host::AuthoringError(fmt::format("points[{}].posTrans was destroyed; the cable stops following", i));
    }

  line.SetPositionCount(n == 0 ? 0 : n < total ? n + 1 : n);
  for (int i = 0; i < total; ++i) {
    if (!points[i].rendered) continue;
    line.SetPosition(i, points[i].posTrans->position());
    // The next anchor's own point, once reached, overwrites this one.
    if (i != total - 1 && free_end) line.SetPosition(i + 1, free_end->position());
  }
  if (n == total) set_enabled(false);
}

}  // namespace rehabvr::cables
