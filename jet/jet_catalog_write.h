// The catalog of a new database as the Jet engine lays it out: the four system tables
// (MSysObjects, MSysACEs, MSysQueries, MSysRelationships) with their columns and
// indexes, the rows every new database starts with, and the rows a new table adds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/jet_tdef_write.h"
#include "jet/jet_value.h"

namespace jet {

// Pages of a new database, as the engine places them.
namespace catalog_page {
inline constexpr uint32_t header = 0, free_map = 1, objects = 2, aces = 3, queries = 4, relationships = 5,
                          usage_maps = 6, objects_by_name = 7, objects_by_id = 8, aces_by_object = 9,
                          queries_index = 10, rel_index_0 = 11, rel_index_1 = 12, rel_index_2 = 13, objects_data = 14,
                          aces_data = 15, first_free = 16;
}

// Object ids and types of the catalog.
namespace catalog_id {
inline constexpr int32_t root = 0x0F000000, tables = 0x0F000001, databases = 0x0F000002, relationships = 0x0F000003,
                         msysdb = 0x10000000,
                         synthetic = int32_t(0x80000000u);  // the first id of objects without a definition
}
inline constexpr int32_t object_type_table = 1;
inline constexpr int32_t object_type_database = 2;
inline constexpr int32_t object_type_container = 3;
inline constexpr int32_t object_type_relationship = 8;
inline constexpr int32_t system_object_flags = int32_t(0x80000000u);

struct catalog_ace {
  int32_t object_id = 0;
  std::vector<uint8_t> sid;
  int32_t acm = 0;
  bool inheritable = false;
};

struct system_table {
  std::u16string name;
  uint32_t page;             // 0: placed after the engine's fixed pages
  bool engine_table = true;  // table type 0x53; the ACE complex-data tables are 0x4E
  int32_t object_flags = system_object_flags;
  std::vector<tdef_column> columns;  // laid out, in col_num order
  std::vector<tdef_index> indexes;   // physical order (maps and roots filled in later)
  // Its access entries (object ids left 0); empty: full access as for a user table.
  std::vector<catalog_ace> aces;
};

// The four system tables, in page order 2..5, with the text sizes of the format; in ACE
// files also the tables ACE keeps for complex (multi-value, attachment) data:
// MSysComplexColumns and MSysComplexType_*; in Jet 3 files the module tables every
// Access 97 file holds (MSysModules2, MSysModules).
std::vector<system_table> system_tables(const format& fmt);

// MSysObjects column numbers.
namespace objcol {
inline constexpr size_t id = 0, parent_id = 1, name = 2, type = 3, date_create = 4, date_update = 5, owner = 6,
                        flags = 7, lv_prop = 14, count = 17;
}

// One catalog object row (MSysObjects) and its access entries (MSysACEs).
struct catalog_object {
  int32_t id = 0;
  int32_t parent_id = 0;
  std::u16string name;
  int16_t type = 0;
  double date_create = 0;
  double date_update = 0;
  std::vector<uint8_t> owner;
  int32_t flags = 0;
  std::vector<uint8_t> lv_prop;  // empty: null
};


// The rows of a new, empty database (containers, MSysDb, the four system tables), with
// the owners and access entries of the format's engine; in Jet 3 also the containers and
// documents every Access 97 file holds (Forms ... DataAccessPages, SummaryInfo, UserDefined).
std::vector<catalog_object> initial_objects(const format& fmt, double now);
std::vector<catalog_ace> initial_aces(const format& fmt);

// The row of one of the further system tables (ACE's complex-data tables).
catalog_object system_table_object(const format& fmt, const system_table& t, double now);

// Whom a new table belongs to: MSysDb's owner, and full access for every SID with an
// entry on the Tables container. A file's SIDs are its own (the same user or group is
// stored as different bytes in different files), so an existing file's are read from
// it; a new database has the engine's.
struct table_security {
  std::vector<uint8_t> owner;
  std::vector<std::vector<uint8_t>> sids;
};
table_security new_database_security(const format& fmt);

// The rows a new user table adds.
catalog_object table_object(int32_t tdef_page, const std::u16string& name, double now, std::vector<uint8_t> lv_prop,
                            const table_security& sec);
std::vector<catalog_ace> table_aces(int32_t tdef_page, const table_security& sec);
// The object of a relationship (its id is past every id in use).
catalog_object relationship_object(int32_t id, const std::u16string& name, double now, const table_security& sec);

// Row values of these, in column order of MSysObjects / MSysACEs.
std::vector<value> object_values(const catalog_object& o);
std::vector<value> ace_values(const catalog_ace& a);

}  // namespace jet
