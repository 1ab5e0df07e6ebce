// The collections a YAML reader has opened and not yet closed, with the
// nodes read into them so far: what both readers of the tree (libfyaml's
// events, a JSON parser's) build it with.  Grown entry by entry, every
// collection would leave a trail of freed blocks of each size it passed
// through, which the Windows heap searches on every later allocation: a tree
// of a few megabytes then cost seconds there.  So a collection's items are
// made once, at their final number: where the reader knows that number when
// the collection opens, they go straight into a vector of that size; else
// they wait in one stack shared by all open collections, and move into
// their vector when it closes.  A collection that grows large has its items
// held in a vector of its own from then on: growing, it asks the system for
// whole blocks of memory and gives them back, which leaves the heap no
// trail, and its items never stand twice in memory.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <vector>

#include "support/yaml_tree.h"

namespace kinst {

class OpenCollections {
 public:
  explicit OpenCollections(const YamlLimits& limits) : limits_(limits) {}
  ~OpenCollections();
  OpenCollections(const OpenCollections&) = delete;
  OpenCollections& operator=(const OpenCollections&) = delete;

  // The next node in document order: an item of the innermost open
  // collection (a mapping's key, then its value), or the root.  A sequence
  // or mapping stays open until close(); `items`, where the reader knows
  // it, is how many items it will hold.  Fails with TooLarge past the node
  // or the depth limit.
  std::expected<void, YamlReadError> add(YamlNode&& node, std::optional<std::size_t> items = std::nullopt);
  // Closes the innermost open collection.
  void close();
  // The root, once every collection is closed; null when nothing was added.
  YamlNode take_root() { return std::move(root_); }

  // Items a collection gathers on the stack before it holds them itself: a
  // vector of twice as many is past the size from which both systems' heaps
  // take memory from the system directly (just under 1 MiB on 64-bit
  // Windows, 128 KiB at first with glibc).
  static constexpr std::size_t kStackedItems = 8192;

 private:
  // The stack is kept in blocks that never move, so that an open
  // collection standing on it keeps its place.  A block is as large as the
  // vector a collection first holds its items in: taken from the system,
  // its pages cost nothing until used, and a block given back is given
  // back to the system, not left in the heap.
  static constexpr std::size_t kBlockNodes = 2 * kStackedItems;

  struct Open {
    YamlNode* node;
    // Where its items start on the stack; none once it holds them itself.
    std::size_t start;
    bool holds_items;
  };

  YamlNode& at(std::size_t index) { return blocks_[index / kBlockNodes][index % kBlockNodes]; }
  YamlNode& push(YamlNode&& node);
  // Moves the stack's nodes from `start` on into `items`, and gives back
  // the blocks left empty; one of them is kept for the next nodes where
  // `keep_spare`.
  void move_from(std::size_t start, std::vector<YamlNode>& items, bool keep_spare);

  const YamlLimits& limits_;
  YamlNode root_;
  // Uninitialized storage; the nodes [0, size_) are alive.
  std::vector<YamlNode*> blocks_;
  std::size_t size_ = 0;
  std::vector<Open> open_;
  std::size_t nodes_ = 0;
};

}  // namespace kinst
