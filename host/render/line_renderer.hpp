#pragma once
// Draws a polyline through its points as a flat band of `width` metres that always
// faces the camera, in one colour (alpha below 1: transparent, drawn after opaque
// objects). Points are in world space, or in the node's local space when
// `useWorldSpace` is off.
#include <vector>

#include <glm/glm.hpp>

#include "host/component.hpp"
#include "host/registry.hpp"
#include "host/render/material.hpp"

namespace rehabvr::host::render {

class LineRenderer : public Component {
 public:
  static constexpr const char* kTypeName = "LineRenderer";
  static void bind(Binder<LineRenderer>& b);

  float width = 0.01f;
  Color color{1.0f, 1.0f, 1.0f, 1.0f};
  bool useWorldSpace = true;
  // Joins the last point back to the first.
  bool loop = false;
  // The points, authored as "positions"; their number is positionCount.
  std::vector<glm::vec3> positions;

  int positionCount() const { return static_cast<int>(positions.size()); }
  // New points are (0, 0, 0); a negative count is a scene-authoring error.
  void SetPositionCount(int count);
  // Index checked: outside 0 .. positionCount - 1 is a scene-authoring error.
  void SetPosition(int index, glm::vec3 position);
  glm::vec3 GetPosition(int index) const;
  // A point in world space (applies the node's transform when useWorldSpace is off).
  glm::vec3 world_point(int index) const;
};

}  // namespace rehabvr::host::render
