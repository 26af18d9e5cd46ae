#pragma once
// BoundaryTrigger: a boundary volume. The trainee's head (a collider tagged "Head")
// entering it counts one more volume at the BoundaryController two levels up (the
// parent of its parent), leaving it one less.
#include "host/ref.hpp"
#include "host/registry.hpp"
#include "scene_scripts/BoundaryController.hpp"

namespace rehabvr::scene_scripts {

class BoundaryTrigger : public host::Component {
 public:
  static constexpr const char* kTypeName = "BoundaryTrigger";
  static constexpr const char* kHeadTag = "Head";
  static void bind(host::Binder<BoundaryTrigger>&) {}

  void start() override;
  void check(host::ConfigCheck& c) const;
  void on_trigger_enter(host::Collider& other) override;
  void on_trigger_exit(host::Collider& other) override;

  BoundaryController* control() const { return control_.get(); }

 private:
  BoundaryController& checked_control() const;
  host::Ref<BoundaryController> control_;
};

}  // namespace rehabvr::scene_scripts
