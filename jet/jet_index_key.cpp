// Index keys. Numbers are big-endian with the sign bit turned so that unsigned byte order
// is numeric order; binary values and GUIDs go in groups of eight bytes, each followed by
// a byte saying whether more follow. Text goes through the code tables of its sort order
// (jet_index_codes.inc, generated from the facts in scripts/index-codes): codes written
// in place, then the accents and the control characters, each in its own part after the
// text.
#include "jet/jet_index_key.h"

#include <algorithm>
#include <cstring>

#include "jet/jet_bytes.h"
#include "jet/jet_error.h"
#include "jet/jet_page.h"
#include "jet/jet_rows.h"

namespace jet {

namespace {

struct char_code_run {
  char16_t first;
  char16_t last;
  char kind;     // S in place, G in place and counted (Jet 3), I with accent, Z kana (as I, plus a flag in
                 // the kana part), K small kana (as Z with the small flag), U control, X left out
  uint8_t step;  // 1: the code counts on per character
  uint8_t len;
  uint8_t code[6];
  uint8_t accent_len;
  uint8_t accent[2];
};

#include "jet/jet_index_codes.inc"

constexpr uint8_t flag_value_asc = 0x7F;
constexpr uint8_t flag_null_asc = 0x00;
constexpr uint8_t flag_value_desc = 0x80;
constexpr uint8_t flag_null_desc = 0xFF;

constexpr uint16_t general_lcid = 0x0409;
constexpr size_t max_key_chars = 255;

// Markers of the text key.
constexpr uint8_t end_of_text = 0x01;
constexpr uint8_t end_of_key = 0x00;
constexpr uint8_t no_accent = 0x02;    // placeholder of a plain character before an accent
constexpr uint8_t control_mid = 0x06;  // between a control character's position and code
// The part for kana flags: two bits a kana (small or not; Access ignores the kana type,
// so hiragana and katakana key alike), three to a byte under a common top bit, the
// trailing plain ones left out; then a fixed suffix, and one more byte when the part for
// control characters follows.
constexpr uint8_t kana_plain = 0x03;
constexpr uint8_t kana_small = 0x02;
constexpr uint8_t kana_flags_start = 0x80;
constexpr uint8_t kana_suffix[] = {0xFF, 0x02, 0x80, 0xFF, 0x80};
constexpr uint8_t kana_before_controls = 0xFF;
constexpr uint16_t control_pos_flag = 0x8000;

// One character's codes, looked up in a table of runs.
struct char_code {
  char kind = 0;  // 0: not in the table
  uint8_t len = 0;
  uint8_t code[6] = {};
  uint8_t accent_len = 0;
  uint8_t accent[2] = {};
};

// The code `k` characters into a counting run: one-byte codes count on; longer codes
// count in their last byte, skipping the low bytes 00 and 01 (the generator's rule).
void step_code(uint8_t* code, uint8_t len, uint32_t k) {
  if (len == 1) {
    code[0] = uint8_t(code[0] + k);
    return;
  }
  const uint32_t idx = code[len - 1] - 2u + k;
  code[len - 1] = uint8_t(2 + idx % 254);
  code[len - 2] = uint8_t(code[len - 2] + idx / 254);
}

template <size_t N>
char_code lookup(const char_code_run (&runs)[N], char16_t c) {
  const char_code_run* r =
      std::upper_bound(runs, runs + N, c, [](char16_t x, const char_code_run& run) { return x < run.first; });
  char_code out;
  if (r == runs) return out;
  --r;
  if (c > r->last) return out;
  out.kind = r->kind;
  out.len = r->len;
  std::memcpy(out.code, r->code, sizeof out.code);
  out.accent_len = r->accent_len;
  std::memcpy(out.accent, r->accent, sizeof out.accent);
  if (r->step) step_code(out.code, out.len, uint32_t(c - r->first));
  return out;
}

char_code code_97(char16_t c) {
  if (c > 0xFF) {
    // Jet 3 text is code page 1252: a character that page holds is keyed as its byte,
    // any other one cannot be stored and is left out.
    auto m = std::lower_bound(std::begin(general_97_map), std::end(general_97_map), c,
                              [](const char16_t(&e)[2], char16_t x) { return e[0] < x; });
    if (m == std::end(general_97_map) || (*m)[0] != c) {
      char_code ignored;
      ignored.kind = 'X';
      return ignored;
    }
    c = (*m)[1];
  }
  return lookup(general_97, c);
}

char_code code_of(text_order order, char16_t c) {
  switch (order) {
    case text_order::general_97: return code_97(c);
    case text_order::general_legacy: return lookup(general_legacy, c);
    case text_order::general_2010: return lookup(general_2010, c);
    default: return {};
  }
}

std::u16string_view key_part(std::u16string_view s) {
  while (!s.empty() && s.back() == u' ') s.remove_suffix(1);
  if (s.size() > max_key_chars) s = s.substr(0, max_key_chars);
  return s;
}

void invert(std::vector<uint8_t>& out, size_t from) {
  for (size_t i = from; i < out.size(); ++i) out[i] = uint8_t(~out[i]);
}

// Jet 3: codes in place, then the accents as nibbles (0 first and last), each accent
// after a 2 for every significant character since the one before.
bool text_key_97(std::vector<uint8_t>& out, std::u16string_view s) {
  bool known = true;
  std::vector<uint8_t> nibbles;
  size_t significant = 0;
  for (char16_t c : s) {
    const char_code h = code_97(c);
    known &= h.kind != 0;
    if (h.kind == 'S' || h.kind == 'G' || h.kind == 'I') out.insert(out.end(), h.code, h.code + h.len);
    if (h.kind == 'G') ++significant;
    if (h.kind != 'I' || !h.accent_len) continue;
    if (nibbles.empty()) nibbles.push_back(0);
    nibbles.insert(nibbles.end(), significant, no_accent);
    significant = 0;
    nibbles.push_back(h.accent[0] & 0x0F);
  }
  if (nibbles.empty()) {
    out.push_back(end_of_key);
    return known;
  }
  nibbles.push_back(0);
  for (size_t i = 0; i < nibbles.size(); i += 2)
    out.push_back(uint8_t((nibbles[i] << 4) | (i + 1 < nibbles.size() ? nibbles[i + 1] : 0)));
  return known;
}

// Jet 4 and ACE: codes in place and end_of_text, then the accents (trailing placeholders
// dropped) and the control characters.
bool text_key_general(std::vector<uint8_t>& out, std::u16string_view s, text_order order) {
  bool known = true;
  std::vector<uint8_t> accents, controls, kana;
  size_t accent_chars = 0;  // characters the accent part accounts for so far
  size_t placed = 0;        // characters with a code in place
  bool have_accents = false;
  for (char16_t c : s) {
    const char_code h = code_of(order, c);
    known &= h.kind != 0;
    const size_t at = placed;
    const bool is_kana = h.kind == 'Z' || h.kind == 'K';
    if (is_kana) kana.push_back(h.kind == 'K' ? kana_small : kana_plain);
    if (h.kind == 'S' || h.kind == 'I' || is_kana) {
      out.insert(out.end(), h.code, h.code + h.len);
      ++placed;
    }
    if ((h.kind == 'I' || is_kana) && h.accent_len) {
      have_accents = true;
      if (accent_chars < at) {
        accents.insert(accents.end(), at - accent_chars, no_accent);
        accent_chars = at;
      }
      accents.insert(accents.end(), h.accent, h.accent + h.accent_len);
      ++accent_chars;
    }
    if (h.kind == 'U') {
      size_t pos = at;
      // Counted in the accent part's terms once it has begun.
      if (have_accents) pos = accents.size() + (at - accent_chars);
      const uint16_t v = uint16_t((7 + 4 * pos) | control_pos_flag);
      controls.push_back(uint8_t(v >> 8));
      controls.push_back(uint8_t(v));
      controls.push_back(control_mid);
      controls.insert(controls.end(), h.code, h.code + h.len);
    }
  }
  out.push_back(end_of_text);
  while (!accents.empty() && accents.back() <= no_accent) accents.pop_back();
  out.insert(out.end(), accents.begin(), accents.end());
  if (!controls.empty() || !kana.empty()) {
    out.push_back(end_of_text);
    out.push_back(end_of_text);
    if (!kana.empty()) {
      while (!kana.empty() && kana.back() == kana_plain) kana.pop_back();
      for (size_t i = 0; i < kana.size(); i += 3) {
        uint8_t b = kana_flags_start;
        for (size_t j = 0; j < 3 && i + j < kana.size(); ++j) b = uint8_t(b | (kana[i + j] << (2 * (2 - j))));
        out.push_back(b);
      }
      out.insert(out.end(), std::begin(kana_suffix), std::end(kana_suffix));
      if (!controls.empty()) out.push_back(kana_before_controls);
    }
    if (!controls.empty()) {
      out.push_back(end_of_text);
      out.insert(out.end(), controls.begin(), controls.end());
    }
  }
  return known;
}

// The whole text key with its flag; whether every character had a known code.
bool put_text_key(std::vector<uint8_t>& out, std::u16string_view s, text_order order, bool ascending) {
  out.push_back(ascending ? flag_value_asc : flag_value_desc);
  const size_t from = out.size();
  s = key_part(s);
  if (order == text_order::general_97) {
    const bool known = text_key_97(out, s);
    if (!ascending) invert(out, from);
    return known;
  }
  const bool known = text_key_general(out, s, order) && order != text_order::unknown;
  if (!ascending) {
    out.push_back(end_of_key);
    invert(out, from);
  }
  out.push_back(end_of_key);
  return known;
}

void put_be(std::vector<uint8_t>& out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}

void put_float_key(std::vector<uint8_t>& out, uint64_t bits, int bytes) {
  const uint64_t sign = uint64_t(1) << (8 * bytes - 1);
  const uint64_t mask = bytes == 8 ? ~uint64_t(0) : (sign << 1) - 1;
  bits = (bits & sign) ? (~bits & mask) : (bits | sign);
  put_be(out, bits, bytes);
}

// Groups of eight bytes, each followed by 9 when more follow or by the bytes it used;
// descending inverts the data and the last count, not the 9s.
void put_binary_key(std::vector<uint8_t>& out, const uint8_t* p, size_t n, bool ascending) {
  if (n == 0) return;
  for (size_t at = 0; at < n; at += 8) {
    const size_t used = std::min<size_t>(8, n - at);
    for (size_t i = 0; i < 8; ++i) {
      uint8_t b = i < used ? p[at + i] : 0;
      out.push_back(ascending ? b : uint8_t(~b));
    }
    const bool last = at + 8 >= n;
    const uint8_t count = last ? uint8_t(used) : 9;
    out.push_back(last && !ascending ? uint8_t(~count) : count);
  }
}

}  // namespace

text_order text_order_of(const format& fmt, uint16_t sort_order, uint8_t sort_version, uint16_t code_page,
                         uint16_t db_code_page) {
  if (sort_order != general_lcid) return text_order::unknown;
  if (fmt.version == jet_version::jet3) {
    const uint16_t cp = code_page ? code_page : db_code_page;
    return cp == 1252 ? text_order::general_97 : text_order::unknown;
  }
  if (sort_version == 0) return text_order::general_legacy;
  if (sort_version == 1) return text_order::general_2010;
  return text_order::unknown;
}

text_order text_order_of(const format& fmt, const column_def& c, uint16_t db_code_page) {
  return text_order_of(fmt, c.sort_order, c.sort_version, c.code_page, db_code_page);
}

bool sort_order_keyable(const format& fmt, uint16_t sort_order, uint8_t sort_version, uint16_t code_page,
                        uint16_t db_code_page) {
  return text_order_of(fmt, sort_order, sort_version, code_page, db_code_page) != text_order::unknown;
}

std::string sort_order_name(const format& fmt, uint16_t sort_order, uint8_t sort_version) {
  if (sort_order == general_lcid) {
    if (fmt.version == jet_version::jet3) return "General";
    if (sort_version == 0) return "General (legacy)";
    if (sort_version == 1) return "General";
  }
  return "sort order " + std::to_string(sort_order) + " version " + std::to_string(sort_version);
}

bool text_key_exact(std::u16string_view s, text_order order) {
  if (order == text_order::unknown) return false;
  for (char16_t c : key_part(s))
    if (code_of(order, c).kind == 0) return false;
  return true;
}

bool column_indexable(const format& fmt, const column_def& c) {
  switch (c.type) {
    case col_type::boolean:
    case col_type::byte:
    case col_type::int16:
    case col_type::int32:
    case col_type::currency:
    case col_type::single:
    case col_type::dbl:
    case col_type::datetime:
    case col_type::guid:
    case col_type::numeric: return true;
    case col_type::bigint: return fmt.has_bigint;
    case col_type::text: return c.length <= (fmt.unicode ? 2 * max_key_chars : max_key_chars);
    default: return false;
  }
}

void append_text_key(std::vector<uint8_t>& out, std::u16string_view s, text_order order, bool ascending) {
  put_text_key(out, s, order, ascending);
}

void append_column_key(std::vector<uint8_t>& out, const format& fmt, const column_def& c, const value& v,
                       bool ascending, text_order order) {
  if (c.type == col_type::boolean) {
    // Never null: false sorts after true.
    out.push_back(ascending ? flag_value_asc : flag_value_desc);
    const uint8_t b = v.is_null() || !v.as_bool() ? 0xFF : 0x00;
    out.push_back(ascending ? b : uint8_t(~b));
    return;
  }
  if (v.is_null()) {
    out.push_back(ascending ? flag_null_asc : flag_null_desc);
    return;
  }
  if (is_text(c.type)) {
    if (v.kind() != value_kind::text) fail(errnum::cannot_convert);
    append_text_key(out, v.as_text(), order, ascending);
    return;
  }
  out.push_back(ascending ? flag_value_asc : flag_value_desc);
  const size_t from = out.size();
  switch (c.type) {
    case col_type::byte: out.push_back(uint8_t(v.as_int())); break;
    case col_type::int16: put_be(out, uint16_t(v.as_int()) ^ 0x8000u, 2); break;
    case col_type::int32:
    case col_type::complex: put_be(out, uint32_t(v.as_int()) ^ 0x80000000u, 4); break;
    case col_type::currency:
    case col_type::bigint: put_be(out, uint64_t(v.as_int()) ^ (uint64_t(1) << 63), 8); break;
    case col_type::single: {
      uint32_t bits;
      float f = v.as_single();
      std::memcpy(&bits, &f, 4);
      put_float_key(out, bits, 4);
      break;
    }
    case col_type::dbl:
    case col_type::datetime: {
      uint64_t bits;
      double d = v.as_double();
      std::memcpy(&bits, &d, 8);
      put_float_key(out, bits, 8);
      break;
    }
    case col_type::numeric: {
      // Sign byte and 16 magnitude bytes; Jet 3/4 invert the magnitude of negatives then
      // set the sign byte, ACE sets the sign byte first and inverts all of a negative.
      const decimal& d = v.as_decimal();
      const bool neg = d.negative && (d.hi || d.lo);
      std::vector<uint8_t> b;
      b.push_back(0);
      put_be(b, d.hi, 8);
      put_be(b, d.lo, 8);
      if (fmt.is_ace) {
        b[0] = 0xFF;
        if (neg)
          for (auto& x : b) x = uint8_t(~x);
      } else {
        if (neg)
          for (auto& x : b) x = uint8_t(~x);
        b[0] = neg ? 0x00 : 0xFF;
      }
      out.insert(out.end(), b.begin(), b.end());
      break;
    }
    case col_type::guid: {
      const auto& g = v.as_binary();
      out.resize(from);
      put_binary_key(out, g.data(), g.size(), ascending);
      return;
    }
    case col_type::binary:
    case col_type::ext_datetime: {
      // An extended date is keyed as its stored bytes (the caller hands them as binary).
      if (v.kind() != value_kind::binary) fail(errnum::cannot_convert);
      const auto& b = v.as_binary();
      out.resize(from);
      put_binary_key(out, b.data(), b.size(), ascending);
      return;
    }
    default: fail(errnum::bad_field_type);
  }
  if (!ascending) invert(out, from);
}

index_key_result index_key_of_row(const format& fmt, const table_def& t, const std::vector<index_key_column>& cols,
                                  const std::vector<value>& values, uint16_t db_code_page) {
  index_key_result r;
  for (const auto& kc : cols) {
    const size_t k = size_t(kc.column - t.columns.data());
    if (k >= values.size()) fail_damaged("index key column outside the row");
    const column_def& c = *kc.column;
    const value& v = values[k];
    if (is_text(c.type) && !v.is_null()) {
      if (v.kind() != value_kind::text) fail(errnum::cannot_convert);
      r.exact &= put_text_key(r.key, v.as_text(), text_order_of(fmt, c, db_code_page), kc.ascending);
      continue;
    }
    append_column_key(r.key, fmt, c, v, kc.ascending, text_order::unknown);
  }
  return r;
}

index_key_result index_key_of_stored_row(file& f, const table_def& t, const std::vector<index_key_column>& cols,
                                         uint32_t row_ptr) {
  const row_bytes r = read_live_row(f, row_ptr);
  const auto spans = split_row(f.fmt(), t, r.bytes);
  std::vector<value> values(t.columns.size());
  for (const auto& kc : cols) {
    const size_t k = size_t(kc.column - t.columns.data());
    if (k >= spans.size()) fail_damaged("index key column outside the row");
    const field_span& sp = spans[k];
    if (kc.column->type == col_type::complex) {
      // The row holds the value's id in the hidden table; that id is what is keyed.
      if (sp.present) {
        if (sp.length < 4 || sp.offset + 4 > r.bytes.size()) fail_damaged("complex column value");
        values[k] = value::from_int32(int32_t(get_u32(r.bytes.data() + sp.offset)));
      }
      continue;
    }
    if (kc.column->type == col_type::ext_datetime) {
      if (sp.present) {
        if (sp.offset + sp.length > r.bytes.size()) fail_damaged("extended date value");
        values[k] = value::from_binary(bytes(r.bytes.begin() + sp.offset, r.bytes.begin() + sp.offset + sp.length));
      }
      continue;
    }
    values[k] = decode_field(f, *kc.column, r.bytes, sp);
  }
  return index_key_of_row(f.fmt(), t, cols, values, f.header().code_page);
}

}  // namespace jet
