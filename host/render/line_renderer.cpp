/*
 * Keeps a polyline's points and turns them into world-space positions, with an index check that
 * throws AuthoringError instead of reading past the end of the vector.
 */
#include "host/render/line_renderer.hpp"

#include <fmt/format.h>

#include "host/errors.hpp"
#include "host/scene_node.hpp"

namespace rehabvr::host::render {

namespace {
void check_index(const LineRenderer& line, const char* op, int index) {
  // With 3 points the valid indices are 0 to 2; with no points each index fails, and the message
  // then reads "outside 0..-1".
  if (index < 0 || index >= line.positionCount())
    throw AuthoringError(fmt::format("{}: point index {} is outside 0..{} (positionCount {})", op, index,
                                     line.positionCount() - 1, line.positionCount()));
}
}  // namespace

void LineRenderer::bind(Binder<LineRenderer>& b) {
  b.field("width", &LineRenderer::width)
      .field("color", &LineRenderer::color)
      .field("useWorldSpace", &LineRenderer::useWorldSpace)
      .field("loop", &LineRenderer::loop)
      .field("positions", &LineRenderer::positions)
      .op("SetPositionCount", &LineRenderer::SetPositionCount);
}

void LineRenderer::SetPositionCount(int count) {
  if (count < 0) throw AuthoringError(fmt::format("SetPositionCount: the count {} is negative", count));
  // Growing appends points at the origin and keeps the present ones; shrinking drops points from
  // the end, so going from 5 to 3 keeps points 0 to 2.
  positions.resize(static_cast<std::size_t>(count), glm::vec3(0.0f));
}

void LineRenderer::SetPosition(int index, glm::vec3 position) {
  check_index(*this, "SetPosition", index);
  positions[static_cast<std::size_t>(index)] = position;
}

glm::vec3 LineRenderer::GetPosition(int index) const {
  check_index(*this, "GetPosition", index);
  return positions[static_cast<std::size_t>(index)];
}

glm::vec3 LineRenderer::world_point(int index) const {
  const glm::vec3 p = GetPosition(index);
  return useWorldSpace ? p : node().transform_point(p);
}

}  // namespace rehabvr::host::render
