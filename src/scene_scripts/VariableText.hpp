#pragma once
// VariableText: another component hands a text over (changeText); on the next frame it
// goes into the node's text label. Of several texts handed over before a frame, the
// last one is shown.
#include <optional>
#include <string>

#include "host/registry.hpp"

namespace rehabvr::scene_scripts {

class VariableText : public host::Component {
 public:
  static constexpr const char* kTypeName = "VariableText";
  static void bind(host::Binder<VariableText>& b);

  // Run-time: the text to show on the next frame; none: nothing pending.
  std::optional<std::string> changeText;

  // The write of changeText, for hooks.
  void setChangeText(std::string text) { changeText = std::move(text); }

  void start() override;
  void check(host::ConfigCheck& c) const;
  void update() override;
};

}  // namespace rehabvr::scene_scripts
