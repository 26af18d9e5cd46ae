#pragma once
// HMIDisplayChanger: steps a display through a list of textures. The node's mesh
// renderer shows displayTextures[step] as its own material's main texture and as its
// texture "_EmissionMap" (the screen glows with the picture).
#include <memory>

#include "host/errors.hpp"
#include "host/registry.hpp"

namespace rehabvr::host::render {
class Texture;
}

namespace rehabvr::scene_scripts {

class HMIDisplayChanger : public host::Component {
 public:
  static constexpr const char* kTypeName = "HMIDisplayChanger";
  static constexpr const char* kEmissionMap = "_EmissionMap";
  static void bind(host::Binder<HMIDisplayChanger>& b);

  // Authored.
  host::List<std::shared_ptr<host::render::Texture>> displayTextures;

  // Run-time: index of the texture shown.
  int step = 0;

  void start() override;
  void check(host::ConfigCheck& c) const;
  // Shows the next texture; past the last one it is a scene-authoring error and the
  // display (and step) stay as they are.
  void nextDisplay();

 private:
  void show(int index);
};

}  // namespace rehabvr::scene_scripts
