/*
 * Builds the group lookup that carries its key in the text.
 */
#include "cad/cad_statements.h"

namespace cad {

std::string GroupByIdStatement(int32_t group_id) {
  return "select * from kvgroup where groupid=" + std::to_string(group_id);
}

}  // namespace cad
