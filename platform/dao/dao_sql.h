// The SQL that the DAO stand-in understands.
//
// The writer hands the engine only a few fixed statements: "SELECT * FROM [name]" for a table,
// the MSysRelationships select, and a "select count(*) from (...)" wrapper around either.
// Those are recognised here (keywords without regard to case, free white space, an optional
// trailing ";"); every other text is a syntax error. A table name is taken from between the
// brackets and never spliced anywhere, and a name holding "]" cannot be written at all.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace dao_sql {

enum class kind { select_table, select_relationships, count };

struct statement {
  kind what = kind::select_table;
  std::u16string table;              // select_table
  std::shared_ptr<statement> inner;  // count
};

// The statement of a text, or nothing when the text is not one the engine runs.
std::optional<statement> parse(const std::u16string& sql);

// The columns the MSysRelationships select returns, in order.
extern const char16_t* const relationship_columns[6];

}  // namespace dao_sql
