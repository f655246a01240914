// Keys of appended rows and the unique and required checks of a table's indexes.
#include "jet/jet_index_maint.h"

#include <cstring>

#include "jet/jet_bytes.h"
#include "jet/jet_error.h"
#include "jet/jet_text_write.h"

namespace jet {

namespace {

constexpr uint8_t flag_value = 0x7F;
constexpr uint8_t flag_null = 0x00;

void put_be(std::vector<uint8_t>& out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}

// IEEE bits in an order where byte comparison is numeric comparison.
void put_real(std::vector<uint8_t>& out, uint64_t bits, int bytes) {
  const uint64_t top = uint64_t(1) << (8 * bytes - 1);
  if (bits & top) bits = ~bits;
  else bits |= top;
  put_be(out, bits, bytes);
}

}  // namespace

void append_index_key(uint8_t type, const value& v, bool ascending, bool general_2010, std::vector<uint8_t>& out) {
  const size_t start = out.size();
  if (type == coltype::boolean) {
    // Booleans are never null in a key: false sorts after true, as Access stores it.
    out.push_back(flag_value);
    out.push_back(!v.is_null() && v.as_bool() ? 0x00 : 0xFF);
  } else if (v.is_null()) {
    out.push_back(ascending ? flag_null : uint8_t(~flag_null));
    return;
  } else {
    switch (type) {
      case coltype::text:
        append_text_key(v.as_text(), out, general_2010);  // flag included
        break;
      case coltype::byte:
        out.push_back(flag_value);
        out.push_back(uint8_t(v.as_int()));
        break;
      case coltype::integer:
        out.push_back(flag_value);
        put_be(out, uint16_t(int16_t(v.as_int())) ^ 0x8000u, 2);
        break;
      case coltype::long_int:
        out.push_back(flag_value);
        put_be(out, uint32_t(int32_t(v.as_int())) ^ 0x80000000u, 4);
        break;
      case coltype::currency:
        out.push_back(flag_value);
        put_be(out, uint64_t(v.as_int()) ^ 0x8000000000000000ull, 8);
        break;
      case coltype::single: {
        float f = v.as_single();
        uint32_t u;
        std::memcpy(&u, &f, 4);
        out.push_back(flag_value);
        put_real(out, u, 4);
        break;
      }
      case coltype::dbl:
      case coltype::datetime: {
        double d = v.as_double();
        uint64_t u;
        std::memcpy(&u, &d, 8);
        out.push_back(flag_value);
        put_real(out, u, 8);
        break;
      }
      case coltype::guid: {
        // Two groups of eight bytes, each followed by the count of bytes it carries
        // (9: another group follows).
        guid g = v.as_guid();
        out.push_back(flag_value);
        out.insert(out.end(), g.b.begin(), g.b.begin() + 8);
        out.push_back(0x09);
        out.insert(out.end(), g.b.begin() + 8, g.b.end());
        out.push_back(0x08);
        break;
      }
      default:
        throw error(errnum::not_supported, "Columns of this type cannot be part of an index.");
    }
  }
  if (!ascending) {
    out[start] = uint8_t(~out[start]);
    for (size_t i = start + 1; i < out.size(); ++i) out[i] = uint8_t(~out[i]);
  }
}

bool indexable_column(uint8_t type, uint16_t length) {
  switch (type) {
    case coltype::boolean: case coltype::byte: case coltype::integer: case coltype::long_int:
    case coltype::currency: case coltype::single: case coltype::dbl: case coltype::datetime:
    case coltype::guid:
      return true;
    case coltype::text:
      return length <= 2 * 255;
    default:
      return false;
  }
}

bool text_sort_keyable(uint16_t lcid, uint8_t version) {
  // The General order (LCID 0x0409), legacy and Access 2010.
  return lcid == 0x0409 && version <= 1;
}

value pending_value(const table_writer::impl& t, size_t col) {
  const tdef_column& c = t.cols[col];
  if (c.type == coltype::boolean) return value::from_bool(t.present[col] != 0);
  if (!t.present[col]) return value::null();
  const uint8_t* fx = t.fixed.data() + c.fixed_offset;
  switch (c.type) {
    case coltype::byte: return value::from_byte(fx[0]);
    case coltype::integer: return value::from_int16(int16_t(get_u16(fx)));
    case coltype::long_int: return value::from_int32(int32_t(get_u32(fx)));
    case coltype::currency: return value::from_currency(int64_t(get_u64(fx)));
    case coltype::single: return value::from_single(get_f32(fx));
    case coltype::dbl: return value::from_double(get_f64(fx));
    case coltype::datetime: return value::from_datetime(get_f64(fx));
    case coltype::guid: return value::from_guid(guid_from_stored(fx));
    case coltype::text: return value::from_text(t.f.text(t.data[col]));
    default: throw error(errnum::not_supported, "Columns of this type cannot be part of an index.");
  }
}

void table_indexes::check(const table_writer::impl& t) {
  if (!refusal.empty()) throw error(errnum::not_supported, refusal);
  const bool g2010 = t.sort_version >= 1;
  for (auto& ix : list) {
    ix.key.clear();
    ix.has_null = false;
    bool all_null = true;
    for (size_t k = 0; k < ix.cols.size(); ++k) {
      value v = pending_value(t, ix.cols[k]);
      const bool null = v.is_null() && t.cols[ix.cols[k]].type != coltype::boolean;
      ix.has_null = ix.has_null || null;
      all_null = all_null && null;
      append_index_key(t.cols[ix.cols[k]].type, v, ix.ascending[k], g2010, ix.key);
    }
    // Ignore-nulls leaves out only the rows whose key fields are all null.
    ix.skip = all_null && ix.ignore_nulls;
    if (ix.has_null && ix.required) fail(errnum::null_in_index);
  }
  // Nulls never collide in a unique index: Access lets any number of rows hold them.
  for (auto& ix : list)
    if (ix.unique && !ix.has_null && ix.tree->contains(ix.key)) fail(errnum::duplicate_key);
}

void table_indexes::add(uint32_t row_ptr) {
  for (auto& ix : list)
    if (!ix.skip) ix.tree->insert(ix.key, row_ptr);
}

void table_indexes::flush() {
  for (auto& ix : list) ix.tree->flush();
}

page_set table_indexes::added_pages() const {
  page_set out;
  for (const auto& ix : list) ix.tree->added_pages().for_each([&](uint32_t p) { out.add(p); });
  return out;
}

}  // namespace jet
