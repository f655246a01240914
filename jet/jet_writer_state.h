// The state of a database being written, shared by the two halves of the writer: the
// file made from nothing (jet_create.cpp) and the file opened again (jet_reopen.cpp).
// Private to the engine.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "jet/jet_catalog_write.h"
#include "jet/jet_database.h"
#include "jet/jet_file.h"
#include "jet/jet_format.h"
#include "jet/jet_index_maint.h"
#include "jet/jet_index_read.h"
#include "jet/jet_index_write.h"
#include "jet/jet_map_write.h"
#include "jet/jet_page.h"
#include "jet/jet_table_write.h"
#include "jet/jet_tdef.h"
#include "jet/jet_tdef_write.h"
#include "jet/jet_usage_map.h"
#include "jet/jet_writer.h"

namespace jet {

// The local time as an OLE date: the clock of a writer given none.
double local_now();

// The maintained form of index definition `k` of table `t`, over its tree at d.first_page.
table_indexes::one maintained_index(file& f, const table_writer::impl& t, size_t k);

// A table's field properties (Required, AllowZeroLength, DefaultValue, ...) as its
// catalog row's LvProp holds them.
std::vector<uint8_t> table_properties(const table_writer::impl& t);

// Map rows are rows of the format's map length on data pages owned by no table.
struct map_page {
  uint32_t page = 0;
  std::vector<uint32_t> rows;  // row pointers in row order
};

struct database_writer::state {
  std::unique_ptr<file> owned_file;
  std::unique_ptr<database> reader;  // an existing database opened for appending
  file* f = nullptr;
  page_set old_free;  // existing file: pages its free-page map listed
  uint32_t old_count = 0;
  const format* fmt = nullptr;
  std::function<double()> clock;
  double created = 0;
  bool created_here = false;
  bool open = false;

  std::vector<std::unique_ptr<table_writer>> tables;  // user tables, catalog order
  std::vector<double> table_dates;
  std::vector<system_table> sys;
  std::vector<std::unique_ptr<table_writer::impl>> sys_tables;
  page_set freed;  // pages of deleted tables
  // Existing files: the catalog tables as they are appended to, where their index
  // definitions lie in their TDEF buffers, the objects and access entries removed.
  std::unique_ptr<table_writer::impl> cat_objects, cat_aces, cat_rels;
  std::vector<size_t> cat_objects_ri, cat_aces_ri, cat_rels_ri;  // buffer offsets of each real index definition
  std::vector<uint32_t> deleted_rows;                            // catalog rows of deleted tables
  table_security security;                                       // owner and SIDs of new tables
  std::vector<relation_spec> relations_made;                     // written at close
  bool maps_written = false;
  std::vector<map_page> map_pages;                    // pages holding map rows
  std::map<uint32_t, std::vector<uint8_t>> map_rows;  // row pointer -> bytes, filled at close

  uint32_t map_slot() {
    const uint32_t row_len = usage_map_row_len(*fmt);
    const uint32_t per_page =
        std::min<uint32_t>((fmt->page_size - fmt->dp_header) / (row_len + 2), fmt->max_rows_per_page);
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
  // Closing a file the writer opened: the indexes added to its tables, the tables that
  // grew, then (when the catalog changed) the deleted objects, the new tables with their
  // catalog rows, and the catalog's indexes rebuilt; last the free-page map.
  void finish_existing();
  void finish_added_indexes(map_page_sink& sink);
  void grow_existing(table_writer::impl& t, map_page_sink& sink);
  page_set merged_map(uint32_t map_ptr, const page_set& added);
  void drop_deleted_objects();
  struct catalog_keys {
    std::vector<std::vector<index_entry>> objects, aces, relations;  // per index of each catalog table
  };
  void add_catalog_rows(catalog_keys& keys);
  void rebuild_catalog_indexes(table_writer::impl& t, const std::vector<size_t>& ri,
                               std::vector<std::vector<index_entry>>& keys);
  void forget_existing_table(table_writer::impl& t);
  // Existing files: reads the catalog indexes once before the first change to the
  // catalog, so that a damaged index is refused (3049) before anything is written.
  bool catalog_checked = false;
  void check_catalog() {
    if (catalog_checked || created_here) return;
    for (auto* t : {cat_objects.get(), cat_aces.get()})
      if (t)
        for (const auto& ix : t->indexes)
          read_index_entries(*f, f->fmt(), ix.first_page, t->tdef_pages.empty() ? 0 : t->tdef_pages[0]);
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
  // Returns the place of its physical definition.
  size_t splice_index(table_writer::impl& t, const tdef_index& d, bool shared = false);
  // The other side of a relationship names an index of the table at `page` by number:
  // in the definition at `other_page` (one not yet written, or the file's), the numbers
  // `olds` move up by one.
  void renumber_references(uint32_t page, uint32_t other_page, const std::vector<uint32_t>& olds);
  // New tables: a plain index `d` (trees made) after the plain ones and before those of
  // relationships, numbered as its physical place; the numbers from there on move up by
  // one, on both sides of each relationship.
  void place_plain_index(table_writer::impl& t, tdef_index d);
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
      if (o < ps) {
        pg = 0;
        at = o;
      } else {
        pg = 1 + (o - ps) / (ps - 8);
        at = 8 + (o - ps) % (ps - 8);
      }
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

}  // namespace jet
