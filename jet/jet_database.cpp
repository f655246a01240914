// The catalog and what DAO reads through it: tables and their attributes, fields with
// their properties, indexes, relationships and stored queries.
#include "jet/jet_database.h"

#include <algorithm>
#include <map>

#include "jet/jet_bytes.h"
#include "jet/jet_error.h"
#include "jet/jet_index_key.h"
#include "jet/jet_index_read.h"
#include "jet/jet_page.h"
#include "jet/jet_query.h"
#include "jet/jet_text.h"

namespace jet {

namespace {

// Loads the catalog table into memory and answers object and table lookups from that copy, while
// definitions, relationships and queries are read from the file on request. reload_catalog fills
// catalog_ and then derives tables_ from it, so a reload invalidates the pointers and references
// handed out earlier. System tables are read through column_index, which finds columns by name,
// and scan_table, which decodes the wanted columns of a row and passes them to a callback.
// open_table joins a table's definition with its decoded properties, and describe_fields and
// describe_indexes turn these into the DAO view.
constexpr uint32_t catalog_page = 2;

// Column positions of a system table, by name, so that any column order works.
struct column_index {
  explicit column_index(const table_def& t) : t_(t) {}
  // A column the table lacks gives -1, which at() turns into a null value and scan_table skips, so
  // optional columns need no check by the caller.
  int operator()(std::u16string_view name) const {
    for (size_t i = 0; i < t_.columns.size(); ++i)
      if (names_equal(t_.columns[i].name, name)) return static_cast<int>(i);
    return -1;
  }
  // Held by reference, so the table_def must outlive the column_index.
  const table_def& t_;
};

// Gives one shared null value for -1 or a position past the row. Otherwise the reference points
// into the row itself, whose slots scan_table overwrites for the next row.
const value& at(const std::vector<value>& row, int i) {
  static const value none;
  return i >= 0 && static_cast<size_t>(i) < row.size() ? row[static_cast<size_t>(i)] : none;
}

// Null, text and the other kinds not listed become 0, so a missing number and a stored 0 look
// alike to the caller.
int64_t int_of(const value& v) {
  switch (v.kind()) {
    case value_kind::byte:
    case value_kind::int16:
    case value_kind::int32:
    case value_kind::int64:
    case value_kind::boolean: return v.as_int();
    default: return 0;
  }
}

std::u16string text_of(const value& v) { return v.kind() == value_kind::text ? v.as_text() : std::u16string(); }

// System-table texts the engine ends with a NUL character.
std::u16string clean_text(const value& v) {
  // Drops all trailing NULs but keeps one in the middle: A, B, NUL, NUL becomes AB.
  std::u16string s = text_of(v);
  while (!s.empty() && s.back() == 0) s.pop_back();
  return s;
}
double date_of(const value& v) { return v.kind() == value_kind::datetime ? v.as_double() : 0; }

// Example: a local table with Flags 0x0000000A gets 0x80000002 from the system bit and 1 from
// 0x08, together 0x80000003.
uint32_t attributes_of(const catalog_entry& e) {
  uint32_t a = 0;
  // DAO shows either system bit of the catalog as dbSystemObject (both bits).
  if (e.flags & table_attr::system) a |= table_attr::system;
  if (e.flags & 0x08) a |= table_attr::hidden;
  // The link bits come from the object type, not from the Flags column.
  if (e.object_type() == object_type::linked_table) a |= table_attr::linked;
  if (e.object_type() == object_type::odbc_table) a |= table_attr::odbc_linked;
  return a;
}

// Reads every row of a system table, decoding only the columns asked for (the others
// stay null), so that a damaged value in a column nobody reads costs nothing. A damaged
// property blob costs only that object's properties.
template <typename F>
void scan_table(file& f, const table_def& t, const std::vector<int>& wanted, F&& each) {
  std::vector<bool> want(t.columns.size(), false);
  // Positions of -1 stand for columns this table does not have and are passed over.
  for (int i : wanted)
    if (i >= 0) want[static_cast<size_t>(i)] = true;
  // One buffer serves the whole scan, so the callback must copy or take out what it wants to keep.
  std::vector<value> row(t.columns.size());
  for (uint32_t ptr : table_row_pointers(f, t)) {
    row_bytes rb = read_live_row(f, ptr);
    std::vector<field_span> spans = split_row(f.fmt(), t, rb.bytes);
    for (size_t i = 0; i < t.columns.size(); ++i) {
      // Clears what the previous row left, so that a column not decoded reads as null and not as
      // an older value.
      row[i] = value();
      if (!want[i]) continue;
      if (t.columns[i].type == col_type::ole) {
        // Only OLE columns are forgiven here; a decoding error in another wanted column leaves the
        // function and ends the scan.
        try {
          row[i] = decode_field(f, t.columns[i], rb.bytes, spans[i]);
        } catch (const error&) {
          row[i] = value();
        }
      } else {
        row[i] = decode_field(f, t.columns[i], rb.bytes, spans[i]);
      }
    }
    each(row, ptr);
  }
}

}  // namespace

std::unique_ptr<database> database::open(const std::string& path, const open_options& opt) {
  return std::make_unique<database>(file::open(path, opt));
}

std::unique_ptr<database> database::open_memory(std::vector<uint8_t> bytes, const open_options& opt) {
  return std::make_unique<database>(file::from_memory(std::move(bytes), opt));
}

// The catalog is read during construction, so a file whose catalog cannot be read makes the
// constructor throw and no half-loaded database exists.
database::database(std::unique_ptr<file> f) : file_(std::move(f)) { reload_catalog(); }

database::~database() = default;

// The file object is kept and not reset, so a later page read meets its open check and not a null
// pointer. The lists in memory stay filled.
void database::close() {
  if (file_) file_->close();
}

void database::reload_catalog() {
  // Both lists are emptied before anything is read, so an exception further on leaves no table
  // entries from the previous load.
  catalog_.clear();
  tables_.clear();
  file& f = *file_;
  table_def t = read_tdef(f, catalog_page);
  column_index col(t);
  const int c_id = col(u"Id"), c_parent = col(u"ParentId"), c_name = col(u"Name"), c_type = col(u"Type"),
            c_flags = col(u"Flags"), c_created = col(u"DateCreate"), c_updated = col(u"DateUpdate"),
            c_connect = col(u"Connect"), c_database = col(u"Database"), c_foreign = col(u"ForeignName"),
            c_lvprop = col(u"LvProp");
  // Only these three columns are essential. When one of the others is absent, its member gets 0 or
  // stays empty.
  if (c_id < 0 || c_name < 0 || c_type < 0) fail_damaged("the catalog lacks its Id, Name or Type column");

  const std::vector<int> wanted = {c_id,      c_parent,  c_name,     c_type,    c_flags, c_created,
                                   c_updated, c_connect, c_database, c_foreign, c_lvprop};
  scan_table(f, t, wanted, [&](const std::vector<value>& row, uint32_t ptr) {
    catalog_entry e;
    e.id = static_cast<int32_t>(int_of(at(row, c_id)));
    e.parent_id = static_cast<int32_t>(int_of(at(row, c_parent)));
    e.name = text_of(at(row, c_name));
    e.type = static_cast<int16_t>(int_of(at(row, c_type)));
    // A negative number wraps to its bit pattern: -2147483646 becomes 0x80000002, so the bit tests
    // in attributes_of work on it.
    e.flags = static_cast<uint32_t>(int_of(at(row, c_flags)));
    e.date_create = date_of(at(row, c_created));
    e.date_update = date_of(at(row, c_updated));
    e.connect = text_of(at(row, c_connect));
    e.database = text_of(at(row, c_database));
    e.foreign_name = text_of(at(row, c_foreign));
    const value& lp = at(row, c_lvprop);
    if (lp.kind() == value_kind::binary) e.lv_prop = lp.as_binary();
    e.row_ptr = ptr;
    catalog_.push_back(std::move(e));
  });

  for (const auto& e : catalog_) {
    int ot = e.object_type();
    if (ot != object_type::local_table && ot != object_type::linked_table && ot != object_type::odbc_table) continue;
    // Example: Type -32764 is 0x8004, whose low seven bits are 4, so without this test the object
    // would be listed as an ODBC table.
    if (e.type & 0x8000) continue;  // Access's own objects (forms, reports, ...) share low bits
    table_info ti;
    ti.name = e.name;
    ti.id = e.id;
    ti.object_type = ot;
    // The low 24 bits of a local table's id are the page of its definition: id 0x00000123 gives
    // page 291.
    ti.page = ot == object_type::local_table ? (static_cast<uint32_t>(e.id) & 0x00FFFFFF) : 0;
    ti.flags = e.flags;
    ti.attributes = attributes_of(e);
    // The connect text wins; the database column is used only when that text is empty.
    ti.connect = e.connect.empty() ? e.database : e.connect;
    ti.source_table = e.foreign_name;
    tables_.push_back(std::move(ti));
  }
}

// Objects of different types may share a name, so the type has to match too. The first match in
// catalog order is returned.
const catalog_entry* database::find_object(std::u16string_view name, int type) const {
  for (const auto& e : catalog_)
    if (e.object_type() == type && !(e.type & 0x8000) && names_equal(e.name, name)) return &e;
  return nullptr;
}

const table_info* database::find_table(std::u16string_view name) const {
  for (const auto& t : tables_)
    if (names_equal(t.name, name)) return &t;
  return nullptr;
}

const table_info& database::table(std::u16string_view name) const {
  const table_info* t = find_table(name);
  if (!t) fail(errnum::item_not_found);
  return *t;
}

object_properties database::properties(const catalog_entry& e) const {
  return decode_properties(file_->fmt(), e.lv_prop, file_->header().code_page);
}

table_view database::open_table(std::u16string_view name) { return open_table(table(name)); }

table_view database::open_table(const table_info& t) {
  // Tested before the definition is read, because a linked table carries page 0, which is no table
  // definition.
  if (t.is_linked())
    throw error(errnum::not_supported,
                "Table '" + to_utf8(t.name) + "' is a linked table; its rows are in another database.");
  table_view v;
  v.info = t;
  v.def = read_tdef(*file_, t.page);
  // table_info does not carry the property blob, so the catalog entry is looked up again by its
  // id.
  for (const auto& e : catalog_)
    if (e.id == t.id && e.object_type() == object_type::local_table) {
      try {
        v.props = properties(e);
      } catch (const error&) {
        // Damaged properties lose the properties, not the table.
        v.props = object_properties();
      }
      break;
    }
  // The type of a calculated column's result is taken from its ResultType property. It goes into
  // this view's own copy of the definition, which rows() later hands to the cursor.
  for (auto& c : v.def.columns) {
    if (!c.is_calculated()) continue;
    // Without the property, or when it is null, text or binary and so has no number to give, the
    // column keeps what read_tdef set.
    if (const property_map* m = v.props.column(c.name))
      if (const property* p = m->find(u"ResultType"))
        if (p->v.kind() != value_kind::null && p->v.kind() != value_kind::text && p->v.kind() != value_kind::binary)
          c.calc_result_type = static_cast<uint8_t>(p->v.as_int());
  }
  // Comes after the properties are decoded, because required, default value, description and
  // format are taken from them.
  v.fields = describe_fields(file_->fmt(), v.def, v.props);
  v.indexes = describe_indexes(v.def);
  return v;
}

// Gives one entry for each column, unsupported ones included, so that a position in the result is
// also a position in def.columns.
std::vector<field_info> describe_fields(const format& fmt, const table_def& def, const object_properties& props) {
  std::vector<field_info> out;
  for (const auto& c : def.columns) {
    field_info fi;
    fi.name = c.name;
    fi.type = c.type;
    fi.dao_type = dao_field_type(c.type);
    fi.supported = c.type != col_type::complex && dao_field_type(c.type) != 0;
    switch (c.type) {
      // The definition holds bytes and DAO wants characters: a length of 100 with two bytes per
      // character gives 50.
      case col_type::text: fi.size = c.length / fmt.text_char_size; break;
      case col_type::binary: fi.size = c.length; break;
      case col_type::memo:
      case col_type::ole: fi.size = 0; break;
      case col_type::boolean: fi.size = 1; break;
      default: fi.size = fixed_size(c.type); break;
    }
    fi.autonumber = c.is_autonumber();
    if (const property_map* m = props.column(c.name)) {
      fi.props = *m;
      // A property of a kind other than boolean counts as false; as_bool is reached only after the
      // kind is checked.
      if (const property* p = m->find(u"Required")) fi.required = p->v.kind() == value_kind::boolean && p->v.as_bool();
      if (const property* p = m->find(u"AllowZeroLength"))
        fi.allow_zero_length = p->v.kind() == value_kind::boolean && p->v.as_bool();
      if (const property* p = m->find(u"DefaultValue")) fi.default_value = property_text(*p);
      if (const property* p = m->find(u"Description")) fi.description = property_text(*p);
      if (const property* p = m->find(u"Format")) fi.format = property_text(*p);
    }
    out.push_back(std::move(fi));
  }
  return out;
}

// An index whose real_index lies outside the list keeps its name and its primary and foreign flags
// but shows no fields.
std::vector<index_info> describe_indexes(const table_def& def) {
  std::vector<index_info> out;
  for (const auto& ix : def.indexes) {
    index_info ii;
    ii.name = ix.name;
    ii.primary = ix.is_primary();
    ii.foreign = ix.is_foreign();
    if (ix.real_index < def.real_indexes.size()) {
      const real_index_def& ri = def.real_indexes[ix.real_index];
      // A primary key is reported as unique even when the real index does not carry the unique
      // flag.
      ii.unique = ri.unique() || ii.primary;
      ii.ignore_nulls = ri.ignore_nulls();
      ii.required = ri.required();
      for (const auto& ic : ri.columns) {
        // Matched by column number, since a number need not equal the position in def.columns. The
        // outer loop follows the index, so fields come out in key order; a number without a column
        // is left out.
        for (const auto& c : def.columns)
          if (c.col_num == ic.col_num) {
            ii.fields.push_back(c.name);
            // Pushed together with the name, so fields and ascending keep the same length and
            // order.
            ii.ascending.push_back(ic.ascending);
          }
      }
    }
    out.push_back(std::move(ii));
  }
  return out;
}

// Each row of the system table holds one column pair. Rows are grouped by relationship name
// without regard to case, and the groups are returned in the order in which their first rows
// appear.
std::vector<relationship_info> database::relationships() {
  std::vector<relationship_info> out;
  const table_info* t = find_table(u"MSysRelationships");
  // A database without this table simply has no relationships; that is not an error.
  if (!t || t->is_linked()) return out;
  table_def def = read_tdef(*file_, t->page);
  column_index col(def);
  const int c_name = col(u"szRelationship"), c_grbit = col(u"grbit"), c_icol = col(u"icolumn"),
            c_obj = col(u"szObject"), c_colname = col(u"szColumn"), c_ref = col(u"szReferencedObject"),
            c_refcol = col(u"szReferencedColumn");
  struct pair_row {
    int64_t icol;
    std::u16string col, refcol;
  };
  std::vector<std::pair<relationship_info, std::vector<pair_row>>> rels;
  scan_table(*file_, def, {c_name, c_grbit, c_icol, c_obj, c_colname, c_ref, c_refcol},
             [&](const std::vector<value>& row, uint32_t) {
               std::u16string name = text_of(at(row, c_name));
               auto it = std::find_if(rels.begin(), rels.end(),
                                      [&](const auto& r) { return names_equal(r.first.name, name); });
               // The first row of a name supplies the flags and both table names; later rows add
               // only their column pair.
               if (it == rels.end()) {
                 relationship_info ri;
                 ri.name = name;
                 ri.grbit = static_cast<uint32_t>(int_of(at(row, c_grbit)));
                 ri.table = text_of(at(row, c_obj));
                 ri.referenced_table = text_of(at(row, c_ref));
                 rels.emplace_back(std::move(ri), std::vector<pair_row>());
                 // The insertion may have moved the vector's storage, so the iterator is taken
                 // anew.
                 it = rels.end() - 1;
               }
               it->second.push_back({int_of(at(row, c_icol)), text_of(at(row, c_colname)), text_of(at(row, c_refcol))});
             });
  for (auto& [ri, prs] : rels) {
    // Rows can lie in the file in a different order than the key: icolumn 1 before 0 is put back
    // to 0, 1. Equal numbers keep their file order.
    std::stable_sort(prs.begin(), prs.end(), [](const pair_row& a, const pair_row& b) { return a.icol < b.icol; });
    for (auto& p : prs) {
      ri.columns.push_back(p.col);
      ri.referenced_columns.push_back(p.refcol);
    }
    out.push_back(std::move(ri));
  }
  return out;
}

std::vector<query_info> database::queries() {
  std::vector<query_info> out;
  // Query rows are collected by object id in one scan and joined to the catalog afterwards, so the
  // system table is not read again for each query.
  std::map<int32_t, std::vector<query_row>> rows;
  const table_info* t = find_table(u"MSysQueries");
  if (t && !t->is_linked()) {
    table_def def = read_tdef(*file_, t->page);
    column_index col(def);
    const int c_obj = col(u"ObjectId"), c_attr = col(u"Attribute"), c_flag = col(u"Flag"), c_n1 = col(u"Name1"),
              c_n2 = col(u"Name2"), c_expr = col(u"Expression"), c_extra = col(u"LvExtra");
    scan_table(*file_, def, {c_obj, c_attr, c_flag, c_n1, c_n2, c_expr, c_extra},
               [&](const std::vector<value>& row, uint32_t) {
                 query_row q;
                 q.attribute = static_cast<uint8_t>(int_of(at(row, c_attr)));
                 q.flag = static_cast<int32_t>(int_of(at(row, c_flag)));
                 q.name1 = clean_text(at(row, c_n1));
                 q.name2 = clean_text(at(row, c_n2));
                 q.expression = clean_text(at(row, c_expr));
                 q.lv_extra = static_cast<int32_t>(int_of(at(row, c_extra)));
                 // Rows of one query keep the order in which the scan met them.
                 rows[static_cast<int32_t>(int_of(at(row, c_obj)))].push_back(std::move(q));
               });
  }
  for (const auto& e : catalog_) {
    if (e.object_type() != object_type::query || (e.type & 0x8000)) continue;
    query_info qi;
    qi.name = e.name;
    qi.id = e.id;
    qi.flags = e.flags;
    auto it = rows.find(e.id);
    // A query without rows is still listed, with empty SQL.
    if (it != rows.end()) qi.sql = build_query_sql(it->second);
    out.push_back(std::move(qi));
  }
  return out;
}

int jet_fuzz_read(const uint8_t* data, size_t size) {
  // Each stage has its own catch, so damage in one table or index does not keep the rest from
  // being read. Only the engine's error type is caught; another exception leaves the function.
  try {
    auto db = database::open_memory(std::vector<uint8_t>(data, data + size));
    for (const auto& t : db->tables()) {
      try {
        if (t.is_linked()) continue;
        table_view v = db->open_table(t);
        row_cursor c = db->rows(v);
        std::vector<value> row;
        // The cap bounds the time spent on damaged input whose rows would go on and on.
        for (int n = 0; n < 100000 && c.next(row); ++n) {
        }
        // Every index is read back and each of its first entries keyed from its row.
        for (const auto& ri : v.def.real_indexes) {
          try {
            const auto cols = index_key_columns(v.def, ri);
            const auto entries = read_index_entries(db->pages(), db->fmt(), ri.first_page, v.def.page);
            for (size_t k = 0; k < entries.size() && k < 1000; ++k)
              index_key_of_stored_row(db->pages(), v.def, cols, entries[k].row_ptr());
          } catch (const error&) {
          }
        }
      } catch (const error&) {
      }
    }
    try {
      db->queries();
    } catch (const error&) {
    }
    try {
      db->relationships();
    } catch (const error&) {
    }
  } catch (const error&) {
  }
  return 0;
}

}  // namespace jet
