// System tables and catalog rows of a new database, after the layout the Jet engine
// itself writes (column numbers, flags, index flags, container ids, access entries).
#include "jet/jet_catalog_write.h"

namespace jet {

namespace {

// Column flags of engine-made system tables.
constexpr uint8_t sys_fixed = colflag::fixed | colflag::nullable | colflag::system;  // 0x13
constexpr uint8_t sys_var = colflag::nullable | colflag::system;                     // 0x12
constexpr uint8_t sys_sid = sys_var | colflag::sid;                                  // 0x32
// Text(255) of the catalog, and Binary of the same byte length.
constexpr uint16_t sys_text_chars = 255;

// Index flags the engine gives its catalog indexes (the format adds the bits every
// index of the version carries).
constexpr uint8_t idx_unique = 0x01;
constexpr uint8_t idx_required = 0x08;
constexpr uint8_t idx_ignore_nulls = 0x02;
constexpr uint8_t complex_id_index = 0x0B;   // unique, ignore nulls, required
constexpr uint8_t complex_ref_index = 0x0A;  // ignore nulls, required
constexpr uint8_t user_fixed = colflag::fixed | colflag::nullable;
constexpr uint8_t user_var = colflag::nullable;
constexpr uint8_t attachment_ext_flags = 0x10;  // on every attachment-table column; meaning unknown
constexpr int32_t complex_type_flags = int32_t(0x80030000u);
constexpr int32_t access_object_flags = 2;        // Access's own tables (the other "system" flag)
constexpr int16_t object_type_document = -32757;  // SummaryInfo, UserDefined

// Owner SIDs and access entries of an engine-made database. Their meaning (which user
// or group each SID stands for) is not documented; these are the engines' values: the
// Jet 4 engine's, and those every Access 97 file holds.
struct engine_sids {
  // Byte strings are compared and stored as they are; nothing in this code interprets them.
  std::vector<uint8_t> engine;  // owner of containers and system tables
  std::vector<uint8_t> admin;   // owner of MSysDb
  std::vector<uint8_t> users;
  std::vector<uint8_t> admins;
};
// Only the version decides, so every format other than Jet 3, ACE included, gets the second
// engine's values. The result refers to a function-local static, which is why callers can keep
// references to its members.
const engine_sids& sids_of(const format& fmt) {
  static const engine_sids jet4{{0x65, 0x89}, {0x64, 0x8B}, {0x65, 0x8E}, {0x65, 0x8B}};
  static const engine_sids jet3{{0x02, 0x03}, {0x03, 0x01}, {0x02, 0x04}, {0x02, 0x01}};
  return fmt.version == jet_version::jet3 ? jet3 : jet4;
}
constexpr int32_t acm_full_access = 1048575;  // every right, for new objects

// Sets what a table literal can state. Column numbers and offsets are not given here;
// system_tables runs each finished list through lay_out_columns before it returns.
tdef_column col(const char16_t* name, uint8_t type, uint16_t len, uint8_t flags) {
  tdef_column c;
  c.name = name;
  c.type = type;
  c.length = len;
  c.flags = flags;
  return c;
}

// The entries of `cols` are column numbers, which for these tables are positions in the column
// list. The usage map and the root page are left alone, since database_writer::create assigns them
// once pages and map rows exist.
tdef_index index(const char16_t* name, std::vector<uint16_t> cols, uint8_t flags, uint8_t type) {
  tdef_index i;
  i.name = name;
  i.columns = std::move(cols);
  i.flags = flags;
  i.index_type = type;
  return i;
}

}  // namespace

// The first four elements must keep their order. database_writer::create picks their fixed index
// roots and data pages by position, and the writer's finish reaches MSysObjects, MSysACEs and
// MSysRelationships as elements 0, 1 and 3. Further tables belong behind them, where finish starts
// its own loop at element 4.
std::vector<system_table> system_tables(const format& fmt) {
  const bool ace = fmt.is_ace;
  // Lengths are in bytes, not characters: with two bytes a character, 255 characters give 510. The
  // binary columns below take the same byte length.
  const uint16_t sys_text_len = uint16_t(sys_text_chars * fmt.text_char_size);
  std::vector<system_table> t(4);
  t[0].name = u"MSysObjects";
  t[0].page = 2;
  t[0].columns = {
      col(u"Id", coltype::long_int, 4, sys_fixed),
      col(u"ParentId", coltype::long_int, 4, sys_fixed),
      col(u"Name", coltype::text, sys_text_len, sys_var),
      col(u"Type", coltype::integer, 2, sys_fixed),
      col(u"DateCreate", coltype::datetime, 8, sys_fixed),
      col(u"DateUpdate", coltype::datetime, 8, sys_fixed),
      col(u"Owner", coltype::binary, sys_text_len, sys_sid),
      col(u"Flags", coltype::long_int, 4, sys_fixed),
      col(u"Database", coltype::memo, 0, sys_var),
      col(u"Connect", coltype::memo, 0, sys_var),
      col(u"ForeignName", coltype::text, sys_text_len, sys_var),
      col(u"RmtInfoShort", coltype::binary, sys_text_len, sys_var),
      col(u"RmtInfoLong", coltype::ole, 0, sys_var),
      col(u"Lv", coltype::ole, 0, sys_var),
      col(u"LvProp", coltype::ole, 0, sys_var),
      col(u"LvModule", coltype::ole, 0, sys_var),
      col(u"LvExtra", coltype::ole, 0, sys_var),
  };
  // Columns 1 and 2 are ParentId and Name, column 0 is Id. The by-name index has to stay first and
  // the by-id index second, because both the fixed root pages in create and the entry lists in
  // finish are matched to them by position.
  t[0].indexes = {index(u"ParentIdName", {1, 2}, idx_unique, 0), index(u"Id", {0}, idx_unique, 1)};

  t[1].name = u"MSysACEs";
  t[1].page = 3;
  t[1].columns = {
      col(u"ObjectId", coltype::long_int, 4, sys_fixed),
      col(u"SID", coltype::binary, sys_text_len, sys_sid),
      col(u"ACM", coltype::long_int, 4, sys_fixed),
      col(u"FInheritable", coltype::boolean, 1, sys_fixed),
  };
  // Not unique, since one object has an access entry for each of several SIDs.
  t[1].indexes = {index(u"ObjectId", {0}, idx_required, 0)};

  t[2].name = u"MSysQueries";
  t[2].page = 4;
  t[2].columns = {
      col(u"ObjectId", coltype::long_int, 4, sys_fixed),     col(u"Attribute", coltype::byte, 1, sys_fixed),
      col(u"Order", coltype::binary, sys_text_len, sys_var), col(u"Name1", coltype::text, sys_text_len, sys_var),
      col(u"Name2", coltype::text, sys_text_len, sys_var),   col(u"Expression", coltype::memo, 0, sys_var),
      col(u"Flag", coltype::integer, 2, sys_fixed),          col(u"LvExtra", coltype::long_int, 4, sys_fixed),
  };
  // Jet 3's query rows have no LvExtra (parameter sizes came with Jet 4).
  if (fmt.version == jet_version::jet3) t[2].columns.pop_back();
  // Columns 0 to 2 stand before LvExtra, so dropping that last column for Jet 3 leaves these
  // numbers valid.
  t[2].indexes = {index(u"ObjectIdAttribute", {0, 1, 2}, idx_unique, 1)};

  t[3].name = u"MSysRelationships";
  t[3].page = 5;
  t[3].columns = {
      col(u"szRelationship", coltype::text, sys_text_len, sys_var),
      col(u"grbit", coltype::long_int, 4, sys_fixed),
      col(u"ccolumn", coltype::long_int, 4, sys_fixed),
      col(u"icolumn", coltype::long_int, 4, sys_fixed),
      col(u"szObject", coltype::text, sys_text_len, sys_var),
      col(u"szColumn", coltype::text, sys_text_len, sys_var),
      col(u"szReferencedObject", coltype::text, sys_text_len, sys_var),
      col(u"szReferencedColumn", coltype::text, sys_text_len, sys_var),
  };
  // None of the three is unique: a relationship over several fields has one row per field pair,
  // and each of those rows repeats the relationship and table names. Their order matches the three
  // root pages reserved in create and the three entry lists that finish fills.
  t[3].indexes = {index(u"szRelationship", {0}, idx_ignore_nulls, 0), index(u"szObject", {4}, idx_ignore_nulls, 0),
                  index(u"szReferencedObject", {6}, idx_ignore_nulls, 0)};
  if (ace) {
    // ACE's tables for complex data, as ACE-made files hold them: ordinary table type,
    // the flags of user columns, the complex-type tables flagged 0x80030000.
    system_table cc;
    cc.name = u"MSysComplexColumns";
    // Zero asks database_writer::create to append a page and write its number back here. Until
    // then the table has no object id.
    cc.page = 0;
    cc.engine_table = false;
    cc.columns = {
        col(u"ColumnName", coltype::text, sys_text_len, sys_var),
        col(u"ComplexTypeObjectID", coltype::long_int, 4, sys_fixed),
        col(u"FlatTableID", coltype::long_int, 4, sys_fixed),
        col(u"ConceptualTableID", coltype::long_int, 4, sys_fixed),
        col(u"ComplexID", coltype::long_int, 4, sys_fixed | colflag::auto_long),
    };
    // Column 4 is ComplexID, 3 is ConceptualTableID and 2 is FlatTableID; reordering the columns
    // above means changing these numbers too.
    cc.indexes = {index(u"IdxID", {4}, complex_id_index, 1), index(u"IdxConceptualTableID", {3}, complex_ref_index, 0),
                  index(u"IdxFlatTableID", {2}, complex_ref_index, 0)};
    t.push_back(cc);
    struct {
      const char16_t* name;
      uint8_t type;
      uint16_t len;
    } types[] = {
        {u"MSysComplexType_UnsignedByte", coltype::byte, 1}, {u"MSysComplexType_Short", coltype::integer, 2},
        {u"MSysComplexType_Long", coltype::long_int, 4},     {u"MSysComplexType_IEEESingle", coltype::single, 4},
        {u"MSysComplexType_IEEEDouble", coltype::dbl, 8},    {u"MSysComplexType_GUID", coltype::guid, 16},
        {u"MSysComplexType_Decimal", coltype::numeric, 9},   {u"MSysComplexType_Text", coltype::text, sys_text_len}};
    // Each of these tables has the single column Value and no index; only the type, length and
    // flags differ.
    for (const auto& ty : types) {
      system_table x;
      x.name = ty.name;
      x.page = 0;
      x.engine_table = false;
      x.object_flags = complex_type_flags;
      // The Decimal value is kept as a variable column of precision 18 in these files.
      uint8_t flags = (ty.type == coltype::text || ty.type == coltype::numeric) ? user_var : user_fixed;
      x.columns = {col(u"Value", ty.type, ty.len, flags)};
      if (ty.type == coltype::numeric) x.columns[0].precision = 18;
      t.push_back(x);
    }
    system_table at;
    at.name = u"MSysComplexType_Attachment";
    at.page = 0;
    at.engine_table = false;
    at.object_flags = complex_type_flags;
    at.columns = {
        col(u"FileURL", coltype::memo, 0, user_var),
        col(u"FileName", coltype::text, sys_text_len, user_var),
        col(u"FileType", coltype::text, sys_text_len, user_var),
        col(u"FileData", coltype::ole, 0, user_var),
        col(u"FileTimeStamp", coltype::datetime, 8, user_fixed),
        col(u"FileFlags", coltype::long_int, 4, user_fixed),
    };
    // Set after the list is built because col has no parameter for the extended flags.
    for (auto& c : at.columns) c.ext_flags = attachment_ext_flags;
    t.push_back(at);
  }
  if (fmt.version == jet_version::jet3) {
    // Access 97's tables for its modules, as every Access 97 file holds them: ordinary
    // tables flagged 2, their numbers kept as variable columns.
    const engine_sids& sid = sids_of(fmt);
    system_table m2;
    m2.name = u"MSysModules2";
    m2.page = 0;
    m2.engine_table = false;
    m2.object_flags = access_object_flags;
    m2.columns = {
        col(u"Name", coltype::text, sys_text_len, user_var),
        col(u"Type", coltype::long_int, 4, user_var),
        col(u"Version", coltype::long_int, 4, user_var | colflag::auto_long),
        col(u"ReplicationVersion", coltype::long_int, 4, user_var),
        col(u"Flags", coltype::long_int, 4, user_var),
        col(u"Module", coltype::ole, 0, user_var),
        col(u"Form", coltype::ole, 0, user_var),
        col(u"TypeInfo", coltype::ole, 0, user_var),
    };
    // The key is made of Name, Type and Version, in that order. The index requires values but is
    // not unique.
    m2.indexes = {index(u"Index1", {0, 1, 2}, idx_required, 0)};
    // The object id stays 0 because the table's page is not known yet; finish writes the page
    // number into a copy. A non-empty list also replaces the full-access entries that finish would
    // otherwise make from the database's SIDs.
    m2.aces = {{0, sid.admins, 1048319, false}, {0, sid.admin, 1048319, false}};
    t.push_back(m2);
    system_table m;
    m.name = u"MSysModules";
    m.page = 0;
    m.engine_table = false;
    m.object_flags = access_object_flags;
    m.columns = {col(u"__A__", coltype::text, sys_text_len, user_var)};
    // An entry with rights 0 is still an entry: the list is not empty, so finish writes these two
    // rows instead of the full-access ones.
    m.aces = {{0, sid.admins, 0, true}, {0, sid.admin, 0, true}};
    t.push_back(m);
  }
  // Runs last, when Jet 3's LvExtra is gone and precision and extended flags are set, so that the
  // layout is worked out from the final lists. A column added or removed after this point would
  // leave the layout out of step.
  for (auto& s : t) lay_out_columns(s.columns);
  return t;
}

// Needs a table whose page has been assigned, because the page number becomes the object id; with
// page 0 still in place the row would carry id 0. Unlike the four catalog tables, which belong to
// the engine's SID, these belong to the owner of MSysDb.
catalog_object system_table_object(const format& fmt, const system_table& t, double now) {
  catalog_object x;
  x.id = int32_t(t.page);
  x.parent_id = catalog_id::tables;
  x.name = t.name;
  x.type = object_type_table;
  x.date_create = x.date_update = now;
  x.owner = sids_of(fmt).admin;
  x.flags = t.object_flags;
  return x;
}

// Returns rows in the order in which finish appends them to MSysObjects. Both dates of each object
// are set to `now`. The tables past the first four are not included; finish adds them through
// system_table_object.
std::vector<catalog_object> initial_objects(const format& fmt, double now) {
  const engine_sids& sid = sids_of(fmt);
  // Gives each object the system flag, which suits the engine's own objects; the Access 97 loop
  // below has to clear it again.
  auto o = [&](int32_t id, int32_t parent, const char16_t* name, int16_t type, const std::vector<uint8_t>& owner) {
    catalog_object x;
    x.id = id;
    x.parent_id = parent;
    x.name = name;
    x.type = type;
    x.date_create = x.date_update = now;
    x.owner = owner;
    x.flags = system_object_flags;
    return x;
  };
  using namespace catalog_id;
  // The ids 2 to 5 are the definition pages that system_tables gives the same four tables, so the
  // two lists must change together. Containers hang under the root, and MSysDb under Databases.
  std::vector<catalog_object> out = {
      o(tables, root, u"Tables", object_type_container, sid.engine),
      o(databases, root, u"Databases", object_type_container, sid.engine),
      o(relationships, root, u"Relationships", object_type_container, sid.engine),
      o(msysdb, databases, u"MSysDb", object_type_database, sid.admin),
      o(2, tables, u"MSysObjects", object_type_table, sid.engine),
      o(3, tables, u"MSysACEs", object_type_table, sid.engine),
      o(4, tables, u"MSysQueries", object_type_table, sid.engine),
      o(5, tables, u"MSysRelationships", object_type_table, sid.engine),
  };
  if (fmt.version == jet_version::jet3) {
    // Access 97's documents and containers, with the synthetic ids it gives them.
    struct {
      int32_t id;
      int32_t parent;
      const char16_t* name;
      int16_t type;
    } access[] = {{synthetic + 0, databases, u"SummaryInfo", object_type_document},
                  {synthetic + 1, databases, u"UserDefined", object_type_document},
                  {synthetic + 2, root, u"Forms", object_type_container},
                  {synthetic + 3, root, u"Reports", object_type_container},
                  {synthetic + 4, root, u"Scripts", object_type_container},
                  {synthetic + 5, root, u"Modules", object_type_container},
                  {synthetic + 6, root, u"SysRel", object_type_container},
                  {synthetic + 7, root, u"DataAccessPages", object_type_container}};
    // `synthetic` is the lowest 32-bit value, so these ids are negative and cannot meet the ids of
    // tables, which are page numbers. synthetic + 7 is 0x80000007.
    for (const auto& a : access) {
      catalog_object x = o(a.id, a.parent, a.name, a.type, sid.admin);
      // Undoes the system flag that the helper has just set.
      x.flags = 0;
      out.push_back(x);
    }
  }
  return out;
}

// Each entry reads object id, SID, rights, inheritable. An object may appear several times, once
// for each SID that has rights on it. The object ids must be those of initial_objects, since
// finish keys the ObjectId index of MSysACEs with them.
std::vector<catalog_ace> initial_aces(const format& fmt) {
  using namespace catalog_id;
  const engine_sids& sid = sids_of(fmt);
  const std::vector<uint8_t>& admin = sid.admin;
  const std::vector<uint8_t>& users = sid.users;
  const std::vector<uint8_t>& admins = sid.admins;
  if (fmt.version == jet_version::jet3) {
    // The engine's entries of an Access 97 file, in its order, and Access's for its
    // documents and containers (less those of the workgroup user who made it).
    std::vector<catalog_ace> out = {
        {2, admin, 393216, false},
        {3, admin, 393216, false},
        {4, admin, 393216, false},
        {5, admin, 917504, false},
        {tables, users, 983294, true},
        {tables, admin, 1048319, true},
        {relationships, users, 983294, true},
        {relationships, admin, 393217, false},
        {databases, admin, 393216, false},
        {msysdb, admin, 393230, false},
        {msysdb, admins, 14, false},
        {4, admins, 20, false},
        {5, admins, 20, false},
        {2, admins, 20, false},
        {tables, admins, 1048319, true},
        {relationships, admins, 1048575, true},
        {synthetic + 0, admins, 65536, false},
        {synthetic + 1, admins, 65536, false},
    };
    // Covers the six containers Forms to DataAccessPages for three SIDs each, 18 entries on top of
    // the 18 above. The two documents, synthetic + 0 and + 1, already have theirs, so the count
    // starts at 2.
    for (int32_t k = 2; k < 8; ++k)
      for (const auto* s : {&admins, &admin, &users}) out.push_back({synthetic + k, *s, 1048575, true});
    return out;
  }
  // The engine's access entries of a new database, in its order.
  return {
      {2, admin, 393216, false},
      {3, admin, 393216, false},
      {4, admin, 393216, false},
      {5, admin, 917504, false},
      {tables, users, 983294, true},
      {tables, admin, 393217, false},
      {relationships, users, 983294, true},
      {relationships, admin, 393217, false},
      {databases, admin, 393216, false},
      {msysdb, admin, 393230, false},
      {msysdb, admins, 14, false},
      {4, admins, 20, false},
      {5, admins, 20, false},
      {2, admins, 20, false},
      {tables, admins, 1048319, true},
      {relationships, admins, 1048575, true},
  };
}

// The result is kept by the writer for its whole life and handed to table_object,
// relationship_object and table_aces, so each object made later gets the same owner and the same
// list of SIDs.
table_security new_database_security(const format& fmt) {
  // The owner of MSysDb, and the SIDs of the Tables container's entries, in their order.
  const engine_sids& sid = sids_of(fmt);
  return {sid.admin, {sid.users, sid.admin, sid.admins}};
}

// The object id is the first page of the table's definition, which ties the catalog row to the
// definition. The property bytes are moved in, and an empty list leaves the LvProp column unset.
catalog_object table_object(int32_t tdef_page, const std::u16string& name, double now, std::vector<uint8_t> lv_prop,
                            const table_security& sec) {
  catalog_object x;
  x.id = tdef_page;
  x.parent_id = catalog_id::tables;
  x.name = name;
  x.type = object_type_table;
  x.date_create = x.date_update = now;
  x.owner = sec.owner;
  x.flags = 0;
  x.lv_prop = std::move(lv_prop);
  return x;
}

// The caller chooses the id and must keep it apart from those of all other objects; finish counts
// up from the file's page count. Flags and properties keep their defaults, so no property value is
// stored.
catalog_object relationship_object(int32_t id, const std::u16string& name, double now, const table_security& sec) {
  catalog_object x;
  x.id = id;
  x.parent_id = catalog_id::relationships;
  x.name = name;
  x.type = object_type_relationship;
  x.date_create = x.date_update = now;
  x.owner = sec.owner;
  return x;
}

// A new database has three SIDs in `sec`, so each table or relationship adds three rows, none of
// them inheritable. An empty SID list gives no rows at all.
std::vector<catalog_ace> table_aces(int32_t tdef_page, const table_security& sec) {
  // One entry for each SID of the Tables container, with full access.
  std::vector<catalog_ace> out;
  for (const auto& sid : sec.sids) out.push_back({tdef_page, sid, acm_full_access, false});
  return out;
}

std::vector<value> object_values(const catalog_object& o) {
  // One value for each of the 17 MSysObjects columns, placed by the objcol numbers. Those not
  // assigned below, such as Database or Connect, keep the default value.
  std::vector<value> v(objcol::count);
  v[objcol::id] = value::from_int32(o.id);
  v[objcol::parent_id] = value::from_int32(o.parent_id);
  v[objcol::name] = value::from_text(o.name);
  v[objcol::type] = value::from_int16(o.type);
  v[objcol::date_create] = value::from_datetime(o.date_create);
  v[objcol::date_update] = value::from_datetime(o.date_update);
  v[objcol::owner] = value::from_binary(o.owner);
  v[objcol::flags] = value::from_int32(o.flags);
  // Left unset when there are no properties, so that the row holds a null and not a zero-length
  // value.
  if (!o.lv_prop.empty()) v[objcol::lv_prop] = value::from_binary(o.lv_prop);
  return v;
}

// The order must match the MSysACEs columns in system_tables (ObjectId, SID, ACM, FInheritable),
// because append_row takes the values by position.
std::vector<value> ace_values(const catalog_ace& a) {
  return {value::from_int32(a.object_id), value::from_binary(a.sid), value::from_int32(a.acm),
          value::from_bool(a.inheritable)};
}

}  // namespace jet
