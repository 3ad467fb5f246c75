// Tree: owning handle of one tree-sitter parse tree.
//
// Move-only. A tree and every node taken from it belong to the worker that
// parsed it: hand it to callbacks on that worker, never to another thread,
// and never keep a node past the tree's lifetime.
#pragma once

#include <tree_sitter/api.h>

#include <memory>

namespace dravik::syntax {

class Tree {
 public:
  // Takes ownership of `tree`. REQUIRES: tree != nullptr.
  explicit Tree(TSTree* tree) : tree_(tree) {}

  TSNode root_node() const { return ts_tree_root_node(tree_.get()); }
  // True when the tree holds an ERROR node or a node inserted as missing.
  bool has_error() const { return ts_node_has_error(root_node()); }
  const TSTree* get() const { return tree_.get(); }

 private:
  struct Deleter {
    void operator()(TSTree* tree) const { ts_tree_delete(tree); }
  };
  std::unique_ptr<TSTree, Deleter> tree_;
};

}  // namespace dravik::syntax
