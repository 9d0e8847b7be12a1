/*
 * Turns the first bytes of a file into a DatabaseHeader, or into an error saying what the file is
 * instead. ParseHeader tests signature, version and size in that order, then unmasks a copy of the
 * RC4 region and decodes its fields; the password comes last because its XOR mask is derived from
 * the creation date. CheckPassword works from that decoded password alone, while
 * StoreHeaderSortOrder patches a raw page in place.
 */
#include "jet/file/header.h"

#include <array>
#include <cstring>
#include <vector>

#include "jet/file/byte_order.h"
#include "jet/file/byte_store.h"
#include "jet/file/rc4.h"

namespace jet {
namespace {

using platform::Status;

constexpr size_t kSignatureOffset = 0x04;
constexpr char kJetSignature[] = "Standard Jet DB";
constexpr char kAceSignature[] = "Standard ACE DB";
// Leaves out the terminating NUL; both signatures have this length, so one bound check serves
// either comparison.
constexpr size_t kSignatureLength = 15;
constexpr size_t kVersionOffset = 0x14;
constexpr size_t kMaskedRegionOffset = 0x18;
constexpr size_t kMaskedRegionLength = 128;
constexpr std::array<uint8_t, 4> kHeaderMaskKey = {0xC7, 0xDA, 0x39, 0x6B};
constexpr size_t kCodePageOffset = 0x3C;
constexpr size_t kPageKeyOffset = 0x3E;
constexpr size_t kPasswordOffset = 0x42;
constexpr size_t kPasswordBytes = 40;
constexpr size_t kSortOrderOffset = 0x6E;
constexpr size_t kSortOrderVersionOffset = 0x70;
constexpr size_t kCreationDateOffset = 0x72;
// Page 0 (header), page 1 (global usage map) and page 2 (catalog definition).
constexpr uint64_t kMinimumPages = 3;
constexpr std::array<uint8_t, 4> kMagic = {0x00, 0x01, 0x00, 0x00};

}  // namespace

Status ParseHeader(std::span<const uint8_t> start, uint64_t file_size, const std::string& path,
                   DatabaseHeader* out) {
  if (file_size == 0) return Status::NotSupported(path + ": empty file, not an Access database");
  bool magic = start.size() >= kMagic.size() &&
               std::memcmp(start.data(), kMagic.data(), kMagic.size()) == 0;
  bool jet = start.size() >= kSignatureOffset + kSignatureLength &&
             std::memcmp(start.data() + kSignatureOffset, kJetSignature, kSignatureLength) == 0;
  bool ace = start.size() >= kSignatureOffset + kSignatureLength &&
             std::memcmp(start.data() + kSignatureOffset, kAceSignature, kSignatureLength) == 0;
  if (!magic || (!jet && !ace)) {
    // Matching magic with fewer than 19 bytes counts as a cut-off database (Corrupt); without the
    // magic, the same length is reported as not a database.
    if (start.size() < kSignatureOffset + kSignatureLength && magic) {
      return Status::Corrupt(path + ": truncated file (" + std::to_string(file_size) +
                             " bytes), too short for an Access database header");
    }
    return Status::NotSupported(path + ": not an Access database (no Jet signature)");
  }
  if (ace) {
    return Status::NotSupported(path +
                                ": ACCDB database (Access 2007 or later, ACE format); only Jet 4 "
                                "(Access 2000-2003 .mdb) files are supported");
  }
  // The signature needs only 19 bytes, so a start of 19 or 20 bytes gets this far and would be
  // read past its end at index 20.
  if (start.size() <= kVersionOffset) {
    return Status::Corrupt(path + ": truncated file, the header ends before the version");
  }
  uint8_t version = start[kVersionOffset];
  if (version == kJetVersion3) {
    return Status::NotSupported(path +
                                ": Jet 3 database (Access 97); only Jet 4 (Access 2000-2003) "
                                "files are supported");
  }
  if (version != kJetVersion4) {
    return Status::NotSupported(path + ": database engine version " + std::to_string(version) +
                                " (Access 2007 or later); only Jet 4 files are supported");
  }
  // Three pages of 4096 make 12288 bytes the smallest file accepted; the second test guards the
  // fixed-offset reads below, which are not checked one by one.
  if (file_size < kMinimumPages * kJet4PageSize ||
      start.size() < kMaskedRegionOffset + kMaskedRegionLength) {
    return Status::Corrupt(path + ": truncated Jet 4 database (" + std::to_string(file_size) +
                           " bytes; at least " + std::to_string(kMinimumPages * kJet4PageSize) +
                           " needed)");
  }
  // Rc4Apply works in place and start is read-only, hence the copy. It begins at byte 0 so that
  // page offsets still index it, and ends with the masked region.
  std::vector<uint8_t> head(start.begin(), start.begin() + kMaskedRegionOffset + kMaskedRegionLength);
  Rc4Apply(kHeaderMaskKey, std::span<uint8_t>(head).subspan(kMaskedRegionOffset));

  DatabaseHeader h;
  h.version = version;
  h.page_size = kJet4PageSize;
  h.code_page = LoadU16(&head[kCodePageOffset]);
  h.page_key = LoadU32(&head[kPageKeyOffset]);
  h.sort_order = LoadU16(&head[kSortOrderOffset]);
  h.sort_order_version = LoadU16(&head[kSortOrderVersionOffset]);
  h.creation_date = LoadF64(&head[kCreationDateOffset]);

  std::array<uint8_t, 4> mask{};
  double date = h.creation_date;
  // Rejects NaN and values outside int32, whose conversion would be undefined behaviour; the mask
  // then stays zero and the password bytes are taken as stored.
  if (date == date && date > -2147483648.0 && date < 2147483648.0) {
    // The cast drops the time of day. Date 36526.75 gives 36526 = 0x8EAE, so the mask is AE 8E 00
    // 00 and a stored CF 8E decodes to 61 00, the letter a.
    uint32_t m = static_cast<uint32_t>(static_cast<int32_t>(date));
    StoreU32(mask.data(), m);
  }
  for (size_t i = 0; i + 1 < kPasswordBytes; i += 2) {
    const uint8_t unmasked[2] = {static_cast<uint8_t>(head[kPasswordOffset + i] ^ mask[i % 4]),
                                 static_cast<uint8_t>(head[kPasswordOffset + i + 1] ^ mask[(i + 1) % 4])};
    const char16_t c = LoadU16(unmasked);
    // A shorter password ends at its first zero unit; one of 20 units has no terminator and is
    // ended by the loop bound.
    if (c == 0) break;
    h.password.push_back(c);
  }
  h.has_password = !h.password.empty();
  *out = std::move(h);
  return Status::Ok();
}

Status CheckPassword(const DatabaseHeader& header, std::u16string_view password,
                     const std::string& path) {
  if (!header.has_password) return Status::Ok();
  if (password.empty()) {
    return Status::Permission(path + ": the database has a password and none was given");
  }
  // Compares UTF-16 code units exactly, so letter case matters.
  if (password != header.password) {
    return Status::Permission(path + ": wrong database password");
  }
  return Status::Ok();
}

Status StoreHeaderSortOrder(std::span<uint8_t> page, uint16_t sort_order, uint16_t version) {
  if (page.size() < kMaskedRegionOffset + kMaskedRegionLength) {
    return Status::InvalidArgument("header page of " + std::to_string(page.size()) +
                                   " bytes has no room for the sort order");
  }
  // The length is needed here because the page runs on past the masked region, and bytes beyond it
  // must keep their values.
  std::span<uint8_t> masked = page.subspan(kMaskedRegionOffset, kMaskedRegionLength);
  Rc4Apply(kHeaderMaskKey, masked);
  StoreU16(&page[kSortOrderOffset], sort_order);
  StoreU16(&page[kSortOrderVersionOffset], version);
  // RC4 is an XOR with a key stream, so the same call masks again; without it the whole region
  // would be left in plain form.
  Rc4Apply(kHeaderMaskKey, masked);
  return Status::Ok();
}

std::string SortOrderName(uint16_t sort_order, uint16_t version) {
  // Both numbers must match: 1033 with version 1 yields "sort order 1033 version 1".
  if (sort_order == kSortOrderGeneral && version == 0) return "General";
  return "sort order " + std::to_string(sort_order) + " version " + std::to_string(version);
}

}  // namespace jet
