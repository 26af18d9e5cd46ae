#pragma once
// The text objects of a scene in four languages. A runner shows the array of
// the session language and hides the other three.
#include "host/errors.hpp"
#include "host/ref.hpp"
#include "host/registry.hpp"
#include "host/scene_node.hpp"

namespace rehabvr::scenario {

struct LanguageTexts {
  static constexpr const char* kTypeName = "LanguageTexts";
  host::List<host::Ref<host::SceneNode>> text_cze;
  host::List<host::Ref<host::SceneNode>> text_eng;
  host::List<host::Ref<host::SceneNode>> text_de;
  host::List<host::Ref<host::SceneNode>> text_ua;

  static void bind(host::Binder<LanguageTexts>& b) {
    b.field("text_cze", &LanguageTexts::text_cze)
        .field("text_eng", &LanguageTexts::text_eng)
        .field("text_de", &LanguageTexts::text_de)
        .field("text_ua", &LanguageTexts::text_ua);
  }
};

}  // namespace rehabvr::scenario
