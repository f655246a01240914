// A database written from nothing: a new file's page 0 and reserved catalog pages, and
// the close that writes its catalog rows and indexes, every table definition, every usage
// map and the free-page map. The operations on tables, indexes and relationships that a
// new file and one opened again share live here too; what only a file opened again needs
// is in jet_reopen.cpp.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>

#include "jet/jet_bytes.h"
#include "jet/jet_catalog_write.h"
#include "jet/jet_database.h"
#include "jet/jet_index_key.h"
#include "jet/jet_index_read.h"
#include "jet/jet_page.h"
#include "jet/jet_usage_map.h"
#include "jet/jet_file.h"
#include "jet/jet_format.h"
#include "jet/jet_index_maint.h"
#include "jet/jet_index_write.h"
#include "jet/jet_props_write.h"
#include "jet/jet_rows.h"
#include "jet/jet_table_write.h"
#include "jet/jet_text.h"
#include "jet/jet_text_write.h"
#include "jet/jet_writer.h"
#include "platform/calendar/cal_civil.h"
#include "platform/unicode/uni_case.h"

#include "jet/jet_writer_state.h"

namespace jet {

namespace {

// Page-0 bytes without a documented meaning, as every engine-made file has them (before
// masking): a block of small counters at 0x18, Jet 3's word at 0x38, the engine's word
// (the format's), Jet 4's word and text "4.0" at 0x98, and the 256-word tail.
constexpr uint8_t header_block_18[24] = {0x00, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
                                         0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00};
// The word at this offset is written just for formats with has_hdr_word_38, and the eight bytes at
// 0x98 just for those with has_hdr_version_text.
constexpr uint32_t header_word_38_offset = 0x38;
constexpr uint16_t header_word_38 = 0x0001;
constexpr uint32_t header_word_98_offset = 0x98;
constexpr uint8_t header_word_98[8] = {0x54, 0x06, 0x00, 0x00, '4', '.', '0', 0x00};
// Goes into the first word of the tail; the other 255 words take the next constant.
constexpr uint16_t header_tail_first = 0x0101;
constexpr uint16_t header_tail_rest = 0x0100;

// The locale every new database is made in: code page 1252, the General sort order.
constexpr uint16_t new_database_code_page = 1252;
constexpr uint16_t new_database_sort_order = 0x0409;

// Page 1 (the free-page map) carries 1 in its owner field and a second, empty map row.
constexpr uint32_t free_map_page_owner = 1;

// These limits bound what create_table accepts. Names are measured in UTF-16 units, so a character
// outside the basic plane counts as two.
constexpr size_t max_fields = 255;
constexpr size_t max_name_chars = 64;

// Applied to the names of tables, fields, indexes and relationships alike. A name of 64 units
// passes and one of 65 is refused.
void check_name(const std::u16string& name) {
  if (name.empty() || name.size() > max_name_chars) fail(errnum::bad_name, to_utf8(name));
  // A leading space is refused, while spaces further on are accepted.
  if (name.front() == u' ') fail(errnum::bad_name, to_utf8(name));
  for (char16_t c : name)
    if (c < 0x20 || c == u'.' || c == u'!' || c == u'`' || c == u'[' || c == u']')
      fail(errnum::bad_name, to_utf8(name));
}

// The catalog files every object under its name in its by-name index. A name with a
// character whose key this engine cannot make as Access does (or any name, when the
// file's sort order cannot be keyed) would be filed where Access never looks for it:
// such a name is refused.
void check_catalog_name(const file& f, const std::u16string& name) {
  const header_info& h = f.header();
  const text_order order = text_order_of(f.fmt(), h.sort_order, h.sort_version, 0, h.code_page);
  // An unknown order refuses every name. With a known order, the test after this one turns down
  // just the names that have a character without an exact key.
  if (order == text_order::unknown)
    throw error(errnum::bad_name,
                "The catalog of this database is in " + sort_order_name(f.fmt(), h.sort_order, h.sort_version) +
                    ", whose keys this engine cannot make exactly; '" + to_utf8(name) + "' is not added.");
  if (!text_key_exact(name, order))
    throw error(errnum::bad_name, "'" + to_utf8(name) +
                                      "' holds a character whose index key this engine cannot make as Access "
                                      "does; it is not a valid name here.");
}

// Checks an index against its table and the indexes it has; its definition (pages
// not yet given).
tdef_index plan_index(const table_writer::impl& t, const std::vector<tdef_index>& have, const index_spec& ix) {
  // Reads the table but changes nothing, so a refusal costs nothing. `have` is a separate argument
  // because create_table passes the list while it is still growing, which also catches two
  // clashing indexes in one request.
  const format& F = t.fmt;
  check_name(ix.name);
  for (const auto& h : have)
    if (names_equal(h.name, ix.name)) fail(errnum::index_already);
  if (ix.primary)
    for (const auto& h : have)
      if (h.index_type == 1) fail(errnum::index_exists);
  // Entries in `shared` use up numbers as well as the indexes themselves, so both count against
  // the format's limit.
  if (have.size() + t.shared.size() >= F.max_indexes) fail(errnum::too_many_indexes, to_utf8(t.name));
  if (ix.fields.empty()) fail(errnum::no_fields);
  if (ix.fields.size() > 10) throw error(errnum::not_supported, "An index can hold at most 10 fields.");
  tdef_index d;
  d.name = ix.name;
  for (size_t k = 0; k < ix.fields.size(); ++k) {
    // specs and cols run in parallel: the position found by name in the one is used in the other.
    size_t c = 0;
    while (c < t.specs.size() && !names_equal(t.specs[c].name, ix.fields[k])) ++c;
    if (c == t.specs.size()) fail(errnum::item_not_found, to_utf8(ix.fields[k]));
    // Compared by column number, so naming one field twice is caught however the name was spelled.
    for (uint16_t have_col : d.columns)
      if (have_col == t.cols[c].col_num) fail(errnum::duplicate_field);
    if (!indexable_column(t.cols[c].type, t.cols[c].length))
      throw error(errnum::not_supported, "Field '" + to_utf8(t.specs[c].name) +
                                             "' cannot be part of an index: memo, OLE Object, binary and "
                                             "text fields longer than 255 characters are not indexed.");
    d.columns.push_back(t.cols[c].col_num);
    // `descending` may be shorter than the field list; fields beyond its end ascend. Three fields
    // with {false, true} give 0x01, 0x02, 0x01.
    d.order.push_back(k < ix.descending.size() && ix.descending[k] ? 0x02 : 0x01);
  }
  const bool unique = ix.unique || ix.primary;
  // A primary index is unique and requires values whatever the request says: without ignore_nulls
  // it gets 0x01 | 0x08 = 0x09, plus the bits of the format.
  d.flags = uint8_t(F.ri_flag_always | (unique ? 0x01 : 0) | (ix.ignore_nulls ? 0x02 : 0) |
                    (ix.required || ix.primary ? 0x08 : 0));
  // Primary wins when a request is marked both primary and foreign. Type 2 matters later:
  // place_plain_index keeps such indexes behind the plain ones.
  d.index_type = ix.primary ? 1 : ix.foreign ? 2 : 0;
  return d;
}

}  // namespace

double local_now() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  int64_t secs = int64_t(tm.tm_hour) * 3600 + tm.tm_min * 60 + tm.tm_sec;
  // Days from 1899-12-30 to the local date.
  const int64_t days = cal_days_from_civil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) - cal_ole_epoch;
  return double(days) + double(secs) / 86400.0;
}

// The maintained form of index definition `k` of table `t`, over its tree at d.first_page.
table_indexes::one maintained_index(file& f, const table_writer::impl& t, size_t k) {
  // The result refers to the definition by its position k, so code that inserts a definition in
  // front of it has to raise `def`, as add_index and place_plain_index do.
  const tdef_index& d = t.indexes[k];
  table_indexes::one ix;
  ix.def = k;
  for (size_t i = 0; i < d.columns.size(); ++i) {
    // The definition names columns by number; row values are held by position, so each number is
    // turned into a position in t.cols.
    size_t c = 0;
    while (c < t.cols.size() && t.cols[c].col_num != d.columns[i]) ++c;
    if (c == t.cols.size()) fail_damaged("index column of " + to_utf8(t.name));
    ix.cols.push_back(c);
    // A missing order entry counts as ascending, and so does 0x01; other values mean descending.
    ix.ascending.push_back(i >= d.order.size() || d.order[i] == 0x01);
  }
  ix.unique = (d.flags & 0x01) != 0;
  ix.ignore_nulls = (d.flags & 0x02) != 0;
  ix.required = (d.flags & 0x08) != 0;
  // The tree takes new pages from the file through a lambda that holds a reference to it, so the
  // file must outlive the tree. The table needs its first definition page by now, or at(0) throws.
  ix.tree = std::make_unique<index_tree>(f, t.tdef_pages.at(0), d.first_page, [&f]() { return f.append_page(); });
  return ix;
}


database_writer::database_writer() : s_(std::make_unique<state>()) {}
// Closing here writes the same things as an explicit close, but a failure is swallowed. Callers
// who need to know whether the database was written must call close() themselves.
database_writer::~database_writer() {
  try {
    if (s_ && s_->open) close();
  } catch (...) {
    // A destructor cannot report; close() is where failures show.
  }
}

bool database_writer::is_open() const { return s_->open; }

void database_writer::set_size_limit(uint64_t bytes) {
  // Without a file the request is dropped silently.
  if (s_->f != nullptr) s_->f->set_size_limit(bytes);
}

std::unique_ptr<database_writer> database_writer::create(const std::string& path, const create_options& opt) {
  const format* fmt = format_for_version(opt.version_byte);
  // A format may be known and still not be one that can be created: version bytes above 2 are
  // refused, before any file is made.
  if (!fmt || opt.version_byte > 2) fail(errnum::invalid_operation);
  std::unique_ptr<database_writer> db(new database_writer());
  state& s = *db->s_;
  // The clock can be supplied, which makes the creation dates repeatable; without one the local
  // time is used.
  s.clock = opt.clock ? opt.clock : std::function<double()>(local_now);
  s.owned_file = file::create(path, *fmt);
  s.f = s.owned_file.get();
  s.fmt = fmt;
  // A smaller request is raised to 64 pages, so 10 becomes 64.
  s.f->set_cache_limit(std::max<size_t>(opt.cache_pages, 64));
  s.created = s.clock();
  // Decides later how close works: true leads to finish, which writes the whole catalog, false to
  // finish_existing.
  s.created_here = true;
  s.open = true;
  s.sys = system_tables(*fmt);
  s.security = new_database_security(*fmt);
  // Pages 0-15 as the engine places a new database's catalog.
  for (uint32_t p = 0; p < catalog_page::first_free; ++p) s.f->append_page();
  {
    std::vector<uint8_t> pg(fmt->page_size, 0);
    std::memcpy(&pg[fmt->header_mask_offset], header_block_18, sizeof header_block_18);
    if (fmt->has_hdr_word_38) put_u16(&pg[header_word_38_offset], header_word_38);
    put_u32(&pg[fmt->hdr_engine_word], fmt->hdr_engine_word_value);
    header_info h;
    h.version_byte = fmt->version_byte;
    h.code_page = new_database_code_page;
    h.sort_order = new_database_sort_order;
    h.sort_version = 0;
    h.creation_date = s.created;
    encode_header(*fmt, h, pg);
    if (fmt->has_hdr_version_text) std::memcpy(&pg[header_word_98_offset], header_word_98, 8);
    put_u16(&pg[fmt->hdr_tail], header_tail_first);
    // The tail is 256 words of two bytes, 512 bytes in all. The loop starts at 1 because word 0
    // was set just before.
    for (uint32_t i = 1; i < 256; ++i) put_u16(&pg[fmt->hdr_tail + 2 * i], header_tail_rest);
    s.write_page(0, pg);
  }
  // The catalog's map rows on page 6, in the engine's order: per table its owned and
  // free maps, its long-value columns' maps (by column number), then its index maps.
  map_page mp;
  // This page is listed before the first map_slot call below, so that the catalog's map rows go
  // onto it.
  mp.page = catalog_page::usage_maps;
  s.map_pages.push_back(mp);
  // One line for each of the first four system tables and one column for each index, both in the
  // order of system_tables. Zeros fill the places of indexes a table does not have. A fourth index
  // on any of these tables would need a wider array.
  const uint32_t index_roots[4][3] = {{catalog_page::objects_by_name, catalog_page::objects_by_id, 0},
                                      {catalog_page::aces_by_object, 0, 0},
                                      {catalog_page::queries_index, 0, 0},
                                      {catalog_page::rel_index_0, catalog_page::rel_index_1,
                                       catalog_page::rel_index_2}};
  // A zero means that no data page is set aside; page 0 is the header, so it cannot stand for a
  // real one. MSysQueries and MSysRelationships have none.
  const uint32_t first_data[4] = {catalog_page::objects_data, catalog_page::aces_data, 0, 0};
  for (size_t k = 0; k < s.sys.size(); ++k) {
    system_table& st = s.sys[k];
    // st is a reference, so the new page number lands in s.sys, from where finish takes it as the
    // object id and as the id of the access entries.
    if (st.page == 0) st.page = s.f->append_page();
    std::vector<field_spec> specs;
    for (const auto& c : st.columns) {
      field_spec fs;
      fs.name = c.name;
      fs.type = field_type(c.type);
      fs.allow_zero_length = true;
      specs.push_back(fs);
    }
    // The system tables get the same writer object as user tables, so finish can append catalog
    // rows, write definitions and build usage maps with shared code.
    auto impl = std::make_unique<table_writer::impl>(*s.f, st.name, specs, st.columns, st.engine_table);
    impl->tdef_pages = {st.page};
    impl->engine_made = true;
    impl->reserved_page = k < 4 ? first_data[k] : 0;
    impl->owned_map = s.map_slot();
    impl->free_map = s.map_slot();
    // Each memo and OLE column has its own pair of maps. The slots are taken in column order,
    // between the table's maps and those of its indexes.
    for (auto& c : impl->cols) {
      if (c.type == coltype::memo || c.type == coltype::ole) {
        c.owned_map = s.map_slot();
        c.free_map = s.map_slot();
      }
    }
    impl->indexes = st.indexes;
    for (size_t i = 0; i < impl->indexes.size(); ++i) {
      impl->indexes[i].usage_map = s.map_slot();
      // The four catalog tables use their fixed root pages; the further tables get a page appended
      // for each index.
      impl->indexes[i].first_page = k < 4 ? index_roots[k][i] : s.f->append_page();
    }
    s.sys_tables.push_back(std::move(impl));
  }
  return db;
}

table_writer& database_writer::create_table(const std::u16string& name, const std::vector<field_spec>& fields) {
  return create_table(name, fields, {});
}

table_writer& database_writer::create_table(const std::u16string& name, const std::vector<field_spec>& fields,
                                            const std::vector<index_spec>& indexes) {
  state& s = *s_;
  if (!s.open) fail(errnum::object_closed);
  // A new database needs no stored catalog table, since finish builds the rows. One opened again
  // must have a catalog it can add rows to.
  if (!s.created_here && !s.cat_objects)
    throw error(errnum::not_supported, "Tables cannot be created in a database of this version.");
  s.check_catalog();
  check_name(name);
  check_catalog_name(*s.f, name);
  // Covers the names that s.tables does not stand for: system tables, linked tables and entries
  // without a page. Ordinary tables are compared below through s.tables, which delete_table
  // shortens.
  if (!s.created_here)
    for (const auto& t : s.reader->tables())
      if ((t.is_system() || t.is_linked() || t.page == 0) && names_equal(t.name, name))
        fail(errnum::table_exists, to_utf8(name));
  for (const auto& sys : s.sys)
    if (names_equal(sys.name, name)) fail(errnum::table_exists, to_utf8(name));
  for (const auto& t : s.tables)
    if (names_equal(t->name(), name)) fail(errnum::table_exists, to_utf8(name));
  if (fields.empty()) fail(errnum::no_fields);
  if (fields.size() > max_fields) fail(errnum::too_many_fields);
  std::vector<tdef_column> cols;
  // A copy, because allow_zero_length is adjusted per type below and the caller's list must stay
  // as it is.
  std::vector<field_spec> specs = fields;
  for (size_t i = 0; i < fields.size(); ++i) {
    const field_spec& fs = fields[i];
    check_name(fs.name);
    // Compares the field with those before it, so each pair is tested once.
    for (size_t j = 0; j < i; ++j)
      if (names_equal(fields[j].name, fs.name)) fail(errnum::duplicate_field);
    tdef_column c;
    c.name = fs.name;
    uint8_t t = uint8_t(fs.type);
    if (t < 1 || t > 12) fail(errnum::bad_field_type);
    c.type = t;
    // Fixed or variable storage follows from the type. Both kinds are marked nullable.
    c.flags = is_fixed_type(t) ? (colflag::fixed | colflag::nullable) : colflag::nullable;
    if (t == coltype::text) {
      if (fs.size < 1 || fs.size > 255) fail(errnum::bad_field_type);
      // The request gives characters, the column stores bytes: 50 characters at two bytes each
      // make a length of 100.
      c.length = uint16_t(s.fmt->text_char_size * fs.size);
    } else if (t == coltype::binary) {
      if (fs.size < 1 || fs.size > 255) fail(errnum::bad_field_type);
      c.length = uint16_t(fs.size);
    }
    // A request for compression is ignored without an error for other types and for formats that
    // lack it.
    if ((t == coltype::text || t == coltype::memo) && fs.compressed && s.fmt->has_compression)
      c.ext_flags = colext_compressed;
    if (fs.auto_increment) {
      // Counting is offered for long integers alone; any other type is refused and not silently
      // stored without it.
      if (t != coltype::long_int) fail(errnum::bad_field_type);
      c.flags |= colflag::auto_long;
    }
    if (t != coltype::text && t != coltype::memo) specs[i].allow_zero_length = false;
    cols.push_back(c);
  }
  // Runs when types, lengths and flags are final, and before plan_index, which copies the column
  // numbers into the index definitions.
  lay_out_columns(cols);
  auto impl = std::make_unique<table_writer::impl>(*s.f, name, specs, cols, false);
  impl->sort_version = s.f->header().sort_version;
  // Each index is checked against those already planned, so a second primary index or a repeated
  // name within one request fails here.
  for (const auto& ix : indexes) impl->indexes.push_back(plan_index(*impl, impl->indexes, ix));
  // The definition's pages: known now, since the columns and indexes are.
  tdef_table probe = impl->definition();
  size_t def_size = build_tdef(*s.fmt, probe).size();
  uint32_t npages = tdef_page_count(*s.fmt, def_size);
  // The checks on names, fields and indexes are all done before these pages are appended.
  for (uint32_t k = 0; k < npages; ++k) impl->tdef_pages.push_back(s.f->append_page());
  impl->owned_map = s.map_slot();
  impl->free_map = s.map_slot();
  for (auto& c : impl->cols) {
    if (c.type == coltype::memo || c.type == coltype::ole) {
      c.owned_map = s.map_slot();
      c.free_map = s.map_slot();
    }
  }
  // Comes after the definition pages exist, because the trees need the first of them as their
  // owner.
  if (!impl->indexes.empty()) s.add_trees(*impl, 0);
  s.tables.push_back(std::make_unique<table_writer>(std::move(impl)));
  // table_dates runs parallel to tables: delete_table removes both entries at the same position,
  // and finish reads them by one index.
  s.table_dates.push_back(s.clock());
  // The writer lives behind a unique_ptr, so the reference stays valid while more tables are
  // added; delete_table ends its life.
  return *s.tables.back();
}

table_writer& database_writer::table(const std::u16string& name) {
  state& s = *s_;
  if (!s.open) fail(errnum::object_closed);
  for (auto& t : s.tables) {
    if (!names_equal(t->name(), name)) continue;
    // The refusals are raised on lookup, so a caller learns of them before the first row. The
    // table still appears in table_names.
    if (t->get().refuse_append)
      throw error(errnum::not_supported,
                  "Table '" + to_utf8(name) +
                      "' has fields or a layout this engine does not write; appending to it is not supported.");
    if (t->get().maint && !t->get().maint->refusal.empty()) throw error(errnum::not_supported, t->get().maint->refusal);
    return *t;
  }
  fail(errnum::item_not_found);
}

void database_writer::delete_table(const std::u16string& name) {
  state& s = *s_;
  if (!s.open) fail(errnum::object_closed);
  if (!s.created_here && !s.cat_objects)
    throw error(errnum::not_supported, "Tables cannot be deleted in a database of this version.");
  s.check_catalog();
  for (size_t i = 0; i < s.tables.size(); ++i) {
    table_writer::impl& t = s.tables[i]->get();
    if (!names_equal(t.name, name)) continue;
    t.flush_pages();
    // Nothing is erased from the file. The pages are collected in `freed`, and free_page_map then
    // leaves them out of the pages in use. Definition, data and long-value pages come first, index
    // pages after them.
    for (uint32_t p : t.tdef_pages) s.freed.add(p);
    t.pages.for_each([&](uint32_t p) { s.freed.add(p); });
    for (auto& lv : t.lv) lv.pages.for_each([&](uint32_t p) { s.freed.add(p); });
    if (t.maint) {
      t.maint->added_pages().for_each([&](uint32_t p) { s.freed.add(p); });
      // A new table's index roots are not among the added pages, so they are freed by themselves;
      // table_usage_maps likewise adds the root separately.
      if (!t.existing)
        for (const auto& ix : t.indexes) s.freed.add(ix.first_page);
    }
    // A table that was in the file before also has stored traces to remove, which a new one lacks,
    // as its catalog row is made in finish.
    if (t.existing) s.forget_existing_table(t);
    // References to this table's writer and its impl end here, so whatever is needed from t must
    // be read before.
    s.tables.erase(s.tables.begin() + long(i));
    s.table_dates.erase(s.table_dates.begin() + long(i));
    return;
  }
  fail(errnum::item_not_found);
}

void database_writer::create_relation(const relation_spec& r) {
  state& s = *s_;
  if (!s.open) fail(errnum::object_closed);
  if (!s.created_here && !(s.cat_objects && s.cat_rels))
    throw error(errnum::not_supported, "Relationships cannot be made in a database of this version.");
  s.check_catalog();
  check_name(r.name);
  check_catalog_name(*s.f, r.name);
  // relations() joins the relationships read from the file with those made since, so a name is
  // unique across both.
  for (const auto& m : relations())
    if (names_equal(m.name, r.name)) fail(errnum::duplicate_relation, to_utf8(r.name));
  auto find_table = [&](const std::u16string& n) -> table_writer::impl& {
    for (auto& t : s.tables)
      if (names_equal(t->name(), n)) return t->get();
    fail(errnum::item_not_found, to_utf8(n));
  };
  // Both tables must be among the ordinary ones in s.tables. They may be the same table, a case
  // that the numbering below has to allow for.
  table_writer::impl& pt = find_table(r.table);
  table_writer::impl& ft = find_table(r.foreign_table);
  // At most ten pairs, the same limit that plan_index sets for the fields of an index.
  if (r.fields.empty() || r.fields.size() > 10) fail(errnum::relation_fields);
  auto find_col = [](const table_writer::impl& t, const std::u16string& n) {
    for (size_t c = 0; c < t.specs.size(); ++c)
      if (names_equal(t.specs[c].name, n)) return c;
    fail(errnum::item_not_found, to_utf8(n));
  };
  std::vector<uint16_t> ref_cols;
  index_spec fk;
  fk.foreign = true;
  // In each pair the first name belongs to the referenced table and the second to the referencing
  // one.
  for (const auto& [ref, col] : r.fields) {
    size_t a = find_col(pt, ref), b = find_col(ft, col);
    if (pt.cols[a].type != ft.cols[b].type) fail(errnum::relation_fields);
    ref_cols.push_back(pt.cols[a].col_num);
    fk.fields.push_back(ft.specs[b].name);
  }
  // The referenced fields need a unique index of their own.
  size_t unique_ix = pt.indexes.size();
  for (size_t k = 0; k < pt.indexes.size(); ++k) {
    auto cols = pt.indexes[k].columns;
    // The order of the fields does not matter but the set must be the same: an index over (b, a)
    // serves a reference to (a, b), while one over (a, b, c) does not. When several fit, the last
    // one found is used.
    if ((pt.indexes[k].flags & 0x01) && std::is_permutation(cols.begin(), cols.end(), ref_cols.begin(), ref_cols.end()))
      unique_ix = k;
  }
  if (unique_ix == pt.indexes.size()) fail(errnum::no_unique_index);
  // Both sides get a logical index that names the other's: the referencing one a new
  // index over its fields, the referenced one an entry over its unique index.
  const bool self = &pt == &ft;
  // Both numbers are worked out before anything is added, since each side stores the other's. In a
  // self-reference the new index takes the first number and the entry the next: with 2 logical
  // indexes they are 2 and 3.
  const uint32_t fk_number = s.logical_count(ft);
  const uint32_t ref_number = s.logical_count(pt) + (self ? 1 : 0);
  const format& F = *s.fmt;
  // Both sides are tested up front, so the referencing table does not gain an index when the
  // referenced one has no room for its entry.
  if (fk_number >= F.max_indexes || ref_number >= F.max_indexes)
    fail(errnum::too_many_indexes, to_utf8(fk_number >= F.max_indexes ? ft.name : pt.name));
  // The referencing side's index is named after the relationship, as Access names it.
  fk.name = r.name;
  // If the name is taken, a number is added to the original name until one is free: "Sales",
  // "Sales1", "Sales2".
  for (int n = 1; std::any_of(ft.indexes.begin(), ft.indexes.end(),
                              [&](const tdef_index& d) { return names_equal(d.name, fk.name); });
       ++n)
    fk.name = r.name + from_utf8(std::to_string(n));
  tdef_index d = plan_index(ft, ft.indexes, fk);
  // Both sides carry the cascades of the relationship's attributes.
  const uint8_t cascade_updates = (r.attributes & relation_cascade_updates) ? 1 : 0;
  // Deleting wins when both attributes are set: 1 stands for cascading deletes, 2 for setting
  // nulls.
  const uint8_t cascade_deletes = (r.attributes & relation_cascade_deletes) ? 1
                                  : (r.attributes & relation_cascade_nulls) ? 2
                                                                            : 0;
  d.cascade_updates = cascade_updates;
  d.cascade_deletes = cascade_deletes;
  // The pair is cross-linked: this side is marked 2 and carries the other's number and definition
  // page, the referenced side is marked 1 and points back. Both numbers must stay right, which is
  // why place_plain_index renumbers references.
  d.rel_table_type = 2;
  d.rel_index = int32_t(ref_number);
  d.rel_table_page = pt.tdef_pages.at(0);
  // Done before the referenced side is touched: a null in a required field or any other refusal
  // over the existing rows is thrown here and leaves that side without an entry.
  s.add_index(ft, d);
  // The referenced side's entry: Access names it ".r" and a letter from its number.
  tdef_index ref;
  // The letter counts on from A, so number 0 gives ".rA" and number 2 gives ".rC".
  ref.name = u".r" + std::u16string(1, char16_t(u'A' + ref_number));
  ref.index_type = 2;
  ref.rel_table_type = 1;
  ref.cascade_updates = cascade_updates;
  ref.cascade_deletes = cascade_deletes;
  ref.rel_index = int32_t(fk_number);
  ref.rel_table_page = ft.tdef_pages.at(0);
  ref.number = int32_t(ref_number);
  // Names the unique index by its position, so no tree of its own is built for this entry.
  // place_plain_index raises the value when an index is inserted at or before that position.
  ref.uses = uint16_t(unique_ix);
  // A table already in the file has a stored definition that must be changed now. For a new one
  // the entry waits in `shared` until finish writes the definition, and pages are added at once so
  // that the count still fits.
  if (pt.existing) {
    s.splice_index(pt, ref, true);
  } else {
    pt.shared.push_back(ref);
    size_t need = tdef_page_count(F, build_tdef(F, pt.definition()).size());
    while (pt.tdef_pages.size() < need) pt.tdef_pages.push_back(s.f->append_page());
  }
  // Keeps the table names as the tables themselves spell them, not as the caller did; finish
  // stores these in MSysRelationships.
  relation_spec made = r;
  made.table = pt.name;
  made.foreign_table = ft.name;
  s.relations_made.push_back(made);
}

std::vector<relation_spec> database_writer::relations() const {
  std::vector<relation_spec> out;
  // A new database has no reader, so its list holds just the relationships made through this
  // object. Those from the file come first.
  if (s_->reader)
    for (const auto& ri : s_->reader->relationships()) {
      relation_spec r;
      r.name = ri.name;
      // The reader's view is turned round: its `table` is the referencing side, which is
      // foreign_table here.
      r.table = ri.referenced_table;
      r.foreign_table = ri.table;
      r.attributes = int32_t(ri.grbit);
      // Stops at the shorter of the two lists, so a column without a partner is left out.
      for (size_t i = 0; i < ri.columns.size() && i < ri.referenced_columns.size(); ++i)
        r.fields.emplace_back(ri.referenced_columns[i], ri.columns[i]);
      out.push_back(std::move(r));
    }
  out.insert(out.end(), s_->relations_made.begin(), s_->relations_made.end());
  return out;
}

void database_writer::create_index(const std::u16string& table, const index_spec& spec) {
  state& s = *s_;
  if (!s.open) fail(errnum::object_closed);
  table_writer::impl* tp = nullptr;
  for (auto& t : s.tables)
    if (names_equal(t->name(), table)) tp = &t->get();
  if (!tp) fail(errnum::item_not_found, to_utf8(table));
  // An index can be added only where the existing ones can be kept up, because later rows must go
  // into all of them.
  if (tp->refuse_append || (tp->maint && !tp->maint->refusal.empty()))
    throw error(errnum::not_supported, "Indexes cannot be added to table '" + to_utf8(table) + "'.");
  // plan_index settles names, fields and limits first; add_index then tests the rows.
  s.add_index(*tp, plan_index(*tp, tp->indexes, spec));
}

// Works in three stages: collect and check a key for each row, register the index with an empty
// root, then insert the entries into its tree. Null and duplicate violations are thrown in the
// first stage, while the definition and the list of trees are still untouched.
void database_writer::state::add_index(table_writer::impl& t, tdef_index d) {
  // The keys of the rows the table holds, checked before anything changes.
  t.flush_pages();
  // A table already in the file is decoded from its stored definition. A new one has none there
  // before finish, so its definition is built in memory and decoded from those bytes.
  table_def td = t.existing ? read_tdef(*f, t.tdef_pages.at(0))
                            : decode_tdef(*fmt, build_tdef(*fmt, t.definition()), t.tdef_pages.at(0));
  page_set data_pages = t.pages;
  // t.pages need not name the pages an existing table had before, so those listed in its stored
  // usage map are added. A page found in both is visited once.
  if (t.existing && t.owned_map)
    for (uint32_t p : read_usage_map(*f, t.owned_map)) data_pages.add(p);
  std::vector<index_entry> entries;
  const bool g2010 = t.sort_version >= 1;
  data_pages.for_each([&](uint32_t pg) {
    auto page = f->read(pg);
    // Pages of another kind, or owned by another table, are passed over: a map entry alone does
    // not prove that the rows belong here.
    if ((*page)[0] != 0x01) return;
    auto info = decode_data_page(*fmt, *page, pg);
    if (info.owner != t.tdef_pages.at(0)) return;
    for (size_t r = 0; r < info.rows.size(); ++r) {
      const row_slot& slot = info.rows[r];
      if (slot.deleted()) continue;
      const uint32_t ptr = make_row_ptr(pg, uint8_t(r));
      // A lookup slot leads to a row kept elsewhere, which read_row_values fetches. The index
      // entry keeps the pointer to the slot itself, so it does not depend on where the row's bytes
      // are.
      auto vals = slot.lookup() ? read_row_values(*f, td, ptr)
                                : decode_row(*f, td, std::span<const uint8_t>(page->data() + slot.start, slot.size()));
      index_entry e;
      e.row_ptr = ptr;
      bool has_null = false, all_null = true;
      for (size_t k = 0; k < d.columns.size(); ++k) {
        size_t c = 0;
        while (c < td.columns.size() && td.columns[c].col_num != d.columns[k]) ++c;
        if (c == td.columns.size()) fail_damaged("index column of " + to_utf8(t.name));
        // A boolean is not counted as null, so it cannot break a required index or cause a row to
        // be left out.
        const bool null = vals[c].is_null() && uint8_t(td.columns[c].type) != coltype::boolean;
        has_null = has_null || null;
        all_null = all_null && null;
        append_index_key(*fmt, uint8_t(td.columns[c].type), vals[c], d.order[k] == 0x01, g2010, e.key);
      }
      if (has_null && (d.flags & 0x08)) fail(errnum::null_in_index);
      // Leaves a row out only if every indexed column is null: (null, null) is skipped, (null, 5)
      // is kept.
      if (all_null && (d.flags & 0x02)) continue;
      e.key.push_back(has_null ? 1 : 0);  // marks keys with a null for the unique test below
      entries.push_back(std::move(e));
    }
  });
  // Equal keys become neighbours, so the unique test can compare each entry with the one before
  // it. The row pointer settles the order among them.
  std::sort(entries.begin(), entries.end(), [](const index_entry& a, const index_entry& b) {
    return a.key != b.key ? a.key < b.key : a.row_ptr < b.row_ptr;
  });
  // The last byte is the null mark, so repeated keys that contain a null are allowed in a unique
  // index: two rows (null, 5) pass, two rows (3, 5) fail.
  if (d.flags & 0x01)
    for (size_t i = 1; i < entries.size(); ++i)
      if (entries[i].key == entries[i - 1].key && entries[i].key.back() == 0) fail(errnum::duplicate_key);
  if (t.existing) {
    // The map row and an empty root leaf exist before the stored definition names them, because
    // splice_index takes d with both numbers filled in.
    d.usage_map = map_slot();
    d.first_page = f->append_page();
    write_page(d.first_page, empty_index_leaf(*fmt, t.tdef_pages.at(0)));
    const size_t at = splice_index(t, d);
    t.indexes.insert(t.indexes.begin() + long(at), d);
    if (!t.maint) t.maint = std::make_shared<table_indexes>();
    // Maintained indexes refer to definitions by position, so those at or behind the new one move
    // up. With at = 1, the positions 0, 1, 2 become 0, 2, 3.
    for (auto& m : t.maint->list)
      if (m.def >= at) ++m.def;
    t.maint->list.push_back(maintained_index(*f, t, at));
    t.maint->list.back().fresh = true;
  } else {
    // The definition may need another page.
    auto probe = t.definition();
    // Measured with the new index included, and before the index is placed, so the page count
    // matches what finish will compute.
    probe.indexes.push_back(d);
    size_t need = tdef_page_count(*fmt, build_tdef(*fmt, probe).size());
    while (t.tdef_pages.size() < need) t.tdef_pages.push_back(f->append_page());
    // Plain and primary indexes are inserted ahead of the foreign ones, which may shift numbers; a
    // foreign index goes to the end and shifts nothing.
    if (d.index_type != 2) {
      place_plain_index(t, d);
    } else {
      // Without an explicit number an index counts by its position, which could be the number of a
      // shared entry. With 2 indexes and 1 shared entry, the new index therefore gets number 3.
      if (d.number < 0 && !t.shared.empty()) d.number = int32_t(t.indexes.size() + t.shared.size());
      t.indexes.push_back(d);
      add_trees(t, t.indexes.size() - 1);
    }
  }
  // Relies on each branch having put the new index's tree at the end of the list.
  auto& tree = *t.maint->list.back().tree;
  for (auto& e : entries) {
    // Removes the null mark again: it served the duplicate test and is not part of the key that
    // goes into the tree.
    e.key.pop_back();
    tree.insert(e.key, e.row_ptr);
  }
}

// Readers that pair physical definitions with logical indexes by number (mdbtools) read
// a plain index only when its number is its physical place, as in the files Access writes.
void database_writer::state::place_plain_index(table_writer::impl& t, tdef_index d) {
  // The new index goes in front of the first foreign one, or at the end if there is none.
  size_t at = 0;
  while (at < t.indexes.size() && t.indexes[at].index_type != 2) ++at;
  // If nothing comes after the insertion point, no number changes and the whole renumbering is
  // skipped.
  if (at < t.indexes.size() || !t.shared.empty()) {
    std::map<uint32_t, std::vector<uint32_t>> moved;  // other table's page -> our old numbers
    // Raises each number at or above the insertion point by one and makes implicit numbers
    // explicit. With plain 0, foreign 1 and shared 2, an insertion at 1 gives foreign 2 and shared
    // 3, and the new index takes 1.
    auto bump = [&](tdef_index& ix, uint32_t implicit) {
      const uint32_t n = ix.number < 0 ? implicit : uint32_t(ix.number);
      ix.number = int32_t(n >= at ? n + 1 : n);
      // Records the old number, because the table at the other end of the relationship still
      // stores it.
      if (n >= at && ix.rel_table_type) moved[ix.rel_table_page].push_back(n);
    };
    for (size_t i = 0; i < t.indexes.size(); ++i) bump(t.indexes[i], uint32_t(i));
    for (size_t i = 0; i < t.shared.size(); ++i) {
      bump(t.shared[i], uint32_t(t.indexes.size() + i));
      if (t.shared[i].uses >= at) ++t.shared[i].uses;
    }
    // Corrects the entries of the other tables, which name this table's indexes by number;
    // otherwise their links would lead to the wrong index.
    for (auto& [page, olds] : moved) renumber_references(t.tdef_pages.at(0), page, olds);
    d.number = int32_t(at);
  }
  d.usage_map = map_slot();
  d.first_page = f->append_page();
  // The root must be a valid leaf before the tree is made over it in maintained_index below.
  write_page(d.first_page, empty_index_leaf(*fmt, t.tdef_pages.at(0)));
  t.indexes.insert(t.indexes.begin() + long(at), d);
  if (!t.maint) t.maint = std::make_shared<table_indexes>();
  for (auto& m : t.maint->list)
    if (m.def >= at) ++m.def;
  t.maint->list.push_back(maintained_index(*f, t, at));
}

// User tables in the order in which the writer holds them; system tables are kept apart in
// sys_tables and do not appear.
std::vector<std::u16string> database_writer::table_names() const {
  std::vector<std::u16string> out;
  for (const auto& t : s_->tables) out.push_back(t->name());
  return out;
}

// Makes one group of properties for each field, in field order. finish stores the result in the
// LvProp column of the table's catalog row.
std::vector<uint8_t> table_properties(const table_writer::impl& t) {
  const format& fmt = t.fmt;
  std::vector<prop_group> groups;
  for (size_t i = 0; i < t.specs.size(); ++i) {
    const field_spec& f = t.specs[i];
    prop_group g;
    g.name = f.name;
    g.props.push_back(prop_entry::boolean(u"Required", f.required, true));
    uint8_t ty = uint8_t(f.type);
    if (ty == coltype::text || ty == coltype::memo) {
      g.props.push_back(prop_entry::boolean(u"AllowZeroLength", f.allow_zero_length, true));
      // Access keeps the column's compression flag as a property of every text and memo
      // column too (its table design shows it from there).
      if (fmt.has_compression) g.props.push_back(prop_entry::boolean(u"UnicodeCompression", f.compressed, true));
    }
    // Empty texts are not stored, so a field without a default value, format or description has no
    // such property at all.
    if (!f.default_value.empty())
      g.props.push_back(prop_entry::text(u"DefaultValue", f.default_value, proptype::memo, true));
    // Access stores the field properties of its table design with the DDL flag set.
    if (!f.format.empty()) g.props.push_back(prop_entry::text(u"Format", f.format, proptype::text, true));
    if (!f.description.empty())
      g.props.push_back(prop_entry::text(u"Description", f.description, proptype::text, true));
    groups.push_back(std::move(g));
  }
  return build_property_blob(fmt, groups);
}

// Writes a new database in an order where each step feeds the next: catalog rows give the index
// entries, building the indexes fixes the root pages that the definitions store, and the pages
// used by all of them go into the usage maps. The free-page map comes last, as each earlier step
// may append pages.
void database_writer::state::finish() {
  const format& F = *fmt;
  for (auto& t : tables) t->get().flush_pages();

  // Catalog rows and their index entries.
  std::vector<catalog_object> objs = initial_objects(F, created);
  std::vector<catalog_ace> aces = initial_aces(F);
  // Starts at 4 because initial_objects and initial_aces already cover the four catalog tables.
  for (size_t k = 4; k < sys.size(); ++k) {
    objs.push_back(system_table_object(F, sys[k], created));
    auto a = sys[k].aces.empty() ? table_aces(int32_t(sys[k].page), security) : sys[k].aces;
    // The loop works on a copy, so the placeholder ids in `sys` stay as they were.
    for (auto& e : a) e.object_id = int32_t(sys[k].page);
    aces.insert(aces.end(), a.begin(), a.end());
  }
  for (size_t i = 0; i < tables.size(); ++i) {
    table_writer::impl& t = tables[i]->get();
    int32_t id = int32_t(t.tdef_pages.at(0));
    objs.push_back(table_object(id, t.name, table_dates[i], table_properties(t), security));
    auto a = table_aces(id, security);
    aces.insert(aces.end(), a.begin(), a.end());
  }
  // Relationships: an object each (ids past every page the tables hold), and one row
  // per field pair.
  std::vector<index_entry> rel_entries[3];
  {
    // Table ids are page numbers below the page count, so counting on from it avoids them: with 40
    // pages the first relationship gets id 40. Pages appended later in this function hold no table
    // definitions, so they bring no new ids.
    int32_t next_id = int32_t(f->page_count());
    for (const auto& r : relations_made) {
      const catalog_object obj = relationship_object(next_id++, r.name, clock(), security);
      objs.push_back(obj);
      auto ra = table_aces(obj.id, security);
      aces.insert(aces.end(), ra.begin(), ra.end());
    }
    table_writer::impl& rt = *sys_tables[3];
    for (const auto& r : relations_made) {
      for (size_t i = 0; i < r.fields.size(); ++i) {
        // Columns are found by name, so the order of the MSysRelationships columns in
        // system_tables can change without touching this code.
        std::vector<value> v(rt.specs.size());
        for (size_t c = 0; c < rt.specs.size(); ++c) {
          const std::u16string& n = rt.specs[c].name;
          if (n == u"szRelationship") v[c] = value::from_text(r.name);
          else if (n == u"grbit") v[c] = value::from_int32(r.attributes);
          else if (n == u"ccolumn") v[c] = value::from_int32(int32_t(r.fields.size()));
          else if (n == u"icolumn") v[c] = value::from_int32(int32_t(i));
          else if (n == u"szObject") v[c] = value::from_text(r.foreign_table);
          else if (n == u"szColumn") v[c] = value::from_text(r.fields[i].second);
          else if (n == u"szReferencedObject") v[c] = value::from_text(r.table);
          else if (n == u"szReferencedColumn") v[c] = value::from_text(r.fields[i].first);
        }
        uint32_t ptr = rt.append_row(v);
        // The bound of 3 is the size of rel_entries. The entries are gathered here and written
        // when the catalog indexes are built.
        for (size_t k = 0; k < rt.indexes.size() && k < 3; ++k) {
          index_entry e;
          e.row_ptr = ptr;
          for (uint16_t cn : rt.indexes[k].columns)
            for (size_t c = 0; c < rt.cols.size(); ++c)
              if (rt.cols[c].col_num == cn)
                append_index_key(F, rt.cols[c].type, v[c], true, rt.sort_version >= 1, e.key);
          rel_entries[k].push_back(std::move(e));
        }
      }
    }
  }
  table_writer::impl& o = *sys_tables[0];
  table_writer::impl& a = *sys_tables[1];
  std::vector<index_entry> by_name, by_id, by_object;
  const header_info& hdr = f->header();
  // Taken from the file's own header, the same source check_catalog_name uses, so a name accepted
  // there is keyed here in the same order.
  const text_order name_order = text_order_of(f->fmt(), hdr.sort_order, hdr.sort_version, 0, hdr.code_page);
  for (const auto& obj : objs) {
    auto v = object_values(obj);
    uint32_t ptr = o.append_row(v);
    index_entry e1;
    // The parent id goes first and the name after it, as the ParentIdName index lists its columns;
    // the other way round would sort objects by name across all containers.
    append_long_key(obj.parent_id, e1.key);
    append_text_key(e1.key, obj.name, name_order);
    e1.row_ptr = ptr;
    by_name.push_back(std::move(e1));
    index_entry e2;
    append_long_key(obj.id, e2.key);
    e2.row_ptr = ptr;
    by_id.push_back(std::move(e2));
  }
  for (const auto& ace : aces) {
    auto v = ace_values(ace);
    uint32_t ptr = a.append_row(v);
    index_entry e;
    append_long_key(ace.object_id, e.key);
    e.row_ptr = ptr;
    by_object.push_back(std::move(e));
  }
  // Flushed before the definitions and usage maps are made, which describe these pages.
  for (auto& st : sys_tables) st->flush_pages();

  // Catalog indexes, rebuilt whole; the usage map of each lists its pages.
  std::map<uint32_t, page_set> index_pages;
  auto allocate = [&]() { return f->append_page(); };
  auto write = [&](uint32_t n, std::vector<uint8_t>& bytes) { write_page(n, bytes); };
  // Indexed by system table and then by index, in the order of system_tables. Tables without
  // entries, such as MSysQueries, keep an empty list, and their indexes are still built from it.
  std::vector<std::vector<std::vector<index_entry>>> entries_of(sys_tables.size());
  entries_of[0].push_back(std::move(by_name));
  entries_of[0].push_back(std::move(by_id));
  entries_of[1].push_back(std::move(by_object));
  for (auto& re : rel_entries) entries_of[3].push_back(std::move(re));
  for (size_t k = 0; k < sys_tables.size(); ++k) {
    table_writer::impl& st = *sys_tables[k];
    for (size_t i = 0; i < st.indexes.size(); ++i) {
      std::vector<index_entry> ents;
      if (i < entries_of[k].size()) ents = std::move(entries_of[k][i]);
      // Receives the numbers of the pages that make up the index, which become its usage map. The
      // returned root may differ from the page reserved in create, so it is stored before the
      // definitions are written.
      std::vector<uint32_t> used;
      st.indexes[i].first_page =
          build_index_pages(F, std::move(ents), st.tdef_pages[0], st.indexes[i].first_page, allocate, write, used);
      page_set ps;
      std::sort(used.begin(), used.end());
      for (uint32_t p : used) ps.add(p);
      index_pages[st.indexes[i].usage_map] = ps;
    }
  }

  // Table definitions.
  auto write_tdef = [&](table_writer::impl& t) {
    auto def = build_tdef(F, t.definition());
    // Stops if the definition no longer fits the pages set aside for it, since split_tdef is given
    // exactly that list and the first page is already stored as the object's id.
    if (tdef_page_count(F, def.size()) != t.tdef_pages.size()) fail(errnum::invalid_operation);
    auto pages = split_tdef(F, def, t.tdef_pages);
    for (size_t k = 0; k < pages.size(); ++k) write_page(t.tdef_pages[k], pages[k]);
  };
  for (auto& st : sys_tables) write_tdef(*st);
  for (auto& t : tables) write_tdef(t->get());

  // Usage maps of tables, long-value columns and indexes.
  map_page_sink sink{allocate, [&](uint32_t n, const std::vector<uint8_t>& b) { write_page(n, b); }};
  // Building a map may itself append pages through the sink, which is one more reason why the
  // free-page map has to wait.
  for (auto& st : sys_tables) table_usage_maps(*st, sink);
  for (auto& t : tables) table_usage_maps(t->get(), sink);
  for (auto& [ptr, ps] : index_pages) map_rows[ptr] = build_usage_map(F, ps, sink);

  write_map_pages();

  // The free-page map: every page in use but those of deleted tables. As the engine
  // does, its inline row grows (in steps of 8 bytes) to cover a larger file while it
  // fits page 1; beyond that it refers to bitmap pages.
  const uint32_t row_len = usage_map_row_len(F);
  // What the inline row may take of page 1: the page less its header, two row-table entries of 2
  // bytes and the second, empty row.
  const uint64_t room = F.page_size - fmt->dp_header - 2 * 2 - row_len;
  // Five bytes of row header and then one bit for each page, rounded up to 64 pages: 100 pages
  // need 2 steps of 8 bytes, 21 bytes in all.
  uint64_t need = 5 + ((uint64_t(f->page_count()) + 63) / 64) * 8;
  // If the row would not fit, the normal length is asked for, and free_page_map then turns to
  // bitmap pages.
  auto row0 = free_page_map(freed, uint32_t(need <= room ? std::max<uint64_t>(need, row_len) : row_len));
  write_map_page(catalog_page::free_map, free_map_page_owner, {row0, std::vector<uint8_t>(row_len, 0)});
}

std::vector<uint8_t> database_writer::state::free_page_map(const page_set& free_pages, uint32_t row_len) {
  const format& F = *fmt;
  // Zero asks for the format's normal row length.
  if (row_len == 0) row_len = usage_map_row_len(F);
  // Its own bitmap pages (when the file outgrows one inline window) are placed before
  // it is built, so that they count as used.
  const uint64_t window = uint64_t(row_len - 5) * 8;
  // How many pages one bitmap page covers, less its 4-byte header: 32736 for a page of 4096 bytes.
  const uint64_t per_page = uint64_t(F.page_size - 4) * 8;
  std::vector<uint32_t> own;
  // The count is read again on each turn because the appended pages must be covered too. At 32736
  // per page, a file of 32736 pages gets one bitmap page, which makes 32737 pages and calls for a
  // second.
  if (f->page_count() > window) {
    while ((uint64_t(f->page_count()) + per_page - 1) / per_page > own.size()) own.push_back(f->append_page());
  }
  const uint32_t count = f->page_count();
  page_set used;
  // A page is in use unless it was freed, so the bitmap pages just appended count as used.
  for (uint32_t p = 0; p < count; ++p)
    if (!free_pages.contains(p)) used.add(p);
  size_t next_own = 0;
  // Hands out the reserved pages in order. Appending here would add a page that the set built
  // above does not know of; at() throws if the reserve runs out.
  map_page_sink own_sink{[&]() { return own.at(next_own++); },
                         [&](uint32_t n, const std::vector<uint8_t>& b) { write_page(n, b); }};
  auto row = build_usage_map(F, used, own_sink, true, count, row_len);
  // Bitmap pages the map did not need are still written, empty and in use.
  std::vector<uint8_t> blank(F.page_size, 0);
  blank[0] = 0x05;
  blank[1] = 0x01;
  while (next_own < own.size()) write_page(own[next_own++], blank);
  return row;
}

void database_writer::state::table_usage_maps(table_writer::impl& t, map_page_sink& sink) {
  const format& F = *fmt;
  map_rows[t.owned_map] = build_usage_map(F, t.pages, sink);
  page_set free_pages;
  // At most the page still open for appending is listed as having room; a table with no open page
  // gets an empty map.
  if (t.page_open) free_pages.add(t.page_no);
  map_rows[t.free_map] = build_usage_map(F, free_pages, sink);
  for (size_t c = 0; c < t.cols.size(); ++c) {
    const tdef_column& col = t.cols[c];
    if (col.type != coltype::memo && col.type != coltype::ole) continue;
    // t.lv is indexed by the column's position in t.cols, as are the map slots.
    map_rows[col.owned_map] = build_usage_map(F, t.lv[c].pages, sink);
    page_set lv_free;
    if (t.lv[c].open) lv_free.add(t.lv[c].page_no);
    map_rows[col.free_map] = build_usage_map(F, lv_free, sink);
  }
  // Index maps are made here for new tables alone. Each lists the root, which the tree does not
  // report among its added pages, and the pages the tree gained as it grew.
  if (t.maint && !t.existing) {
    for (const auto& ix : t.maint->list) {
      page_set ps;
      ps.add(t.indexes[ix.def].first_page);
      ix.tree->added_pages().for_each([&](uint32_t p) { ps.add(p); });
      map_rows[t.indexes[ix.def].usage_map] = build_usage_map(F, ps, sink);
    }
  }
}

// Lays the rows out like those of a data page: the bytes are packed downwards from the end, the
// row table grows upwards after the header. Two rows of 69 bytes in a page of 4096 start at 4027
// and 3958. The caller must pass rows that fit, as nothing here tests it.
void database_writer::state::write_map_page(uint32_t page_no, uint32_t owner,
                                            const std::vector<std::vector<uint8_t>>& rows) {
  const format& F = *fmt;
  std::vector<uint8_t> pg(F.page_size, 0);
  pg[0] = 0x01;
  pg[1] = 0x01;
  put_u32(&pg[4], owner);
  uint32_t low = F.page_size;
  for (size_t r = 0; r < rows.size(); ++r) {
    low -= uint32_t(rows[r].size());
    std::memcpy(&pg[low], rows[r].data(), rows[r].size());
    put_u16(&pg[F.dp_row_table + 2 * r], uint16_t(low));
  }
  put_u16(&pg[F.dp_row_count], uint16_t(rows.size()));
  // The gap between the end of the row table and the lowest row, so it has to be computed after
  // the last row is placed.
  put_u16(&pg[F.dp_free_space], uint16_t(low - (fmt->dp_header + 2 * rows.size())));
  write_page(page_no, pg);
}

void database_writer::state::write_map_pages() {
  maps_written = true;
  const uint32_t row_len = usage_map_row_len(*fmt);
  for (const auto& mp : map_pages) {
    std::vector<std::vector<uint8_t>> rows;
    for (uint32_t ptr : mp.rows) {
      auto it = map_rows.find(ptr);
      // A slot without a map, such as one that belonged to a deleted table, is still written as a
      // row of zeros. Leaving it out would shift the rows behind it, and definitions point to maps
      // by page and row number.
      rows.push_back(it != map_rows.end() ? it->second : std::vector<uint8_t>(row_len, 0));
    }
    write_map_page(mp.page, 0, rows);
  }
}

// A second call does nothing. `open` is cleared before the work starts, so after a failure neither
// another call nor the destructor tries to write again.
void database_writer::close() {
  state& s = *s_;
  if (!s.open) return;
  s.open = false;
  try {
    if (s.created_here) s.finish();
    else s.finish_existing();
  } catch (...) {
    // The file is closed even when writing failed. An error from this close is dropped so that the
    // caller sees the first one, which explains the failure.
    try {
      s.f->close();
    } catch (...) {
    }
    throw;
  }
  // Outside the try block: if writing went well, an error from closing the file reaches the
  // caller.
  s.f->close();
}

}  // namespace jet
