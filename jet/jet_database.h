// An open Access database as the DAO layer sees it: the catalog (MSysObjects), its
// tables with their attributes, definitions, fields with their properties, indexes,
// relationships and stored queries, and the rows of each table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "jet/jet_error.h"
#include "jet/jet_file.h"
#include "jet/jet_props.h"
#include "jet/jet_rows.h"
#include "jet/jet_tdef.h"
#include "jet/jet_value.h"

namespace jet {

// MSysObjects.Type (low 7 bits).
namespace object_type {
inline constexpr int local_table = 1;
inline constexpr int database = 2;
inline constexpr int container = 3;
inline constexpr int odbc_table = 4;
inline constexpr int query = 5;
inline constexpr int linked_table = 6;
inline constexpr int relationship = 8;
}  // namespace object_type

// DAO's TableDef.Attributes bits.
namespace table_attr {
inline constexpr uint32_t system = 0x80000002;
inline constexpr uint32_t hidden = 0x00000001;
inline constexpr uint32_t linked = 0x40000000;       // dbAttachedTable
inline constexpr uint32_t odbc_linked = 0x20000000;  // dbAttachedODBC
}  // namespace table_attr

// One row of MSysObjects.
struct catalog_entry {
  int32_t id = 0;
  int32_t parent_id = 0;
  std::u16string name;
  int16_t type = 0;
  uint32_t flags = 0;
  double date_create = 0;
  double date_update = 0;
  std::u16string connect;
  std::u16string database;
  std::u16string foreign_name;
  bytes lv_prop;
  uint32_t row_ptr = 0;  // where the row lies in MSysObjects
  int object_type() const { return type & 0x7F; }
};

struct table_info {
  std::u16string name;
  int32_t id = 0;
  uint32_t page = 0;        // TDEF page of a local table; 0 for linked ones
  int object_type = 0;      // object_type::local_table, linked_table, odbc_table
  uint32_t flags = 0;       // MSysObjects.Flags
  uint32_t attributes = 0;  // DAO's TableDef.Attributes
  std::u16string connect;   // linked tables
  std::u16string source_table;
  bool is_system() const { return (attributes & table_attr::system) != 0; }
  bool is_linked() const { return object_type != object_type::local_table; }
};

// A field as DAO's Field shows it.
struct field_info {
  std::u16string name;
  col_type type = col_type::int32;
  int dao_type = 0;   // dbBoolean 1 ... dbMemo 12, dbGUID 15, dbBigInt 16, dbDecimal 20, 101
  uint32_t size = 0;  // DAO's Size: characters of text, bytes otherwise, 0 for memo/OLE
  bool required = false;
  bool allow_zero_length = false;
  bool autonumber = false;  // Attributes 0x10
  bool supported = true;    // false: complex/attachment columns the engine does not read
  std::u16string default_value;
  std::u16string description;
  std::u16string format;
  property_map props;  // every property of the field
};

struct index_info {
  std::u16string name;
  bool primary = false;
  bool unique = false;
  bool foreign = false;
  bool ignore_nulls = false;
  bool required = false;
  std::vector<std::u16string> fields;
  std::vector<bool> ascending;
};

struct relationship_info {
  std::u16string name;
  uint32_t grbit = 0;
  std::u16string table;             // szObject: the foreign ("many") table
  std::u16string referenced_table;  // szReferencedObject: the primary ("one") table
  std::vector<std::u16string> columns;
  std::vector<std::u16string> referenced_columns;
};

struct query_info {
  std::u16string name;
  int32_t id = 0;
  uint32_t flags = 0;  // MSysObjects.Flags: the query kind
  std::u16string sql;  // rebuilt from MSysQueries
};

// A table opened for reading: its definition, fields and indexes.
struct table_view {
  table_info info;
  table_def def;
  object_properties props;
  std::vector<field_info> fields;  // in the order of def.columns
  std::vector<index_info> indexes;
};

class database {
 public:
  // Opens an existing file (path in UTF-8) and reads its catalog.
  static std::unique_ptr<database> open(const std::string& path, const open_options& opt);
  // Opens bytes in memory, read-only (fuzzing, tests).
  static std::unique_ptr<database> open_memory(std::vector<uint8_t> bytes, const open_options& opt = {});
  // Takes over an opened (or newly built) file and reads its catalog.
  explicit database(std::unique_ptr<file> f);
  ~database();

  file& pages() { return *file_; }
  const format& fmt() const { return file_->fmt(); }

  // Re-reads MSysObjects (after the catalog was changed).
  void reload_catalog();
  const std::vector<catalog_entry>& catalog() const { return catalog_; }
  const catalog_entry* find_object(std::u16string_view name, int object_type) const;

  // Every table of the catalog (local, linked, ODBC-linked; system tables included), in
  // catalog order.
  const std::vector<table_info>& tables() const { return tables_; }
  const table_info* find_table(std::u16string_view name) const;  // no case; nullptr
  const table_info& table(std::u16string_view name) const;       // 3265 when absent

  // The definition, fields and indexes of a local table (3265 absent, 3251 linked).
  table_view open_table(std::u16string_view name);
  table_view open_table(const table_info& t);

  // Every live row of a table, in file order.
  row_cursor rows(const table_view& t) { return row_cursor(*file_, t.def); }

  std::vector<query_info> queries();
  std::vector<relationship_info> relationships();
  object_properties properties(const catalog_entry& e) const;

  // Flushes and closes the file; afterwards the database gives 3420.
  void close();

 private:
  std::unique_ptr<file> file_;
  std::vector<catalog_entry> catalog_;
  std::vector<table_info> tables_;
};

// Field descriptions of a table from its definition and properties.
std::vector<field_info> describe_fields(const format& fmt, const table_def& def, const object_properties& props);
std::vector<index_info> describe_indexes(const table_def& def);

// Opens `data` as a database and reads every table, field, row, property, query and
// relationship; any engine error is caught. The entry point of the reader's fuzz target.
int jet_fuzz_read(const uint8_t* data, size_t size);

}  // namespace jet
