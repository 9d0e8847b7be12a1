#include "cad/cad_statements.h"

#include "sql/value.h"

namespace cad {

std::string CellLookupStatement(const std::string& location) {
  return "select * from kvcell where celllocation=" + sql::QuoteText(location);
}

std::string CellUpdateStatement(const std::string& name, const std::string& user_mode,
                                const std::string& location) {
  return "update kvcell set cellname=" + sql::QuoteText(name) + ",usermode=" + sql::QuoteText(user_mode) +
         " where celllocation=" + sql::QuoteText(location);
}

std::string CellInsertStatement(int32_t group_id, const std::string& location,
                                const std::string& name, int issue, const std::string& user_mode) {
  return "insert into kvcell (groupid,celllocation,cellname,cellissue,usermode) values (" +
         std::to_string(group_id) + "," + sql::QuoteText(location) + "," + sql::QuoteText(name) + "," +
         std::to_string(issue) + "," + sql::QuoteText(user_mode) + ")";
}

std::string GroupByIdStatement(int32_t group_id) {
  return "select * from kvgroup where groupid=" + std::to_string(group_id);
}

std::string GroupLookupStatement(const std::string& name, int32_t up_id) {
  return "select * from kvgroup where groupname=" + sql::QuoteText(name) +
         " and upid=" + std::to_string(up_id);
}

std::string GroupInsertStatement(int32_t up_id, const std::string& name) {
  return "insert into kvgroup (upid,groupname) values (" + std::to_string(up_id) + "," +
         sql::QuoteText(name) + ")";
}

}  // namespace cad
