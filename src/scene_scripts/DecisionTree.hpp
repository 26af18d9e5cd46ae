#pragma once
// DecisionTree: a yes/no decision graph. The first tree created in the process is its
// one instance and survives scene changes; a tree created while another is alive
// destroys its own node. At start it loads Nodes[0]; every answer marks the active
// node passed and loads the node its answer leads to.
//
// Nodes is a list of entries that may be empty (null in the scene file): an answer
// that leads to an empty entry logs "wrong node name" and keeps the active node.
#include <optional>

#include "host/errors.hpp"
#include "host/ref.hpp"
#include "host/registry.hpp"
#include "scene_scripts/Node.hpp"

namespace rehabvr::scene_scripts {

class DecisionTree : public host::Component {
 public:
  static constexpr const char* kTypeName = "DecisionTree";
  static void bind(host::Binder<DecisionTree>& b);

  // The live tree of the process, or none: a tree that is destroyed (with its node,
  // at a scene change that does not keep it, or with its World) reads as none.
  static DecisionTree* instance() { return instance_.get(); }

  // Authored.
  host::List<std::optional<Node>> Nodes;

  void awake() override;
  void start() override;
  void check(host::ConfigCheck& c) const;
  // "decision node": the entries of Nodes, by index.
  void defined_names(host::DefinedNames& n) const {
    n.kind("decision node");
    for (std::size_t i = 0; i < Nodes.size(); ++i) n.add("decision node", "node " + std::to_string(i));
  }

  // Makes the entry of Nodes at `index` active and fires its hook.
  void LoadNode(int index);
  // Answers the active node: marks it passed and loads the entry it leads to.
  void EvaluateAnswer(bool isAnswerTrue);

  // Index of the active node in Nodes, or -1 before the first is loaded.
  int active_index() const { return activeNode_; }
  // The active node (the entry of Nodes itself), or nullptr.
  Node* activeNode();

 private:
  static host::Ref<DecisionTree> instance_;
  int activeNode_ = -1;
};

}  // namespace rehabvr::scene_scripts
