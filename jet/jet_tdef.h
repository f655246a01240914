// Table definitions (TDEF pages): columns, physical and logical indexes, the usage maps
// of the table and of its long-value columns. Decoding is shared by reader and writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/jet_file.h"
#include "jet/jet_types.h"

namespace jet {

struct column_def {
  std::u16string name;
  col_type type = col_type::int32;
  uint16_t col_num = 0;       // physical number: null-mask bit, order in the row
  uint16_t var_index = 0;     // place in the variable-offset table (variable columns)
  uint16_t col_num2 = 0;      // the second number the engine keeps; readers ignore it
  uint16_t fixed_offset = 0;  // place in the fixed area (fixed columns)
  uint16_t length = 0;        // bytes (Jet 4 text: 2 per character); 0 for memo/OLE
  uint8_t flags = 0;          // col_flag bits
  uint8_t ext_flags = 0;      // col_ext_flag bits (Jet 4+)
  uint8_t precision = 0;      // Numeric
  uint8_t scale = 0;          // Numeric
  uint16_t sort_order = 0;    // text: LCID of its sort order
  uint8_t sort_version = 0;   // Jet 4+: 0 legacy, 1 General 2010
  uint16_t code_page = 0;     // Jet 3 text
  uint32_t complex_id = 0;    // ACE complex columns
  uint32_t lv_owned_map = 0;  // memo/OLE: row pointer of its owned-pages map
  uint32_t lv_free_map = 0;   // memo/OLE: row pointer of its free-space map
  // Calculated columns: the type of the stored result (the column's ResultType
  // property, filled in when the table is opened with its properties); 0 = `type`.
  uint8_t calc_result_type = 0;

  bool is_fixed() const { return (flags & col_flag::fixed) != 0; }
  bool is_autonumber() const { return (flags & col_flag::autonumber) != 0; }
  bool is_autonumber_guid() const { return (flags & col_flag::autonumber_guid) != 0; }
  bool is_hyperlink() const { return (flags & col_flag::hyperlink) != 0; }
  bool is_compressed() const { return (ext_flags & col_ext_flag::compressed_unicode) != 0; }
  bool is_calculated() const { return (ext_flags & col_ext_flag::calculated) != 0; }
};

struct index_column {
  uint16_t col_num = 0;
  bool ascending = true;
};

// A physical index: the B-tree.
struct real_index_def {
  std::vector<index_column> columns;  // at most 10
  uint32_t usage_map = 0;             // row pointer
  uint32_t first_page = 0;            // root page
  uint8_t flags = 0;                  // 0x01 unique, 0x02 ignore nulls, 0x08 required
  bool unique() const { return (flags & 0x01) != 0; }
  bool ignore_nulls() const { return (flags & 0x02) != 0; }
  bool required() const { return (flags & 0x08) != 0; }
};

// A logical index: what DAO lists in Indexes.
struct index_def {
  std::u16string name;
  uint32_t number = 0;
  uint32_t real_index = 0;     // the physical index it uses
  uint8_t rel_table_type = 0;  // foreign keys: 1 this is the "one" table, 2 the "many" table
  int32_t rel_index = -1;
  uint32_t rel_table_page = 0;
  uint8_t cascade_updates = 0;
  uint8_t cascade_deletes = 0;
  uint8_t index_type = 0;  // 1 primary key, 2 foreign key
  bool is_primary() const { return index_type == 1; }
  bool is_foreign() const { return index_type == 2; }
};

struct table_def {
  uint32_t page = 0;            // first TDEF page (the table's id in the catalog)
  std::vector<uint32_t> pages;  // every TDEF page of the chain
  uint32_t row_count = 0;
  uint32_t next_autonumber = 0;
  uint32_t complex_autonumber = 0;
  uint8_t table_type = 0;  // 0x4E user, 0x53 system
  uint16_t max_cols = 0;
  uint16_t num_var_cols = 0;
  uint32_t owned_map = 0;           // row pointer of the owned-pages map
  uint32_t free_map = 0;            // row pointer of the free-space map
  std::vector<column_def> columns;  // in col_num order
  std::vector<real_index_def> real_indexes;
  std::vector<index_def> indexes;

  // The column with this name (case-insensitive), or nullptr.
  const column_def* find_column(std::u16string_view name) const;
};

// The definition buffer of the TDEF chain at `page`: the first page whole, then the
// bytes after each continuation page's 8-byte header. Guards against loops and bad pages.
std::vector<uint8_t> read_tdef_buffer(file& f, uint32_t page, std::vector<uint32_t>* pages = nullptr);

// Decodes the table definition at `page`. A damaged definition gives 3049.
table_def read_tdef(file& f, uint32_t page);

// Decodes a definition buffer (as read_tdef_buffer gives it).
table_def decode_tdef(const format& fmt, std::span<const uint8_t> buf, uint32_t page);

}  // namespace jet
