#include "scene_scripts/VariableText.hpp"

#include "host/errors.hpp"
#include "host/scene_node.hpp"
#include "host/text_label.hpp"

namespace rehabvr::scene_scripts {

void VariableText::bind(host::Binder<VariableText>& b) { b.op("changeText", &VariableText::setChangeText); }

void VariableText::check(host::ConfigCheck& c) const {
  if (!node().get_component<host::TextLabel>()) c.error("", "the node has no TextLabel to show the text in");
}

void VariableText::start() { changeText.reset(); }

void VariableText::update() {
  if (!changeText) return;
  // Taken before the label is looked up: a node without a label reports each text
  // handed over once, not on every frame after it.
  std::string text = std::move(*changeText);
  changeText.reset();
  auto* label = node().get_component<host::TextLabel>();
  if (!label) throw host::AuthoringError("the node has no TextLabel to show the text in");
  label->text = std::move(text);
}

}  // namespace rehabvr::scene_scripts
