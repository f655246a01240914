// Little-endian access to page bytes. The checked forms throw a "damaged" error
// instead of reading past the end of what they are given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "jet/jet_error.h"

namespace jet {

// Assembles little-endian integers byte by byte, so neither the host's byte order nor the
// pointer's alignment matters; floating-point values are copied bit for bit through an integer of
// the same width. The raw get and put functions take a bare pointer and check nothing, so the
// caller must know that enough bytes are there. byte_view holds a span and runs need before it
// passes an offset on to the raw readers. Row pointers packed by make_row_ptr are split again by
// row_ptr_page and row_ptr_row.
inline uint16_t get_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t get_u24(const uint8_t* p) { return p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16); }
inline uint32_t get_u32(const uint8_t* p) {
  // The top byte is made unsigned before the shift; as an int, 0x80 or more would run into the
  // sign bit.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t get_u64(const uint8_t* p) { return get_u32(p) | (static_cast<uint64_t>(get_u32(p + 4)) << 32); }
inline double get_f64(const uint8_t* p) {
  uint64_t u = get_u64(p);
  double d;
  std::memcpy(&d, &u, 8);
  return d;
}
inline float get_f32(const uint8_t* p) {
  uint32_t u = get_u32(p);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

inline void put_u16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
// The top byte of v is dropped: 0x01020304 is stored as 04 03 02.
inline void put_u24(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
}
inline void put_u32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
inline void put_u64(uint8_t* p, uint64_t v) {
  put_u32(p, uint32_t(v));
  put_u32(p + 4, uint32_t(v >> 32));
}
inline void put_f64(uint8_t* p, double d) {
  uint64_t u;
  std::memcpy(&u, &d, 8);
  put_u64(p, u);
}
inline void put_f32(uint8_t* p, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  put_u32(p, u);
}

// A bounded view of bytes: every read is checked against the size, in 64 bits.
class byte_view {
 public:
  // Neither the bytes nor the text of `what` is copied, so both must outlive the view.
  byte_view(std::span<const uint8_t> s, const char* what) : s_(s), what_(what) {}
  size_t size() const { return s_.size(); }
  const uint8_t* data() const { return s_.data(); }
  void need(uint64_t off, uint64_t len) const {
    // The offset is tested first, so the subtraction cannot wrap. With 10 bytes, offset 8 and
    // length 3 fail (3 > 2), while offset 10 and length 0 pass.
    if (off > s_.size() || len > s_.size() - off)
      fail_damaged(std::string(what_) + " is shorter than its contents say");
  }
  uint8_t u8(uint64_t off) const {
    need(off, 1);
    return s_[off];
  }
  uint16_t u16(uint64_t off) const {
    need(off, 2);
    return get_u16(s_.data() + off);
  }
  uint32_t u24(uint64_t off) const {
    need(off, 3);
    return get_u24(s_.data() + off);
  }
  uint32_t u32(uint64_t off) const {
    need(off, 4);
    return get_u32(s_.data() + off);
  }
  uint64_t u64(uint64_t off) const {
    need(off, 8);
    return get_u64(s_.data() + off);
  }
  std::span<const uint8_t> sub(uint64_t off, uint64_t len) const {
    need(off, len);
    return s_.subspan(off, len);
  }

 private:
  std::span<const uint8_t> s_;
  const char* what_;
};

// A row pointer as tables and long values store it: page << 8 | row.
inline uint32_t row_ptr_page(uint32_t ptr) { return ptr >> 8; }
inline uint8_t row_ptr_row(uint32_t ptr) { return uint8_t(ptr & 0xFF); }
// The page must fit in 24 bits. Page 0x12, row 3 gives 0x1203.
inline uint32_t make_row_ptr(uint32_t page, uint8_t row) { return (page << 8) | row; }

}  // namespace jet
