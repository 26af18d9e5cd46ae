/*
 * Runs a yes/no question graph held as a list of entries that refer to each other by index.
 * start() enters entry 0 through LoadNode, which records the active index and fires the entry's
 * hook; EvaluateAnswer picks the successor and goes back through LoadNode. The active index is the
 * state they share, so an answer before the first load is an error.
 */
#include "scene_scripts/DecisionTree.hpp"

#include <fmt/format.h>

#include "host/scene_node.hpp"
#include "host/world.hpp"

namespace rehabvr::scene_scripts {

host::Ref<DecisionTree> DecisionTree::instance_;

void DecisionTree::bind(host::Binder<DecisionTree>& b) {
  b.field("Nodes", &DecisionTree::Nodes)
      .op("LoadNode", &DecisionTree::LoadNode)
      .op("EvaluateAnswer", &DecisionTree::EvaluateAnswer);
}

void DecisionTree::awake() {
  // The instance is held by a weak reference: once its component is destroyed it
  // reads as none, and the next tree created takes over.
  if (!instance_)
    instance_ = host::Ref<DecisionTree>(this);
  else
    node().destroy();
  node().keep_across_scene_change();
}

void DecisionTree::check(host::ConfigCheck& c) const {
  // An empty list and a null first entry get the same report, since start() would fail on either.
  if (Nodes.empty() || !Nodes.items().front()) c.error("Nodes", "Nodes[0], loaded at start, is not set");
  for (std::size_t i = 0; i < Nodes.size(); ++i) {
    const std::optional<Node>& n = Nodes.items()[i];
    if (!n) continue;
    c.index(n->followingIfTrue, Nodes.size(), fmt::format("Nodes[{}].followingIfTrue", i));
    c.index(n->followingIfFalse, Nodes.size(), fmt::format("Nodes[{}].followingIfFalse", i));
  }
}

void DecisionTree::start() { LoadNode(0); }

Node* DecisionTree::activeNode() {
  if (activeNode_ < 0 || activeNode_ >= Nodes.count() || !Nodes[activeNode_]) return nullptr;
  return &*Nodes[activeNode_];
}

void DecisionTree::LoadNode(int index) {
  std::optional<Node>& entry = Nodes[index];
  if (!entry) throw host::AuthoringError(fmt::format("Nodes[{}] is empty", index));
  // Set before the hook fires, so a hook that answers at once through EvaluateAnswer acts on this
  // node and not on the previous one.
  activeNode_ = index;
  if (world().tracing())
    world().trace("decision", {{"node", node().path()}, {"event", "loaded"}, {"index", index}, {"name", entry->name}});
  entry->nodeEvent.invoke();
}

void DecisionTree::EvaluateAnswer(bool isAnswerTrue) {
  Node* active = activeNode();
  if (!active) throw host::AuthoringError("no node is active yet (the tree loads Nodes[0] at start)");
  // Marked before the successor is looked up: an answer that leads to an empty entry still leaves
  // this node passed, and it stays active and can be answered again.
  active->passed = true;
  const int next = isAnswerTrue ? active->followingIfTrue : active->followingIfFalse;
  if (world().tracing())
    world().trace("decision", {{"node", node().path()},
                               {"event", "answer"},
                               {"index", activeNode_},
                               {"name", active->name},
                               {"answer", isAnswerTrue},
                               {"next", next}});
  const std::optional<Node>& entry = Nodes[next];  // out of range: a scene-authoring error
  if (!entry) {
    log().error("wrong node name");
    return;
  }
  LoadNode(next);
}

}  // namespace rehabvr::scene_scripts
