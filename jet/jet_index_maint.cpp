// Keys of appended rows and the unique and required checks of a table's indexes.
#include "jet/jet_index_maint.h"

#include <cstring>

#include "jet/jet_bytes.h"
#include "jet/jet_error.h"
#include "jet/jet_index_key.h"
#include "jet/jet_tdef.h"
#include "jet/jet_text.h"

namespace jet {

namespace {

// The General order of the writer's files in the format (Jet 3: Access 97's).
column_def general_column(uint8_t type, bool general_2010) {
  column_def c;
  c.type = col_type(type);
  c.sort_order = 0x0409;
  c.sort_version = general_2010 ? 1 : 0;
  c.code_page = 1252;
  return c;
}

}  // namespace

void append_index_key(const format& fmt, uint8_t type, const value& v, bool ascending, bool general_2010,
                      std::vector<uint8_t>& out) {
  const column_def c = general_column(type, general_2010);
  append_column_key(out, fmt, c, v, ascending, text_order_of(fmt, c));
}

bool indexable_column(uint8_t type, uint16_t length) {
  switch (type) {
    case coltype::boolean:
    case coltype::byte:
    case coltype::integer:
    case coltype::long_int:
    case coltype::currency:
    case coltype::single:
    case coltype::dbl:
    case coltype::datetime:
    case coltype::guid: return true;
    case coltype::text: return length <= 2 * 255;
    default: return false;
  }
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
      append_index_key(t.fmt, t.cols[ix.cols[k]].type, v, ix.ascending[k], g2010, ix.key);
      // A key without Access's codes for every character would sit out of Access's order
      // and not be found by it: the row is refused instead of indexed wrongly.
      if (v.kind() == value_kind::text &&
          !text_key_exact(v.as_text(), text_order_of(t.fmt, general_column(coltype::text, g2010))))
        throw error(errnum::not_supported,
                    "Field '" + to_utf8(t.cols[ix.cols[k]].name) +
                        "' holds a character whose index key this engine cannot make as Access does; the row is "
                        "not written.");
    }
    // Ignore-nulls leaves out only the rows whose key fields are all null.
    ix.skip = all_null && ix.ignore_nulls;
    // Refused here, before the row is written, rather than by the tree after it.
    if (ix.key.size() + 4 > (t.fmt.page_size - t.fmt.ix_first_entry) / 4)
      throw error(errnum::not_supported, "An index key is too long for an index page.");
    if (ix.has_null && ix.required) fail(errnum::null_in_index);
  }
  // Nulls never collide in a unique index: Access lets any number of rows hold them.
  for (auto& ix : list)
    if (ix.unique && !ix.has_null && ix.tree->contains(ix.key)) fail(errnum::duplicate_key);
}

uint64_t table_indexes::pages_an_add_may_take() {
  uint64_t n = 0;
  for (auto& ix : list)
    if (!ix.skip) n += ix.tree->pages_an_insert_may_take();
  return n;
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
