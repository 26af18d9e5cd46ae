#include "host/render/mesh.hpp"

#include <cmath>

#include <glm/gtc/constants.hpp>

namespace rehabvr::host::render {

void MeshData::compute_bounds() {
  if (vertices.empty()) {
    bounds_min = bounds_max = glm::vec3(0.0f);
    return;
  }
  bounds_min = bounds_max = vertices.front().position;
  for (const auto& v : vertices) {
    bounds_min = glm::min(bounds_min, v.position);
    bounds_max = glm::max(bounds_max, v.position);
  }
}

namespace {

constexpr int kSegments = 32;  // around the axis of round shapes
constexpr int kRings = 16;     // from pole to pole of a sphere

struct Builder {
  MeshData mesh;
  Builder() { mesh.parts.emplace_back(); }
  std::uint32_t vertex(glm::vec3 p, glm::vec3 n, glm::vec2 uv) {
    mesh.vertices.push_back(Vertex{p, n, uv});
    return static_cast<std::uint32_t>(mesh.vertices.size() - 1);
  }
  void triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    auto& idx = mesh.parts.front().indices;
    idx.push_back(a);
    idx.push_back(b);
    idx.push_back(c);
  }
  // A flat rectangle with corner `origin` spanned by `u` and `v`, normal `n`.
  void rect(glm::vec3 origin, glm::vec3 u, glm::vec3 v, glm::vec3 n) {
    const auto a = vertex(origin, n, {0, 1});
    const auto b = vertex(origin + u, n, {1, 1});
    const auto c = vertex(origin + u + v, n, {1, 0});
    const auto d = vertex(origin + v, n, {0, 0});
    triangle(a, b, c);
    triangle(a, c, d);
  }
  // A grid of rings: point(i, j) and normal(i, j) for ring i in 0..rings, segment j in 0..segments.
  template <class P, class N>
  void grid(int rings, P point, N normal) {
    const std::uint32_t first = static_cast<std::uint32_t>(mesh.vertices.size());
    for (int i = 0; i <= rings; ++i)
      for (int j = 0; j <= kSegments; ++j) vertex(point(i, j), normal(i, j), {float(j) / kSegments, float(i) / rings});
    const std::uint32_t row = kSegments + 1;
    for (int i = 0; i < rings; ++i)
      for (int j = 0; j < kSegments; ++j) {
        const std::uint32_t a = first + i * row + j, b = a + 1, c = a + row, d = c + 1;
        triangle(a, c, b);
        triangle(b, c, d);
      }
  }
  // A flat disc at height y facing `ny` (+1 or -1).
  void disc(float y, float radius, float ny) {
    const auto centre = vertex({0, y, 0}, {0, ny, 0}, {0.5f, 0.5f});
    std::uint32_t prev = 0;
    for (int j = 0; j <= kSegments; ++j) {
      const float a = glm::two_pi<float>() * j / kSegments;
      const auto v = vertex({radius * std::cos(a), y, radius * std::sin(a)}, {0, ny, 0},
                            {0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a)});
      if (j > 0) triangle(centre, prev, v);
      prev = v;
    }
  }
};

glm::vec3 around(float angle, float radius, float y) { return {radius * std::cos(angle), y, radius * std::sin(angle)}; }

MeshData box() {
  Builder b;
  const float h = 0.5f;
  b.rect({-h, -h, -h}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1});  // front (-Z)
  b.rect({h, -h, h}, {-1, 0, 0}, {0, 1, 0}, {0, 0, 1});    // back (+Z)
  b.rect({-h, -h, h}, {0, 0, -1}, {0, 1, 0}, {-1, 0, 0});  // left
  b.rect({h, -h, -h}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0});    // right
  b.rect({-h, h, -h}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0});    // top
  b.rect({-h, -h, h}, {1, 0, 0}, {0, 0, -1}, {0, -1, 0});  // bottom
  return std::move(b.mesh);
}

// A sphere of radius r whose upper half is lifted by `lift` and lower half lowered by it
// (a capsule for lift > 0).
MeshData rounded(float r, float lift) {
  Builder b;
  const int half = kRings / 2;
  auto normal = [&](int i, int j) {
    const int ring = i <= half ? i : i - 1;  // ring half appears twice: the seam of the lift
    const float polar = glm::pi<float>() * ring / kRings;
    const float a = glm::two_pi<float>() * j / kSegments;
    return glm::vec3(std::sin(polar) * std::cos(a), std::cos(polar), std::sin(polar) * std::sin(a));
  };
  auto point = [&](int i, int j) {
    const glm::vec3 n = normal(i, j);
    return n * r + glm::vec3(0, i <= half ? lift : -lift, 0);
  };
  b.grid(kRings + 1, point, normal);
  return std::move(b.mesh);
}

MeshData cylinder() {
  Builder b;
  const float r = 0.5f;
  b.grid(
      1, [&](int i, int j) { return around(glm::two_pi<float>() * j / kSegments, r, i == 0 ? 1.0f : -1.0f); },
      [&](int, int j) { return around(glm::two_pi<float>() * j / kSegments, 1.0f, 0.0f); });
  b.disc(1.0f, r, 1.0f);
  b.disc(-1.0f, r, -1.0f);
  return std::move(b.mesh);
}

}  // namespace

MeshData make_primitive(PrimitiveType type) {
  MeshData m;
  switch (type) {
    case PrimitiveType::Box: m = box(); break;
    case PrimitiveType::Sphere: m = rounded(0.5f, 0.0f); break;
    case PrimitiveType::Capsule: m = rounded(0.5f, 0.5f); break;
    case PrimitiveType::Cylinder: m = cylinder(); break;
    case PrimitiveType::Plane: {
      Builder b;
      b.rect({-0.5f, 0, -0.5f}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0});
      m = std::move(b.mesh);
      break;
    }
    case PrimitiveType::Quad: {
      Builder b;
      b.rect({-0.5f, -0.5f, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1});
      m = std::move(b.mesh);
      break;
    }
  }
  m.compute_bounds();
  return m;
}

}  // namespace rehabvr::host::render
