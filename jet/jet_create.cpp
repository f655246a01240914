// A database being written: creation of a new file (page 0, the reserved catalog
// pages), new and deleted tables, and the close that writes the catalog rows and
// indexes, every table definition, every usage map and the free-page map.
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

namespace jet {

namespace {

// Page-0 bytes without a documented meaning, as every engine-made file has them (before
// masking): a block of small counters at 0x18, Jet 3's word at 0x38, the engine's word
// (the format's), Jet 4's word and text "4.0" at 0x98, and the 256-word tail.
constexpr uint8_t header_block_18[24] = {0x00, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00,
                                         0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00,
                                         0x04, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00};
constexpr uint32_t header_word_38_offset = 0x38;
constexpr uint16_t header_word_38 = 0x0001;
constexpr uint32_t header_word_98_offset = 0x98;
constexpr uint8_t header_word_98[8] = {0x54, 0x06, 0x00, 0x00, '4', '.', '0', 0x00};
constexpr uint16_t header_tail_first = 0x0101;
constexpr uint16_t header_tail_rest = 0x0100;

// The locale every new database is made in: code page 1252, the General sort order.
constexpr uint16_t new_database_code_page = 1252;
constexpr uint16_t new_database_sort_order = 0x0409;

// Page 1 (the free-page map) carries 1 in its owner field and a second, empty map row.
constexpr uint32_t free_map_page_owner = 1;

constexpr size_t max_fields = 255;
constexpr size_t max_name_chars = 64;

double local_now() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  int64_t secs = int64_t(tm.tm_hour) * 3600 + tm.tm_min * 60 + tm.tm_sec;
  // Days from 1899-12-30 to the local date.
  int y = tm.tm_year + 1900, m = tm.tm_mon + 1, d = tm.tm_mday;
  auto days_from_civil = [](int yy, unsigned mm, unsigned dd) {
    yy -= mm <= 2;
    const int era = (yy >= 0 ? yy : yy - 399) / 400;
    const unsigned yoe = unsigned(yy - era * 400);
    const unsigned doy = (153 * (mm + (mm > 2 ? -3 : 9)) + 2) / 5 + dd - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int(doe) - 719468;
  };
  int64_t days = days_from_civil(y, unsigned(m), unsigned(d)) - days_from_civil(1899, 12, 30);
  return double(days) + double(secs) / 86400.0;
}

void check_name(const std::u16string& name) {
  if (name.empty() || name.size() > max_name_chars) fail(errnum::bad_name, to_utf8(name));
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
  if (order == text_order::unknown)
    throw error(errnum::bad_name, "The catalog of this database is in " +
                                      sort_order_name(f.fmt(), h.sort_order, h.sort_version) +
                                      ", whose keys this engine cannot make exactly; '" + to_utf8(name) +
                                      "' is not added.");
  if (!text_key_exact(name, order))
    throw error(errnum::bad_name, "'" + to_utf8(name) +
                                      "' holds a character whose index key this engine cannot make as Access "
                                      "does; it is not a valid name here.");
}

// Checks an index against its table and the indexes it has; its definition (pages
// not yet given).
tdef_index plan_index(const table_writer::impl& t, const std::vector<tdef_index>& have, const index_spec& ix) {
  const format& F = t.fmt;
  check_name(ix.name);
  for (const auto& h : have)
    if (names_equal(h.name, ix.name)) fail(errnum::index_already);
  if (ix.primary)
    for (const auto& h : have)
      if (h.index_type == 1) fail(errnum::index_exists);
  if (have.size() + t.shared.size() >= F.max_indexes) fail(errnum::too_many_indexes, to_utf8(t.name));
  if (ix.fields.empty()) fail(errnum::no_fields);
  if (ix.fields.size() > 10) throw error(errnum::not_supported, "An index can hold at most 10 fields.");
  tdef_index d;
  d.name = ix.name;
  for (size_t k = 0; k < ix.fields.size(); ++k) {
    size_t c = 0;
    while (c < t.specs.size() && !names_equal(t.specs[c].name, ix.fields[k])) ++c;
    if (c == t.specs.size()) fail(errnum::item_not_found, to_utf8(ix.fields[k]));
    for (uint16_t have_col : d.columns)
      if (have_col == t.cols[c].col_num) fail(errnum::duplicate_field);
    if (!indexable_column(t.cols[c].type, t.cols[c].length))
      throw error(errnum::not_supported, "Field '" + to_utf8(t.specs[c].name) +
                                             "' cannot be part of an index: memo, OLE Object, binary and "
                                             "text fields longer than 255 characters are not indexed.");
    d.columns.push_back(t.cols[c].col_num);
    d.order.push_back(k < ix.descending.size() && ix.descending[k] ? 0x02 : 0x01);
  }
  const bool unique = ix.unique || ix.primary;
  d.flags = uint8_t(F.ri_flag_always | (unique ? 0x01 : 0) | (ix.ignore_nulls ? 0x02 : 0) |
                    (ix.required || ix.primary ? 0x08 : 0));
  d.index_type = ix.primary ? 1 : ix.foreign ? 2 : 0;
  return d;
}

// The maintained form of index definition `k` of table `t`, over its tree at d.first_page.
table_indexes::one maintained_index(file& f, const table_writer::impl& t, size_t k) {
  const tdef_index& d = t.indexes[k];
  table_indexes::one ix;
  ix.def = k;
  for (size_t i = 0; i < d.columns.size(); ++i) {
    size_t c = 0;
    while (c < t.cols.size() && t.cols[c].col_num != d.columns[i]) ++c;
    if (c == t.cols.size()) fail_damaged("index column of " + to_utf8(t.name));
    ix.cols.push_back(c);
    ix.ascending.push_back(i >= d.order.size() || d.order[i] == 0x01);
  }
  ix.unique = (d.flags & 0x01) != 0;
  ix.ignore_nulls = (d.flags & 0x02) != 0;
  ix.required = (d.flags & 0x08) != 0;
  ix.tree = std::make_unique<index_tree>(f, t.tdef_pages.at(0), d.first_page, [&f]() { return f.append_page(); });
  return ix;
}

// Map rows are rows of the format's map length on data pages owned by no table.
struct map_page {
  uint32_t page = 0;
  std::vector<uint32_t> rows;  // row pointers in row order
};

}  // namespace

struct database_writer::state {
  std::unique_ptr<file> owned_file;
  std::unique_ptr<database> reader;   // an existing database opened for appending
  file* f = nullptr;
  page_set old_free;                  // existing file: pages its free-page map listed
  uint32_t old_count = 0;
  const format* fmt = nullptr;
  std::function<double()> clock;
  double created = 0;
  bool created_here = false;
  bool open = false;

  std::vector<std::unique_ptr<table_writer>> tables;   // user tables, catalog order
  std::vector<double> table_dates;
  std::vector<system_table> sys;
  std::vector<std::unique_ptr<table_writer::impl>> sys_tables;
  page_set freed;                                       // pages of deleted tables
  // Existing files: the catalog tables as they are appended to, where their index
  // definitions lie in their TDEF buffers, the objects and access entries removed.
  std::unique_ptr<table_writer::impl> cat_objects, cat_aces, cat_rels;
  std::vector<size_t> cat_objects_ri, cat_aces_ri, cat_rels_ri;   // buffer offsets of each real index definition
  std::vector<uint32_t> deleted_rows;                 // catalog rows of deleted tables
  table_security security;                              // owner and SIDs of new tables
  std::vector<relation_spec> relations_made;            // written at close
  bool maps_written = false;
  std::vector<map_page> map_pages;                      // pages holding map rows
  std::map<uint32_t, std::vector<uint8_t>> map_rows;    // row pointer -> bytes, filled at close

  uint32_t map_slot() {
    const uint32_t row_len = usage_map_row_len(*fmt);
    const uint32_t per_page = std::min<uint32_t>(
        (fmt->page_size - fmt->dp_header) / (row_len + 2), fmt->max_rows_per_page);
    if (map_pages.empty() || map_pages.back().rows.size() >= per_page) {
      map_page mp;
      mp.page = f->append_page();
      map_pages.push_back(mp);
    }
    map_page& mp = map_pages.back();
    uint32_t ptr = make_row_ptr(mp.page, uint8_t(mp.rows.size()));
    mp.rows.push_back(ptr);
    return ptr;
  }

  void write_page(uint32_t n, const std::vector<uint8_t>& bytes) {
    auto m = f->write(n);
    std::memcpy(m->data(), bytes.data(), fmt->page_size);
  }

  void finish();
  void finish_existing();
  void forget_existing_table(table_writer::impl& t);
  // Existing files: reads the catalog indexes once before the first change to the
  // catalog, so that a damaged index is refused (3049) before anything is written.
  bool catalog_checked = false;
  void check_catalog() {
    if (catalog_checked || created_here) return;
    for (auto* t : {cat_objects.get(), cat_aces.get()})
      if (t)
        for (const auto& ix : t->indexes) read_index_entries(*f, f->fmt(), ix.first_page, t->tdef_pages.empty() ? 0 : t->tdef_pages[0]);
    catalog_checked = true;
  }
  void write_new_tables();
  // Adds index definition `d` (checked) to table `t` with the keys of the rows it holds.
  void add_index(table_writer::impl& t, tdef_index d);
  // How many logical indexes the table's definition holds.
  uint32_t logical_count(const table_writer::impl& t) {
    if (!t.existing) return uint32_t(t.indexes.size() + t.shared.size());
    return uint32_t(read_tdef(*f, t.tdef_pages.at(0)).indexes.size());
  }
  // Existing tables: `d` spliced into the definition as the last physical and logical
  // index (`shared`: as the last logical one only, over physical index d.uses), every
  // other byte as the file has it.
  void splice_index(table_writer::impl& t, const tdef_index& d, bool shared = false);
  // Index definitions from `first` on get a root page, a usage map and their tree.
  void add_trees(table_writer::impl& t, size_t first) {
    if (!t.maint) t.maint = std::make_shared<table_indexes>();
    for (size_t k = first; k < t.indexes.size(); ++k) {
      tdef_index& d = t.indexes[k];
      d.usage_map = map_slot();
      d.first_page = f->append_page();
      write_page(d.first_page, empty_index_leaf(*fmt, t.tdef_pages.at(0)));
      t.maint->list.push_back(maintained_index(*f, t, k));
    }
  }
  // The owned and free usage maps of a table and of its long-value columns, into map_rows.
  void table_usage_maps(table_writer::impl& t, map_page_sink& sink);
  // A data page holding usage map rows, laid out as the engine lays them out.
  void write_map_page(uint32_t page_no, uint32_t owner, const std::vector<std::vector<uint8_t>>& rows);
  // Every page of map_pages with its rows from map_rows (a row never filled is all zero).
  void write_map_pages();
  void patch_def(const std::vector<uint32_t>& pages, size_t off, const uint8_t* b, size_t n) {
    const size_t ps = fmt->page_size;
    for (size_t i = 0; i < n; ++i) {
      size_t o = off + i, pg, at;
      if (o < ps) { pg = 0; at = o; }
      else { pg = 1 + (o - ps) / (ps - 8); at = 8 + (o - ps) % (ps - 8); }
      if (pg >= pages.size()) fail_damaged("table definition");
      auto m = f->write(pages[pg]);
      (*m)[at] = b[i];
    }
  }
  // Existing files: the length of a map row.
  uint32_t row_length(uint32_t ptr) {
    uint32_t pg = row_ptr_page(ptr);
    auto info = decode_data_page(*fmt, *f->read(pg), pg);
    if (row_ptr_row(ptr) >= info.rows.size()) fail_damaged("usage map row " + std::to_string(ptr));
    return info.rows[row_ptr_row(ptr)].size();
  }
  // Existing files: a usage map rebuilt in its own row, whatever that row's length.
  void replace_map(uint32_t ptr, const page_set& pages, map_page_sink& sink) {
    replace_row(ptr, build_usage_map(*fmt, pages, sink, false, 0, row_length(ptr)));
  }
  // Existing files: replaces the bytes of a row of the same length in place.
  void replace_row(uint32_t ptr, const std::vector<uint8_t>& bytes) {
    uint32_t pg = row_ptr_page(ptr);
    auto m = f->write(pg);
    auto info = decode_data_page(*fmt, *m, pg);
    uint8_t r = row_ptr_row(ptr);
    if (r >= info.rows.size() || info.rows[r].size() != bytes.size())
      fail_damaged("usage map row " + std::to_string(ptr) + " has an unexpected size");
    std::memcpy(m->data() + info.rows[r].start, bytes.data(), bytes.size());
  }
  // The free-page map row for the file as it now stands: every page in use but `free_pages`.
  std::vector<uint8_t> free_page_map(const page_set& free_pages, uint32_t row_len = 0);
};

database_writer::database_writer() : s_(std::make_unique<state>()) {}
database_writer::~database_writer() {
  try {
    if (s_ && s_->open) close();
  } catch (...) {
    // A destructor cannot report; close() is where failures show.
  }
}

bool database_writer::is_open() const { return s_->open; }

void database_writer::set_size_limit(uint64_t bytes) {
  if (s_->f != nullptr) s_->f->set_size_limit(bytes);
}

std::unique_ptr<database_writer> database_writer::create(const std::string& path, const create_options& opt) {
  const format* fmt = format_for_version(opt.version_byte);
  if (!fmt || opt.version_byte > 2) fail(errnum::invalid_operation);
  std::unique_ptr<database_writer> db(new database_writer());
  state& s = *db->s_;
  s.clock = opt.clock ? opt.clock : std::function<double()>(local_now);
  s.owned_file = file::create(path, *fmt);
  s.f = s.owned_file.get();
  s.fmt = fmt;
  s.f->set_cache_limit(std::max<size_t>(opt.cache_pages, 64));
  s.created = s.clock();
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
    for (uint32_t i = 1; i < 256; ++i) put_u16(&pg[fmt->hdr_tail + 2 * i], header_tail_rest);
    s.write_page(0, pg);
  }
  // The catalog's map rows on page 6, in the engine's order: per table its owned and
  // free maps, its long-value columns' maps (by column number), then its index maps.
  map_page mp;
  mp.page = catalog_page::usage_maps;
  s.map_pages.push_back(mp);
  const uint32_t index_roots[4][3] = {{catalog_page::objects_by_name, catalog_page::objects_by_id, 0},
                                      {catalog_page::aces_by_object, 0, 0},
                                      {catalog_page::queries_index, 0, 0},
                                      {catalog_page::rel_index_0, catalog_page::rel_index_1,
                                       catalog_page::rel_index_2}};
  const uint32_t first_data[4] = {catalog_page::objects_data, catalog_page::aces_data, 0, 0};
  for (size_t k = 0; k < s.sys.size(); ++k) {
    system_table& st = s.sys[k];
    if (st.page == 0) st.page = s.f->append_page();
    std::vector<field_spec> specs;
    for (const auto& c : st.columns) {
      field_spec fs;
      fs.name = c.name;
      fs.type = field_type(c.type);
      fs.allow_zero_length = true;
      specs.push_back(fs);
    }
    auto impl = std::make_unique<table_writer::impl>(*s.f, st.name, specs, st.columns, st.engine_table);
    impl->tdef_pages = {st.page};
    impl->engine_made = true;
    impl->reserved_page = k < 4 ? first_data[k] : 0;
    impl->owned_map = s.map_slot();
    impl->free_map = s.map_slot();
    for (auto& c : impl->cols) {
      if (c.type == coltype::memo || c.type == coltype::ole) {
        c.owned_map = s.map_slot();
        c.free_map = s.map_slot();
      }
    }
    impl->indexes = st.indexes;
    for (size_t i = 0; i < impl->indexes.size(); ++i) {
      impl->indexes[i].usage_map = s.map_slot();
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
  if (!s.created_here && !s.cat_objects)
    throw error(errnum::not_supported, "Tables cannot be created in a database of this version.");
  s.check_catalog();
  check_name(name);
  check_catalog_name(*s.f, name);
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
  std::vector<field_spec> specs = fields;
  for (size_t i = 0; i < fields.size(); ++i) {
    const field_spec& fs = fields[i];
    check_name(fs.name);
    for (size_t j = 0; j < i; ++j)
      if (names_equal(fields[j].name, fs.name)) fail(errnum::duplicate_field);
    tdef_column c;
    c.name = fs.name;
    uint8_t t = uint8_t(fs.type);
    if (t < 1 || t > 12) fail(errnum::bad_field_type);
    c.type = t;
    c.flags = is_fixed_type(t) ? (colflag::fixed | colflag::nullable) : colflag::nullable;
    if (t == coltype::text) {
      if (fs.size < 1 || fs.size > 255) fail(errnum::bad_field_type);
      c.length = uint16_t(s.fmt->text_char_size * fs.size);
    } else if (t == coltype::binary) {
      if (fs.size < 1 || fs.size > 255) fail(errnum::bad_field_type);
      c.length = uint16_t(fs.size);
    }
    if ((t == coltype::text || t == coltype::memo) && fs.compressed && s.fmt->has_compression)
      c.ext_flags = colext_compressed;
    if (fs.auto_increment) {
      if (t != coltype::long_int) fail(errnum::bad_field_type);
      c.flags |= colflag::auto_long;
    }
    if (t != coltype::text && t != coltype::memo) specs[i].allow_zero_length = false;
    cols.push_back(c);
  }
  lay_out_columns(cols);
  auto impl = std::make_unique<table_writer::impl>(*s.f, name, specs, cols, false);
  impl->sort_version = s.f->header().sort_version;
  for (const auto& ix : indexes) impl->indexes.push_back(plan_index(*impl, impl->indexes, ix));
  // The definition's pages: known now, since the columns and indexes are.
  tdef_table probe = impl->definition();
  size_t def_size = build_tdef(*s.fmt, probe).size();
  uint32_t npages = tdef_page_count(*s.fmt, def_size);
  for (uint32_t k = 0; k < npages; ++k) impl->tdef_pages.push_back(s.f->append_page());
  impl->owned_map = s.map_slot();
  impl->free_map = s.map_slot();
  for (auto& c : impl->cols) {
    if (c.type == coltype::memo || c.type == coltype::ole) {
      c.owned_map = s.map_slot();
      c.free_map = s.map_slot();
    }
  }
  if (!impl->indexes.empty()) s.add_trees(*impl, 0);
  s.tables.push_back(std::make_unique<table_writer>(std::move(impl)));
  s.table_dates.push_back(s.clock());
  return *s.tables.back();
}

table_writer& database_writer::table(const std::u16string& name) {
  state& s = *s_;
  if (!s.open) fail(errnum::object_closed);
  for (auto& t : s.tables) {
    if (!names_equal(t->name(), name)) continue;
    if (t->get().refuse_append)
      throw error(errnum::not_supported,
                  "Table '" + to_utf8(name) + "' has fields or a layout this engine does not write; appending to it is not supported.");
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
    for (uint32_t p : t.tdef_pages) s.freed.add(p);
    t.pages.for_each([&](uint32_t p) { s.freed.add(p); });
    for (auto& lv : t.lv) lv.pages.for_each([&](uint32_t p) { s.freed.add(p); });
    if (t.maint) {
      t.maint->added_pages().for_each([&](uint32_t p) { s.freed.add(p); });
      if (!t.existing)
        for (const auto& ix : t.indexes) s.freed.add(ix.first_page);
    }
    if (t.existing) s.forget_existing_table(t);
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
  for (const auto& m : relations())
    if (names_equal(m.name, r.name)) fail(errnum::duplicate_relation, to_utf8(r.name));
  auto find_table = [&](const std::u16string& n) -> table_writer::impl& {
    for (auto& t : s.tables)
      if (names_equal(t->name(), n)) return t->get();
    fail(errnum::item_not_found, to_utf8(n));
  };
  table_writer::impl& pt = find_table(r.table);
  table_writer::impl& ft = find_table(r.foreign_table);
  if (r.fields.empty() || r.fields.size() > 10) fail(errnum::relation_fields);
  auto find_col = [](const table_writer::impl& t, const std::u16string& n) {
    for (size_t c = 0; c < t.specs.size(); ++c)
      if (names_equal(t.specs[c].name, n)) return c;
    fail(errnum::item_not_found, to_utf8(n));
  };
  std::vector<uint16_t> ref_cols;
  index_spec fk;
  fk.foreign = true;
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
    if ((pt.indexes[k].flags & 0x01) && std::is_permutation(cols.begin(), cols.end(), ref_cols.begin(), ref_cols.end()))
      unique_ix = k;
  }
  if (unique_ix == pt.indexes.size()) fail(errnum::no_unique_index);
  // Both sides get a logical index that names the other's: the referencing one a new
  // index over its fields, the referenced one an entry over its unique index.
  const bool self = &pt == &ft;
  const uint32_t fk_number = s.logical_count(ft);
  const uint32_t ref_number = s.logical_count(pt) + (self ? 1 : 0);
  const format& F = *s.fmt;
  if (fk_number >= F.max_indexes || ref_number >= F.max_indexes)
    fail(errnum::too_many_indexes, to_utf8(fk_number >= F.max_indexes ? ft.name : pt.name));
  // The referencing side's index is named after the relationship, as Access names it.
  fk.name = r.name;
  for (int n = 1; std::any_of(ft.indexes.begin(), ft.indexes.end(),
                              [&](const tdef_index& d) { return names_equal(d.name, fk.name); });
       ++n)
    fk.name = r.name + from_utf8(std::to_string(n));
  tdef_index d = plan_index(ft, ft.indexes, fk);
  d.rel_table_type = 2;
  d.rel_index = int32_t(ref_number);
  d.rel_table_page = pt.tdef_pages.at(0);
  s.add_index(ft, d);
  // The referenced side's entry: Access names it ".r" and a letter from its number.
  tdef_index ref;
  ref.name = u".r" + std::u16string(1, char16_t(u'A' + ref_number));
  ref.index_type = 2;
  ref.rel_table_type = 1;
  ref.rel_index = int32_t(fk_number);
  ref.rel_table_page = ft.tdef_pages.at(0);
  ref.number = int32_t(ref_number);
  ref.uses = uint16_t(unique_ix);
  if (pt.existing) {
    s.splice_index(pt, ref, true);
  } else {
    pt.shared.push_back(ref);
    size_t need = tdef_page_count(F, build_tdef(F, pt.definition()).size());
    while (pt.tdef_pages.size() < need) pt.tdef_pages.push_back(s.f->append_page());
  }
  relation_spec made = r;
  made.table = pt.name;
  made.foreign_table = ft.name;
  s.relations_made.push_back(made);
}

std::vector<relation_spec> database_writer::relations() const {
  std::vector<relation_spec> out;
  if (s_->reader)
    for (const auto& ri : s_->reader->relationships()) {
      relation_spec r;
      r.name = ri.name;
      r.table = ri.referenced_table;
      r.foreign_table = ri.table;
      r.attributes = int32_t(ri.grbit);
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
  if (tp->refuse_append || (tp->maint && !tp->maint->refusal.empty()))
    throw error(errnum::not_supported, "Indexes cannot be added to table '" + to_utf8(table) + "'.");
  s.add_index(*tp, plan_index(*tp, tp->indexes, spec));
}

void database_writer::state::add_index(table_writer::impl& t, tdef_index d) {
  // The keys of the rows the table holds, checked before anything changes.
  t.flush_pages();
  table_def td = t.existing ? read_tdef(*f, t.tdef_pages.at(0))
                            : decode_tdef(*fmt, build_tdef(*fmt, t.definition()), t.tdef_pages.at(0));
  page_set data_pages = t.pages;
  if (t.existing && t.owned_map)
    for (uint32_t p : read_usage_map(*f, t.owned_map)) data_pages.add(p);
  std::vector<index_entry> entries;
  const bool g2010 = t.sort_version >= 1;
  data_pages.for_each([&](uint32_t pg) {
    auto page = f->read(pg);
    if ((*page)[0] != 0x01) return;
    auto info = decode_data_page(*fmt, *page, pg);
    if (info.owner != t.tdef_pages.at(0)) return;
    for (size_t r = 0; r < info.rows.size(); ++r) {
      const row_slot& slot = info.rows[r];
      if (slot.deleted()) continue;
      const uint32_t ptr = make_row_ptr(pg, uint8_t(r));
      auto vals = slot.lookup() ? read_row_values(*f, td, ptr)
                                : decode_row(*f, td, std::span<const uint8_t>(page->data() + slot.start, slot.size()));
      index_entry e;
      e.row_ptr = ptr;
      bool has_null = false, all_null = true;
      for (size_t k = 0; k < d.columns.size(); ++k) {
        size_t c = 0;
        while (c < td.columns.size() && td.columns[c].col_num != d.columns[k]) ++c;
        if (c == td.columns.size()) fail_damaged("index column of " + to_utf8(t.name));
        const bool null = vals[c].is_null() && uint8_t(td.columns[c].type) != coltype::boolean;
        has_null = has_null || null;
        all_null = all_null && null;
        append_index_key(*fmt, uint8_t(td.columns[c].type), vals[c], d.order[k] == 0x01, g2010, e.key);
      }
      if (has_null && (d.flags & 0x08)) fail(errnum::null_in_index);
      if (all_null && (d.flags & 0x02)) continue;
      e.key.push_back(has_null ? 1 : 0);  // marks keys with a null for the unique test below
      entries.push_back(std::move(e));
    }
  });
  std::sort(entries.begin(), entries.end(), [](const index_entry& a, const index_entry& b) {
    return a.key != b.key ? a.key < b.key : a.row_ptr < b.row_ptr;
  });
  if (d.flags & 0x01)
    for (size_t i = 1; i < entries.size(); ++i)
      if (entries[i].key == entries[i - 1].key && entries[i].key.back() == 0) fail(errnum::duplicate_key);
  if (t.existing) {
    d.usage_map = map_slot();
    d.first_page = f->append_page();
    write_page(d.first_page, empty_index_leaf(*fmt, t.tdef_pages.at(0)));
    splice_index(t, d);
    t.indexes.push_back(d);
    if (!t.maint) t.maint = std::make_shared<table_indexes>();
    t.maint->list.push_back(maintained_index(*f, t, t.indexes.size() - 1));
    t.maint->list.back().fresh = true;
  } else {
    // The definition may need another page.
    auto probe = t.definition();
    probe.indexes.push_back(d);
    size_t need = tdef_page_count(*fmt, build_tdef(*fmt, probe).size());
    while (t.tdef_pages.size() < need) t.tdef_pages.push_back(f->append_page());
    if (d.number < 0 && !t.shared.empty()) d.number = int32_t(t.indexes.size() + t.shared.size());
    t.indexes.push_back(d);
    add_trees(t, t.indexes.size() - 1);
  }
  auto& tree = *t.maint->list.back().tree;
  for (auto& e : entries) {
    e.key.pop_back();
    tree.insert(e.key, e.row_ptr);
  }
}

void database_writer::state::splice_index(table_writer::impl& t, const tdef_index& d, bool shared) {
  const format& F = *fmt;
  std::vector<uint32_t> pages;
  auto buf = read_tdef_buffer(*f, t.tdef_pages.at(0), &pages);
  const uint32_t num_cols = get_u16(&buf[F.td_num_cols]);
  const uint32_t num_idx = get_u32(&buf[F.td_num_idx]);
  const uint32_t num_real = get_u32(&buf[F.td_num_real_idx]);
  if (num_real >= F.max_indexes || num_idx >= F.max_indexes) fail(errnum::too_many_indexes, to_utf8(t.name));
  auto need = [&](size_t at) {
    if (at > buf.size()) fail_damaged("table definition of " + to_utf8(t.name));
  };
  auto skip_names = [&](size_t at, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
      need(at + F.name_len_size);
      at += F.name_len_size + (F.name_len_size == 1 ? buf[at] : get_u16(&buf[at]));
    }
    need(at);
    return at;
  };
  const size_t counters_end = F.td_start + size_t(num_real) * F.td_real_idx_counter;
  const size_t real_start = skip_names(counters_end + size_t(num_cols) * F.col_size, num_cols);
  const size_t real_end = real_start + size_t(num_real) * F.ri_size;
  const size_t logical_end = real_end + size_t(num_idx) * F.li_size;
  const size_t names_end = skip_names(logical_end, num_idx);
  // The new pieces, laid out by the writer's own definition code. A shared entry adds
  // only a logical index, over the physical one it names.
  tdef_table one;
  one.columns = {};
  (shared ? one.shared : one.indexes) = {d};
  auto piece = build_tdef(F, one);
  const size_t n_real = shared ? 0 : 1;
  const size_t p_counter = F.td_start, p_real = p_counter + n_real * F.td_real_idx_counter,
               p_logical = p_real + n_real * F.ri_size, p_name = p_logical + F.li_size,
               p_end = piece.size() - 2;  // the name, then the trailer
  std::vector<uint8_t> real(piece.begin() + long(p_real), piece.begin() + long(p_logical));
  std::vector<uint8_t> logical(piece.begin() + long(p_logical), piece.begin() + long(p_name));
  put_u32(&logical[F.li_start], num_idx);
  put_u32(&logical[F.li_start + 4], shared ? d.uses : num_real);
  std::vector<uint8_t> out(buf.begin(), buf.begin() + long(counters_end));
  out.insert(out.end(), piece.begin() + long(p_counter), piece.begin() + long(p_real));
  out.insert(out.end(), buf.begin() + long(counters_end), buf.begin() + long(real_end));
  out.insert(out.end(), real.begin(), real.end());
  out.insert(out.end(), buf.begin() + long(real_end), buf.begin() + long(logical_end));
  out.insert(out.end(), logical.begin(), logical.end());
  out.insert(out.end(), buf.begin() + long(logical_end), buf.begin() + long(names_end));
  out.insert(out.end(), piece.begin() + long(p_name), piece.begin() + long(p_end));
  out.insert(out.end(), buf.begin() + long(names_end), buf.end());
  put_u32(&out[F.td_num_idx], num_idx + 1);
  put_u32(&out[F.td_num_real_idx], num_real + uint32_t(n_real));
  put_u32(&out[F.td_len], get_u32(&out[F.td_len]) + uint32_t(out.size() - buf.size()));
  while (tdef_page_count(F, out.size()) > pages.size()) pages.push_back(f->append_page());
  auto split = split_tdef(F, out, pages);
  for (size_t k = 0; k < split.size(); ++k) write_page(pages[k], split[k]);
  t.tdef_pages = pages;
}

std::vector<std::u16string> database_writer::table_names() const {
  std::vector<std::u16string> out;
  for (const auto& t : s_->tables) out.push_back(t->name());
  return out;
}

namespace {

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

}  // namespace

void database_writer::state::finish() {
  const format& F = *fmt;
  for (auto& t : tables) t->get().flush_pages();

  // Catalog rows and their index entries.
  std::vector<catalog_object> objs = initial_objects(F, created);
  std::vector<catalog_ace> aces = initial_aces(F);
  for (size_t k = 4; k < sys.size(); ++k) {
    objs.push_back(system_table_object(F, sys[k], created));
    auto a = sys[k].aces.empty() ? table_aces(int32_t(sys[k].page), security) : sys[k].aces;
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
        for (size_t k = 0; k < rt.indexes.size() && k < 3; ++k) {
          index_entry e;
          e.row_ptr = ptr;
          for (uint16_t cn : rt.indexes[k].columns)
            for (size_t c = 0; c < rt.cols.size(); ++c)
              if (rt.cols[c].col_num == cn) append_index_key(F, rt.cols[c].type, v[c], true, rt.sort_version >= 1, e.key);
          rel_entries[k].push_back(std::move(e));
        }
      }
    }
  }
  table_writer::impl& o = *sys_tables[0];
  table_writer::impl& a = *sys_tables[1];
  std::vector<index_entry> by_name, by_id, by_object;
  const header_info& hdr = f->header();
  const text_order name_order = text_order_of(f->fmt(), hdr.sort_order, hdr.sort_version, 0, hdr.code_page);
  for (const auto& obj : objs) {
    auto v = object_values(obj);
    uint32_t ptr = o.append_row(v);
    index_entry e1;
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
  for (auto& st : sys_tables) st->flush_pages();

  // Catalog indexes, rebuilt whole; the usage map of each lists its pages.
  std::map<uint32_t, page_set> index_pages;
  auto allocate = [&]() { return f->append_page(); };
  auto write = [&](uint32_t n, std::vector<uint8_t>& bytes) { write_page(n, bytes); };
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
    if (tdef_page_count(F, def.size()) != t.tdef_pages.size()) fail(errnum::invalid_operation);
    auto pages = split_tdef(F, def, t.tdef_pages);
    for (size_t k = 0; k < pages.size(); ++k) write_page(t.tdef_pages[k], pages[k]);
  };
  for (auto& st : sys_tables) write_tdef(*st);
  for (auto& t : tables) write_tdef(t->get());

  // Usage maps of tables, long-value columns and indexes.
  map_page_sink sink{allocate, [&](uint32_t n, const std::vector<uint8_t>& b) { write_page(n, b); }};
  for (auto& st : sys_tables) table_usage_maps(*st, sink);
  for (auto& t : tables) table_usage_maps(t->get(), sink);
  for (auto& [ptr, ps] : index_pages) map_rows[ptr] = build_usage_map(F, ps, sink);

  write_map_pages();

  // The free-page map: every page in use but those of deleted tables. As the engine
  // does, its inline row grows (in steps of 8 bytes) to cover a larger file while it
  // fits page 1; beyond that it refers to bitmap pages.
  const uint32_t row_len = usage_map_row_len(F);
  const uint64_t room = F.page_size - fmt->dp_header - 2 * 2 - row_len;
  uint64_t need = 5 + ((uint64_t(f->page_count()) + 63) / 64) * 8;
  auto row0 = free_page_map(freed, uint32_t(need <= room ? std::max<uint64_t>(need, row_len) : row_len));
  write_map_page(catalog_page::free_map, free_map_page_owner, {row0, std::vector<uint8_t>(row_len, 0)});
}

std::vector<uint8_t> database_writer::state::free_page_map(const page_set& free_pages, uint32_t row_len) {
  const format& F = *fmt;
  if (row_len == 0) row_len = usage_map_row_len(F);
  // Its own bitmap pages (when the file outgrows one inline window) are placed before
  // it is built, so that they count as used.
  const uint64_t window = uint64_t(row_len - 5) * 8;
  const uint64_t per_page = uint64_t(F.page_size - 4) * 8;
  std::vector<uint32_t> own;
  if (f->page_count() > window) {
    while ((uint64_t(f->page_count()) + per_page - 1) / per_page > own.size()) own.push_back(f->append_page());
  }
  const uint32_t count = f->page_count();
  page_set used;
  for (uint32_t p = 0; p < count; ++p)
    if (!free_pages.contains(p)) used.add(p);
  size_t next_own = 0;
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

void database_writer::state::forget_existing_table(table_writer::impl& t) {
  // Its pages as the file lists them, and its catalog rows (object and access entries).
  table_view tv = reader->open_table(t.name);
  auto add_map = [&](uint32_t ptr) {
    if (ptr) for (uint32_t p : read_usage_map(*f, ptr)) freed.add(p);
  };
  for (uint32_t p : tv.def.pages) freed.add(p);
  add_map(tv.def.owned_map);
  for (const auto& c : tv.def.columns) add_map(c.lv_owned_map);
  for (const auto& r : tv.def.real_indexes) add_map(r.usage_map);
  const catalog_entry* e = reader->find_object(t.name, object_type::local_table);
  if (!e) fail_damaged("catalog entry of " + to_utf8(t.name));
  deleted_rows.push_back(e->row_ptr);
  const int32_t id = e->id;
  table_view aces = reader->open_table(u"MSysACEs");
  auto cur = reader->rows(aces);
  std::vector<value> row;
  size_t obj_col = 0;
  for (size_t c = 0; c < aces.fields.size(); ++c)
    if (names_equal(aces.fields[c].name, u"ObjectId")) obj_col = c;
  while (cur.next(row))
    if (row.size() > obj_col && !row[obj_col].is_null() && row[obj_col].as_int() == id) deleted_rows.push_back(cur.current());
}

void database_writer::state::finish_existing() {
  const format& F = *fmt;
  map_page_sink sink{[&]() { return f->append_page(); },
                     [&](uint32_t n, const std::vector<uint8_t>& b) { write_page(n, b); }};
  // Indexes added to tables the file held: their trees, and their maps in new rows.
  for (auto& tw : tables) {
    table_writer::impl& t = tw->get();
    if (!t.existing || !t.maint) continue;
    t.maint->flush();
    for (const auto& ix : t.maint->list) {
      if (!ix.fresh) continue;
      page_set ps;
      ps.add(t.indexes[ix.def].first_page);
      ix.tree->added_pages().for_each([&](uint32_t p) { ps.add(p); });
      map_rows[t.indexes[ix.def].usage_map] = build_usage_map(F, ps, sink);
    }
  }
  auto merged = [&](uint32_t map_ptr, const page_set& added) {
    page_set all;
    if (map_ptr) for (uint32_t p : read_usage_map(*f, map_ptr)) all.add(p);
    added.for_each([&](uint32_t p) { all.add(p); });
    return all;
  };
  // Existing tables that grew: counts in their definition, new pages in their maps.
  auto grow = [&](table_writer::impl& t) {
    bool grew = !t.pages.empty();
    for (const auto& lv : t.lv) grew = grew || !lv.pages.empty();
    t.flush_pages();
    if (!grew && t.system) {
      auto m = f->write(t.tdef_pages.at(0));
      put_u32(m->data() + F.td_row_count, uint32_t(t.rows));
      return;
    }
    if (!grew) return;
    {
      auto m = f->write(t.tdef_pages.at(0));
      put_u32(m->data() + F.td_row_count, uint32_t(t.rows));
      put_u32(m->data() + F.td_autonumber, t.last_autonumber);
    }
    if (!t.pages.empty()) replace_map(t.owned_map, merged(t.owned_map, t.pages), sink);
    for (size_t c = 0; c < t.cols.size(); ++c)
      if (!t.lv[c].pages.empty()) replace_map(t.cols[c].owned_map, merged(t.cols[c].owned_map, t.lv[c].pages), sink);
    if (t.maint)
      for (const auto& ix : t.maint->list) {
        const page_set& added = ix.tree->added_pages();
        if (!added.empty() && !ix.fresh) replace_map(t.indexes[ix.def].usage_map, merged(t.indexes[ix.def].usage_map, added), sink);
      }
  };
  for (auto& tw : tables)
    if (tw->get().existing) grow(tw->get());

  bool catalog_changed = !deleted_rows.empty() || !relations_made.empty();
  for (auto& tw : tables) catalog_changed = catalog_changed || !tw->get().existing;
  if (catalog_changed && cat_objects && cat_aces) {
    table_writer::impl& o = *cat_objects;
    table_writer::impl& a = *cat_aces;
    // Deleted objects: their rows are marked deleted, and no longer counted.
    for (uint32_t ptr : deleted_rows) {
      uint32_t pg = row_ptr_page(ptr);
      auto m = f->write(pg);
      if (row_ptr_row(ptr) >= decode_data_page(F, *m, pg).rows.size()) fail_damaged("catalog row");
      uint32_t at = F.dp_row_table + 2 * row_ptr_row(ptr);
      put_u16(m->data() + at, uint16_t(get_u16(m->data() + at) | 0xC000));
      uint32_t owner = get_u32(m->data() + F.dp_owner);
      if (owner == o.tdef_pages[0] && o.rows) --o.rows;
      else if (owner == a.tdef_pages[0] && a.rows) --a.rows;
    }
    // New tables: their definitions and maps, then their catalog rows.
    write_new_tables();
    std::vector<std::vector<index_entry>> obj_keys(o.indexes.size()), ace_keys(a.indexes.size());
    auto col_of = [](const table_writer::impl& t, const char16_t* n) {
      for (size_t c = 0; c < t.specs.size(); ++c)
        if (names_equal(t.specs[c].name, n)) return c;
      fail_damaged("catalog column " + to_utf8(n));
    };
    const char16_t* obj_names[] = {u"Id", u"ParentId", u"Name", u"Type", u"DateCreate", u"DateUpdate",
                                   u"Owner", u"Flags", u"LvProp"};
    const size_t obj_src[] = {objcol::id, objcol::parent_id, objcol::name, objcol::type, objcol::date_create,
                              objcol::date_update, objcol::owner, objcol::flags, objcol::lv_prop};
    const char16_t* ace_names[] = {u"ObjectId", u"SID", u"ACM", u"FInheritable"};
    // Index keys of a new row, column by column of each index.
    // The catalog's names sort in the file's own order (the newer General one in files of
    // Access 2010 and later).
    const header_info& hdr = f->header();
    const text_order name_order = text_order_of(f->fmt(), hdr.sort_order, hdr.sort_version, 0, hdr.code_page);
    auto keys_of = [name_order](const table_writer::impl& t, const std::vector<value>& by_col, uint32_t ptr,
                                  std::vector<std::vector<index_entry>>& out) {
      for (size_t k = 0; k < t.indexes.size(); ++k) {
        index_entry e;
        e.row_ptr = ptr;
        for (uint16_t cn : t.indexes[k].columns) {
          size_t c = 0;
          while (c < t.cols.size() && t.cols[c].col_num != cn) ++c;
          if (c == t.cols.size()) fail_damaged("catalog index column");
          const value& v = by_col[c];
          if (t.cols[c].type == coltype::long_int) append_long_key(int32_t(v.as_int()), e.key);
          else if (t.cols[c].type == coltype::text) append_text_key(e.key, v.as_text(), name_order);
          else throw error(errnum::not_supported, "A catalog index of this kind is not maintained.");
        }
        out[k].push_back(std::move(e));
      }
    };
    for (size_t i = 0; i < tables.size(); ++i) {
      table_writer::impl& t = tables[i]->get();
      if (t.existing) continue;
      int32_t id = int32_t(t.tdef_pages.at(0));
      auto ov = object_values(table_object(id, t.name, table_dates[i], table_properties(t), security));
      std::vector<value> by_col(o.cols.size());
      for (size_t k = 0; k < std::size(obj_names); ++k) by_col[col_of(o, obj_names[k])] = ov[obj_src[k]];
      keys_of(o, by_col, o.append_row(by_col), obj_keys);
      for (const auto& ace : table_aces(id, security)) {
        auto av = ace_values(ace);
        std::vector<value> ab(a.cols.size());
        for (size_t k = 0; k < 4; ++k) ab[col_of(a, ace_names[k])] = av[k];
        keys_of(a, ab, a.append_row(ab), ace_keys);
      }
    }
    // Relationships: an object each (an id past every id in use) and one row per pair.
    std::vector<std::vector<index_entry>> rel_keys(cat_rels ? cat_rels->indexes.size() : 0);
    if (!relations_made.empty() && cat_rels) {
      int32_t next_id = int32_t(f->page_count());
      for (const auto& e : reader->catalog()) next_id = std::max(next_id, e.id + 1);
      table_writer::impl& rt = *cat_rels;
      for (const auto& r : relations_made) {
        const catalog_object obj = relationship_object(next_id++, r.name, clock(), security);
        auto ov = object_values(obj);
        std::vector<value> by_col(o.cols.size());
        for (size_t k = 0; k < std::size(obj_names); ++k) by_col[col_of(o, obj_names[k])] = ov[obj_src[k]];
        keys_of(o, by_col, o.append_row(by_col), obj_keys);
        for (const auto& ace : table_aces(obj.id, security)) {
          auto av = ace_values(ace);
          std::vector<value> ab(a.cols.size());
          for (size_t k = 0; k < 4; ++k) ab[col_of(a, ace_names[k])] = av[k];
          keys_of(a, ab, a.append_row(ab), ace_keys);
        }
        for (size_t i = 0; i < r.fields.size(); ++i) {
          std::vector<value> v(rt.cols.size());
          v[col_of(rt, u"szRelationship")] = value::from_text(r.name);
          v[col_of(rt, u"grbit")] = value::from_int32(r.attributes);
          v[col_of(rt, u"ccolumn")] = value::from_int32(int32_t(r.fields.size()));
          v[col_of(rt, u"icolumn")] = value::from_int32(int32_t(i));
          v[col_of(rt, u"szObject")] = value::from_text(r.foreign_table);
          v[col_of(rt, u"szColumn")] = value::from_text(r.fields[i].second);
          v[col_of(rt, u"szReferencedObject")] = value::from_text(r.table);
          v[col_of(rt, u"szReferencedColumn")] = value::from_text(r.fields[i].first);
          keys_of(rt, v, rt.append_row(v), rel_keys);
        }
      }
    }
    grow(o);
    grow(a);
    if (cat_rels) grow(*cat_rels);
    auto rebuild = [&](table_writer::impl& t, const std::vector<size_t>& ri,
                       std::vector<std::vector<index_entry>>& keys) {
      std::sort(deleted_rows.begin(), deleted_rows.end());
      map_page_sink s2{[&]() { return f->append_page(); },
                       [&](uint32_t n, const std::vector<uint8_t>& b) { write_page(n, b); }};
      for (size_t k = 0; k < t.indexes.size(); ++k) {
        tdef_index& ix = t.indexes[k];
        std::vector<index_entry> entries;
        for (auto& e : read_index_entries(*f, F, ix.first_page, t.tdef_pages.empty() ? 0 : t.tdef_pages[0]))
          if (!std::binary_search(deleted_rows.begin(), deleted_rows.end(), e.row_ptr()))
            entries.push_back({std::move(e.key), e.row_ptr()});
        for (auto& e : keys[k]) entries.push_back(std::move(e));
        for (uint32_t p : read_usage_map(*f, ix.usage_map)) freed.add(p);
        std::vector<uint32_t> used;
        auto write = [&](uint32_t n, std::vector<uint8_t>& bytes) { write_page(n, bytes); };
        uint32_t root = build_index_pages(F, std::move(entries), t.tdef_pages[0], f->append_page(),
                                          [&]() { return f->append_page(); }, write, used);
        uint8_t b[4];
        put_u32(b, root);
        patch_def(t.tdef_pages, ri.at(k) + F.ri_first_page, b, 4);
        std::sort(used.begin(), used.end());
        page_set ps;
        for (uint32_t p : used) ps.add(p);
        replace_map(ix.usage_map, ps, s2);
      }
    };
    rebuild(o, cat_objects_ri, obj_keys);
    rebuild(a, cat_aces_ri, ace_keys);
    if (cat_rels && !relations_made.empty()) rebuild(*cat_rels, cat_rels_ri, rel_keys);
  }
  if (!map_pages.empty() && !maps_written) write_map_pages();
  page_set free_pages = freed;
  old_free.for_each([&](uint32_t p) {
    if (p < old_count) free_pages.add(p);
  });
  const uint32_t global = make_row_ptr(catalog_page::free_map, 0);
  replace_row(global, free_page_map(free_pages, row_length(global)));
}

// New tables of an existing file: definitions, usage maps and the pages holding them.
void database_writer::state::write_new_tables() {
  const format& F = *fmt;
  map_page_sink sink{[&]() { return f->append_page(); },
                     [&](uint32_t n, const std::vector<uint8_t>& b) { write_page(n, b); }};
  for (auto& tw : tables) {
    table_writer::impl& t = tw->get();
    if (t.existing) continue;
    t.flush_pages();
    auto def = build_tdef(F, t.definition());
    auto pages = split_tdef(F, def, t.tdef_pages);
    for (size_t k = 0; k < pages.size(); ++k) write_page(t.tdef_pages[k], pages[k]);
    table_usage_maps(t, sink);
  }
  write_map_pages();
}

void database_writer::state::table_usage_maps(table_writer::impl& t, map_page_sink& sink) {
  const format& F = *fmt;
  map_rows[t.owned_map] = build_usage_map(F, t.pages, sink);
  page_set free_pages;
  if (t.page_open) free_pages.add(t.page_no);
  map_rows[t.free_map] = build_usage_map(F, free_pages, sink);
  for (size_t c = 0; c < t.cols.size(); ++c) {
    const tdef_column& col = t.cols[c];
    if (col.type != coltype::memo && col.type != coltype::ole) continue;
    map_rows[col.owned_map] = build_usage_map(F, t.lv[c].pages, sink);
    page_set lv_free;
    if (t.lv[c].open) lv_free.add(t.lv[c].page_no);
    map_rows[col.free_map] = build_usage_map(F, lv_free, sink);
  }
  if (t.maint && !t.existing) {
    for (const auto& ix : t.maint->list) {
      page_set ps;
      ps.add(t.indexes[ix.def].first_page);
      ix.tree->added_pages().for_each([&](uint32_t p) { ps.add(p); });
      map_rows[t.indexes[ix.def].usage_map] = build_usage_map(F, ps, sink);
    }
  }
}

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
      rows.push_back(it != map_rows.end() ? it->second : std::vector<uint8_t>(row_len, 0));
    }
    write_map_page(mp.page, 0, rows);
  }
}

void database_writer::close() {
  state& s = *s_;
  if (!s.open) return;
  s.open = false;
  try {
    if (s.created_here) s.finish();
    else s.finish_existing();
  } catch (...) {
    try {
      s.f->close();
    } catch (...) {
    }
    throw;
  }
  s.f->close();
}

namespace {

// The owner and SIDs new tables of an existing file take, from its catalog: MSysDb's
// Owner and the SIDs of the Tables container's access entries. Where the file has
// neither, those of a new database.
table_security file_security(database& db) {
  table_security sec = new_database_security(db.pages().fmt());
  auto col = [](const table_view& t, const char16_t* n) {
    for (size_t c = 0; c < t.fields.size(); ++c)
      if (names_equal(t.fields[c].name, n)) return c;
    fail_damaged("catalog column " + to_utf8(n));
  };
  if (const catalog_entry* e = db.find_object(u"MSysDb", object_type::database)) {
    table_view objs = db.open_table(u"MSysObjects");
    auto v = read_row_values(db.pages(), objs.def, e->row_ptr);
    size_t c = col(objs, u"Owner");
    if (c < v.size() && !v[c].is_null() && !v[c].as_binary().empty())
      sec.owner.assign(v[c].as_binary().begin(), v[c].as_binary().end());
  }
  table_view aces = db.open_table(u"MSysACEs");
  const size_t obj = col(aces, u"ObjectId"), sid = col(aces, u"SID");
  std::vector<std::vector<uint8_t>> sids;
  auto cur = db.rows(aces);
  std::vector<value> row;
  while (cur.next(row)) {
    if (row.size() <= std::max(obj, sid) || row[obj].is_null() || row[sid].is_null()) continue;
    if (row[obj].as_int() != catalog_id::tables) continue;
    std::vector<uint8_t> b(row[sid].as_binary().begin(), row[sid].as_binary().end());
    if (!b.empty() && std::find(sids.begin(), sids.end(), b) == sids.end()) sids.push_back(std::move(b));
  }
  if (!sids.empty()) sec.sids = std::move(sids);
  return sec;
}

// The indexes of a table the file holds, kept up to date by appends. Where a key cannot
// be made exactly as Access makes it, appending is refused, so the indexes stay valid.
void existing_indexes(file& f, const table_view& tv, table_writer::impl& t) {
  t.maint = std::make_shared<table_indexes>();
  t.sort_version = f.header().sort_version;
  for (size_t k = 0; k < tv.def.real_indexes.size(); ++k) {
    const real_index_def& r = tv.def.real_indexes[k];
    tdef_index d;
    for (const auto& c : r.columns) {
      d.columns.push_back(c.col_num);
      d.order.push_back(c.ascending ? 0x01 : 0x02);
    }
    d.usage_map = r.usage_map;
    d.first_page = r.first_page;
    d.flags = r.flags;
    for (const auto& l : tv.def.indexes)
      if (l.real_index == k) {
        if (d.name.empty()) d.name = l.name;
        if (l.is_primary()) d.flags |= 0x09;  // a primary key is unique and has no nulls
      }
    t.indexes.push_back(d);
    for (const auto& c : r.columns) {
      const column_def* cd = nullptr;
      for (const auto& x : tv.def.columns)
        if (x.col_num == c.col_num) cd = &x;
      if (!cd) fail_damaged("index column of " + to_utf8(t.name));
      const std::string what = "Table '" + to_utf8(t.name) + "' has an index over field '" + to_utf8(cd->name) + "'";
      if (!indexable_column(uint8_t(cd->type), cd->length)) {
        if (t.maint->refusal.empty())
          t.maint->refusal = what + " of a type whose keys this engine does not make; appending to it is not supported.";
      } else if (uint8_t(cd->type) == coltype::text &&
                 text_order_of(f.fmt(), *cd, f.header().code_page) != text_order::general_legacy &&
                 text_order_of(f.fmt(), *cd, f.header().code_page) != text_order::general_2010) {
        if (t.maint->refusal.empty())
          t.maint->refusal = what + " in " + sort_order_name(f.fmt(), cd->sort_order, cd->sort_version) +
                             ", whose keys this engine cannot make exactly; appending to it is not supported.";
      }
    }
    if (t.maint->refusal.empty()) t.maint->list.push_back(maintained_index(f, t, k));
  }
  if (!t.maint->refusal.empty()) t.maint->list.clear();
}

// The writer's state of a table the file already holds, from its definition.
std::unique_ptr<table_writer::impl> existing_impl(file& f, const table_view& tv, bool system) {
  std::vector<tdef_column> cols;
  std::vector<field_spec> specs;
  bool supported = tv.def.num_var_cols <= 255 && tv.def.columns.size() <= 255;
  for (size_t i = 0; i < tv.def.columns.size(); ++i) {
    const column_def& c = tv.def.columns[i];
    const field_info& fi = tv.fields[i];
    tdef_column tc;
    tc.name = c.name;
    tc.type = uint8_t(c.type);
    tc.col_num = c.col_num;
    tc.var_index = c.var_index;
    tc.fixed_offset = c.fixed_offset;
    tc.length = c.length;
    tc.flags = c.flags;
    tc.ext_flags = c.ext_flags;
    tc.owned_map = c.lv_owned_map;
    tc.free_map = c.lv_free_map;
    if (tc.type < coltype::boolean || tc.type > coltype::memo || c.is_calculated()) supported = false;
    cols.push_back(tc);
    field_spec fs;
    fs.name = fi.name;
    fs.type = field_type(tc.type);
    fs.size = fi.size;
    fs.required = fi.required;
    fs.allow_zero_length = fi.allow_zero_length;
    fs.auto_increment = fi.autonumber && tc.type == coltype::long_int;
    fs.compressed = c.is_compressed();
    specs.push_back(fs);
  }
  auto impl = std::make_unique<table_writer::impl>(f, tv.info.name, specs, cols, system);
  impl->max_cols = std::max(impl->max_cols, tv.def.max_cols);
  impl->num_var = std::max(impl->num_var, tv.def.num_var_cols);
  impl->refuse_append = !supported;
  impl->existing = true;
  impl->rows = tv.def.row_count;
  impl->last_autonumber = tv.def.next_autonumber;
  impl->tdef_pages = tv.def.pages;
  impl->owned_map = tv.def.owned_map;
  impl->free_map = tv.def.free_map;
  if (!system && supported && !tv.def.real_indexes.empty()) existing_indexes(f, tv, *impl);
  return impl;
}

}  // namespace

std::unique_ptr<database_writer> database_writer::open(const std::string& path, const std::u16string& password) {
  std::unique_ptr<database_writer> db(new database_writer());
  state& s = *db->s_;
  open_options oo;
  oo.exclusive = true;
  oo.password = password;
  s.reader = database::open(path, oo);
  s.f = &s.reader->pages();
  s.fmt = &s.f->fmt();
  s.security = new_database_security(*s.fmt);
  s.clock = local_now;
  s.open = true;
  s.old_count = s.f->page_count();
  for (uint32_t p : read_usage_map(*s.f, make_row_ptr(catalog_page::free_map, 0))) s.old_free.add(p);
  for (const auto& info : s.reader->tables()) {
    if (info.is_system() || info.is_linked()) continue;
    table_view tv = s.reader->open_table(info);
    auto impl = existing_impl(*s.f, tv, false);
    s.tables.push_back(std::make_unique<table_writer>(std::move(impl)));
    s.table_dates.push_back(0);
  }
  // The catalog tables, to add and remove objects.
  {
    auto cat = [&](const char16_t* name, std::unique_ptr<table_writer::impl>& out, std::vector<size_t>& ri) {
      const table_info* ti = s.reader->find_table(name);
      if (!ti || ti->page == 0) return false;
      table_view tv = s.reader->open_table(*ti);
      out = existing_impl(*s.f, tv, true);
      for (size_t c = 0; c < out->specs.size(); ++c) out->specs[c].allow_zero_length = true;
      for (const auto& r : tv.def.real_indexes) {
        tdef_index ix;
        for (const auto& c : r.columns) ix.columns.push_back(c.col_num);
        ix.usage_map = r.usage_map;
        ix.first_page = r.first_page;
        ix.flags = r.flags;
        out->indexes.push_back(ix);
      }
      // Where each physical index definition lies in the definition buffer.
      auto buf = read_tdef_buffer(*s.f, ti->page);
      const format& F = *s.fmt;
      size_t off = F.td_start + size_t(tv.def.real_indexes.size()) * F.td_real_idx_counter +
                   tv.def.columns.size() * F.col_size;
      for (size_t c = 0; c < tv.def.columns.size(); ++c) {
        if (off + F.name_len_size > buf.size()) fail_damaged("table definition names");
        off += F.name_len_size + (F.name_len_size == 1 ? buf[off] : get_u16(&buf[off]));
      }
      for (size_t k = 0; k < tv.def.real_indexes.size(); ++k) ri.push_back(off + k * F.ri_size);
      if (off + tv.def.real_indexes.size() * F.ri_size > buf.size()) fail_damaged("table definition indexes");
      return true;
    };
    if (!cat(u"MSysRelationships", s.cat_rels, s.cat_rels_ri)) s.cat_rels.reset();
    if (!cat(u"MSysObjects", s.cat_objects, s.cat_objects_ri) || !cat(u"MSysACEs", s.cat_aces, s.cat_aces_ri)) {
      s.cat_objects.reset();
      s.cat_aces.reset();
    } else {
      s.security = file_security(*s.reader);
    }
  }
  return db;
}

}  // namespace jet
