// A database the writer opens again: the writer's state of the tables and catalog the
// file holds, indexes spliced into their definitions, tables forgotten, and the close
// that writes only what changed (grown tables and maps, new tables and their catalog
// rows, the catalog's indexes, the free-page map), every other byte as the file has it.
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
#include "platform/unicode/uni_case.h"

#include "jet/jet_writer_state.h"

namespace jet {

namespace {

// A table definition buffer cut at its index sections: the physical indexes' counters,
// their definitions, the logical indexes and their names, each entry as its bytes.
struct tdef_sections {
  std::vector<uint8_t> head;                   // up to the counters
  std::vector<std::vector<uint8_t>> counters;  // one per physical index
  std::vector<uint8_t> columns;                // column descriptors and names
  std::vector<std::vector<uint8_t>> reals, logicals, names;
  std::vector<uint8_t> tail;  // long-value column maps and the end mark
  size_t logical_at = 0;      // offset of the first logical index

  tdef_sections(const format& F, const std::vector<uint8_t>& buf, const std::u16string& table) {
    const uint32_t num_cols = get_u16(&buf[F.td_num_cols]);
    const uint32_t num_idx = get_u32(&buf[F.td_num_idx]);
    const uint32_t num_real = get_u32(&buf[F.td_num_real_idx]);
    if (num_real > F.max_indexes || num_idx > F.max_indexes) fail_damaged("table definition of " + to_utf8(table));
    auto need = [&](size_t at) {
      if (at > buf.size()) fail_damaged("table definition of " + to_utf8(table));
    };
    auto name_end = [&](size_t at) {
      need(at + F.name_len_size);
      at += F.name_len_size + (F.name_len_size == 1 ? buf[at] : get_u16(&buf[at]));
      need(at);
      return at;
    };
    auto piece = [&](size_t a, size_t b) { return std::vector<uint8_t>(buf.begin() + long(a), buf.begin() + long(b)); };
    size_t at = F.td_start;
    need(at);
    head = piece(0, at);
    for (uint32_t i = 0; i < num_real; ++i, at += F.td_real_idx_counter) {
      need(at + F.td_real_idx_counter);
      counters.push_back(piece(at, at + F.td_real_idx_counter));
    }
    size_t cols_start = at;
    at += size_t(num_cols) * F.col_size;
    for (uint32_t i = 0; i < num_cols; ++i) at = name_end(at);
    columns = piece(cols_start, at);
    for (uint32_t i = 0; i < num_real; ++i, at += F.ri_size) {
      need(at + F.ri_size);
      reals.push_back(piece(at, at + F.ri_size));
    }
    logical_at = at;
    for (uint32_t i = 0; i < num_idx; ++i, at += F.li_size) {
      need(at + F.li_size);
      logicals.push_back(piece(at, at + F.li_size));
    }
    for (uint32_t i = 0; i < num_idx; ++i) {
      size_t e = name_end(at);
      names.push_back(piece(at, e));
      at = e;
    }
    tail = piece(at, buf.size());
  }

  std::vector<uint8_t> join(const format& F) const {
    std::vector<uint8_t> out = head;
    for (const auto& c : counters) out.insert(out.end(), c.begin(), c.end());
    out.insert(out.end(), columns.begin(), columns.end());
    for (const auto& r : reals) out.insert(out.end(), r.begin(), r.end());
    for (const auto& l : logicals) out.insert(out.end(), l.begin(), l.end());
    for (const auto& n : names) out.insert(out.end(), n.begin(), n.end());
    out.insert(out.end(), tail.begin(), tail.end());
    put_u32(&out[F.td_num_idx], uint32_t(logicals.size()));
    put_u32(&out[F.td_num_real_idx], uint32_t(reals.size()));
    return out;
  }
};

// Fields of a logical index entry, from the start of its number.
constexpr size_t li_number = 0, li_real = 4, li_rel_type = 8, li_rel_index = 9, li_rel_page = 13, li_type = 19;

// A logical index entry that names index `olds` of the table at `page` by number: that
// number moves up by one. Whether it did.
bool renumber_reference(const format& F, std::vector<uint8_t>& l, uint32_t page, const std::vector<uint32_t>& olds) {
  uint8_t* at = &l[F.li_start];
  if (at[li_rel_type] == 0 || get_u32(at + li_rel_page) != page) return false;
  const uint32_t n = get_u32(at + li_rel_index);
  if (std::find(olds.begin(), olds.end(), n) == olds.end()) return false;
  put_u32(at + li_rel_index, n + 1);
  return true;
}

}  // namespace

size_t database_writer::state::splice_index(table_writer::impl& t, const tdef_index& d, bool shared) {
  const format& F = *fmt;
  std::vector<uint32_t> pages;
  auto buf = read_tdef_buffer(*f, t.tdef_pages.at(0), &pages);
  tdef_sections sec(F, buf, t.name);
  const uint32_t own_page = t.tdef_pages.at(0);
  if (sec.reals.size() >= F.max_indexes || sec.logicals.size() >= F.max_indexes)
    fail(errnum::too_many_indexes, to_utf8(t.name));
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
  auto cut = [&](size_t a, size_t b) { return std::vector<uint8_t>(piece.begin() + long(a), piece.begin() + long(b)); };
  auto field32 = [&](std::vector<uint8_t>& l, size_t at) { return &l[F.li_start + at]; };

  // Readers that pair the physical definitions with the logical indexes by number (not by
  // the physical number each names) expect a plain index numbered as its physical
  // definition, with those of relationships after them, as Access lays them out. A plain
  // index therefore goes after the plain ones, and the numbers after it move up by one,
  // on both sides of each relationship.
  size_t real_at = sec.reals.size();
  uint32_t number = uint32_t(sec.logicals.size());
  if (!shared && d.index_type != 2) {
    uint32_t plain = 0;
    for (auto& l : sec.logicals) plain += l[F.li_start + li_type] != 2;
    real_at = std::min<size_t>(plain, sec.reals.size());
    number = plain;
    std::map<uint32_t, std::vector<uint32_t>> moved;  // other table's page -> our old numbers
    for (auto& l : sec.logicals) {
      const uint32_t n = get_u32(field32(l, li_number)), r = get_u32(field32(l, li_real));
      if (r >= real_at) put_u32(field32(l, li_real), r + 1);
      if (n >= number) {
        put_u32(field32(l, li_number), n + 1);
        if (l[F.li_start + li_rel_type] != 0) moved[get_u32(field32(l, li_rel_page))].push_back(n);
      }
    }
    // The other side names ours by number: renumbered there too.
    for (auto& [page, olds] : moved) {
      if (page != own_page) {
        renumber_references(own_page, page, olds);
        continue;
      }
      for (auto& l : sec.logicals) renumber_reference(F, l, own_page, olds);
    }
  }
  if (!shared) {
    sec.counters.insert(sec.counters.begin() + long(real_at), cut(p_counter, p_real));
    sec.reals.insert(sec.reals.begin() + long(real_at), cut(p_real, p_logical));
  }
  auto logical = cut(p_logical, p_name);
  put_u32(field32(logical, li_number), number);
  put_u32(field32(logical, li_real), shared ? d.uses : uint32_t(real_at));
  // Among the logical entries in name order, as Access keeps them.
  const auto have = read_tdef(*f, own_page).indexes;
  size_t entry_at = 0;
  while (entry_at < have.size() && uni_compare_no_case(have[entry_at].name, d.name) <= 0) ++entry_at;
  sec.logicals.insert(sec.logicals.begin() + long(entry_at), logical);
  sec.names.insert(sec.names.begin() + long(entry_at), cut(p_name, p_end));
  auto out = sec.join(F);
  put_u32(&out[F.td_len], get_u32(&buf[F.td_len]) + uint32_t(out.size() - buf.size()));
  while (tdef_page_count(F, out.size()) > pages.size()) pages.push_back(f->append_page());
  auto split = split_tdef(F, out, pages);
  for (size_t k = 0; k < split.size(); ++k) write_page(pages[k], split[k]);
  t.tdef_pages = pages;
  return real_at;
}

void database_writer::state::renumber_references(uint32_t page, uint32_t other_page,
                                                 const std::vector<uint32_t>& olds) {
  const format& F = *fmt;
  table_writer::impl* other = nullptr;
  for (auto& tw : tables)
    if (!tw->get().tdef_pages.empty() && tw->get().tdef_pages[0] == other_page) other = &tw->get();
  if (other && !other->existing) {
    // Not written yet: its definition is built at close from these.
    for (auto* list : {&other->indexes, &other->shared})
      for (auto& ix : *list)
        if (ix.rel_table_type && ix.rel_table_page == page && ix.rel_index >= 0 &&
            std::find(olds.begin(), olds.end(), uint32_t(ix.rel_index)) != olds.end())
          ++ix.rel_index;
    return;
  }
  std::vector<uint32_t> other_pages;
  auto other_buf = read_tdef_buffer(*f, other_page, &other_pages);
  tdef_sections os(F, other_buf, other ? other->name : u"");
  for (size_t i = 0; i < os.logicals.size(); ++i)
    if (renumber_reference(F, os.logicals[i], page, olds))
      patch_def(other_pages, os.logical_at + i * F.li_size + F.li_start + li_rel_index,
                &os.logicals[i][F.li_start + li_rel_index], 4);
}

void database_writer::state::forget_existing_table(table_writer::impl& t) {
  // Its pages as the file lists them, and its catalog rows (object and access entries).
  table_view tv = reader->open_table(t.name);
  auto add_map = [&](uint32_t ptr) {
    if (ptr)
      for (uint32_t p : read_usage_map(*f, ptr)) freed.add(p);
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
    if (row.size() > obj_col && !row[obj_col].is_null() && row[obj_col].as_int() == id)
      deleted_rows.push_back(cur.current());
}

namespace {

// Column `n` of a catalog table the file holds.
size_t catalog_column(const table_writer::impl& t, const char16_t* n) {
  for (size_t c = 0; c < t.specs.size(); ++c)
    if (names_equal(t.specs[c].name, n)) return c;
  fail_damaged("catalog column " + to_utf8(n));
}

// The catalog columns a new object's values (in object_values order) and a new access
// entry's values (in ace_values order) go into.
const char16_t* const object_columns[] = {u"Id",         u"ParentId", u"Name",  u"Type",  u"DateCreate",
                                          u"DateUpdate", u"Owner",    u"Flags", u"LvProp"};
const size_t object_sources[] = {objcol::id,    objcol::parent_id,   objcol::name,
                                 objcol::type,  objcol::date_create, objcol::date_update,
                                 objcol::owner, objcol::flags,       objcol::lv_prop};
const char16_t* const ace_columns[] = {u"ObjectId", u"SID", u"ACM", u"FInheritable"};

// Index keys of a new catalog row, column by column of each index, into `out` (one list
// per index). The catalog's names sort in the file's own order.
void catalog_keys_of(const table_writer::impl& t, const std::vector<value>& by_col, uint32_t ptr, text_order name_order,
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
}

}  // namespace

// Indexes added to tables the file held: their trees, and their maps in new rows.
void database_writer::state::finish_added_indexes(map_page_sink& sink) {
  for (auto& tw : tables) {
    table_writer::impl& t = tw->get();
    if (!t.existing || !t.maint) continue;
    t.maint->flush();
    for (const auto& ix : t.maint->list) {
      if (!ix.fresh) continue;
      page_set ps;
      ps.add(t.indexes[ix.def].first_page);
      ix.tree->added_pages().for_each([&](uint32_t p) { ps.add(p); });
      map_rows[t.indexes[ix.def].usage_map] = build_usage_map(*fmt, ps, sink);
    }
  }
}

page_set database_writer::state::merged_map(uint32_t map_ptr, const page_set& added) {
  page_set all;
  if (map_ptr)
    for (uint32_t p : read_usage_map(*f, map_ptr)) all.add(p);
  added.for_each([&](uint32_t p) { all.add(p); });
  return all;
}

// A table the file held that grew: counts in its definition, new pages in its maps.
void database_writer::state::grow_existing(table_writer::impl& t, map_page_sink& sink) {
  const format& F = *fmt;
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
  if (!t.pages.empty()) replace_map(t.owned_map, merged_map(t.owned_map, t.pages), sink);
  for (size_t c = 0; c < t.cols.size(); ++c)
    if (!t.lv[c].pages.empty()) replace_map(t.cols[c].owned_map, merged_map(t.cols[c].owned_map, t.lv[c].pages), sink);
  if (t.maint)
    for (const auto& ix : t.maint->list) {
      const page_set& added = ix.tree->added_pages();
      if (!added.empty() && !ix.fresh)
        replace_map(t.indexes[ix.def].usage_map, merged_map(t.indexes[ix.def].usage_map, added), sink);
    }
}

// Deleted objects: their catalog rows are marked deleted, and no longer counted.
void database_writer::state::drop_deleted_objects() {
  const format& F = *fmt;
  table_writer::impl& o = *cat_objects;
  table_writer::impl& a = *cat_aces;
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
}

// The catalog rows of new tables and relationships (objects, access entries,
// MSysRelationships rows), with their keys for each catalog index.
void database_writer::state::add_catalog_rows(catalog_keys& keys) {
  table_writer::impl& o = *cat_objects;
  table_writer::impl& a = *cat_aces;
  keys.objects.assign(o.indexes.size(), {});
  keys.aces.assign(a.indexes.size(), {});
  keys.relations.assign(cat_rels ? cat_rels->indexes.size() : 0, {});
  // The catalog's names sort in the file's own order (the newer General one in files of
  // Access 2010 and later).
  const header_info& hdr = f->header();
  const text_order name_order = text_order_of(f->fmt(), hdr.sort_order, hdr.sort_version, 0, hdr.code_page);
  auto add_object = [&](const catalog_object& obj) {
    auto ov = object_values(obj);
    std::vector<value> by_col(o.cols.size());
    for (size_t k = 0; k < std::size(object_columns); ++k)
      by_col[catalog_column(o, object_columns[k])] = ov[object_sources[k]];
    catalog_keys_of(o, by_col, o.append_row(by_col), name_order, keys.objects);
    for (const auto& ace : table_aces(obj.id, security)) {
      auto av = ace_values(ace);
      std::vector<value> ab(a.cols.size());
      for (size_t k = 0; k < 4; ++k) ab[catalog_column(a, ace_columns[k])] = av[k];
      catalog_keys_of(a, ab, a.append_row(ab), name_order, keys.aces);
    }
  };
  for (size_t i = 0; i < tables.size(); ++i) {
    table_writer::impl& t = tables[i]->get();
    if (t.existing) continue;
    add_object(table_object(int32_t(t.tdef_pages.at(0)), t.name, table_dates[i], table_properties(t), security));
  }
  // Relationships: an object each (an id past every id in use) and one row per pair.
  if (relations_made.empty() || !cat_rels) return;
  int32_t next_id = int32_t(f->page_count());
  for (const auto& e : reader->catalog()) next_id = std::max(next_id, e.id + 1);
  table_writer::impl& rt = *cat_rels;
  for (const auto& r : relations_made) {
    add_object(relationship_object(next_id++, r.name, clock(), security));
    for (size_t i = 0; i < r.fields.size(); ++i) {
      std::vector<value> v(rt.cols.size());
      v[catalog_column(rt, u"szRelationship")] = value::from_text(r.name);
      v[catalog_column(rt, u"grbit")] = value::from_int32(r.attributes);
      v[catalog_column(rt, u"ccolumn")] = value::from_int32(int32_t(r.fields.size()));
      v[catalog_column(rt, u"icolumn")] = value::from_int32(int32_t(i));
      v[catalog_column(rt, u"szObject")] = value::from_text(r.foreign_table);
      v[catalog_column(rt, u"szColumn")] = value::from_text(r.fields[i].second);
      v[catalog_column(rt, u"szReferencedObject")] = value::from_text(r.table);
      v[catalog_column(rt, u"szReferencedColumn")] = value::from_text(r.fields[i].first);
      catalog_keys_of(rt, v, rt.append_row(v), name_order, keys.relations);
    }
  }
}

// Each index of a catalog table built again on new pages from the entries it held (less
// those of deleted rows) and the new rows' keys; its old pages are freed.
void database_writer::state::rebuild_catalog_indexes(table_writer::impl& t, const std::vector<size_t>& ri,
                                                     std::vector<std::vector<index_entry>>& keys) {
  const format& F = *fmt;
  std::sort(deleted_rows.begin(), deleted_rows.end());
  map_page_sink sink{[&]() { return f->append_page(); },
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
    uint32_t root = build_index_pages(
        F, std::move(entries), t.tdef_pages[0], f->append_page(), [&]() { return f->append_page(); }, write, used);
    uint8_t b[4];
    put_u32(b, root);
    patch_def(t.tdef_pages, ri.at(k) + F.ri_first_page, b, 4);
    std::sort(used.begin(), used.end());
    page_set ps;
    for (uint32_t p : used) ps.add(p);
    replace_map(ix.usage_map, ps, sink);
  }
}

void database_writer::state::finish_existing() {
  map_page_sink sink{[&]() { return f->append_page(); },
                     [&](uint32_t n, const std::vector<uint8_t>& b) { write_page(n, b); }};
  finish_added_indexes(sink);
  for (auto& tw : tables)
    if (tw->get().existing) grow_existing(tw->get(), sink);

  bool catalog_changed = !deleted_rows.empty() || !relations_made.empty();
  for (auto& tw : tables) catalog_changed = catalog_changed || !tw->get().existing;
  if (catalog_changed && cat_objects && cat_aces) {
    drop_deleted_objects();
    // New tables: their definitions and maps, then their catalog rows.
    write_new_tables();
    catalog_keys keys;
    add_catalog_rows(keys);
    grow_existing(*cat_objects, sink);
    grow_existing(*cat_aces, sink);
    if (cat_rels) grow_existing(*cat_rels, sink);
    rebuild_catalog_indexes(*cat_objects, cat_objects_ri, keys.objects);
    rebuild_catalog_indexes(*cat_aces, cat_aces_ri, keys.aces);
    if (cat_rels && !relations_made.empty()) rebuild_catalog_indexes(*cat_rels, cat_rels_ri, keys.relations);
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
          t.maint->refusal = what +
                             " of a type whose keys this engine does not make; appending to it is not supported.";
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

std::unique_ptr<database_writer> database_writer::open(const std::string& path, const std::u16string& password,
                                                       std::function<double()> clock) {
  std::unique_ptr<database_writer> db(new database_writer());
  state& s = *db->s_;
  open_options oo;
  oo.exclusive = true;
  oo.password = password;
  s.reader = database::open(path, oo);
  s.f = &s.reader->pages();
  s.fmt = &s.f->fmt();
  s.security = new_database_security(*s.fmt);
  s.clock = clock ? std::move(clock) : std::function<double()>(local_now);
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
