/*
 * Switches the nodes that stand for each hand on and off to match its tracking state. Each frame
 * update runs apply for the right hand, then for the left, which alone passes a watch node. The
 * decision rests on the first mesh node, so the nodes of one hand have to be switched together.
 */
#include "hands/RootPosition.hpp"

#include "host/scene_node.hpp"

namespace rehabvr::hands {

void RootPosition::bind(host::Binder<RootPosition>& b) {
  b.field("levaRukaGrabParent", &RootPosition::levaRukaGrabParent)
      .field("pravaRukaGrabParent", &RootPosition::pravaRukaGrabParent)
      .field("levaRukaMesh", &RootPosition::levaRukaMesh)
      .field("pravaRukaMesh", &RootPosition::pravaRukaMesh)
      .field("hodinky", &RootPosition::hodinky)
      .field("levaRukaHand", &RootPosition::levaRukaHand)
      .field("pravaRukaHand", &RootPosition::pravaRukaHand);
}

void RootPosition::check(host::ConfigCheck& c) const {
  // All of them are used every frame.
  c.require(levaRukaHand, "levaRukaHand");
  c.require(pravaRukaHand, "pravaRukaHand");
  c.require(hodinky, "hodinky");
  // apply reads meshes[0] without a size test, so an empty list has to be caught here.
  if (levaRukaMesh.empty()) c.error("levaRukaMesh", "needs at least one node");
  if (pravaRukaMesh.empty()) c.error("pravaRukaMesh", "needs at least one node");
  c.require_each(levaRukaMesh.items(), "levaRukaMesh");
  c.require_each(pravaRukaMesh.items(), "pravaRukaMesh");
}

void RootPosition::update() {
  apply(pravaRukaHand->isTracked(), pravaRukaMesh, pravaRukaGrabParent, nullptr);
  apply(levaRukaHand->isTracked(), levaRukaMesh, levaRukaGrabParent, &hodinky);
}

void RootPosition::apply(bool tracked, const host::List<host::Ref<host::SceneNode>>& meshes,
                         const host::Ref<host::SceneNode>& grab_parent, const host::Ref<host::SceneNode>* watch) {
  const bool shown = meshes[0]->active_self();
  // While tracking is lost this return is not taken, so a node that other code switches on is
  // hidden again in the next frame.
  if (tracked && shown) return;
  for (const auto& m : meshes) m->set_active(tracked);
  if (watch) (*watch)->set_active(tracked);
  // Only a grab parent holding exactly four children has its fourth one switched.
  host::SceneNode& parent = *grab_parent;
  if (parent.child_count() == 4) parent.child(3).set_active(tracked);
}

}  // namespace rehabvr::hands
