// The database header page (page 0): format, version, the masked key region,
// code page, sort order and the database password.
//
// Layout of page 0 (Jet 4), in our own words:
//
//   offset  size  meaning
//   0x00    4     00 01 00 00
//   0x04    16    "Standard Jet DB\0" (Access 2007+ files: "Standard ACE DB\0")
//   0x14    1     engine version: 0 Jet 3, 1 Jet 4, 2.. ACE (2007 and later)
//   0x18    128   region masked with RC4 under a fixed key; offsets below
//                 are inside it and read after unmasking:
//   0x3C    2     code page of the database (e.g. 1252)
//   0x3E    4     page encoding key: 0 when pages are stored plain,
//                 else page n (n > 0) is RC4-masked with key (this ^ n)
//   0x42    40    database password, UTF-16LE, 20 characters, zero-padded,
//                 each byte XOR-ed with the 4 little-endian bytes of the
//                 integer part of the creation date (byte i with mask[i % 4])
//   0x6E    2     sort order (collation) identifier, 1033 = General
//   0x70    2     sort order version (0 for the Jet 4 General order)
//   0x72    8     creation date, a Date/Time double
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace jet {

inline constexpr uint32_t kJet4PageSize = 4096;
inline constexpr uint8_t kJetVersion3 = 0;
inline constexpr uint8_t kJetVersion4 = 1;
// Collation identifier of the "General" sort order (Jet 4 and Access 2000-2007).
inline constexpr uint16_t kSortOrderGeneral = 1033;

struct DatabaseHeader {
  uint8_t version = 0;          // kJetVersion4 for every file the engine opens
  uint32_t page_size = 0;       // kJet4PageSize
  uint16_t code_page = 0;       // e.g. 1252
  uint16_t sort_order = 0;      // collation identifier, kSortOrderGeneral usually
  uint16_t sort_order_version = 0;
  uint32_t page_key = 0;        // 0: pages stored plain
  double creation_date = 0;     // Date/Time value
  bool has_password = false;
  std::u16string password;      // without the zero padding
};

// Checks the start of a file (its first page, or less when the file is
// shorter) and fills *out. file_size is the whole file's size; path names the
// file in messages. The errors name what the file is instead: an empty file,
// a truncated one, a Jet 3 (Access 97) database, an ACCDB (ACE) database, or
// not a database at all (NotSupported or Corrupt).
platform::Status ParseHeader(std::span<const uint8_t> start, uint64_t file_size,
                             const std::string& path, DatabaseHeader* out);

// Ok when the file has no password, or when password (UTF-16) is its
// password. Permission, naming the file, otherwise.
platform::Status CheckPassword(const DatabaseHeader& header, std::u16string_view password,
                               const std::string& path);

// Writes the sort order into a Jet 4 header page (the masked region is
// unmasked, changed and masked again; nothing else changes).
// InvalidArgument when `page` is shorter than the masked region's end.
platform::Status StoreHeaderSortOrder(std::span<uint8_t> page, uint16_t sort_order,
                                      uint16_t version);

// Name of a sort order for display ("General", or "sort order 2052").
std::string SortOrderName(uint16_t sort_order, uint16_t version);

}  // namespace jet
