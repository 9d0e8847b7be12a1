// Index B-tree changes; the page layout is in index_page.h, the tree's
// shape in index_tree.h.
#include "jet/index/index_tree.h"

#include <algorithm>

#include "jet/value/index_key.h"

namespace jet {

using platform::Status;

namespace {

// Jet trees of 4096-byte pages stay far below this depth; deeper means the
// child links loop.
constexpr std::size_t kMaxTreeDepth = 32;
// Leaf chain pages followed past the descent before the chain counts as
// looping (Access keeps one tail leaf).
constexpr int kMaxChainSteps = 1 << 16;
// Marks a step with no followed entry: a leaf, or an intermediate page left through its tail link.
// Put, Split and Collapse compare with it before they index the parent's entries.
constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);

// Whether a descent that ended on a leaf goes on along the leaf chain: the
// leaf has entries and a next page, and `last_below_sought()` says its last
// entry is smaller than the one sought (it is then in a later leaf: the
// tail, past the last entry an intermediate page names).
template <typename LastBelowSought>
bool PastLeafEnd(std::size_t entries, std::uint32_t next_page, LastBelowSought last_below_sought) {
  // The order of the tests matters: the callback reads the leaf's last entry, so it may run only
  // once the leaf is known to have one. An empty leaf therefore ends the walk even when it has a
  // next page.
  return entries != 0 && next_page != 0 && last_below_sought();
}

// The intermediate entry naming `child`: a copy of its last entry.
IndexEntry EntryFor(const IndexPage& child) {
  // The child must have at least one entry, since back() on an empty vector is undefined.
  IndexEntry e = child.entries.back();
  e.child_page = child.page_number;
  return e;
}

// Leaves child_page out of the comparison, so a parent's entry can be matched with the leaf entry
// it repeats although only the former names a child.
bool SameEntry(const IndexEntry& a, const IndexEntry& b) {
  return a.key == b.key && a.row == b.row;
}

}  // namespace

// One page on the way from the root to a leaf.
struct IndexTree::Step {
  // A decoded copy: changes to it reach the file only when it is passed to the store's Write.
  IndexPage page;
  std::size_t slot = kNoSlot;  // intermediate: the entry followed down
  bool named = true;           // an entry of the parent names this page
};

// A version of 0 means the bytes can't be told apart from others, so it is never a hit and the
// entries are found again. Pages whose numbers differ by a multiple of 64 push each other out: 5
// and 69 both fall on slot 5.
Status IndexPageCache::Open(std::uint32_t page_number, std::uint64_t version,
                            std::span<const std::uint8_t> bytes, const IndexPageReader** out) {
  Slot& slot = slots_[page_number % kSlots];
  if (version != 0 && slot.version == version && slot.page == page_number) {
    // Equal versions mean equal bytes, but not the same address: a view lasts only until the next
    // store call. The kept reader must be pointed at the bytes just viewed before it is used.
    slot.reader.Rebind(bytes);
    *out = &slot.reader;
    return Status::Ok();
  }
  // The slot is emptied before the reader is reopened, so an Open that fails halfway can't be
  // taken for a hit later.
  slot.version = 0;
  PLATFORM_RETURN_IF_ERROR(slot.reader.Open(page_number, bytes));
  slot.page = page_number;
  slot.version = version;
  *out = &slot.reader;
  return Status::Ok();
}

void IndexPageCache::Edited(std::uint32_t page_number, const LeafEdit& edit, std::uint64_t version,
                            std::span<const std::uint8_t> bytes) {
  Slot& slot = slots_[page_number % kSlots];
  // Another page may have taken the slot since, or the reader was opened on bytes of unknown
  // version. Either way there is nothing to follow, and the next Open reads the page anew.
  if (slot.version == 0 || slot.page != page_number) return;
  slot.reader.FollowEdit(edit, bytes);
  slot.version = version;
}

IndexTree::IndexTree(IndexPageStore* store, std::uint32_t root_page, std::string name,
                     IndexPageCache* cache)
    : store_(store), root_(root_page), name_(std::move(name)), cache_(cache) {
  if (cache_ == nullptr) {
    own_cache_ = std::make_unique<IndexPageCache>();
    cache_ = own_cache_.get();
  }
}

// The reader points into the store's bytes, so callers take what they need from reader_ before
// they call the store again.
Status IndexTree::OpenInPlace(std::uint32_t page_number) {
  std::span<const std::uint8_t> bytes;
  std::uint64_t version = 0;
  PLATFORM_RETURN_IF_ERROR(store_->View(page_number, &bytes, &version));
  return cache_->Open(page_number, version, bytes, &reader_);
}

Status IndexTree::Corrupt(const std::string& what) const {
  return Status::Corrupt("index " + name_ + ": " + what);
}

// Fills path with decoded copies from the root at index 0 to the leaf at the back, one step per
// level. Put, Split and Collapse walk it backwards to reach the parents, as the pages themselves
// hold no parent link.
Status IndexTree::Descend(const IndexEntry& entry, std::vector<Step>* path) {
  path->clear();
  std::uint32_t page_number = root_;
  bool named = true;
  for (;;) {
    if (path->size() >= kMaxTreeDepth) return Corrupt("tree deeper than any Jet index");
    Step step;
    PLATFORM_RETURN_IF_ERROR(store_->Read(page_number, &step.page));
    step.named = named;
    if (step.page.is_leaf) {
      path->push_back(std::move(step));
      break;
    }
    const std::size_t slot = IndexChildSlot(step.page.entries, entry, IndexDescent::kToKey);
    if (slot == kIndexTailSlot) {
      if (step.page.tail_page == 0) {
        return Corrupt("intermediate page " + std::to_string(page_number) + " without entries");
      }
      page_number = step.page.tail_page;
      // No entry repeats the tail page's last entry, so a later change to it must not be carried
      // into the parent.
      named = false;
    } else {
      step.slot = slot;
      page_number = step.page.entries[slot].child_page;
    }
    path->push_back(std::move(step));
  }
  Step& leaf = path->back();
  for (int steps = 0; PastLeafEnd(leaf.page.entries.size(), leaf.page.next_page, [&] {
         return CompareIndexEntries(entry, leaf.page.entries.back()) > 0;
       });
       ++steps) {
    if (steps >= kMaxChainSteps) return Corrupt("leaf chain loops");
    const std::uint32_t next = leaf.page.next_page;
    // The next leaf replaces the current one in the same step, so the path keeps its length. The
    // parent's slot still refers to the leaf reached first, which is why named is cleared below:
    // otherwise Put would overwrite that leaf's entry.
    PLATFORM_RETURN_IF_ERROR(store_->Read(next, &leaf.page));
    if (!leaf.page.is_leaf) return Corrupt("page " + std::to_string(next) + " in the leaf chain is no leaf");
    leaf.named = false;
  }
  return Status::Ok();
}

// Writes the page at depth and carries a changed last entry upwards. If leaf [3, 7, 9] loses 9,
// the parent's entry for it turns from 9 into 7; if that was the parent's last entry too, the
// recursion changes the grandparent in the same way.
Status IndexTree::Put(std::vector<Step>* path, std::size_t depth) {
  Step& step = (*path)[depth];
  step.page.prefix_length = static_cast<std::uint16_t>(MaxIndexPrefixLength(step.page));
  Status st = store_->Write(step.page);
  // The entries that did not fit are still whole in step.page, and Split divides them from there.
  if (st.code() == platform::StatusCode::kNoSpace) return Split(path, depth);
  PLATFORM_RETURN_IF_ERROR(st);
  if (depth == 0 || !step.named || step.page.entries.empty()) return Status::Ok();
  Step& parent = (*path)[depth - 1];
  if (parent.slot == kNoSlot) return Status::Ok();
  IndexEntry& named_by = parent.page.entries[parent.slot];
  // With the last entry unchanged, the pages above are already right and the climb ends here.
  if (SameEntry(named_by, step.page.entries.back())) return Status::Ok();
  named_by = EntryFor(step.page);
  return Put(path, depth - 1);
}

Status IndexTree::Split(std::vector<Step>* path, std::size_t depth) {
  Step& step = (*path)[depth];
  IndexPage& page = step.page;
  const std::size_t n = page.entries.size();
  // A single entry can't be divided, so splitting again would never make it fit.
  if (n < 2) return Corrupt("entry too large for a page");
  // Split where the bytes are halved, leaving each side at least one entry.
  std::size_t total = 0;
  for (const IndexEntry& e : page.entries) total += IndexEntrySize(e, page.is_leaf);
  std::size_t at = 0;
  // Counts entries into the left half until it holds at least half the bytes. Sizes 10, 10, 10 and
  // 30 make 60: after three entries bytes is 30, so at is 3 and the big entry goes right alone.
  // The bound n - 1 keeps one entry for the right side.
  for (std::size_t bytes = 0; at < n - 1 && bytes * 2 < total; ++at) {
    bytes += IndexEntrySize(page.entries[at], page.is_leaf);
  }
  at = std::clamp<std::size_t>(at, 1, n - 1);
  std::vector<IndexEntry> right(page.entries.begin() + static_cast<std::ptrdiff_t>(at),
                                page.entries.end());
  page.entries.resize(at);

  auto write = [&](IndexPage& p) {
    p.prefix_length = static_cast<std::uint16_t>(MaxIndexPrefixLength(p));
    return store_->Write(p);
  };

  if (depth == 0) {
    // The root stays where it is: its halves move to two new pages.
    IndexPage left_half;
    IndexPage right_half;
    // Both numbers are needed before anything is written, because the halves link to each other
    // and the root names them.
    PLATFORM_RETURN_IF_ERROR(store_->Allocate(&left_half.page_number));
    PLATFORM_RETURN_IF_ERROR(store_->Allocate(&right_half.page_number));
    for (IndexPage* half : {&left_half, &right_half}) {
      half->is_leaf = page.is_leaf;
      half->table_page = page.table_page;
    }
    left_half.entries = std::move(page.entries);
    right_half.entries = std::move(right);
    left_half.next_page = right_half.page_number;
    right_half.prev_page = left_half.page_number;
    // The entries were moved out, so the vector is cleared to give it a known state before the new
    // ones are added.
    page.entries.clear();
    page.prev_page = page.next_page = 0;
    // A root leaf [a, b, c, d] cut at 2 becomes an intermediate page with the single entry b for
    // the left half, while [c, d] is reached only through tail_page.
    if (page.is_leaf) {
      // As Access does: the right half becomes the tail leaf.
      page.entries.push_back(EntryFor(left_half));
      page.tail_page = right_half.page_number;
    } else {
      // The root's own tail_page is left set, so the root and its right half both point at the
      // same tail leaf. Every such pointer has to be changed when that leaf splits.
      right_half.tail_page = page.tail_page;
      page.entries.push_back(EntryFor(left_half));
      page.entries.push_back(EntryFor(right_half));
    }
    page.is_leaf = false;
    PLATFORM_RETURN_IF_ERROR(write(left_half));
    PLATFORM_RETURN_IF_ERROR(write(right_half));
    // Written directly and not through Put: the root has no parent entry to adjust.
    return write(page);
  }

  IndexPage sibling;
  PLATFORM_RETURN_IF_ERROR(store_->Allocate(&sibling.page_number));
  sibling.is_leaf = page.is_leaf;
  sibling.table_page = page.table_page;
  sibling.entries = std::move(right);
  sibling.prev_page = page.page_number;
  sibling.next_page = page.next_page;
  // Only the right half still lies on the right edge of its level, so the tail link moves to it.
  if (!page.is_leaf) {
    sibling.tail_page = page.tail_page;
    page.tail_page = 0;
  }
  // The old right neighbour must point back at the sibling, or a later Unlink would join the chain
  // around the wrong page.
  if (page.next_page != 0) {
    IndexPage after;
    PLATFORM_RETURN_IF_ERROR(store_->Read(page.next_page, &after));
    after.prev_page = sibling.page_number;
    PLATFORM_RETURN_IF_ERROR(write(after));
  }
  page.next_page = sibling.page_number;
  PLATFORM_RETURN_IF_ERROR(write(page));
  PLATFORM_RETURN_IF_ERROR(write(sibling));
  if (page.is_leaf && !step.named) {
    // The tail leaf split: its left half joins the tree, the right half is
    // the new tail.
    for (std::size_t d = 0; d < depth; ++d) {
      IndexPage& upper = (*path)[d].page;
      if (upper.tail_page == page.page_number) {
        upper.tail_page = sibling.page_number;
        PLATFORM_RETURN_IF_ERROR(write(upper));
      }
    }
  }
  Step& parent = (*path)[depth - 1];
  if (step.named && parent.slot != kNoSlot) {
    // The old entry is replaced by the right half's and the left half's goes in before it, which
    // keeps the order and leaves slot on the left half. With parent [4, 9, 15] and slot 1, a child
    // split into halves ending in 6 and 9 gives [4, 6, 9, 15].
    parent.page.entries[parent.slot] = EntryFor(sibling);
    parent.page.entries.insert(parent.page.entries.begin() + static_cast<std::ptrdiff_t>(parent.slot),
                               EntryFor(page));
  } else {
    // A page without a parent entry lies past the named ones, so the left half's entry goes last.
    parent.page.entries.push_back(EntryFor(page));
    parent.slot = parent.page.entries.size() - 1;
  }
  // The parent has grown and may overflow in turn; Put then splits it, up to the root if need be.
  return Put(path, depth - 1);
}

// Takes the same route as Descend but keeps no path, so its result serves only reads and edits
// that leave the parents alone. keep_last is false for the root, which has no parent, and for a
// leaf reached by a tail or chain link, which no entry names.
Status IndexTree::DescendInPlace(std::span<const std::uint8_t> key, RowPointer row,
                                 std::uint32_t* leaf, bool* keep_last) {
  std::uint32_t page_number = root_;
  bool named = true;
  std::size_t depth = 0;
  for (;; ++depth) {
    if (depth >= kMaxTreeDepth) return Corrupt("tree deeper than any Jet index");
    PLATFORM_RETURN_IF_ERROR(OpenInPlace(page_number));
    const IndexPageReader& reader = *reader_;
    if (reader.is_leaf()) break;
    const std::size_t slot = IndexChildSlot(reader, key, row, IndexDescent::kToKey);
    if (slot == kIndexTailSlot) {
      if (reader.tail_page() == 0) {
        return Corrupt("intermediate page " + std::to_string(page_number) + " without entries");
      }
      page_number = reader.tail_page();
      named = false;
    } else {
      page_number = reader.child_page(slot);
    }
  }
  for (int steps = 0;; ++steps) {
    const std::uint32_t next = reader_->next_page();
    const auto last_below = [&] { return reader_->Compare(reader_->size() - 1, key, row) < 0; };
    if (!PastLeafEnd(reader_->size(), next, last_below)) break;
    if (steps >= kMaxChainSteps) return Corrupt("leaf chain loops");
    PLATFORM_RETURN_IF_ERROR(OpenInPlace(next));
    if (!reader_->is_leaf()) return Corrupt("page " + std::to_string(next) + " in the leaf chain is no leaf");
    page_number = next;
    named = false;
  }
  *leaf = page_number;
  *keep_last = named && depth > 0;
  return Status::Ok();
}

// An Ok with *done false means nothing was changed, and the caller must make the change through
// Descend and Put.
Status IndexTree::EditInPlace(const IndexEntry& entry, bool insert, bool* done) {
  *done = false;
  std::uint32_t leaf = 0;
  bool keep_last = false;
  PLATFORM_RETURN_IF_ERROR(DescendInPlace(entry.key, entry.row, &leaf, &keep_last));
  // The reader still holds the leaf the descent ended on.
  LeafEdit edit;
  if (insert) {
    // keep_last goes to the planner because only the leaf's bytes are changed here: a new last
    // entry would leave the parent's copy out of date.
    PlanLeafInsert(*reader_, entry.key, entry.row, keep_last, &edit);
    if (edit.exists) {
      return Corrupt("already has an entry for row page " + std::to_string(entry.row.page) + " row " +
                     std::to_string(entry.row.row));
    }
  } else {
    // A missing entry is left to the general path, which names it.
    PlanLeafRemove(*reader_, entry.key, entry.row, keep_last, &edit);
  }
  if (!edit.planned) return Status::Ok();
  std::span<std::uint8_t> page;
  std::uint64_t version = 0;
  // Planning has to be finished by now, since this call ends the validity of the view reader_
  // reads from.
  PLATFORM_RETURN_IF_ERROR(store_->Modify(leaf, &page, &version));
  ApplyLeafEdit(edit, entry.key, entry.row, page);
  // Comes after the edit is applied, because the version names the changed bytes and the kept
  // reader must match them.
  cache_->Edited(leaf, edit, version, page);
  *done = true;
  return Status::Ok();
}

Status IndexTree::Insert(const IndexEntry& entry) {
  bool done = false;
  PLATFORM_RETURN_IF_ERROR(EditInPlace(entry, /*insert=*/true, &done));
  if (done) return Status::Ok();
  std::vector<Step> path;
  PLATFORM_RETURN_IF_ERROR(Descend(entry, &path));
  auto& es = path.back().page.entries;
  // Finds the first entry not smaller than the new one. That is both the place to insert and the
  // only place where an equal entry could be.
  auto it = std::lower_bound(es.begin(), es.end(), entry, [](const IndexEntry& a, const IndexEntry& b) {
    return CompareIndexEntries(a, b) < 0;
  });
  if (it != es.end() && CompareIndexEntries(*it, entry) == 0) {
    return Corrupt("already has an entry for row page " + std::to_string(entry.row.page) + " row " +
                   std::to_string(entry.row.row));
  }
  IndexEntry leaf_entry = entry;
  leaf_entry.child_page = 0;
  es.insert(it, std::move(leaf_entry));
  return Put(&path, path.size() - 1);
}

// Joins the neighbours and then gives the page back: with 5, 6 and 7 in a chain, unlinking 6 makes
// 5 and 7 point at each other. A link of 0 means there is no neighbour on that side.
Status IndexTree::Unlink(const IndexPage& page) {
  if (page.prev_page != 0) {
    IndexPage before;
    PLATFORM_RETURN_IF_ERROR(store_->Read(page.prev_page, &before));
    before.next_page = page.next_page;
    before.prefix_length = static_cast<std::uint16_t>(MaxIndexPrefixLength(before));
    PLATFORM_RETURN_IF_ERROR(store_->Write(before));
  }
  if (page.next_page != 0) {
    IndexPage after;
    PLATFORM_RETURN_IF_ERROR(store_->Read(page.next_page, &after));
    after.prev_page = page.prev_page;
    after.prefix_length = static_cast<std::uint16_t>(MaxIndexPrefixLength(after));
    PLATFORM_RETURN_IF_ERROR(store_->Write(after));
  }
  return store_->Release(page.page_number);
}

// The page at depth (not the root, named by its parent) has no entries
// left: it leaves its level and its parent's entries.
Status IndexTree::Collapse(std::vector<Step>* path, std::size_t depth) {
  if (depth == 0) {
    // The root lost every named child: what is left is at most the tail.
    IndexPage& root = (*path)[0].page;
    const std::uint32_t tail = root.tail_page;
    // The root's number can't change, so the tail's entries are brought into the root and the tail
    // page is released, not the other way round. Without a tail the index ends as one empty leaf.
    root.is_leaf = true;
    root.prev_page = root.next_page = root.tail_page = 0;
    root.entries.clear();
    if (tail != 0) {
      IndexPage last;
      PLATFORM_RETURN_IF_ERROR(store_->Read(tail, &last));
      if (!last.is_leaf) return Corrupt("tail page " + std::to_string(tail) + " is no leaf");
      root.entries = std::move(last.entries);
      PLATFORM_RETURN_IF_ERROR(store_->Release(tail));
    }
    root.prefix_length = static_cast<std::uint16_t>(MaxIndexPrefixLength(root));
    return store_->Write(root);
  }
  Step& step = (*path)[depth];
  PLATFORM_RETURN_IF_ERROR(Unlink(step.page));
  Step& parent = (*path)[depth - 1];
  if (parent.slot == kNoSlot) return Corrupt("page " + std::to_string(step.page.page_number) + " has no parent entry");
  parent.page.entries.erase(parent.page.entries.begin() + static_cast<std::ptrdiff_t>(parent.slot));
  // Keeps slot inside the shortened list: erasing slot 2 of three entries leaves 1.
  parent.slot = parent.page.entries.empty() ? kNoSlot : std::min(parent.slot, parent.page.entries.size() - 1);
  if (!parent.page.entries.empty()) {
    // Put fixes the grandparent when the last entry went.
    return Put(path, depth - 1);
  }
  // A parent left without entries is taken out of its own level in the same way, and at depth 0
  // the root turns back into a leaf.
  return Collapse(path, depth - 1);
}

Status IndexTree::Remove(const IndexEntry& entry) {
  bool done = false;
  PLATFORM_RETURN_IF_ERROR(EditInPlace(entry, /*insert=*/false, &done));
  if (done) return Status::Ok();
  std::vector<Step> path;
  PLATFORM_RETURN_IF_ERROR(Descend(entry, &path));
  Step& leaf = path.back();
  auto& es = leaf.page.entries;
  auto it = std::find_if(es.begin(), es.end(), [&](const IndexEntry& e) { return SameEntry(e, entry); });
  if (it == es.end()) {
    return Corrupt("has no entry for row page " + std::to_string(entry.row.page) + " row " +
                   std::to_string(entry.row.row));
  }
  es.erase(it);
  const std::size_t depth = path.size() - 1;
  // An empty root or tail leaf is kept and only written; Put stops there, as it has no last entry
  // to pass up. A named leaf can't stay empty, because its parent's entry would have nothing to
  // repeat.
  if (!es.empty() || depth == 0 || !leaf.named) return Put(&path, depth);
  return Collapse(&path, depth);
}

Status IndexTree::FindKey(const std::vector<std::uint8_t>& key, RowPointer except, bool* found,
                          RowPointer* row) {
  *found = false;
  std::uint32_t leaf = 0;
  bool keep_last = false;
  // Searching with the default row pointer aims at the start of the key's entries, so the scan
  // meets each row that shares the key.
  PLATFORM_RETURN_IF_ERROR(DescendInPlace(key, RowPointer{}, &leaf, &keep_last));
  for (int steps = 0;; ++steps) {
    // In the first round reader_ still holds the leaf the descent opened.
    if (steps > 0) {
      PLATFORM_RETURN_IF_ERROR(OpenInPlace(leaf));
      if (!reader_->is_leaf()) return Corrupt("page " + std::to_string(leaf) + " in the leaf chain is no leaf");
    }
    for (std::size_t i = reader_->LowerBound(key, RowPointer{}); i < reader_->size(); ++i) {
      // Entries are in key order, so the first larger key proves that no later entry or leaf can
      // match.
      if (reader_->CompareKey(i, key) > 0) return Status::Ok();
      if (!(reader_->row(i) == except)) {
        *found = true;
        *row = reader_->row(i);
        return Status::Ok();
      }
    }
    // Entries with equal keys can run over a page boundary, so reaching the end of a leaf settles
    // nothing while there is a next one.
    if (reader_->next_page() == 0) return Status::Ok();
    if (steps >= kMaxChainSteps) return Corrupt("leaf chain loops");
    leaf = reader_->next_page();
  }
}

}  // namespace jet
