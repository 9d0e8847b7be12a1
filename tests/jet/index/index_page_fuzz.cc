// Fuzz target: index pages and index trees made of arbitrary bytes. The input
// is cut into up to four pages; page 0 is decoded, re-encoded and decoded
// again, searched in place and by decoding (both must choose the same
// child), read and changed in place (the result must decode to the entries
// with the change), then a cursor walks and seeks the "tree" rooted at page 0. The input
// read as UTF-16 text also goes through the General sort order key encoder.
// Nothing may crash, hang or read outside the pages; errors are fine.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "jet/index/index_cursor.h"
#include "jet/index/index_page.h"
#include "jet/value/index_key.h"
#include "jet/value/sort_general.h"

namespace {

constexpr std::size_t kMaxPages = 4;

class FuzzSource : public jet::IndexPageSource {
 public:
  explicit FuzzSource(std::vector<std::vector<std::uint8_t>> pages) : pages_(std::move(pages)) {}
  platform::Status ReadIndexPage(std::uint32_t number, jet::IndexPage* out) override {
    if (number >= pages_.size()) return platform::Status::Corrupt("no such page");
    return jet::DecodeIndexPage(number, pages_[number], out);
  }
  platform::Status LoadIndexPage(std::uint32_t number, std::vector<std::uint8_t>* bytes,
                                 jet::IndexPageReader* reader) override {
    if (number >= pages_.size()) return platform::Status::Corrupt("no such page");
    *bytes = pages_[number];
    return reader->Open(number, *bytes);
  }
  std::uint32_t page_count() const override { return static_cast<std::uint32_t>(pages_.size()); }

 private:
  std::vector<std::vector<std::uint8_t>> pages_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::vector<std::uint8_t>> pages;
  for (std::size_t at = 0; pages.size() < kMaxPages && (at < size || pages.empty()); at += jet::kIndexPageSize) {
    std::vector<std::uint8_t> page(jet::kIndexPageSize, 0);
    const std::size_t n = std::min(jet::kIndexPageSize, size - std::min(size, at));
    if (n > 0) std::memcpy(page.data(), data + at, n);
    pages.push_back(std::move(page));
  }

  jet::IndexPage decoded;
  if (jet::DecodeIndexPage(0, pages[0], &decoded).ok()) {
    std::vector<std::uint8_t> again(jet::kIndexPageSize);
    if (jet::EncodeIndexPage(decoded, again).ok()) {
      jet::IndexPage twice;
      if (!jet::DecodeIndexPage(0, again, &twice).ok() || twice.entries.size() != decoded.entries.size()) {
        __builtin_trap();  // what we write we must read back
      }
    }
  }

  // Searching page 0 where it lies must choose what its decoded entries do,
  // for keys taken from the page itself and their neighbours.
  if (jet::DecodeIndexPage(0, pages[0], &decoded).ok()) {
    FuzzSource decoding(pages);
    std::vector<std::vector<std::uint8_t>> keys = {{}, {0x00}, {0xFF, 0xFF}};
    for (const jet::IndexEntry& e : decoded.entries) {
      keys.push_back(e.key);
      std::vector<std::uint8_t> longer = e.key;
      longer.push_back(0);
      keys.push_back(longer);
      if (!e.key.empty()) keys.emplace_back(e.key.begin(), e.key.end() - 1);
    }
    for (const auto& key : keys) {
      for (jet::IndexDescent descent : {jet::IndexDescent::kToKey, jet::IndexDescent::kLeftmost}) {
        jet::IndexChildChoice in_place;
        jet::IndexChildChoice by_decoding;
        const bool a = jet::ChooseIndexChild(0, pages[0], key, descent, &in_place).ok();
        const bool b = decoding.jet::IndexPageSource::ChooseChild(0, key, descent, &by_decoding).ok();
        if (a != b || (a && (in_place.is_leaf != by_decoding.is_leaf ||
                             in_place.next_page != by_decoding.next_page))) {
          __builtin_trap();
        }
      }
    }
  }

  // Reading in place agrees with decoding, and a leaf changed in place
  // decodes to its entries with the change made.
  {
    jet::IndexPageReader reader;
    const bool read = reader.Open(0, pages[0]).ok();
    const bool decoded_ok = jet::DecodeIndexPage(0, pages[0], &decoded).ok();
    if (read != decoded_ok || (read && reader.size() != decoded.entries.size())) __builtin_trap();
    if (read && decoded.is_leaf) {
      std::vector<jet::IndexEntry> probes = decoded.entries;
      if (!decoded.entries.empty()) {
        jet::IndexEntry next = decoded.entries.front();
        next.row.row = static_cast<std::uint8_t>(next.row.row + 1);
        probes.push_back(next);
      }
      for (const jet::IndexEntry& probe : probes) {
        for (bool insert : {true, false}) {
          jet::LeafEdit edit;
          if (insert) {
            jet::PlanLeafInsert(reader, probe.key, probe.row, false, &edit);
          } else {
            jet::PlanLeafRemove(reader, probe.key, probe.row, false, &edit);
          }
          if (!edit.planned) continue;
          std::vector<std::uint8_t> changed = pages[0];
          jet::ApplyLeafEdit(edit, probe.key, probe.row, changed);
          jet::IndexPage after;
          if (!jet::DecodeIndexPage(0, changed, &after).ok()) __builtin_trap();
          const std::size_t want = decoded.entries.size() + (insert ? 1 : 0) - (insert ? 0 : 1);
          if (after.entries.size() != want) __builtin_trap();
          bool found = false;
          for (const jet::IndexEntry& e : after.entries) {
            if (jet::CompareIndexEntries(e, probe) == 0) found = true;
          }
          if (found != insert) __builtin_trap();
        }
      }
    }
  }

  FuzzSource source(std::move(pages));
  jet::IndexCursor cursor(&source, 0);
  bool has = false;
  int steps = 0;
  if (cursor.SeekFirst().ok()) {
    while (cursor.Next(&has).ok() && has) ++steps;
  }
  const std::vector<std::uint8_t> key(data, data + std::min<std::size_t>(size, 8));
  if (cursor.Seek(key).ok()) {
    while (cursor.Next(&has).ok() && has) ++steps;
  }
  (void)steps;

  std::u16string text(std::min<std::size_t>(size, 1024) / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), data, text.size() * 2);
  std::vector<std::uint8_t> text_key;
  const bool encoded = jet::AppendGeneralTextKey(text, &text_key).ok();
  if (encoded != (jet::FindUnsupportedGeneralChar(text) == std::u16string::npos)) {
    __builtin_trap();  // the encoder and the support check must agree
  }
  return 0;
}
