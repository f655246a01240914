// Long values (memo and OLE): the 12-byte reference a row holds, and reading the value
// it names (inline, one long-value row, or a chain of them).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "jet/jet_file.h"

namespace jet {

namespace lval_kind {
inline constexpr uint8_t chain = 0x00;    // a chain of long-value rows
inline constexpr uint8_t single = 0x40;   // one long-value row
inline constexpr uint8_t inline_ = 0x80;  // the bytes follow the reference in the row
}  // namespace lval_kind

struct lval_ref {
  uint32_t length = 0;   // bytes of the value
  uint8_t kind = 0;      // lval_kind
  uint32_t row_ptr = 0;  // first long-value row (single, chain)
};

inline constexpr uint32_t lval_ref_size = 12;

// The reference at the start of a memo/OLE field's bytes; 3049 when shorter than 12.
lval_ref decode_lval_ref(std::span<const uint8_t> field);

// The whole value of a memo/OLE field. Bounded by the reference's length and guarded
// against loops in the chain; a damaged chain gives 3049.
std::vector<uint8_t> read_long_value(file& f, std::span<const uint8_t> field);

}  // namespace jet
