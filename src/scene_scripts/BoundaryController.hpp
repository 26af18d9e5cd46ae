#pragma once
// BoundaryController: while the trainee's head is inside one of the play-area boundary
// volumes (BoundaryTrigger), the boundary surfaces are lit (their own material's alpha
// set to 70) and the warning in the session language plays, again whenever it ends;
// once the head is out of every volume counted, the surfaces go dark and the warning
// stops. boundaryBools has one slot per volume the head may be in at the same time:
// AddTrigger sets the first free slot, RemoveTrigger clears the first set one.
#include <memory>
#include <vector>

#include "host/assets.hpp"
#include "host/audio.hpp"
#include "host/errors.hpp"
#include "host/ref.hpp"
#include "host/registry.hpp"
#include "host/scene_node.hpp"

namespace rehabvr::scene_scripts {

class BoundaryController : public host::Component {
 public:
  static constexpr const char* kTypeName = "BoundaryController";
  static void bind(host::Binder<BoundaryController>& b);

  // Alpha of a lit boundary's colour (on the 0 to 1 scale of the colour) and of a dark one.
  static constexpr float kLitAlpha = 70.0f;
  static constexpr float kDarkAlpha = 0.0f;

  // Authored.
  std::shared_ptr<host::AudioClip> enClip, deClip, csClip, uaClip;
  host::Ref<host::AudioSource> source;
  std::vector<bool> boundaryBools;
  host::List<host::Ref<host::SceneNode>> boundaries;
  // The warning chosen at start; the authored value stays for a language none of the
  // four clips is for.
  std::shared_ptr<host::AudioClip> clip;

  void start() override;
  void check(host::ConfigCheck& c) const;
  void update() override;

  void AddTrigger();
  void RemoveTrigger();

  bool lit() const { return lit_; }

 private:
  void set_alpha(float alpha);
  bool lit_ = false;
  bool played_without_clip_ = false;  // Play() called without a clip since lit
};

}  // namespace rehabvr::scene_scripts
