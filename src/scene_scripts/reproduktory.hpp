#pragma once
// reproduktory: a marker for the loudspeaker nodes of a scene; no data, no behaviour.
#include "host/registry.hpp"

namespace rehabvr::scene_scripts {

class reproduktory : public host::Component {
 public:
  static constexpr const char* kTypeName = "reproduktory";
  static void bind(host::Binder<reproduktory>&) {}
};

}  // namespace rehabvr::scene_scripts
