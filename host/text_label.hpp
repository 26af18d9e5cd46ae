#pragma once
// Text label stand-in (3D text and panel text): a text and a colour.
#include <string>

#include <glm/glm.hpp>

#include "host/component.hpp"
#include "host/registry.hpp"

namespace rehabvr::host {

class TextLabel : public Component {
 public:
  static constexpr const char* kTypeName = "TextLabel";
  static void bind(Binder<TextLabel>& b) {
    b.field("text", &TextLabel::text).field("color", &TextLabel::color).op("SetText", &TextLabel::SetText);
  }

  std::string text;
  glm::vec4 color{1.0f, 1.0f, 1.0f, 1.0f};

  void SetText(std::string t) { text = std::move(t); }
};

}  // namespace rehabvr::host
