// The writer's structures against files Access itself wrote: a database with a table
// of every writable type is dumped with the engine's decoders next to Access-written
// samples of the same version, and every field whose meaning or value Access fixes
// must agree (page 0, the free-page map, the definition's descriptors and ordinal
// positions, the catalog row and property layout, data and long-value pages).
#include <gtest/gtest.h>

#include "fixtures/testdata.h"

#include <filesystem>
#include <map>
#include <set>

#include "jet/access_fixture.h"
#include "jet/access_structure.h"
#include "jet/writer_test_util.h"

namespace {

using jet_test::dump_lines;
using dump_map = std::map<std::string, std::string>;

std::string sample(const char* name) { return std::string(ZV_TESTDATA) + "/access/" + name; }

dump_map as_map(const dump_lines& d) { return dump_map(d.begin(), d.end()); }

// Splits a dump key "<prefix><group>.<field>" where the group ends at the last '.':
// false when the key does not start with the prefix.
bool split_key(const std::string& k, const std::string& prefix, std::string& group, std::string& field) {
  if (k.rfind(prefix, 0) != 0) return false;
  size_t dot = k.find('.', prefix.size());
  if (dot == std::string::npos) return false;
  group = k.substr(prefix.size(), dot - prefix.size());
  field = k.substr(dot + 1);
  return true;
}

struct compat_case {
  uint8_t version;
  const char* file;    // our database
  const char* access;  // an Access-written file of the version, with a table of most types
  const char* access_table;
  const char* access2;  // one with an AutoNumber, memo and OLE columns
  const char* access2_table;
  const char* autonumber;  // where the AutoNumber column is (access2 when empty)
  const char* autonumber_table;
  const char* engine;  // the engine-made (or empty Access) database of the version; Jet 3
                       // has none, and an Access 97 file's catalog stands in for it
};

class access_compat : public ::testing::TestWithParam<compat_case> {
 protected:
  void SetUp() override {
    ZV_NEED_TESTDATA("access");
    path_ = std::make_unique<jet_test::temp_path>(GetParam().file);
    jet_test::make_all_types(path_->str(), GetParam().version);
    mine_ = as_map(jet_test::dump_structure(path_->str(), u"Items"));
    access_ = as_map(jet_test::dump_structure(sample(GetParam().access), jet::from_utf8(GetParam().access_table)));
    access2_ = as_map(jet_test::dump_structure(sample(GetParam().access2), jet::from_utf8(GetParam().access2_table)));
    autonumber_ = *GetParam().autonumber ? as_map(jet_test::dump_structure(sample(GetParam().autonumber),
                                                                           jet::from_utf8(GetParam().autonumber_table)))
                                         : access2_;
    engine_ = as_map(jet_test::dump_structure(sample(GetParam().engine), u"MSysObjects"));
  }
  std::unique_ptr<jet_test::temp_path> path_;
  dump_map mine_, access_, access2_, autonumber_, engine_;
};

// Page 0 and page 1 hold what every file of the version holds: the masked block, code
// page, sort order, no database key, the fixed words at 0x98, the free-page map's rows.
TEST_P(access_compat, header_and_free_page_map) {
  const char* same_as_access[] = {"hdr.version",         "hdr.15_17", "hdr.18_37", "hdr.38_3b", "hdr.code_page",
                                  "hdr.db_key",          "hdr.sort",  "hdr.7a_97", "hdr.98_9f", "hdr.a0_dff_nonzero",
                                  "hdr.password_nonzero"};
  for (const char* k : same_as_access) {
    // A field the version lacks is in neither dump.
    EXPECT_EQ(mine_.count(k), access_.count(k)) << k;
    if (mine_.count(k) && access_.count(k)) {
      EXPECT_EQ(mine_.at(k), access_.at(k)) << k;
    }
  }
  // The free-page map's row grows with the file; small files have the engine's rows.
  for (const char* k : {"page1.owner", "page1.b8_11", "page1.rows", "page1.free", "page1.row0.head"})
    EXPECT_EQ(mine_.at(k), engine_.at(k)) << k;
  // The word at 0x6A is the writing engine's: the engine-made file's for Jet 4, the one
  // every ACE-written file holds for ACE.
  EXPECT_EQ(mine_.at("hdr.engine_word"), engine_.at("hdr.engine_word"));
  if (GetParam().version == 2) {
    EXPECT_EQ(mine_.at("hdr.engine_word"), access_.at("hdr.engine_word"));
  } else {
    EXPECT_EQ(mine_.at("hdr.tail_first"), engine_.at("hdr.tail_first"));
  }
}

// The table definition: constant fields as Access has them, each descriptor's unknown
// bytes, flags and sort order as Access writes them for a column of that type, and the
// descriptors in column order with their ordinal positions.
TEST_P(access_compat, table_definition) {
  for (const char* k : {"tdef.magic12", "tdef.b24", "tdef.type", "tdef.b25_39", "tdef.page_count"})
    EXPECT_EQ(mine_.at(k), access_.at(k)) << k;
  const std::string len = mine_.at("tdef.len");
  if (GetParam().version == 0) {
    EXPECT_EQ(mine_.at("tdef.free_field"), access_.at("tdef.free_field"));  // Jet 3's tag
  } else {
    EXPECT_EQ(mine_.at("tdef.free_field"), std::to_string(4096 - std::stoi(len) - 8) +
                                               " (page - len - 8 = " + std::to_string(4096 - std::stoi(len) - 8) + ")");
  }
  EXPECT_EQ(mine_.at("tdef.rows"), "3");
  EXPECT_EQ(mine_.at("tdef.autonumber"), "3");  // the last number given, as Access keeps it
  // Per column: fields compared with the Access column of the same type and rank.
  int compared = 0;
  for (const auto& [k, v] : mine_) {
    std::string col, field;
    if (!split_key(k, "tdef.col[", col, field)) continue;
    col.pop_back();  // the closing bracket
    // Compression is a column's choice (Access compresses plain memos, not rich-text
    // ones); ours are compressed, with the flag Access gives compressed columns.
    const bool textual = col.rfind("t10#", 0) == 0 || col.rfind("t12#", 0) == 0;
    if (field == "ext" && textual) {
      EXPECT_EQ(v, GetParam().version == 0 ? "none" : "0x1") << k;  // Jet 3 has no compression
      continue;
    }
    if (field == "magic1" || field == "sort" || field == "b17_20" || field == "flags" || field == "ext") {
      // The AutoNumber column is compared with Access's AutoNumber column (the first
      // Long of the second sample), other columns with the first sample's where it has one.
      const bool autonumber = col == "t4#0";
      const dump_map& ref = autonumber ? autonumber_ : !access_.count(k) ? access2_ : access_;
      auto it = ref.find(k);
      if (it == ref.end()) continue;
      EXPECT_EQ(v, it->second) << k << " (" << mine_.at("tdef.col[" + col + "].name") << ")";
      ++compared;
    }
    if (field == "num/var/num2") {
      // The ordinal position (third number) is the column number (first).
      auto slash = v.find('/');
      EXPECT_EQ(v.substr(0, slash), v.substr(v.rfind('/') + 1)) << k;
    }
  }
  EXPECT_GE(compared, 35);
  EXPECT_EQ(mine_.at("tdef.col_order"), "ID,Flag,Small,Count,Total,Price,Ratio,Measure,When,Raw,Title,Picture,Notes");
}

// Property values found in a dump: name -> "ddl D type T" of each entry, and the stored
// bytes of Boolean entries.
struct prop_facts {
  std::map<std::string, std::set<std::string>> kinds;
  std::set<std::string> boolean_values;
  std::map<std::string, std::set<std::string>> column_props;  // column -> property names
};

prop_facts props_of(const dump_map& d) {
  prop_facts f;
  std::map<std::string, std::string> chunk_object;
  std::string chunk, name;
  for (const auto& [k, v] : d)
    if (split_key(k, "obj.lvprop.", chunk, name) && name == "object")
      chunk_object[chunk] = v.substr(0, v.find(" header"));
  for (const auto& [k, v] : d) {
    if (!split_key(k, "obj.lvprop.", chunk, name) || chunk.rfind("chunk", 0) != 0) continue;
    if (name == "type" || name == "object" || name == "names") continue;
    // "ddl D type T len L value"
    size_t len_at = v.find(" len ");
    if (v.rfind("ddl ", 0) != 0 || len_at == std::string::npos) continue;
    const std::string kind = v.substr(0, len_at);
    f.kinds[name].insert(kind);
    size_t value_at = v.find(' ', len_at + 5);
    if (kind.substr(kind.rfind(' ') + 1) == "1")
      f.boolean_values.insert(value_at == std::string::npos ? "" : v.substr(value_at + 1));
    f.column_props[chunk_object[chunk]].insert(name);
  }
  return f;
}

// The catalog row and its property blob: the same parent, type, flags and empty columns
// as Access's row of a table; every property stored with the flag and type Access gives
// it; Booleans as 00/01; text and memo columns with their compression property.
TEST_P(access_compat, catalog_row_and_properties) {
  for (const char* k : {"obj.parent", "obj.type", "obj.flags", "obj.Database", "obj.Connect", "obj.ForeignName",
                        "obj.RmtInfoShort", "obj.RmtInfoLong", "obj.Lv", "obj.LvModule", "obj.LvExtra",
                        "obj.lvprop.signature", "obj.lvprop.chunk0.type", "ace.count"})
    EXPECT_EQ(mine_.at(k), access_.at(k)) << k;
  prop_facts mine = props_of(mine_), access = props_of(access_);
  int compared = 0;
  for (const auto& [name, kinds] : mine.kinds) {
    if (!access.kinds.count(name)) continue;  // Description: no Access-written sample holds one
    EXPECT_EQ(kinds, access.kinds.at(name)) << name;
    ++compared;
  }
  // Access 97's sample holds four of our properties (Required, AllowZeroLength,
  // DefaultValue, Format), the others one more.
  EXPECT_GE(compared, GetParam().version == 0 ? 4 : 5);
  for (const auto& b : mine.boolean_values) EXPECT_TRUE(b == "00" || b == "01") << b;
  const bool compression = GetParam().version != 0;
  for (const char* c : {"'Title'", "'Notes'"})
    EXPECT_EQ(mine.column_props[c].count("UnicodeCompression"), compression) << c;
  EXPECT_FALSE(mine.column_props["'Count'"].count("UnicodeCompression"));
}

// Data and long-value pages: free space exactly what the rows leave, the unknown header
// word zero (as on Access's data pages), no flagged rows, nothing between the offset
// table and the rows; memos inline, in one long-value row and chained.
TEST_P(access_compat, data_and_long_value_pages) {
  int pages = 0;
  for (const auto& [k, v] : mine_) {
    std::string page, f;
    if (!split_key(k, "data", page, f) && !split_key(k, "lval[", page, f)) continue;
    if (f == "free_vs_computed") {
      EXPECT_EQ(v.substr(0, v.find(" /")), v.substr(v.find("/ ") + 2)) << k;
      ++pages;
    }
    if (f == "b8_11") {
      EXPECT_EQ(v, GetParam().version == 0 ? "none" : "00 00 00 00") << k;
    } else if (f == "gap_nonzero") {
      EXPECT_EQ(v, "0") << k;
    } else if (f == "row_flags") {
      EXPECT_EQ(v.find_first_not_of("0x,"), std::string::npos) << k << " " << v;
    }
  }
  EXPECT_GE(pages, 10);
  EXPECT_EQ(mine_.at("data0.owner"), std::to_string(std::stoul(mine_.at("obj.id"), nullptr, 16)));  // the TDEF page
  EXPECT_EQ(mine_.at("lval[Notes]0.owner"), "LVAL");
  // Memo column last: inline (0x80), one row (0x40), a chain (0x0).
  EXPECT_NE(mine_.at("row0.size/lv").find(" 0x80:"), std::string::npos);
  EXPECT_NE(mine_.at("row1.size/lv").find(" 0x40:"), std::string::npos);
  EXPECT_NE(mine_.at("row2.size/lv").rfind(" 0x0:"), std::string::npos);
  // In Access's files the reference's last word equals the header word 8-11 of the page
  // its value starts on (a chain's stamp; zero for single rows): ours are zero on both.
  for (const char* r : {"row1.size/lv", "row2.size/lv"}) {
    const std::string& v = mine_.at(r);
    for (size_t at = v.find("/pg "); at != std::string::npos; at = v.find("/pg ", at + 1))
      EXPECT_EQ(v.substr(at - 11, 11), v.substr(at + 4, 11)) << r << ": " << v;
  }
}

INSTANTIATE_TEST_SUITE_P(
    versions, access_compat,
    ::testing::Values(compat_case{0, "compat97.mdb", "jackcess_testV1997.mdb", "Table1", "jackcess_test2V1997.mdb",
                                  "MSP_PROJECTS", "jackcess_testV1997.mdb", "Table3", "jackcess_testV1997.mdb"},
                      compat_case{1, "compat.mdb", "jackcess_testV2000.mdb", "Table1", "tika_testAccess2_2000.mdb",
                                  "Table1", "", "", "jackcess_adox_jet4.mdb"},
                      compat_case{2, "compat.accdb", "jackcess_testV2007.accdb", "Table1", "tika_testAccess2.accdb",
                                  "Table1", "", "", "jackcess_empty2007.accdb"}),
    [](const auto& info) {
      return std::string(info.param.version == 0 ? "jet3" : info.param.version == 1 ? "jet4" : "ace12");
    });

}  // namespace

// A table created in a file Access wrote belongs to that file's own principals: its
// owner is MSysDb's owner and its access entries name the SIDs the Tables container
// names (the same user is stored as other bytes in another file, so the SIDs of a new
// database would give the file's users no rights on the table).
class existing_file_security : public ::testing::TestWithParam<const char*> {};

TEST_P(existing_file_security, new_table_takes_the_files_owner_and_sids) {
  ZV_NEED_TESTDATA("access");
  std::string name = GetParam();
  jet_test::temp_path p("sec_" + name);
  std::filesystem::copy_file(sample(GetParam()), p.str());
  {
    auto db = jet::database_writer::open(p.str());
    auto& t = db->create_table(u"Added", jet_test::all_types_fields());
    t.begin_row();
    t.set(3, jet::value::from_int16(7));  // the required field
    t.commit();
    db->close();
  }
  jet::open_options oo;
  oo.read_only = true;
  auto db = jet::database::open(p.str(), oo);
  auto objs = db->open_table(u"MSysObjects");
  auto owner_of = [&](std::u16string_view obj_name, int type) {
    const jet::catalog_entry* e = db->find_object(obj_name, type);
    EXPECT_NE(e, nullptr);
    auto v = jet::read_row_values(db->pages(), objs.def, e->row_ptr);
    for (size_t c = 0; c < objs.fields.size(); ++c)
      if (objs.fields[c].name == u"Owner") return v[c].as_binary();
    return jet::bytes{};
  };
  EXPECT_EQ(owner_of(u"Added", jet::object_type::local_table), owner_of(u"MSysDb", jet::object_type::database));
  const int32_t id = db->find_object(u"Added", jet::object_type::local_table)->id;
  std::set<jet::bytes> container, added;
  auto aces = db->open_table(u"MSysACEs");
  auto cur = db->rows(aces);
  std::vector<jet::value> row;
  while (cur.next(row)) {
    if (row[0].as_int() == 0x0F000001) container.insert(row[1].as_binary());
    if (row[0].as_int() == id) added.insert(row[1].as_binary());
  }
  EXPECT_FALSE(added.empty());
  EXPECT_EQ(added, container);
}

INSTANTIATE_TEST_SUITE_P(samples, existing_file_security,
                         ::testing::Values("jackcess_testV1997.mdb", "jackcess_testV2000.mdb",
                                           "tika_testAccess2_2000.mdb", "jackcess_testV2007.accdb"),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (char& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });
