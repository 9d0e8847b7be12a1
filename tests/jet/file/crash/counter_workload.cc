/*
 * Works out which bytes each numbered commit changes and makes those changes either through a
 * pager or in a plain byte vector, so a real file can be compared with a model byte for byte.
 * WritesOf gives the positions to both WriteCommit and ApplyCommits, and the two must also append
 * pages under the same condition or the comparison fails. After a run, ReadThroughPager supplies
 * the file image, LastCommitIn takes the commit number from it, and ApplyCommits brings the model
 * up to that number.
 */
#include "counter_workload.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace jet_crash {

using platform::Status;

namespace {

// Page 1 starts with the number of the last commit.
constexpr size_t kCounterOffset = 0;
// Pages the workload writes besides page 1 (pages 1..kSpreadPages).
constexpr uint32_t kSpreadPages = kInitialPages - 1;
// The areas must not overlap or leave the page: the first ends at 16 + 4 * 900 = 3616, before
// 3700, and the second at 3700 + 4 * 90 = 4060, within 4096.
constexpr size_t kSlotsStart = 16;
constexpr size_t kSlots = 900;
constexpr size_t kSecondSlotsStart = 3700;
constexpr size_t kSecondSlots = 90;
constexpr uint32_t kAppendEvery = 16;

struct Write {
  uint32_t page;
  size_t offset;
};

// Where commit i writes its number; *append when it also appends a page
// (and writes its number at the new page's start).
std::vector<Write> WritesOf(uint32_t i) {
  std::vector<Write> w;
  w.push_back({1, kCounterOffset});
  // The slot advances only after all seven pages had a turn. Commit 9 writes to page 1 + 9 % 7 = 3
  // at offset 16 + 4 * 1 = 20.
  w.push_back({1 + i % kSpreadPages, kSlotsStart + 4 * ((i / kSpreadPages) % kSlots)});
  // For commit 9 this is page 1 + 28 % 7 = 1 at offset 3700 + 36 = 3736. When both writes fall on
  // one page, as for commit 10, the separate areas keep them apart.
  w.push_back({1 + (i * 3 + 1) % kSpreadPages, kSecondSlotsStart + 4 * (i % kSecondSlots)});
  return w;
}

// Lowest byte first on any host, the order LastCommitIn reads back.
void Put(uint8_t* p, uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}

}  // namespace

std::vector<uint8_t> InitialFile() {
  std::vector<uint8_t> image(static_cast<size_t>(kInitialPages) * kPageSize);
  for (uint32_t p = 0; p < kInitialPages; ++p) {
    std::memset(image.data() + static_cast<size_t>(p) * kPageSize, static_cast<int>(p), kPageSize);
  }
  return image;
}

Status WriteCommit(jet::Pager* pager, uint32_t i) {
  for (const Write& w : WritesOf(i)) {
    uint8_t* data = nullptr;
    PLATFORM_RETURN_IF_ERROR(pager->GetPageForWrite(w.page, &data));
    Put(data + w.offset, i);
  }
  // From 8 pages to 40 takes 32 appends, so commit 512 adds the last page.
  if (i % kAppendEvery == 0 && pager->page_count() < kMaxPages) {
    jet::PageNumber n = 0;
    uint8_t* data = nullptr;
    PLATFORM_RETURN_IF_ERROR(pager->AppendPage(&n, &data));
    Put(data, i);
  }
  return Status::Ok();
}

void ApplyCommits(std::vector<uint8_t>* image, uint32_t from, uint32_t n) {
  // Replayed in order because later commits reuse slots. Nothing happens when n equals from.
  for (uint32_t i = from + 1; i <= n; ++i) {
    for (const Write& w : WritesOf(i)) {
      Put(image->data() + static_cast<size_t>(w.page) * kPageSize + w.offset, i);
    }
    if (i % kAppendEvery == 0 && image->size() / kPageSize < kMaxPages) {
      size_t at = image->size();
      // The model's new page is zero after its number, so the page from AppendPage must be too.
      image->resize(at + kPageSize, 0);
      Put(image->data() + at, i);
    }
  }
}

uint32_t LastCommitIn(const std::vector<uint8_t>& image) {
  // The counter is on the second page, so a shorter image counts as having no commit.
  if (image.size() < 2 * kPageSize) return 0;
  const uint8_t* p = image.data() + kPageSize + kCounterOffset;
  uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
               (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
  // Before the first commit page 1 is filled with 0x01 bytes.
  return v == 0x01010101u ? 0 : v;
}

Status ReadThroughPager(platform::FileSystem* fs, const std::string& path,
                        std::vector<uint8_t>* image) {
  std::unique_ptr<jet::Pager> pager;
  PLATFORM_RETURN_IF_ERROR(jet::Pager::Open(fs, path, jet::PagerOptions{}, &pager));
  pager->Configure(kPageSize, 0);
  image->clear();
  for (uint32_t p = 0; p < pager->page_count(); ++p) {
    jet::PageRef page;
    PLATFORM_RETURN_IF_ERROR(pager->ReadPage(p, &page));
    image->insert(image->end(), page->bytes.begin(), page->bytes.end());
  }
  // The loop reads whole pages only, so a partial page at the end is caught by comparing sizes.
  uint64_t size = pager->file_size();
  if (size != image->size()) {
    return Status::Corrupt(path + ": " + std::to_string(size) + " bytes, not whole pages");
  }
  return Status::Ok();
}

std::string NewTestFolder(const std::string& tag) {
  // Separates folders made by one process, while the random number separates processes.
  static std::atomic<int> counter{0};
  std::random_device rd;
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("jet-" + tag + "-" + std::to_string(rd()) + "-" +
                               std::to_string(counter++));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Stream buffer iterators keep whitespace bytes. A file that cannot be opened gives an empty
  // vector.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace jet_crash
