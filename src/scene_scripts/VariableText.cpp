#include "scene_scripts/VariableText.hpp"

#include <fmt/format.h>

#include "host/errors.hpp"
#include "host/log.hpp"
#include "host/scene_node.hpp"
#include "host/text_label.hpp"

namespace rehabvr::scene_scripts {

void VariableText::bind(host::Binder<VariableText>& b) { b.op("changeText", &VariableText::setChangeText); }

void VariableText::check(host::ConfigCheck& c) const {
  if (!node().get_component<host::TextLabel>()) c.error("", "the node has no TextLabel to show the text in");
}

void VariableText::start() {
  // A text handed over before the start (by a component that started earlier) is
  // discarded, as the start clears the text pending; the author is told.
  if (changeText)
    log().warning(
        fmt::format("{}: the text \"{}\" handed over before its start is discarded; hand it over after "
                    "the VariableText has started (a component later in the scene file, or a frame later)",
                    describe(), *changeText));
  changeText.reset();
}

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
