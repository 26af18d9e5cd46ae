#pragma once
// Text label (3D text and panel text): a text, a colour with alpha and a size. The
// renderer draws it in the node's local XY plane, centred on the node, reading along +X
// with +Y up (so a camera looking along the node's +Z reads it), `size` metres per line
// (before the node's scale); '\n' starts a new line.
#include <string>

#include <glm/glm.hpp>

#include "host/component.hpp"
#include "host/registry.hpp"

namespace rehabvr::host {

class TextLabel : public Component {
 public:
  static constexpr const char* kTypeName = "TextLabel";
  static void bind(Binder<TextLabel>& b) {
    b.field("text", &TextLabel::text)
        .field("color", &TextLabel::color)
        .field("size", &TextLabel::size)
        .op("SetText", &TextLabel::SetText);
  }

  std::string text;
  glm::vec4 color{1.0f, 1.0f, 1.0f, 1.0f};
  float size = 0.1f;

  void SetText(std::string t) { text = std::move(t); }
};

}  // namespace rehabvr::host
