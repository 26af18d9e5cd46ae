/*
 * Filters trigger entries by tag and passes the anchor's own node, then the collider's, to the
 * manager, which decides whether the anchor counts.
 */
#include "cables/MakeLine.hpp"

#include "host/physics/collider.hpp"
#include "host/scene_node.hpp"

namespace rehabvr::cables {

void MakeLine::bind(host::Binder<MakeLine>& b) {
  b.field("tagControl", &MakeLine::tagControl).field("manager", &MakeLine::manager);
}

void MakeLine::on_trigger_enter(host::Collider& other) {
  if (other.node().compare_tag(tagControl)) manager->MakeNextLine(&node(), &other.node());
}

}  // namespace rehabvr::cables
