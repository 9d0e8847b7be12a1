/*
 * Maps the parse tree's enums to their SQL spellings and swaps comparison operators, each with a
 * plain switch that keeps no state.
 */
#include "sql/statement.h"

namespace sql {

const char* CompareOpSymbol(CompareOp op) {
  switch (op) {
    case CompareOp::kEqual: return "=";
    case CompareOp::kNotEqual: return "<>";
    case CompareOp::kLess: return "<";
    case CompareOp::kLessEqual: return "<=";
    case CompareOp::kGreater: return ">";
    case CompareOp::kGreaterEqual: return ">=";
  }
  // Reached only by a value outside the enumerators, as each case returns; with no default,
  // compilers can warn about a new one left unhandled.
  return "?";
}

CompareOp Mirror(CompareOp op) {
  switch (op) {
    case CompareOp::kEqual: return CompareOp::kEqual;
    case CompareOp::kNotEqual: return CompareOp::kNotEqual;
    // Swapping sides is not negating: 5 < id reads as id > 5, not id >= 5.
    case CompareOp::kLess: return CompareOp::kGreater;
    case CompareOp::kLessEqual: return CompareOp::kGreaterEqual;
    case CompareOp::kGreater: return CompareOp::kLess;
    case CompareOp::kGreaterEqual: return CompareOp::kLessEqual;
  }
  return op;
}

const char* ColumnTypeName(ColumnType type) {
  switch (type) {
    case ColumnType::kBoolean: return "BIT";
    case ColumnType::kByte: return "BYTE";
    // INTEGER would be the wrong spelling here, since that word is a synonym of kLong.
    case ColumnType::kInteger: return "SHORT";
    case ColumnType::kLong: return "LONG";
    case ColumnType::kCurrency: return "CURRENCY";
    case ColumnType::kSingle: return "SINGLE";
    case ColumnType::kDouble: return "DOUBLE";
    case ColumnType::kDateTime: return "DATETIME";
    case ColumnType::kBinary: return "BINARY";
    case ColumnType::kText: return "TEXT";
    case ColumnType::kLongBinary: return "LONGBINARY";
    case ColumnType::kMemo: return "MEMO";
    case ColumnType::kGuid: return "GUID";
    case ColumnType::kDecimal: return "DECIMAL";
  }
  return "?";
}

}  // namespace sql
