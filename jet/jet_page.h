// Data pages: the page header and the row-offset table, checked against the page.
// Long-value pages and usage-map pages are data pages too.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "jet/jet_file.h"

namespace jet {

namespace row_flag {
inline constexpr uint16_t lookup = 0x4000;   // the row holds a row pointer to the real row
inline constexpr uint16_t deleted = 0x8000;  // scans skip it (deleted rows carry both bits)
inline constexpr uint16_t offset_mask = 0x1FFF;
}  // namespace row_flag

struct row_slot {
  uint16_t start = 0;  // first byte of the row in the page
  uint16_t end = 0;    // one past its last byte
  uint16_t raw = 0;    // the offset entry with its flag bits
  bool deleted() const { return (raw & row_flag::deleted) != 0; }
  bool lookup() const { return (raw & row_flag::lookup) != 0; }
  uint16_t size() const { return static_cast<uint16_t>(end - start); }
};

struct data_page_info {
  uint16_t free_space = 0;
  uint32_t owner = 0;  // TDEF page of the owning table ("LVAL" on long-value pages)
  bool is_lval = false;
  std::vector<row_slot> rows;
};

// The header and rows of a data page. Throws 3049 when the page is not a data page or a
// row lies outside it. Deleted rows are listed with deleted() set and may be empty.
data_page_info decode_data_page(const format& fmt, std::span<const uint8_t> page, uint32_t page_no);

// The bytes of the row `ptr` (page << 8 | row) and the page holding them. 3049 when it
// does not exist.
struct row_bytes {
  page_ref page;
  std::span<const uint8_t> bytes;
  uint16_t raw = 0;
};
row_bytes read_row(file& f, uint32_t ptr);
// The same, following the overflow pointer of a row that grew and moved (at most 8 hops).
row_bytes read_live_row(file& f, uint32_t ptr);

}  // namespace jet
