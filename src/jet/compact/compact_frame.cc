// The frame of a compacted file (layout: compact_frame.h).
//
// Usage maps are written as new inline map rows (usage_map.h).
#include "jet/compact/compact_frame.h"

#include <algorithm>
#include <map>

#include "jet/file/byte_store.h"
#include "jet/index/index_page.h"
#include "jet/table/catalog.h"
#include "jet/table/data_page.h"
#include "jet/table/row_id.h"
#include "jet/table/table_def_builder.h"
#include "jet/table/usage_map.h"

namespace jet {

using platform::Status;

namespace {

constexpr PageNumber kFreeMapPage = 1;
constexpr PageNumber kFirstDefinitionPage = kCatalogPage;

// Where everything of a frame goes, before any page is written.
struct FramePlan {
  std::vector<TableDef> defs;                             // with their new pages
  std::vector<std::string> map_contents;                  // map rows, in pointer order
  std::vector<std::pair<PageNumber, PageNumber>> leaves;  // index root, table page
  PageNumber first_map_page = 0;
  size_t map_pages = 0;
  PageNumber page_count = 0;
};

// Numbers the definition pages, map rows and index roots of `tables`
// (filling in new_page) and makes the new definitions.
Status PlanFrame(const std::string& path, uint32_t page_size, std::vector<FrameTable>* tables,
                 FramePlan* plan) {
  // Definition pages: sizes first (they do not depend on page numbers).
  PageNumber next = kFirstDefinitionPage;
  std::map<PageNumber, PageNumber> moved;  // old definition page -> new
  std::vector<size_t> definition_pages;
  for (FrameTable& t : *tables) {
    std::vector<uint8_t> bytes;
    PLATFORM_RETURN_IF_ERROR(EncodeTableDef(t.source, &bytes).WithContext(path));
    const size_t n = TableDefPagesNeeded(bytes.size(), page_size);
    t.new_page = next;
    moved[t.source.page] = next;
    definition_pages.push_back(n);
    next += static_cast<PageNumber>(n);
  }

  // Map rows: pointers handed out in table order.
  size_t map_rows = 0;
  for (const FrameTable& t : *tables) {
    map_rows += 2 + t.source.real_indexes.size() + 2 * t.source.long_value_maps.size();
  }
  const PageNumber first_map_page = next;
  plan->first_map_page = first_map_page;
  plan->map_pages = (map_rows + kMapRowsPerPage - 1) / kMapRowsPerPage;
  next += static_cast<PageNumber>(plan->map_pages);
  size_t map_row = 0;
  auto next_map_row = [&]() {
    const RowId id{first_map_page + static_cast<PageNumber>(map_row / kMapRowsPerPage),
                   static_cast<uint16_t>(map_row % kMapRowsPerPage)};
    ++map_row;
    return id.ToPointer();
  };

  // New definitions and the map rows they point at.
  std::vector<std::string>& map_contents = plan->map_contents;
  std::vector<std::pair<PageNumber, PageNumber>>& leaves = plan->leaves;
  for (size_t i = 0; i < tables->size(); ++i) {
    const FrameTable& t = (*tables)[i];
    TableDef d = t.source;
    d.page = t.new_page;
    d.pages.clear();
    for (size_t k = 0; k < definition_pages[i]; ++k) {
      d.pages.push_back(t.new_page + static_cast<PageNumber>(k));
    }
    d.row_count = 0;
    d.usage_map = next_map_row();
    map_contents.push_back(EncodeInlineUsageMap({}));
    d.free_map = next_map_row();
    map_contents.push_back(EncodeInlineUsageMap({}));
    for (RealIndexDef& r : d.real_indexes) {
      r.row_count = 0;
      r.root_page = next++;
      r.usage_map = next_map_row();
      map_contents.push_back(EncodeInlineUsageMap({r.root_page}));
      leaves.emplace_back(r.root_page, d.page);
    }
    for (LongValueColumnMaps& m : d.long_value_maps) {
      m.usage_map = next_map_row();
      map_contents.push_back(EncodeInlineUsageMap({}));
      m.free_map = next_map_row();
      map_contents.push_back(EncodeInlineUsageMap({}));
    }
    for (LogicalIndexDef& l : d.indexes) {
      if (l.related_table_page == 0) continue;
      auto it = moved.find(l.related_table_page);
      // A foreign key to a table the file no longer has keeps no page.
      l.related_table_page = it == moved.end() ? 0 : it->second;
    }
    plan->defs.push_back(std::move(d));
  }
  plan->page_count = next;
  return Status::Ok();
}

// Writes the planned frame: page 0 as given, the rest through a pager.
Status WriteFrame(platform::FileSystem* fs, const std::string& path,
                  std::span<const uint8_t> header_page, const DatabaseHeader& header,
                  const FramePlan& plan) {
  const uint32_t page_size = header.page_size;
  // Page 0 as the source stores it; the rest through a pager, which encodes
  // the pages of an encoded file.
  {
    std::unique_ptr<platform::RandomAccessFile> file;
    PLATFORM_RETURN_IF_ERROR(fs->Open(path, platform::OpenMode::kCreateNew, &file));
    PLATFORM_RETURN_IF_ERROR(file->WriteAt(0, header_page).WithContext(path));
  }
  PagerOptions pager_options;
  pager_options.writable = true;
  pager_options.private_file = true;
  pager_options.sync = SyncMode::kNever;
  std::unique_ptr<Pager> pager;
  PLATFORM_RETURN_IF_ERROR(Pager::Open(fs, path, pager_options, &pager));
  pager->Configure(page_size, header.page_key);
  PLATFORM_RETURN_IF_ERROR(pager->BeginTransaction());
  std::vector<uint8_t*> pages(plan.page_count, nullptr);
  for (PageNumber p = 1; p < plan.page_count; ++p) {
    PageNumber got = 0;
    PLATFORM_RETURN_IF_ERROR(pager->AppendPage(&got, &pages[p]));
    if (got != p) return Status::Corrupt(path + ": the frame's pages came out of order");
  }

  std::vector<PageNumber> free_pages;
  for (PageNumber p = plan.page_count; p < kInlineUsageMapReach; ++p) free_pages.push_back(p);
  BuildDataPage(pages[kFreeMapPage], page_size, 0, {EncodeInlineUsageMap(free_pages), EncodeInlineUsageMap({})});

  for (const TableDef& d : plan.defs) {
    std::vector<uint8_t> bytes;
    PLATFORM_RETURN_IF_ERROR(EncodeTableDef(d, &bytes).WithContext(path));
    std::vector<std::vector<uint8_t>> chain;
    PLATFORM_RETURN_IF_ERROR(SplitTableDefPages(bytes, d.pages, page_size, &chain).WithContext(path));
    for (size_t k = 0; k < chain.size(); ++k) {
      std::copy(chain[k].begin(), chain[k].end(), pages[d.pages[k]]);
    }
  }
  for (size_t k = 0; k < plan.map_pages; ++k) {
    const size_t from = k * kMapRowsPerPage;
    const size_t to = std::min(plan.map_contents.size(), from + kMapRowsPerPage);
    std::vector<std::string> rows(plan.map_contents.begin() + static_cast<std::ptrdiff_t>(from),
                                  plan.map_contents.begin() + static_cast<std::ptrdiff_t>(to));
    BuildDataPage(pages[plan.first_map_page + k], page_size, 0, rows);
  }
  for (const auto& [leaf_page, table_page] : plan.leaves) {
    IndexPage leaf;
    leaf.is_leaf = true;
    leaf.table_page = table_page;
    PLATFORM_RETURN_IF_ERROR(
        EncodeIndexPage(leaf, std::span<uint8_t>(pages[leaf_page], page_size)).WithContext(path));
  }
  PLATFORM_RETURN_IF_ERROR(pager->Commit());
  return pager->Close();
}

}  // namespace

Status WriteCompactFrame(platform::FileSystem* fs, const std::string& path,
                         std::span<const uint8_t> header_page, const DatabaseHeader& header,
                         std::vector<FrameTable>* tables) {
  const uint32_t page_size = header.page_size;
  if (tables->empty() || (*tables)[0].source.page != kCatalogPage) {
    return Status::InvalidArgument(path + ": the first table of a compacted file must be the catalog");
  }
  if (header_page.size() != page_size) {
    return Status::InvalidArgument(path + ": the header page must be one whole page");
  }

  FramePlan plan;
  PLATFORM_RETURN_IF_ERROR(PlanFrame(path, page_size, tables, &plan));
  return WriteFrame(fs, path, header_page, header, plan);
}

}  // namespace jet
