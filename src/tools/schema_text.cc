/*
 * Renders already parsed database and table definitions as plain text, reading no rows. The two
 * functions are independent of each other. TableSchema writes a heading line, then one line for
 * each column, then one for each logical index, whose key columns come from the real index behind
 * it.
 */
#include "tools/schema_text.h"

#include <fmt/format.h>

namespace tools {

std::string DatabaseSummary(jet::Database& db) {
  const jet::DatabaseHeader& h = db.header();
  return fmt::format(
      "file: {}\nformat: Jet 4 (Access 2000-2003), page size {}\ncode page: {}\nsort order: {} "
      "({})\npassword: {}\n",
      db.path(), h.page_size, h.code_page, jet::SortOrderName(h.sort_order, h.sort_order_version),
      h.sort_order, h.has_password ? "yes" : "no");
}

std::string TableSchema(const jet::TableDef& t) {
  std::string out = fmt::format("table {} (definition page {}, {} rows, next autonumber {})\n",
                                t.name, t.page, t.row_count, t.next_autonumber);
  for (const jet::ColumnDef& c : t.columns) {
    std::string size;
    // Jet counts a text column's length in bytes, two to a character, so a stored 100 prints as
    // (50); a binary length prints unhalved.
    if (c.type == jet::ColumnType::kText) {
      size = fmt::format(" ({})", c.length / 2);
    } else if (c.type == jet::ColumnType::kBinary) {
      size = fmt::format(" ({})", c.length);
    } else if (c.type == jet::ColumnType::kDecimal) {
      size = fmt::format(" ({}, {})", c.precision, c.scale);
    }
    std::string flags;
    if (c.is_autonumber()) flags += " autonumber";
    if (c.is_auto_guid()) flags += " auto-guid";
    // A Yes/No column cannot hold null in Jet, so lacking the nullable flag says nothing about it
    // being required.
    if (!c.is_nullable() && c.type != jet::ColumnType::kBoolean) flags += " required";
    if (c.is_compressed_unicode()) flags += " compressed";
    if (c.is_hyperlink()) flags += " hyperlink";
    if (c.sort_order != 0) flags += fmt::format(" sort={}", c.sort_order);
    out += fmt::format("  column {:>3} {:<30} {}{}{}\n", c.number, c.name, jet::ColumnTypeName(c.type),
                       size, flags);
  }
  for (const jet::LogicalIndexDef& l : t.indexes) {
    // Name and kind belong to the logical index, while keys, uniqueness and null handling are read
    // from the real one.
    const jet::RealIndexDef& r = t.RealIndexOf(l);
    std::string keys;
    for (const jet::IndexColumn& k : r.columns) {
      if (!keys.empty()) keys += ", ";
      // k.column subscripts t.columns directly, so it must be a position in that vector.
      keys += t.columns[k.column].name + (k.ascending ? " ASC" : " DESC");
    }
    std::string kind = l.is_primary_key() ? "primary key" : l.is_foreign_key() ? "foreign key" : "index";
    std::string flags;
    if (r.is_unique()) flags += " unique";
    if (r.ignores_nulls()) flags += " ignore-nulls";
    if (r.is_required()) flags += " required";
    out += fmt::format("  {} {} ({}){} [real index {}, root page {}]\n", kind, l.name, keys, flags,
                       r.number, r.root_page);
  }
  return out;
}

}  // namespace tools
