#include "sort_order_fixture.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "jet/database.h"
#include "jet/file/header.h"
#include "jet/table/table_def.h"
#include "jet/table/table_def_layout.h"
#include "jet/value/column_type.h"

namespace jet_test {

using platform::Status;

namespace {

uint32_t Load(const std::vector<uint8_t>& b, size_t at, int width) {
  uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<size_t>(i)];
  return v;
}

// The definition bytes of a chain: the first page whole, the others after
// their page header (table_def.h).
std::vector<uint8_t> Joined(const std::vector<uint8_t>& file, const std::vector<jet::PageNumber>& pages) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < pages.size(); ++i) {
    const size_t start = static_cast<size_t>(pages[i]) * jet::kJet4PageSize;
    out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(start + (i == 0 ? 0 : jet::tdef::kPageHeaderSize)),
               file.begin() + static_cast<std::ptrdiff_t>(start + jet::kJet4PageSize));
  }
  return out;
}

void Split(const std::vector<uint8_t>& joined, const std::vector<jet::PageNumber>& pages,
           std::vector<uint8_t>* file) {
  size_t at = 0;
  for (size_t i = 0; i < pages.size(); ++i) {
    const size_t start = static_cast<size_t>(pages[i]) * jet::kJet4PageSize;
    for (size_t o = i == 0 ? 0 : jet::tdef::kPageHeaderSize; o < jet::kJet4PageSize; ++o) {
      (*file)[start + o] = joined[at++];
    }
  }
}

}  // namespace

Status ChangeSortOrder(const std::string& path, const std::string& password, uint16_t sort_order) {
  std::vector<std::vector<jet::PageNumber>> chains;
  {
    std::unique_ptr<jet::Database> db;
    jet::OpenOptions o;
    o.password = password;
    PLATFORM_RETURN_IF_ERROR(jet::Database::Open(path, o, &db));
    if (db->header().page_key != 0) return Status::NotSupported(path + ": pages are masked");
    for (const jet::CatalogEntry& e : db->catalog()) {
      if (!e.is_table()) continue;
      jet::TableDef def;
      PLATFORM_RETURN_IF_ERROR(jet::ReadTableDef(jet::PagerOf(*db), e.definition_page(), e.name, &def));
      chains.push_back(def.pages);
    }
  }
  std::vector<uint8_t> file;
  {
    std::ifstream in(path, std::ios::binary);
    file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (file.size() < jet::kJet4PageSize) return Status::Corrupt(path + ": shorter than a page");
  PLATFORM_RETURN_IF_ERROR(jet::StoreHeaderSortOrder(
      std::span<uint8_t>(file.data(), jet::kJet4PageSize), sort_order, 0));
  for (const std::vector<jet::PageNumber>& pages : chains) {
    std::vector<uint8_t> def = Joined(file, pages);
    const uint32_t columns = Load(def, jet::tdef::kColumnCountOffset, 2);
    const uint32_t real_indexes = Load(def, jet::tdef::kRealIndexCountOffset, 4);
    size_t entry = jet::tdef::kFixedSize + real_indexes * jet::tdef::kRealIndexCountEntrySize;
    for (uint32_t c = 0; c < columns; ++c, entry += jet::tdef::kColumnEntrySize) {
      const uint8_t type = def[entry + jet::tdef::kColumnTypeOffset];
      if (type != static_cast<uint8_t>(jet::ColumnType::kText) &&
          type != static_cast<uint8_t>(jet::ColumnType::kMemo)) {
        continue;
      }
      def[entry + jet::tdef::kColumnSortOrderOffset] = static_cast<uint8_t>(sort_order);
      def[entry + jet::tdef::kColumnSortOrderOffset + 1] = static_cast<uint8_t>(sort_order >> 8);
      def[entry + jet::tdef::kColumnSortVersionOffset] = 0;
    }
    Split(def, pages, &file);
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return out ? Status::Ok() : Status::IoError(path + ": cannot be written");
}

}  // namespace jet_test
