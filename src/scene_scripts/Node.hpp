#pragma once
// Node: one question of a DecisionTree. Its hook fires when the node becomes active;
// a yes leads to the entry of the tree's Nodes at followingIfTrue, a no to the one at
// followingIfFalse.
#include <string>

#include "host/event_hook.hpp"
#include "host/registry.hpp"

namespace rehabvr::scene_scripts {

struct Node {
  static constexpr const char* kTypeName = "Node";
  static void bind(host::Binder<Node>& b) {
    b.field("name", &Node::name)
        .field("followingIfTrue", &Node::followingIfTrue)
        .field("followingIfFalse", &Node::followingIfFalse)
        .field("nodeEvent", &Node::nodeEvent)
        .field("passed", &Node::passed);
  }

  std::string name;          // for the author
  int followingIfTrue = 0;   // index in Nodes after a yes
  int followingIfFalse = 0;  // index in Nodes after a no
  host::EventHook nodeEvent;  // fired when the node becomes active
  bool passed = false;       // run-time: the node has been answered
};

}  // namespace rehabvr::scene_scripts
