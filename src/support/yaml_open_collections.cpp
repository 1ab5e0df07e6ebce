/*
 * Holds the nodes of YAML collections still open, either in a collection's own vector or on one
 * stack of fixed blocks shared by all open collections. add places each node as the root, in the
 * innermost collection's vector or on the stack, and records each collection it opens; close moves
 * a collection's stacked items into a vector sized once. Calls must follow document order, with
 * one close for each opened collection, innermost first.
 */
#include "support/yaml_open_collections.h"

#include <memory>
#include <utility>

namespace kinst {

namespace {

std::allocator<YamlNode> block_allocator;

// The first vector a large collection holds its items in, 2 * kStackedItems nodes, is at least 1
// MiB.
static_assert(2 * OpenCollections::kStackedItems * sizeof(YamlNode) >= (std::size_t(1) << 20));

}  // namespace

OpenCollections::~OpenCollections() {
  for (std::size_t i = 0; i < size_; ++i) std::destroy_at(&at(i));
  for (YamlNode* block : blocks_) block_allocator.deallocate(block, kBlockNodes);
}

std::expected<void, YamlReadError> OpenCollections::add(YamlNode&& node, std::optional<std::size_t> items) {
  const bool collection = node.kind == YamlNode::Kind::Sequence || node.kind == YamlNode::Kind::Mapping;
  // The failing node is counted too; only a collection counts against the depth.
  if (++nodes_ > limits_.max_nodes || (collection && open_.size() >= limits_.max_depth)) {
    return std::unexpected(YamlReadError::TooLarge);
  }
  YamlNode* slot = &root_;
  if (open_.empty()) {
    root_ = std::move(node);
  } else if (Open& parent = open_.back(); parent.holds_items) {
    // Only the innermost open collection grows: the slots of the others
    // stay where they are.
    parent.node->items.push_back(std::move(node));
    slot = &parent.node->items.back();
  } else {
    slot = &push(std::move(node));
    // On the 8192nd stacked item the collection takes its items over; the node just pushed moves
    // last, so its slot becomes the vector's back.
    if (size_ - parent.start == kStackedItems) {
      parent.node->items.reserve(2 * kStackedItems);
      // Once for each large collection: the blocks it leaves go back.
      move_from(parent.start, parent.node->items, false);
      parent.holds_items = true;
      slot = &parent.node->items.back();
    }
  }
  if (collection) {
    if (items) slot->items.reserve(*items);
    // The slot stays put: stack blocks never move, and a parent vector grows only while this
    // collection is closed.
    open_.push_back({slot, size_, items.has_value()});
  }
  return {};
}

void OpenCollections::close() {
  const Open closed = open_.back();
  open_.pop_back();
  // An empty collection, or one holding its items, has nothing on the stack.
  if (closed.holds_items || size_ == closed.start) return;
  std::vector<YamlNode> items;
  items.reserve(size_ - closed.start);
  // A collection closes again and again: one block stays for the next,
  // rather than going back and coming again each time.
  move_from(closed.start, items, true);
  closed.node->items = std::move(items);
}

YamlNode& OpenCollections::push(YamlNode&& node) {
  if (size_ == blocks_.size() * kBlockNodes) {
    // The entry is made before the block is taken, so that a failing push_back leaks no block.
    blocks_.push_back(nullptr);
    blocks_.back() = block_allocator.allocate(kBlockNodes);
  }
  YamlNode* slot = std::construct_at(&at(size_), std::move(node));
  ++size_;
  return *slot;
}

void OpenCollections::move_from(std::size_t start, std::vector<YamlNode>& items, bool keep_spare) {
  for (std::size_t i = start; i < size_; ++i) {
    items.push_back(std::move(at(i)));
    std::destroy_at(&at(i));
  }
  size_ = start;
  // Blocks still in use, rounded up: start 16385 keeps 2, plus 1 with keep_spare.
  const std::size_t keep = (size_ + kBlockNodes - 1) / kBlockNodes + (keep_spare ? 1 : 0);
  while (blocks_.size() > keep) {
    block_allocator.deallocate(blocks_.back(), kBlockNodes);
    blocks_.pop_back();
  }
}

}  // namespace kinst
