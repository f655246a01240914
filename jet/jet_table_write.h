// The state of one table being written: its columns as laid out in the definition, the
// pending row, the current data page and long-value pages, the pages it owns. Shared by
// user tables and by the catalog tables the database rebuilds at close.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "jet/jet_file.h"
#include "jet/jet_map_write.h"
#include "jet/jet_tdef_write.h"
#include "jet/jet_writer.h"

namespace jet {

class table_indexes;

// A long-value column's pages and its current long-value page.
struct lval_pages {
  page_set pages;
  uint32_t page_no = 0;
  bool open = false;
  std::vector<uint8_t> buf;
  uint16_t rows = 0;
  uint32_t low = 0;  // start of the lowest row on the page
};

struct table_writer::impl {
  impl(file& f, std::u16string name, std::vector<field_spec> specs, std::vector<tdef_column> cols, bool system);

  file& f;
  const format& fmt;
  std::u16string name;
  std::vector<field_spec> specs;  // one per column, in col_num order
  std::vector<tdef_column> cols;  // in col_num order
  bool system = false;
  bool engine_made = false;    // a catalog table, laid out as the engine lays out its own
  bool refuse_append = false;  // an existing table with indexes
  bool existing = false;       // defined in the file before it was opened
  uint8_t sort_version = 0;    // the file's General sort order (1: Access 2010+)
  uint16_t max_cols = 0;
  uint16_t num_var = 0;
  uint32_t fixed_len = 0;

  // Where the definition and maps go (set by the database).
  std::vector<uint32_t> tdef_pages;
  uint32_t owned_map = 0, free_map = 0;
  std::vector<tdef_index> indexes;       // index definitions (user tables: kept up to date by maint)
  std::vector<tdef_index> shared;        // logical indexes over one of `indexes` (new tables only)
  std::shared_ptr<table_indexes> maint;  // the indexes appends keep up to date

  uint64_t rows = 0;
  uint32_t last_autonumber = 0;
  page_set pages;              // data pages
  uint32_t reserved_page = 0;  // catalog tables: their first data page, already placed

  // Current data page: the cache's own buffer, held while the page is open, so that rows
  // are packed where they are stored (no page of our own to zero and copy again).
  page_mut page_hold;
  uint8_t* page = nullptr;
  uint32_t page_no = 0;
  bool page_open = false;
  uint16_t page_rows = 0;
  uint32_t page_low = 0;

  // The pending row.
  bool pending = false;
  std::vector<uint8_t> fixed;              // fixed area
  std::vector<uint8_t> present;            // per column: 1 when not null
  std::vector<std::vector<uint8_t>> data;  // per column: stored bytes (long values: the raw value)
  std::vector<uint32_t> var_size;          // per column: bytes it adds to the row
  std::vector<uint8_t> lv_inline;          // per long-value column: stored in the row
  uint32_t var_total = 0;
  std::vector<uint8_t> lvtmp;
  std::vector<std::vector<uint8_t>> lvfield;  // per long-value column: its field in the row
  std::vector<uint16_t> var_column;           // per place of the offset table: the column there
  std::vector<uint16_t> var_offset;

  std::vector<lval_pages> lv;      // per column (used by memo / OLE)
  std::vector<uint8_t> lossy;      // per column: the pending value lost characters
  bool row_lossy = false;          // some value of the pending row lost characters
  std::vector<uint64_t> replaced;  // per column: committed values that lost characters

  // What every row needs of the columns and specs, worked out at the first row (they stay
  // as they are from then on), so that a row does not ask again per column.
  bool prepared = false;
  bool row_checks = false;         // a required column, or a text that may not be empty
  bool autonumbers = false;        // a Long column the engine numbers
  std::vector<uint16_t> var_cols;  // columns with variable-length data
  std::vector<uint16_t> mask_bit;  // per column: its bit in the null mask (col_num)
  bool mask_in_order = false;      // every column's bit is its own index
  uint32_t row_size_base = 0;      // row_size(0) when the format has no jump table

  void begin_row();
  void set(size_t col, const value& v);
  // set() for the kinds that need converting or checking beyond the usual ones.
  void set_general(size_t col, const value& v);
  // Commits the pending row and returns its row pointer.
  uint32_t commit();
  // A whole row: begun, every value set in column order, committed; its row pointer.
  uint32_t append_row(const std::vector<value>& row);
  // Writes the current data page and long-value pages into the cache.
  void flush_pages();
  // The definition as it stands.
  tdef_table definition() const;

 private:
  void prepare();
  uint32_t row_size(uint32_t var_bytes) const;
  // Takes a variable-length value of `add` bytes for the column into the row's total, or
  // leaves the column null and fails with 3047 when the row would pass the limit.
  void take_var(size_t col, uint32_t add);
  // Jet 3: bytes of the jump table of a row of `len_without` bytes without it.
  static uint32_t jump_count(uint32_t len_without);
  void check_room(uint64_t pages) const;
  void store_long_value(size_t col, std::vector<uint8_t>& field);
  uint32_t lval_row(lval_pages& p, const uint8_t* data, size_t n, uint32_t room_needed);
  void open_lval_page(lval_pages& p);
  // An empty long-value page in p's buffer, as page `page_no`.
  void start_lval_page(lval_pages& p, uint32_t page_no);
  void flush_lval_page(lval_pages& p);
  void open_data_page();
  void flush_data_page();
};

}  // namespace jet
