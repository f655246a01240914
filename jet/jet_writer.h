// The writer side of the engine: a new Jet 3 or Jet 4 (.mdb) or ACE (.accdb) database
// built from nothing, or an existing one opened; tables created with their fields and field
// properties, rows appended one at a time, tables deleted. Everything reaches the file
// through the page cache; the catalog, table definitions and usage maps are written
// when the database closes, so a file is consistent after every close (also after a
// failed run that still closes: the destructor closes).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "jet/jet_value.h"

namespace jet {

class file;
struct format;

// DAO's field types that the writer creates.
enum class field_type : uint8_t {
  boolean = 1,
  byte = 2,
  integer = 3,
  long_int = 4,
  currency = 5,
  single = 6,
  dbl = 7,
  datetime = 8,
  binary = 9,
  text = 10,
  long_binary = 11,
  memo = 12,
};

struct field_spec {
  std::u16string name;
  field_type type = field_type::text;
  uint32_t size = 0;               // text: characters (1-255); binary: bytes (1-255); else ignored
  bool required = false;           // Required (not null)
  bool allow_zero_length = false;  // AllowZeroLength (text and memo)
  bool auto_increment = false;     // Long only: the engine numbers the rows
  std::u16string default_value;    // DefaultValue as Access keeps it ("0", "\"abc\"", "Now()"); empty = none
  std::u16string format;           // Format property; empty = none
  std::u16string description;      // Description property; empty = none
  bool compressed = true;          // Unicode compression of text and memo
};

// An index of a table: its fields by name (at most 10), in key order.
struct index_spec {
  std::u16string name;
  std::vector<std::u16string> fields;
  std::vector<bool> descending;  // per field; empty: every field ascending
  bool primary = false;          // primary key: unique, and no field may be null
  bool unique = false;
  bool required = false;      // no field may be null
  bool ignore_nulls = false;  // rows with a null field are left out of the index
  bool foreign = false;       // the referencing side of a relationship
};

// A relationship between two tables: the referenced ("one") table's fields and the
// referencing table's fields in matching order. The referencing table gets an index
// over its fields; the referenced table needs a unique index over its fields.
struct relation_spec {
  std::u16string name;
  std::u16string table;                                           // referenced
  std::u16string foreign_table;                                   // referencing
  std::vector<std::pair<std::u16string, std::u16string>> fields;  // (referenced, referencing)
  // MSysRelationships grbit, as given: 0 = enforced, no cascades; the cascade bits below
  // also go into both sides' index entries.
  int32_t attributes = 0;
};

// Bits of a relationship's attributes that its indexes carry as cascades.
inline constexpr int32_t relation_cascade_updates = 0x100;
inline constexpr int32_t relation_cascade_deletes = 0x1000;
inline constexpr int32_t relation_cascade_nulls = 0x2000;

struct create_options {
  uint8_t version_byte = 1;  // 0 Jet 3 (.mdb, code page 1252), 1 Jet 4 (.mdb), 2 ACE (.accdb)
  // The local time as an OLE date, for the header and the objects' dates; default: the
  // system clock in local time.
  std::function<double()> clock;
  size_t cache_pages = 4096;  // page-cache size (the file's write-back limit)
};

class table_writer;

class database_writer {
 public:
  ~database_writer();
  database_writer(const database_writer&) = delete;
  database_writer& operator=(const database_writer&) = delete;

  // A new database at `path` (UTF-8). 3204 when the file exists, 3044 for a bad folder.
  static std::unique_ptr<database_writer> create(const std::string& path, const create_options& opt = {});

  // Opens an existing database (exclusively) to append rows to its tables that have no
  // index, and to create and delete tables; 3024, 3049, 3343, 3031 and 3045 as the
  // reader gives them. `clock`: the local time as an OLE date, for the dates of new
  // objects (default: the system clock in local time).
  static std::unique_ptr<database_writer> open(const std::string& path, const std::u16string& password = {},
                                               std::function<double()> clock = {});

  // A new table: checks the names (3125, 3010, 3191), the field count (3190, 3264) and
  // each field (3259 bad type or size, 3125). Returns the table to append to; the
  // reference stays valid until the table is deleted or the database is destroyed.
  table_writer& create_table(const std::u16string& name, const std::vector<field_spec>& fields);
  // The same, with indexes that every append keeps up to date: 3283 for a second
  // primary key, 3284 for an index name taken, 3626 past 32 indexes, 3265 for a field
  // the table lacks, 3251 for a field that cannot be part of an index (memo, OLE,
  // binary, text over 255 characters) or more than 10 fields.
  table_writer& create_table(const std::u16string& name, const std::vector<field_spec>& fields,
                             const std::vector<index_spec>& indexes);
  // Adds an index to a table, built from the rows it holds: the errors of create_table,
  // and 3022 when the rows break a unique index (nothing is then added).
  void create_index(const std::u16string& table, const index_spec& index);
  // Makes a relationship: MSysRelationships rows (one per field pair), the index on the
  // referencing fields, the relationship's index entries in both definitions. 3012 for
  // a name taken, 3265 for a table or field not found, 3368 for fields that do not
  // match in number or type, 3367 when the referenced fields have no unique index.
  void create_relation(const relation_spec& relation);
  // The relationships of the file and those made since it was opened, one row per pair.
  std::vector<relation_spec> relations() const;

  // The table of that name (case-insensitive) to append to; 3265 when there is none.
  // Its indexes are kept up to date by every append; tables whose indexes cannot be
  // kept (text in a sort order the engine cannot key, a type it cannot key) are refused
  // with 3251 and a text naming the reason.
  table_writer& table(const std::u16string& name);

  // Deletes a user table and frees its pages; 3265 when there is none.
  void delete_table(const std::u16string& name);

  // User tables in catalog order.
  std::vector<std::u16string> table_names() const;

  // The largest size the file may grow to, when smaller than the format's own limit (0
  // sets the format's limit again). Rows past it fail with 3043 and leave the file whole.
  void set_size_limit(uint64_t bytes);

  // Writes the catalog, definitions and maps, and closes the file. Afterwards every
  // call fails with 3420.
  void close();
  bool is_open() const;

  struct state;

 private:
  database_writer();
  std::unique_ptr<state> s_;
};

// One table being appended to, in DAO's AddNew / Collect / Update manner.
class table_writer {
 public:
  const std::u16string& name() const;
  const std::vector<field_spec>& fields() const;
  uint64_t row_count() const;
  // Per field: how many committed values held characters the file's code page cannot
  // store (Jet 3), which were stored as '?'. All zero for Unicode files.
  const std::vector<uint64_t>& replaced_text() const;

  // Starts a clean new row (every field null).
  void begin_row();
  // Sets a field of the pending row, converted to the field's type. 3421 when it cannot
  // be converted, 3163 when it is too long, 3047 "Record is too large." when the row
  // would pass the row-size limit (the field is then null).
  void set(size_t field, const value& v);
  // Index of the field of that name (case-insensitive); 3265 when there is none.
  size_t field_index(std::u16string_view name) const;
  // Commits the pending row: 3314 for a null required field, 3315 for an empty text
  // where zero length is not allowed, 3043 when the file would pass the format's size
  // limit (pages are kept back so that it still closes). On failure the row stays pending.
  void commit();
  // Drops the pending row.
  void cancel();
  // begin_row, set each field in order, commit.
  void append(std::span<const value> row);

  struct impl;
  explicit table_writer(std::unique_ptr<impl> p);
  ~table_writer();
  impl& get() { return *p_; }

 private:
  std::unique_ptr<impl> p_;
};

}  // namespace jet
