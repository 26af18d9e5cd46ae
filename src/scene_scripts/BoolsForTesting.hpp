#pragma once
// BoolsForTesting: counts distinct completed items; completedEvent fires once, on the
// completion that makes every entry of bools true. Entries that start true are never
// counted, so such a list can never complete (warned at start).
#include <vector>

#include "host/event_hook.hpp"
#include "host/registry.hpp"

namespace rehabvr::scene_scripts {

class BoolsForTesting : public host::Component {
 public:
  static constexpr const char* kTypeName = "BoolsForTesting";
  static void bind(host::Binder<BoolsForTesting>& b);

  // Authored: one entry per item, normally all false.
  std::vector<bool> bools;
  host::EventHook completedEvent;

  void start() override;
  void check(host::ConfigCheck& c) const;
  // "item": the entries of bools, by index.
  void defined_names(host::DefinedNames& n) const {
    n.kind("item");
    for (std::size_t i = 0; i < bools.size(); ++i) n.add("item", "item " + std::to_string(i));
  }
  // Marks item `index` complete (an index outside bools is a scene-authoring error).
  void boolComplete(int index);

  int true_count() const { return trueCount_; }

 private:
  int trueCount_ = 0;
};

}  // namespace rehabvr::scene_scripts
