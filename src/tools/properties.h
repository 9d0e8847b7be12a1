// Object properties (`jetdb props`): what Access's design view keeps about a
// database, a table or query and its columns and indexes (descriptions,
// formats, default values, required, ...), read from the property blob in
// the object's catalog row (MSysObjects.LvProp).
//
// The blob (all numbers little-endian):
//
//   offset  size  meaning
//   0       4     "MR2\0" (Jet 4; Jet 3 wrote "KKD\0")
//   4       ...   chunks, each:
//                   0  4  chunk length, these 4 bytes included
//                   4  2  chunk type: 0x80 the names, 0x00 the object's
//                         own values, 0x01 a column's, 0x02 an index's
//                   6  .. payload
//
// Names payload: each name as a 2-byte byte count and UTF-16LE text; a
// property refers to its name by position (0 first).
//
// Values payload:
//   0  4  length of the payload
//   4  2  byte count of the name of the column / index (0: none)
//   6  n  that name, UTF-16LE
//   then properties up to the end of the chunk, each:
//     0  2  length of this property, these bytes included
//     2  1  flags (0x01: a DDL property)
//     3  1  value type: a Jet column type code (0x01 Yes/No ... 0x0A Text,
//           0x0C Memo, 0x0F Replication ID)
//     4  2  position of its name in the names chunk
//     6  2  byte count of the value
//     8  n  the value, stored as a column of that type stores it
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "jet/database.h"
#include "jet/value/value.h"
#include "platform/status.h"

namespace tools {

enum class PropertyTarget : uint16_t { kObject = 0x00, kColumn = 0x01, kIndex = 0x02 };

struct Property {
  std::string name;
  uint8_t flags = 0;
  uint8_t type = 0;  // Jet column type code
  jet::Value value;  // by type: Bool, Byte, Int16, Int32, Currency, Float,
                     // Double, DateTime, Text (Text and Memo), Guid, else Binary
};

struct PropertyBlock {
  PropertyTarget target = PropertyTarget::kObject;
  std::string name;  // column / index name ("" for most object blocks)
  std::vector<Property> properties;
};

// Parses a property blob. Corrupt (the message says what and where in the
// blob, not which file) when a chunk or property runs past its end, a
// property names a name the names chunk does not have, or a value is too
// short for its type; NotSupported for a Jet 3 blob. An empty blob has no
// blocks.
platform::Status ParseProperties(std::string_view blob, std::vector<PropertyBlock>* out);

// The value as `jetdb props` shows it: Yes/No "yes" / "no", numbers in
// decimal, Currency with 4 decimals, dates "YYYY-MM-DD HH:MM:SS", text as
// stored with CR, LF and TAB shown as \r, \n, \t, Replication IDs (and a
// 16-byte binary named GUID) as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}",
// other binaries "(binary, N bytes)".
std::string PropertyValueText(const Property& property);

// One catalog object and its properties.
struct ObjectProperties {
  std::string name;
  int16_t type = 0;  // MSysObjects.Type
  bool database = false;  // one of the database's own objects
  std::vector<PropertyBlock> blocks;
};

// The properties of the catalog object of that name (compared without
// regard to case; a table or query before other objects of the same name).
// NotFound naming the file and object when there is none; errors of the
// blob name the file and the object.
platform::Status ReadObjectProperties(jet::Database& db, std::string_view name,
                                      ObjectProperties* out);

// The database's own properties: the objects of the Databases container
// (MSysDb, SummaryInfo, UserDefined), in catalog order.
platform::Status ReadDatabaseProperties(jet::Database& db, std::vector<ObjectProperties>* out);

// The text `jetdb props` prints: per object a line "table NAME" ("query",
// "database", else "object") and its own properties, then per column or
// index block a line "column NAME" / "index NAME" and its properties; one
// line per property, "\tNAME: VALUE", in stored order.
std::string PropertiesText(const std::vector<ObjectProperties>& objects);

}  // namespace tools
