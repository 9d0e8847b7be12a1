// Index cursor: descent through intermediate pages, then the leaf chain.
#include "jet/index/index_cursor.h"

#include <algorithm>
#include <string>

#include "jet/value/index_key.h"

namespace jet {
namespace {

using platform::Status;

// Jet trees of 4096-byte pages stay far below this depth; a deeper descent
// means the child links loop.
constexpr int kMaxTreeDepth = 32;

Status Bad(std::uint32_t page_number, const std::string& what) {
  return Status::Corrupt("index page " + std::to_string(page_number) + ": " + what);
}

}  // namespace

Status IndexPageSource::ChooseChild(std::uint32_t page_number, std::span<const std::uint8_t> key,
                                    IndexDescent descent, IndexChildChoice* out) {
  IndexPage node;
  PLATFORM_RETURN_IF_ERROR(ReadIndexPage(page_number, &node));
  ChooseIndexChild(node, key, descent, out);
  return Status::Ok();
}

IndexCursor::IndexCursor(IndexPageSource* source, std::uint32_t root_page)
    : source_(source), root_page_(root_page) {}

Status IndexCursor::SeekFirst() { return Descend({}, IndexDescent::kLeftmost); }

Status IndexCursor::Seek(std::span<const std::uint8_t> key) { return Descend(key, IndexDescent::kToKey); }

Status IndexCursor::SeekLast() {
  positioned_ = false;
  pages_visited_ = 0;
  last_key_.clear();
  // Down the right edge: the tail leaf where a page names one, else the
  // last child; then to the end of the leaf chain.
  std::uint32_t page_number = root_page_;
  IndexPage node;
  for (int depth = 0;; ++depth) {
    if (depth >= kMaxTreeDepth) return Bad(page_number, "index tree deeper than any Jet index");
    PLATFORM_RETURN_IF_ERROR(source_->ReadIndexPage(page_number, &node));
    ++pages_visited_;
    if (node.is_leaf) break;
    if (node.tail_page != 0) {
      page_number = node.tail_page;
    } else if (!node.entries.empty()) {
      page_number = node.entries.back().child_page;
    } else {
      return Bad(page_number, "intermediate page without entries");
    }
  }
  while (node.next_page != 0) {
    if (++pages_visited_ > source_->page_count()) return Bad(node.page_number, "leaf chain loops");
    const std::uint32_t from = node.page_number;
    const std::uint32_t next = node.next_page;
    PLATFORM_RETURN_IF_ERROR(source_->ReadIndexPage(next, &node));
    if (!node.is_leaf) return Bad(next, "reached from leaf " + std::to_string(from) + " but is not a leaf");
  }
  // An emptied tail leaf: the last entry is further back.
  while (node.entries.empty() && node.prev_page != 0) {
    if (++pages_visited_ > source_->page_count()) return Bad(node.page_number, "leaf chain loops");
    const std::uint32_t from = node.page_number;
    const std::uint32_t prev = node.prev_page;
    PLATFORM_RETURN_IF_ERROR(source_->ReadIndexPage(prev, &node));
    if (!node.is_leaf) return Bad(prev, "reached from leaf " + std::to_string(from) + " but is not a leaf");
  }
  PLATFORM_RETURN_IF_ERROR(LoadLeaf(node.page_number, 0));
  position_ = leaf_.size() == 0 ? 0 : leaf_.size() - 1;
  before_ = true;
  // An empty leaf here is an empty index: nothing follows.
  at_end_ = leaf_.size() == 0;
  positioned_ = true;
  return Status::Ok();
}

Status IndexCursor::Descend(std::span<const std::uint8_t> key, IndexDescent descent) {
  positioned_ = false;
  pages_visited_ = 0;
  last_key_.clear();
  std::uint32_t page_number = root_page_;
  // Intermediate pages are searched where they lie; only the leaf is decoded.
  for (int depth = 0;; ++depth) {
    if (depth >= kMaxTreeDepth) return Bad(page_number, "index tree deeper than any Jet index");
    IndexChildChoice choice;
    PLATFORM_RETURN_IF_ERROR(source_->ChooseChild(page_number, key, descent, &choice));
    ++pages_visited_;
    if (choice.is_leaf) break;
    if (choice.next_page == 0) return Bad(page_number, "intermediate page without entries");
    page_number = choice.next_page;
  }
  PLATFORM_RETURN_IF_ERROR(LoadLeaf(page_number, 0));
  position_ = 0;
  if (descent == IndexDescent::kToKey) {
    // The key may lie further along the chain (in the tail leaf, or after
    // the last entry of the leaf the descent ended on).
    for (;;) {
      position_ = leaf_.LowerBound(key, RowPointer{});
      if (position_ < leaf_.size() || leaf_.next_page() == 0) break;
      if (++pages_visited_ > source_->page_count()) return Bad(leaf_page_, "leaf chain loops");
      PLATFORM_RETURN_IF_ERROR(LoadLeaf(leaf_.next_page(), leaf_page_));
    }
  }
  before_ = true;
  at_end_ = false;
  positioned_ = true;
  return Status::Ok();
}

Status IndexCursor::LoadLeaf(std::uint32_t page_number, std::uint32_t from) {
  PLATFORM_RETURN_IF_ERROR(source_->LoadIndexPage(page_number, &leaf_bytes_, &leaf_));
  leaf_page_ = page_number;
  if (leaf_.is_leaf()) return Status::Ok();
  if (from == 0) return Bad(page_number, "changed from a leaf while it was read");
  return Bad(page_number, "reached from leaf " + std::to_string(from) + " but is not a leaf");
}

Status IndexCursor::Next(bool* has_entry) {
  *has_entry = false;
  if (!positioned_) return Status::InvalidArgument("index cursor used before a seek");
  if (at_end_) return Status::Ok();
  if (before_) {
    before_ = false;
  } else {
    ++position_;
  }
  while (position_ >= leaf_.size()) {
    if (leaf_.next_page() == 0) {
      at_end_ = true;
      return Status::Ok();
    }
    const std::uint32_t from = leaf_page_;
    if (++pages_visited_ > source_->page_count()) {
      at_end_ = true;
      return Bad(from, "leaf chain loops");
    }
    Status st = LoadLeaf(leaf_.next_page(), from);
    if (!st.ok()) {
      at_end_ = true;
      return st;
    }
    position_ = 0;
  }
  leaf_.Entry(position_, &current_);
  if (!last_key_.empty() && CompareKeys(current_.key, last_key_) < 0) {
    at_end_ = true;
    return Bad(leaf_page_, "entries out of key order");
  }
  last_key_ = current_.key;
  *has_entry = true;
  return Status::Ok();
}

bool KeyHasPrefix(std::span<const std::uint8_t> key, std::span<const std::uint8_t> prefix) {
  return key.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), key.begin());
}

}  // namespace jet
