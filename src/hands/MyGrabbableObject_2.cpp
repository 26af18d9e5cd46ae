#include "hands/MyGrabbableObject_2.hpp"

namespace rehabvr::hands {

void MyGrabbableObject_2::bind(host::Binder<MyGrabbableObject_2>&) {}

}  // namespace rehabvr::hands
