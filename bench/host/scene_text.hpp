#pragma once
// The scene file the host benchmarks load.
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace rehabvr::bench {

// A scene file of `nodes` nodes: 100 roots, each with children; every node has a
// component of `type` with the fields speed and label, a reference "target" to its
// root and a hook "onTick" calling the root's operation Bump.
inline std::string scene_text(int nodes, std::string_view type) {
  std::string out = R"({"nodes": [)";
  const int per_root = nodes / 100;
  for (int r = 0; r < 100; ++r) {
    out += fmt::format(R"({}{{"name": "R{}", "position": [1, 2, 3], "components": [{{"type": "{}"}}], "children": [)",
                       r ? "," : "", r, type);
    for (int c = 1; c < per_root; ++c)
      out += fmt::format(
          R"({}{{"name": "C{}", "tag": "Item", "position": [{}, 0, 1], "rotation": [0, 90, 0], "components": [)"
          R"({{"type": "{}", "speed": 0.5, "label": "c{}", "target": "R{}", "onTick": [{{"target": "R{}", "component": "{}", "operation": "Bump"}}]}}]}})",
          c > 1 ? "," : "", c, c, type, c, r, r, type);
    out += "]}";
  }
  return out + "]}";
}

}  // namespace rehabvr::bench
