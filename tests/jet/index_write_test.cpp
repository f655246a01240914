// Indexes the writer keeps: trees grown by appends and proved by the check, the unique
// and required rules, the definition errors, relationships, and appends into indexed
// tables of files Access wrote.
#include <gtest/gtest.h>

#include "fixtures/testdata.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "jet/jet_database.h"
#include "jet/jet_error.h"
#include "jet/jet_bytes.h"
#include "jet/jet_index_check.h"
#include "jet/jet_usage_map.h"
#include "jet/jet_text.h"
#include "jet/jet_writer.h"
#include "jet/writer_test_util.h"
#include "jet/index_rows.h"
#include "jet/sort_order_patch.h"
#include "jet/jet_index_read.h"
#include "support/test_support.h"

using namespace jet;
using jet_test::temp_path;
using namespace jet_test;

namespace {

// The parameter is the version byte handed to the writer: 1 makes an .mdb file, 2 an .accdb file.
class IndexFormats : public ::testing::TestWithParam<uint8_t> {};

// Appends good and bad rows in turn to one table with all eight indexes. A refused row must leave
// no trace: neither the row counts nor the index check afterwards may show it, although a row can
// be refused by one index while the others would have taken it.
TEST_P(IndexFormats, UniqueAndRequiredRulesRefuseTheRowAndKeepTheRest) {
  temp_path p(GetParam() == 1 ? "ix_rules.mdb" : "ix_rules.accdb");
  {
    create_options o;
    o.version_byte = GetParam();
    auto db = database_writer::create(p.str(), o);
    auto& t = db->create_table(u"T", all_types(), all_indexes());
    t.append(row_of(1));
    auto dup = row_of(2);
    dup[0] = row_of(1)[0];  // primary key taken
    EXPECT_EQ(error_of([&] { t.append(dup); }), errnum::duplicate_key);
    auto dup_name = row_of(3);
    dup_name[0] = value::from_int32(42);
    dup_name[1] = row_of(1)[1];  // (Name, Id) differs by Id: allowed
    EXPECT_EQ(error_of([&] { t.append(dup_name); }), 0);
    auto null_pk = row_of(4);
    null_pk[0] = value::null();
    EXPECT_EQ(error_of([&] { t.append(null_pk); }), errnum::null_in_index);
    // Nulls never collide in a unique index.
    auto n1 = row_of(5), n2 = row_of(6);
    n1[1] = n2[1] = value::null();
    n1[0] = value::from_int32(-1);
    n2[0] = value::from_int32(-1);
    EXPECT_EQ(error_of([&] { t.append(n1); }), 0);
    EXPECT_EQ(error_of([&] { t.append(n2); }), errnum::duplicate_key);  // the key, not the name
    n2[0] = value::from_int32(-2);
    EXPECT_EQ(error_of([&] { t.append(n2); }), 0);
    // The prolonged sound mark has no codes here: the row is refused rather than indexed
    // out of order.
    auto kana = row_of(7);
    kana[1] = value::from_text(u"\u30C6\u30FC\u30D6\u30EB");
    EXPECT_EQ(error_of([&] { t.append(kana); }), errnum::not_supported);
    // Rows 1, dup_name, n1 and the second try of n2 were taken; dup, null_pk, the first try of n2
    // and kana were refused. The same 4 is expected below from the closed file, which shows that
    // the stored count agrees with the one the writer held.
    EXPECT_EQ(t.row_count(), 4u);
    db->close();
  }
  auto rep = check_file(p.str());
  EXPECT_TRUE(rep.ok()) << report_text(rep);
  auto db = database::open(p.str(), {});
  EXPECT_EQ(db->open_table(u"T").def.row_count, 4u);
}

INSTANTIATE_TEST_SUITE_P(Jet4AndAce, IndexFormats, ::testing::Values(uint8_t(1), uint8_t(2)));

// Runs each faulty set of index definitions through create_table and compares the error number.
// The last case expects 0, so it also shows that the limit refuses the 33rd index and not the
// 32nd.
TEST(IndexDefinition, RefusedIndexesNameTheirFault) {
  struct tc {
    const char* what;
    std::vector<index_spec> indexes;
    int number;
  };
  auto ix = [](const char16_t* n, std::vector<std::u16string> cols, bool primary = false) {
    index_spec s;
    s.name = n;
    s.fields = std::move(cols);
    s.primary = primary;
    return s;
  };
  std::vector<index_spec> many;
  // The pointer from c_str() belongs to a temporary string that lives until the end of this
  // statement. That is long enough because ix copies the name into the spec before it returns.
  for (int i = 0; i < 33; ++i) many.push_back(ix((u"I" + from_utf8(std::to_string(i))).c_str(), {u"Id"}));
  std::vector<index_spec> thirty_two(many.begin(), many.begin() + 32);
  const tc cases[] = {
      {"two primary keys", {ix(u"A", {u"Id"}, true), ix(u"B", {u"Name"}, true)}, errnum::index_exists},
      {"names equal but for case", {ix(u"ByName", {u"Name"}), ix(u"BYNAME", {u"Id"})}, errnum::index_already},
      {"a memo field", {ix(u"ByNotes", {u"Notes"})}, errnum::not_supported},
      {"a field the table lacks", {ix(u"X", {u"Nope"})}, errnum::item_not_found},
      {"no field", {ix(u"X", {})}, errnum::no_fields},
      {"33 indexes", many, errnum::too_many_indexes},
      {"32 indexes", thirty_two, 0},
  };
  for (const auto& c : cases) {
    // Each case gets a new database, so a table or index left by one case cannot cause the error
    // of the next.
    temp_path p("ix_def.mdb");
    auto db = database_writer::create(p.str());
    EXPECT_EQ(error_of([&] { db->create_table(u"T", all_types(), c.indexes); }), c.number) << c.what;
    db->close();
    // Only the accepted case goes on to the file check. Its 32 indexes all cover Id, and each must
    // still have a physical index of its own rather than share one.
    if (c.number == 0) {
      auto rep = check_file(p.str());
      EXPECT_TRUE(rep.ok()) << report_text(rep);
      EXPECT_EQ(database::open(p.str(), {})->open_table(u"T").def.real_indexes.size(), 32u);
    }
  }
}

// A file at its size limit while a row's index entries would split pages: the row is
// refused whole (3043), never written without its entries, and the file closes with
// every committed row found through every index.
TEST(IndexDefinition, SizeLimitRefusesTheRowAndItsEntriesTogether) {
  temp_path p("ix_full.mdb");
  uint64_t committed = 0;
  int refused = 0;
  {
    auto db = database_writer::create(p.str());
    std::vector<index_spec> indexes;
    for (int i = 0; i < 6; ++i) {
      index_spec ix;
      ix.name = u"I" + from_utf8(std::to_string(i));
      ix.fields = {u"Name"};
      // Odd-numbered indexes run downwards, so the same keys fill the six trees from opposite
      // ends. The trees then need not run out of room at the same row, and a row that fits one
      // tree may need a new page in another.
      ix.descending = {i % 2 == 1};
      indexes.push_back(ix);
    }
    auto& t = db->create_table(u"T", {{u"Name", field_type::text, 200}}, indexes);
    auto row = [](uint32_t i) {
      // 10007 is prime, so the numbers do not repeat over these 400 rows, and they jump about: row
      // 1 starts with 7919, row 2 with 5831. With 180 letters behind at most five digits the text
      // stays within the field's 200 characters, while the long keys fill index pages quickly.
      std::u16string s = from_utf8(std::to_string((i * 7919u) % 10007u));
      return std::vector<value>{value::from_text(s + std::u16string(180, u'x'))};
    };
    // These rows are appended without error_of, so a refusal before the limit is set ends the
    // test.
    for (uint32_t i = 0; i < 310; ++i) t.append(row(i));
    committed = t.row_count();
    db->set_size_limit(1);  // no page can be added from here on
    // A row may still fit into space left on existing pages, so success and disk_io are both valid
    // here and only the tally matters. Any other error number is a failure.
    for (uint32_t i = 310; i < 400; ++i) {
      const int e = error_of([&] { t.append(row(i)); });
      if (e == 0) ++committed;
      else if (e == errnum::disk_io) ++refused;
      else ADD_FAILURE() << e;
    }
    EXPECT_EQ(t.row_count(), committed);
    // The limit is lifted before the close, so that closing is not itself bound by it.
    db->set_size_limit(0);
    db->close();
  }
  // Without at least one refusal the limit was never reached and the checks that follow would
  // prove nothing about it.
  EXPECT_GT(refused, 0);
  auto rep = check_file(p.str());
  EXPECT_TRUE(rep.ok()) << report_text(rep);
  EXPECT_EQ(database::open(p.str(), {})->open_table(u"T").def.row_count, committed);
}

// A deleted table's index pages (root, leaves and nodes) are free again, in a new file
// and in one opened again.
TEST(IndexDefinition, DeletedTableFreesItsIndexPages) {
  // The two passes prove the same thing differently. With reopen false the table is dropped by the
  // writer that made it, so its pages can no longer be listed and index_pages stays empty; the
  // count of pages in use stands in for them. With reopen true the pages are listed from the
  // closed file first, then a second writer drops the table.
  for (bool reopen : {false, true}) {
    temp_path p("ix_del.mdb");
    std::vector<uint32_t> index_pages;
    {
      auto db = database_writer::create(p.str());
      auto& t = db->create_table(u"Gone", all_types(), all_indexes());
      for (uint32_t i = 0; i < 3000; ++i) t.append(row_of(i));
      // Kept is made after Gone and outlives it, so a deletion that frees too much shows up as one
      // of Kept's index pages in the free map.
      db->create_table(u"Kept", all_types(), all_indexes()).append(row_of(1));
      if (!reopen) db->delete_table(u"Gone");
      db->close();
    }
    {
      auto rd = database::open(p.str(), {});
      // The usage map of each physical index lists the pages of its tree. It has to be read before
      // the deletion, since the definition that leads to it goes with the table.
      if (reopen)
        for (const auto& ri : rd->open_table(u"Gone").def.real_indexes)
          for (uint32_t pg : read_usage_map(rd->pages(), ri.usage_map)) index_pages.push_back(pg);
    }
    if (reopen) {
      auto db = database_writer::open(p.str());
      db->delete_table(u"Gone");
      db->close();
      // Eight indexes with more than three pages each on average means the trees have grown beyond
      // single roots, so freeing only the root pages would be caught.
      EXPECT_GT(index_pages.size(), 8u * 3);
    }
    auto rd = database::open(p.str(), {});
    // This row pointer, page 1 and row 0, leads to the map of free pages. The searches below are
    // binary and so rely on read_usage_map giving page numbers in ascending order.
    auto free_pages = read_usage_map(rd->pages(), make_row_ptr(1, 0));
    for (uint32_t pg : index_pages) EXPECT_TRUE(std::binary_search(free_pages.begin(), free_pages.end(), pg)) << pg;
    // No page an index still uses is free.
    for (const auto& ri : rd->open_table(u"Kept").def.real_indexes)
      for (uint32_t pg : read_usage_map(rd->pages(), ri.usage_map))
        EXPECT_FALSE(std::binary_search(free_pages.begin(), free_pages.end(), pg)) << pg;
    if (!reopen) {
      // Every page past the catalog's that no table lists is free: the deleted table's.
      size_t in_use = 0;
      for (uint32_t pg = 0; pg < rd->pages().page_count(); ++pg)
        if (!std::binary_search(free_pages.begin(), free_pages.end(), pg)) ++in_use;
      // What remains in use is the catalog, Kept with its single row, and their indexes. The bound
      // leaves those some room without fixing an exact layout.
      EXPECT_LT(in_use, 60u);
    }
    auto rep = check_indexes(*rd);
    EXPECT_TRUE(rep.ok()) << report_text(rep);
  }
}

// Covers an index built from existing rows and then kept up by later appends, followed by one
// accepted relationship and two refused ones. The refused calls must leave nothing in the file,
// which the counts after reopening confirm.
TEST(IndexDefinition, IndexAddedToFilledTableAndRelationship) {
  temp_path p("ix_rel.mdb");
  {
    auto db = database_writer::create(p.str());
    auto fields = all_types();
    index_spec pk;
    pk.name = u"PrimaryKey";
    pk.fields = {u"Id"};
    pk.primary = true;
    auto& parent = db->create_table(u"Parent", fields, {pk});
    // Child starts without any index, so every index found on it at the end comes from
    // create_index or create_relation.
    auto& child = db->create_table(u"Child", fields);
    for (uint32_t i = 0; i < 3000; ++i) {
      parent.append(row_of(i));
      child.append(row_of(i));
    }
    // Later rows go into the index made after the first ones.
    index_spec by_amount;
    by_amount.name = u"ByAmount";
    by_amount.fields = {u"Amount"};
    db->create_index(u"Child", by_amount);
    index_spec uniq_small;
    uniq_small.name = u"UniqueSmall";
    // Tiny is the row number modulo 256, so row 256 repeats the 0 of row 0, and building a unique
    // index over the 3000 rows must fail.
    uniq_small.fields = {u"Tiny"};
    uniq_small.unique = true;
    EXPECT_EQ(error_of([&] { db->create_index(u"Child", uniq_small); }), errnum::duplicate_key);
    // The child reference was taken before both create_index calls. It has to stay valid across
    // them and feed ByAmount from now on, while the refused UniqueSmall must not hinder these
    // rows, whose Tiny values repeat as well.
    for (uint32_t i = 3000; i < 4000; ++i) child.append(row_of(i));
    relation_spec r;
    r.name = u"ParentChild";
    r.table = u"Parent";
    r.foreign_table = u"Child";
    r.fields = {{u"Id", u"Id"}};
    db->create_relation(r);
    // Only the name and the field pair change; the tables stay Parent and Child. Parent has no
    // unique index over Name, so the referenced side cannot support the relationship.
    r.name = u"ByName";
    r.fields = {{u"Name", u"Name"}};
    EXPECT_EQ(error_of([&] { db->create_relation(r); }), errnum::no_unique_index);
    // The fields are valid again, which leaves the name as the only fault: it equals ParentChild
    // but for case.
    r.name = u"PARENTCHILD";
    r.fields = {{u"Id", u"Id"}};
    EXPECT_EQ(error_of([&] { db->create_relation(r); }), errnum::duplicate_relation);
    db->close();
  }
  auto rep = check_file(p.str());
  EXPECT_TRUE(rep.ok()) << report_text(rep);
  auto db = database::open(p.str(), {});
  auto rels = db->relationships();
  ASSERT_EQ(rels.size(), 1u);
  EXPECT_EQ(rels[0].name, u"ParentChild");
  // The two sides are named differently here than in relation_spec. The reader's table is the one
  // holding the foreign key, Child, whereas the spec's table is the referenced one, Parent.
  EXPECT_EQ(rels[0].table, u"Child");
  EXPECT_EQ(rels[0].referenced_table, u"Parent");
  auto child = db->open_table(u"Child");
  // ByAmount and the relationship's entry. A third would mean that the refused UniqueSmall or one
  // of the refused relationships had left something behind.
  ASSERT_EQ(child.def.indexes.size(), 2u);
  bool fk = false;
  for (const auto& l : child.def.indexes) fk = fk || (l.is_foreign() && l.name == u"ParentChild");
  EXPECT_TRUE(fk);
}


// Plain indexes made after relationships, in a new file, self-relationship included:
// each is numbered as its physical place, before the relationships' entries, whose
// numbers (and the other sides' references to them) move up; the check and mdb-schema
// read every index with its fields.
TEST(IndexDefinition, PlainIndexesAfterRelationshipsKeepTheirNumbers) {
  for (uint8_t version : {uint8_t(1), uint8_t(2)}) {
    temp_path p(version == 1 ? "ix_after_rel.mdb" : "ix_after_rel.accdb");
    {
      create_options o;
      o.version_byte = version;
      auto db = database_writer::create(p.str(), o);
      index_spec pk;
      pk.name = u"PrimaryKey";
      pk.fields = {u"id"};
      pk.primary = true;
      const std::vector<field_spec> fields{{u"id", field_type::long_int},
                                           {u"pid", field_type::long_int},
                                           {u"name", field_type::text, 20}};
      auto& parent = db->create_table(u"Parent", fields, {pk});
      auto& child = db->create_table(u"Child", fields, {pk});
      for (int32_t i = 0; i < 300; ++i) {
        // pid is i / 3, so it runs from 0 to 99 and always matches an existing id. Since 7 and 300
        // share no factor, the names are distinct but unsorted: row 43 gives 301 % 300, hence n1.
        const std::vector<value> row{value::from_int32(i), value::from_int32(i / 3),
                                     value::from_text(u"n" + from_utf8(std::to_string(i * 7 % 300)))};
        parent.append(row);
        child.append(row);
      }
      auto relate = [&](const char16_t* name, const char16_t* table, const char16_t* foreign, const char16_t* col) {
        relation_spec r;
        r.name = name;
        r.table = table;
        r.foreign_table = foreign;
        // The pair holds the referenced table's column first, which is id in every call, and the
        // foreign table's column second.
        r.fields = {{u"id", col}};
        db->create_relation(r);
      };
      // The order of calls is the test. Both tables already carry relationship entries when ByName
      // is added, so those entries must be renumbered; ParentParent has both of its sides in the
      // one table being changed. ChildChild comes last, to show that a relationship can still be
      // added after the renumbering.
      relate(u"ParentChild", u"Parent", u"Child", u"pid");
      relate(u"ParentParent", u"Parent", u"Parent", u"pid");
      for (const char16_t* t : {u"Parent", u"Child"}) {
        index_spec by_name;
        by_name.name = u"ByName";
        by_name.fields = {u"name"};
        db->create_index(t, by_name);
      }
      relate(u"ChildChild", u"Child", u"Child", u"pid");
      db->close();
    }
    auto rep = check_file(p.str());
    EXPECT_TRUE(rep.ok()) << report_text(rep);
    auto rd = database::open(p.str(), {});
    for (const char16_t* t : {u"Parent", u"Child"}) {
      auto tv = rd->open_table(t);
      size_t plain = 0;
      // Type 2 marks a relationship's entry, which may stand on a physical index with another
      // number and is therefore left out.
      for (const auto& l : tv.def.indexes)
        if (l.index_type != 2) {
          EXPECT_EQ(l.number, l.real_index) << to_utf8(t) << "." << to_utf8(l.name);
          ++plain;
        }
      // PrimaryKey and ByName, in both tables.
      EXPECT_EQ(plain, 2u);
    }
    if (have_tool("mdb-schema")) {
      const std::string q = sh_quote(p.str());
      // The redirections are read from left to right: stderr goes to the captured pipe first, and
      // only then is stdout dropped. The result is the warnings alone, and there must be none.
      EXPECT_EQ(run("mdb-schema " + q + " postgres 2>&1 >/dev/null"), "");
      const std::string schema = run("mdb-schema " + q + " postgres 2>/dev/null");
      // The tool writes names in lower case for this backend. Finding the column in each statement
      // shows that the index was paired with its own fields and not with those of a neighbour.
      for (const char* line : {"CREATE INDEX \"parent_byname_idx\" ON \"parent\" (\"name\");",
                               "CREATE INDEX \"child_byname_idx\" ON \"child\" (\"name\");"})
        EXPECT_NE(schema.find(line), std::string::npos) << line << "\n" << schema;
    }
  }
}

// A referenced table whose definition is full cannot take the relationship's entry:
// the relationship is refused before either table changes.
TEST(IndexDefinition, RelationshipToAFullTableChangesNeither) {
  temp_path p("ix_rel_full.mdb");
  {
    auto db = database_writer::create(p.str());
    std::vector<field_spec> fields{{u"id", field_type::long_int}};
    std::vector<index_spec> full;
    for (int i = 0; i < 32; ++i) {
      index_spec ix;
      ix.name = u"I" + from_utf8(std::to_string(i));
      ix.fields = {u"id"};
      // Every index is unique over id, so the referenced side does satisfy the need for a unique
      // index, and the full definition is the only reason left to refuse.
      ix.unique = true;
      full.push_back(ix);
    }
    db->create_table(u"Parent", fields, full);
    db->create_table(u"Child", fields);
    relation_spec r;
    r.name = u"ParentChild";
    r.table = u"Parent";
    r.foreign_table = u"Child";
    r.fields = {{u"id", u"id"}};
    EXPECT_EQ(error_of([&] { db->create_relation(r); }), errnum::too_many_indexes);
    // Child had room for its entry, so a writer that changed it before looking at Parent would
    // leave half a relationship. The writer's own list is checked here, and both stored
    // definitions after reopening.
    EXPECT_TRUE(db->relations().empty());
    db->close();
  }
  auto db = database::open(p.str(), {});
  EXPECT_TRUE(db->open_table(u"Child").def.indexes.empty());
  EXPECT_EQ(db->open_table(u"Parent").def.indexes.size(), 32u);
  EXPECT_TRUE(check_file(p.str()).ok());
}

// Each table's logical indexes as the definition holds them: the physical index each
// stands on, and for a relationship's the other side by table name and logical number.
std::vector<std::string> logical_indexes(const std::string& path) {
  auto db = database::open(path, {});
  // An index entry names the other table by the page of its definition. Pages differ between a new
  // file and a sample, so they are turned into table names to make the two lists comparable.
  std::map<uint32_t, std::string> by_page;
  for (const auto& t : db->tables()) by_page[t.page] = to_utf8(t.name);
  std::vector<std::string> out;
  for (const char16_t* name : {u"Table1", u"Table2", u"Table3"}) {
    auto tv = db->open_table(name);
    auto lis = tv.def.indexes;
    // Sorting by number makes the result independent of the order in which the definition stores
    // its entries.
    std::sort(lis.begin(), lis.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
    for (const auto& l : lis) {
      std::string s = to_utf8(name) + "." + to_utf8(l.name) + " #" + std::to_string(l.number) + " on " +
                      std::to_string(l.real_index) + " type " + std::to_string(l.index_type);
      // An entry pointing past the physical indexes is still listed, without flags and columns, so
      // the comparison shows the difference instead of reading out of range.
      if (l.real_index < tv.def.real_indexes.size()) {
        const auto& ri = tv.def.real_indexes[l.real_index];
        s += " flags " + std::to_string(ri.flags) + " cols";
        // Columns are matched by their number, not by their place in the list, and are written in
        // key order.
        for (const auto& c : ri.columns)
          for (const auto& col : tv.def.columns)
            if (col.col_num == c.col_num) s += " " + to_utf8(col.name);
      }
      // Zero stands for an index without a relationship, which gets no side. For a page that
      // belongs to no table, the map lookup yields an empty name rather than an error.
      if (l.rel_table_type)
        s += " side " + std::to_string(l.rel_table_type) + " -> " + by_page[l.rel_table_page] + " #" +
             std::to_string(l.rel_index) + " cascades " + std::to_string(l.cascade_updates) + "," +
             std::to_string(l.cascade_deletes);
      out.push_back(s);
    }
  }
  return out;
}

// Access's index test files: Table1 refers to Table2 and Table3 by otherfk1 and otherfk2.
class RelationshipSides : public ::testing::TestWithParam<std::pair<uint8_t, const char*>> {};

// Builds the sample's three tables and two relationships from nothing and expects the same logical
// indexes as in the sample. It then damages one link in the finished file to show that the check
// compares both sides.
TEST_P(RelationshipSides, BothTableDefinitionsMatchAccess) {
  const std::string sample = std::string(ZV_TESTDATA) + "/access/" + GetParam().second;
  if (!std::filesystem::exists(sample)) GTEST_SKIP();
  temp_path p(GetParam().first == 1 ? "ix_sides.mdb" : "ix_sides.accdb");
  {
    create_options opt;
    opt.version_byte = GetParam().first;
    auto db = database_writer::create(p.str(), opt);
    auto lng = [](const char16_t* n) { return field_spec{n, field_type::long_int}; };
    field_spec data{u"data", field_type::text, 50};
    index_spec id, pk;
    id.name = u"id";
    id.fields = {u"id"};
    pk.name = u"PrimaryKey";
    pk.fields = {u"id"};
    pk.primary = true;
    // The order {id, pk} matters, because the numbers given to the indexes are part of the
    // compared text.
    db->create_table(u"Table1", {lng(u"id"), lng(u"otherfk1"), lng(u"otherfk2"), data, lng(u"otherfk3")}, {id, pk});
    db->create_table(u"Table2", {lng(u"id"), data}, {id, pk});
    db->create_table(u"Table3", {lng(u"id"), data}, {id, pk});
    for (const char16_t* t : {u"Table2", u"Table3"}) {
      relation_spec r;
      r.name = std::u16string(t) + u"Table1";
      r.table = t;
      r.foreign_table = u"Table1";
      // t[5] is the digit of the table name, so Table2 is tied to otherfk1 and Table3 to otherfk2.
      r.fields = {{u"id", t[5] == u'2' ? u"otherfk1" : u"otherfk2"}};
      r.attributes = t[5] == u'2' ? 0x1000 : 0x100;  // cascade deletes, cascade updates, as Access made them
      db->create_relation(r);
    }
    db->close();
  }
  EXPECT_EQ(logical_indexes(p.str()), logical_indexes(sample));
  auto rep = check_file(p.str());
  EXPECT_TRUE(rep.ok()) << report_text(rep);

  // Table1's index of Table2Table1 (#2 on physical 2, side 2, naming #2) made to name
  // #3 instead: the check finds the link one-sided.
  std::vector<uint8_t> bytes;
  {
    std::ifstream in(p.str(), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // As laid out above: four bytes for the number, four for the physical index, one for the side
  // and four for the number named on the other table. Offset 9 is therefore the first byte of that
  // last number.
  const uint8_t entry[] = {2, 0, 0, 0, 2, 0, 0, 0, 2, 2, 0, 0, 0};
  auto at = std::search(bytes.begin(), bytes.end(), std::begin(entry), std::end(entry));
  ASSERT_NE(at, bytes.end());
  // The pattern has to occur exactly once; with a second match the change could land in some other
  // part of the file. Both conditions are assertions because the next line writes through the
  // iterator.
  ASSERT_EQ(std::search(at + 1, bytes.end(), std::begin(entry), std::end(entry)), bytes.end());
  at[9] = 3;
  {
    std::ofstream out(p.str(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  rep = check_file(p.str());
  EXPECT_NE(report_text(rep).find("Table1.Table2Table1: the index it names on Table2 does not name it back"),
            std::string::npos)
      << report_text(rep);
}

// A relationship made in a file Access wrote: the referenced table, which already has
// one, gets the next entry over its primary key, and both sides name each other.
TEST_P(RelationshipSides, AddedToAnAccessFileLinksBothSides) {
  const std::string sample = std::string(ZV_TESTDATA) + "/access/" + GetParam().second;
  if (!std::filesystem::exists(sample)) GTEST_SKIP();
  temp_path p(GetParam().first == 1 ? "ix_sides_open.mdb" : "ix_sides_open.accdb");
  // The writer works on a copy, so the sample stays unchanged for other tests.
  std::filesystem::copy_file(sample, p.str());
  {
    auto db = database_writer::open(p.str());
    relation_spec r;
    r.name = u"Table3Other";
    r.table = u"Table3";
    r.foreign_table = u"Table1";
    r.fields = {{u"id", u"otherfk3"}};
    r.attributes = 0x2100;  // cascade updates, deleted rows set null
    db->create_relation(r);
    db->close();
  }
  {
    // A second writer reads the attributes back from the file, so they cannot come from the memory
    // of the one that set them. The older relationship must have kept its own value.
    auto db = database_writer::open(p.str());
    std::map<std::u16string, int32_t> attributes;
    for (const auto& rel : db->relations()) attributes[rel.name] = rel.attributes;
    EXPECT_EQ(attributes[u"Table3Other"], 0x2100);
    EXPECT_EQ(attributes[u"Table2Table1"], 0x1000);
    db->close();
  }
  auto rep = check_file(p.str());
  EXPECT_TRUE(rep.ok()) << report_text(rep);
  auto got = logical_indexes(p.str());
  // rfind with start position 0 can match only at the beginning, which makes this a test for a
  // prefix.
  auto has = [&](const std::string& prefix) {
    return std::any_of(got.begin(), got.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
  };
  // Table1 already held id, PrimaryKey and two relationships as 0 to 3, so the new entry is 4 and
  // has a physical index of its own, also 4. On Table3 the new entry is 3, but it stands on
  // physical index 1, shared with the primary key. The loop below checks that #4 and #3 name each
  // other.
  EXPECT_TRUE(has("Table1.Table3Other #4 on 4 type 2")) << ::testing::PrintToString(got);
  EXPECT_TRUE(has("Table3..rD #3 on 1 type 2 flags")) << ::testing::PrintToString(got);
  for (const auto& s : got) {
    if (s.rfind("Table1.Table3Other", 0) == 0)
      EXPECT_NE(s.find("side 2 -> Table3 #3 cascades 1,2"), std::string::npos) << s;
    if (s.rfind("Table3..rD", 0) == 0) EXPECT_NE(s.find("side 1 -> Table1 #4 cascades 1,2"), std::string::npos) << s;
  }
  auto db = database::open(p.str(), {});
  size_t n = 0;
  for (const auto& rel : db->relationships()) n += rel.name == u"Table3Other";
  EXPECT_EQ(n, 1u);
}

INSTANTIATE_TEST_SUITE_P(Jet4AndAce, RelationshipSides,
                         ::testing::Values(std::pair<uint8_t, const char*>{1, "jackcess_indexTestV2000.mdb"},
                                           std::pair<uint8_t, const char*>{2, "jackcess_indexTestV2007.accdb"}));

}  // namespace

namespace {

// A row of new values for an existing table: distinct from every row Access wrote.
std::vector<value> new_row(const std::vector<field_spec>& fields, uint32_t i) {
  std::vector<value> row;
  for (size_t k = 0; k < fields.size(); ++k) {
    const field_spec& f = fields[k];
    // The column is part of the number, so fields of one row differ too: column 2 gets 700002 in
    // row 0 and 700033 in row 1. Values stay distinct between rows as long as a table has no more
    // than 31 columns.
    const int32_t n = int32_t(700000 + i * 31 + k);
    if (f.auto_increment) {
      row.push_back(value::null());
      continue;
    }
    switch (f.type) {
      case field_type::boolean: row.push_back(value::from_bool(i % 2)); break;
      // With the 40 rows used here this ends at 239, and the 16-bit case below at 20039, so
      // neither wraps round.
      case field_type::byte: row.push_back(value::from_byte(uint8_t(200 + i))); break;
      case field_type::integer: row.push_back(value::from_int16(int16_t(20000 + i))); break;
      case field_type::long_int: row.push_back(value::from_int32(n)); break;
      case field_type::currency: row.push_back(value::from_currency(int64_t(n) * 10000)); break;
      case field_type::single: row.push_back(value::from_single(float(n) / 4)); break;
      case field_type::dbl: row.push_back(value::from_double(double(n) / 8)); break;
      case field_type::datetime: row.push_back(value::from_datetime(70000.0 + i)); break;
      case field_type::binary:
      case field_type::long_binary: row.push_back(value::from_binary({uint8_t(i), 1, 2})); break;
      default: {
        std::u16string s = u"zq" + from_utf8(std::to_string(n));
        // Cuts from the front, because the digits that tell rows apart are at the end. For a field
        // of 4 characters zq700033 becomes 0033; keeping the front would give zq70 for every row.
        if (f.size && s.size() > f.size) s = s.substr(s.size() - f.size);
        row.push_back(value::from_text(s));
      }
    }
  }
  return row;
}

TEST(IndexAccessFiles, AppendsKeepTheIndexesAccessWrote) {
  ZV_NEED_TESTDATA("access");
  const std::string dir = std::string(ZV_TESTDATA) + "/access/";
  int tables_appended = 0;
  for (const char* name : {"jackcess_indexTestV2000.mdb", "jackcess_indexTestV2007.accdb",
                           "jackcess_compIndexTestV2000.mdb", "jackcess_bigIndexTestV2000.mdb",
                           "jackcess_indexCursorTestV2010.accdb", "jackcess_testIndexPropertiesV2000.mdb"}) {
    if (!std::filesystem::exists(dir + name)) continue;
    temp_path p(std::string("ix_copy_") + name);
    std::filesystem::copy_file(dir + name, p.str());
    std::set<std::string> before;
    // Problems the check already reports for the untouched copy are remembered, and afterwards
    // only new ones count as failures.
    for (const auto& s : check_file(p.str()).problems) before.insert(s);
    std::map<std::u16string, uint64_t> counts;
    {
      auto db = database_writer::open(p.str());
      for (const auto& tn : db->table_names()) {
        table_writer* t = nullptr;
        // A table the writer cannot keep up to date is refused when it is asked for, before any
        // row is written. It is then skipped, and has no entry in counts.
        try {
          t = &db->table(tn);
        } catch (const error& e) {
          EXPECT_EQ(e.number(), errnum::not_supported) << e.what();
          continue;
        }
        for (uint32_t i = 0; i < 40; ++i) {
          try {
            t->append(new_row(t->fields(), i));
          } catch (const error& e) {
            // Rules of the table itself (required fields, validation) may refuse a row.
            EXPECT_NE(e.number(), errnum::not_a_database) << name << " " << e.what();
          }
        }
        // Taken after the loop, so refused rows are not counted; the stored definition must show
        // the same number after the close.
        counts[tn] = t->row_count();
        ++tables_appended;
      }
      db->close();
    }
    for (const auto& s : check_file(p.str()).problems) EXPECT_TRUE(before.count(s)) << name << ": " << s;
    auto db = database::open(p.str(), {});
    for (const auto& [tn, n] : counts) EXPECT_EQ(db->open_table(tn).def.row_count, n) << name;
  }
  // Samples may be absent and tables may be refused, so this makes sure that something was really
  // appended.
  EXPECT_GT(tables_appended, 0);
}

}  // namespace

namespace {

// An index added to a table Access wrote is built from the rows it holds and spliced into
// its definition: plain indexes numbered as their physical definitions, before those of
// relationships (whose other sides follow the new numbers), so that mdbtools pairs them
// too; the check, mdb-schema, mdb-export and mdb-reader read the file.
TEST(IndexAccessFiles, IndexAddedToATableAccessWrote) {
  ZV_NEED_TESTDATA("access");
  struct tc {
    const char* file;
    const char16_t* table;
    const char16_t* field;
  };
  const tc cases[] = {
      {"jackcess_indexTestV2000.mdb", u"Table2", u"data"},  // a relationship's entry after the plain ones
      {"jackcess_indexTestV2000.mdb", u"Table1", u"data"},  // physical indexes of relationships after them
      {"jackcess_indexTestV2007.accdb", u"Table1", u"otherfk3"},
      {"jackcess_indexTestV1997.mdb", u"Table1", u"otherfk3"},
      {"jackcess_compIndexTestV2010.accdb", u"Table1", u"RS_AGENTE"},  // 512 rows
  };
  const bool mdbtools = have_tool("mdb-schema") && have_tool("mdb-export");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + std::string(" ") + to_utf8(c.table));
    const std::string sample = std::string(ZV_TESTDATA) + "/access/" + c.file;
    if (!std::filesystem::exists(sample)) continue;
    temp_path p(std::string("ix_added_") + c.file);
    std::filesystem::copy_file(sample, p.str());
    // Keeps only stderr, sorted and without repeats. A message that the sample already caused is
    // accepted however often it comes, while a new one makes the texts differ.
    auto schema_errors = [&](const std::string& path) {
      return run("mdb-schema " + sh_quote(path) + " postgres 2>&1 >/dev/null | sort -u");
    };
    const std::string errors_before = mdbtools ? schema_errors(p.str()) : "";
    const std::string rows_before = mdbtools ? run("mdb-export " + sh_quote(p.str()) + " " + sh_quote(to_utf8(c.table)))
                                             : "";
    uint32_t rows = 0;
    std::vector<std::string> others_before;
    {
      auto rd = database::open(p.str(), {});
      rows = rd->open_table(c.table).def.row_count;
      // Records how many indexes every other user table has. Renumbering may alter their
      // relationship entries, but must neither add nor remove any.
      for (const auto& info : rd->tables())
        if (!info.is_system() && info.page && info.name != c.table)
          others_before.push_back(to_utf8(info.name) + " " + std::to_string(rd->open_table(info).def.indexes.size()));
    }
    // An empty table would not show that the index is built from existing rows.
    ASSERT_GT(rows, 0u);
    {
      auto db = database_writer::open(p.str());
      index_spec ix;
      ix.name = u"Added";
      ix.fields = {c.field};
      db->create_index(c.table, ix);
      db->close();
    }
    auto rep = check_file(p.str());
    EXPECT_TRUE(rep.ok()) << report_text(rep);
    auto rd = database::open(p.str(), {});
    auto tv = rd->open_table(c.table);
    const index_def* added = nullptr;
    for (const auto& l : tv.def.indexes)
      if (l.name == u"Added") added = &l;
    ASSERT_NE(added, nullptr);
    // Asserted before the number is used as a subscript two statements further on.
    ASSERT_LT(added->real_index, tv.def.real_indexes.size());
    EXPECT_EQ(added->number, added->real_index);
    const auto& ri = tv.def.real_indexes[added->real_index];
    // Walks the new tree from its first page and expects one entry for each row the table held
    // before the index was added.
    EXPECT_EQ(read_index_entries(rd->pages(), rd->pages().fmt(), ri.first_page, tv.def.pages[0]).size(), rows);
    std::vector<std::string> others_after;
    for (const auto& info : rd->tables())
      if (!info.is_system() && info.page && info.name != c.table)
        others_after.push_back(to_utf8(info.name) + " " + std::to_string(rd->open_table(info).def.indexes.size()));
    EXPECT_EQ(others_after, others_before);
    if (mdbtools) {
      EXPECT_EQ(schema_errors(p.str()), errors_before);
      std::string lower = to_utf8(c.table) + "_added_idx";
      // The cast to unsigned char is needed because std::tolower is undefined for negative values,
      // which a plain char can hold for non-ASCII letters.
      for (auto& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
      std::string field = to_utf8(c.field);
      for (auto& ch : field) ch = char(std::tolower(static_cast<unsigned char>(ch)));
      EXPECT_NE(
          run("mdb-schema " + sh_quote(p.str()) + " postgres 2>/dev/null").find("CREATE INDEX \"" + lower + "\" ON"),
          std::string::npos);
      // The exported rows must be the same text as before, so adding the index has not disturbed
      // the table's data or columns.
      EXPECT_EQ(run("mdb-export " + sh_quote(p.str()) + " " + sh_quote(to_utf8(c.table))), rows_before);
    }
    if (zvtest::have_mdb_reader()) {
      temp_path js("added_count.js");
      // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
      // the script before node is started.
      std::ofstream(js.str())
          << "let M = require(process.argv[2]); if (M.default) M = M.default;\n"
             "const t = new M(require('fs').readFileSync(process.argv[3])).getTable(process.argv[4]);\n"
             "console.log(t.rowCount, t.getData().length);\n";
      // The script prints the row count from the definition and the number of rows actually read;
      // both must equal the count from before.
      EXPECT_EQ(run("node " + sh_quote(js.str()) + " " + sh_quote(zvtest::mdb_reader_module()) + " " +
                    sh_quote(p.str()) + " " + sh_quote(to_utf8(c.table)) + " 2>&1"),
                std::to_string(rows) + " " + std::to_string(rows) + "\n");
    }
  }
}

}  // namespace

namespace {

TEST(IndexAccessFiles, TextInAnUnkeyableSortOrderIsRefusedNamingIt) {
  ZV_NEED_TESTDATA("access");
  const std::string sample = std::string(ZV_TESTDATA) + "/access/jackcess_testIndexPropertiesV2000.mdb";
  if (!std::filesystem::exists(sample)) GTEST_SKIP();
  temp_path p("ix_sort.mdb");
  std::filesystem::copy_file(sample, p.str());
  // 0x0419 is 1049 in decimal, the number looked for in the error text below. Only the copy is
  // changed.
  jet_test::set_text_sort_order(p.str(), 0x0419);
  std::map<std::u16string, uint32_t> counts;
  {
    auto db = database::open(p.str(), {});
    for (const auto& info : db->tables())
      if (!info.is_system() && !info.is_linked() && info.page) counts[info.name] = db->open_table(info).def.row_count;
  }
  int refused = 0;
  {
    auto db = database_writer::open(p.str());
    for (const auto& tn : db->table_names()) {
      try {
        // Asking for the table's writer is enough to be refused, so no row has to be appended.
        // Tables that the sort order does not affect may open normally.
        db->table(tn);
      } catch (const error& e) {
        EXPECT_EQ(e.number(), errnum::not_supported);
        EXPECT_NE(std::string(e.what()).find("sort order 1049"), std::string::npos) << e.what();
        ++refused;
      }
    }
    db->close();
  }
  EXPECT_GT(refused, 0);
  auto db = database::open(p.str(), {});
  // Opening, being refused and closing must leave the row counts as they were read before the
  // writer touched the file.
  for (const auto& [tn, n] : counts) EXPECT_EQ(db->open_table(tn).def.row_count, n);
}

}  // namespace

namespace {

// The check against the indexes Access wrote: every sample's indexes, catalog included,
// pass it (those whose keys the engine does not make are only listed as not checked).
TEST(IndexCheck, EveryAccessWrittenSamplePasses) {
  ZV_NEED_TESTDATA("access");
  const std::string dir = std::string(ZV_TESTDATA) + "/access/";
  if (!std::filesystem::exists(dir)) GTEST_SKIP();
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    // check_file passes no password, so these samples could not be opened.
    if (name.find("with-password") != std::string::npos) continue;
    const std::string ext = e.path().extension().string();
    if (ext != ".mdb" && ext != ".accdb") continue;
    auto rep = check_file(e.path().string());
    EXPECT_TRUE(rep.ok()) << name << "\n" << report_text(rep);
    // A report that covers no index would also be free of problems, so each file must have had at
    // least one examined.
    EXPECT_GT(rep.indexes, 0u) << name;
    ++files;
  }
  // Guards against a directory that exists but holds few samples, where the loop would pass
  // without having tested much.
  EXPECT_GT(files, 40);
}

}  // namespace
