// The reading half over the in-memory store: the table list, stored queries and their
// rewrite, foreign keys, schemas with their hints, the cursor and zero dates.
#include <gtest/gtest.h>

#include <memory>

#include "DAO/dao_db.h"
#include "DAO/dao_engi.h"
#include "DAO/dao_recs.h"
#include "dao_fake_store.h"
#include "platform/dao/dao_engine.h"

namespace {

using dao_store::column;

struct rewrite_case {
  const char16_t* in;
  const char16_t* out;
};

class DaoRewrite : public ::testing::TestWithParam<rewrite_case> {};

TEST_P(DaoRewrite, StoredQueryText) { EXPECT_EQ(dao_rewrite_query(GetParam().in), GetParam().out); }

// A function name is replaced only in front of a parenthesis, with or without a blank between:
// Asc(a) becomes ascii(a) while the ASC of an ORDER BY stays, and len (x) keeps its blank. Text in
// quotes and names in brackets pass through unchanged, so the Nz and <> inside them survive. The
// column called length guards against len matching as part of a longer word.
INSTANTIATE_TEST_SUITE_P(
    Table, DaoRewrite,
    ::testing::Values(rewrite_case{u"SELECT Nz(a,0), Left$(b,2) FROM t WHERE c <> 1",
                                   u"SELECT ifnull(a,0), left(b,2) FROM t WHERE c != 1"},
                      rewrite_case{u"SELECT length FROM t", u"SELECT length FROM t"},
                      rewrite_case{u"SELECT len (x) FROM t", u"SELECT length (x) FROM t"},
                      rewrite_case{u"SELECT [T]![C] FROM [T]", u"SELECT [T].[C] FROM [T]"},
                      rewrite_case{u"SELECT a FROM t ORDER BY x ASC", u"SELECT a FROM t ORDER BY x ASC"},
                      rewrite_case{u"SELECT Asc(a) FROM t", u"SELECT ascii(a) FROM t"},
                      rewrite_case{u"SELECT a FROM t WITH OWNERACCESS OPTION;", u"SELECT a FROM t ;"},
                      rewrite_case{u"SELECT 'Nz(a) <> b', [iif x] FROM t", u"SELECT 'Nz(a) <> b', [iif x] FROM t"},
                      rewrite_case{u"SELECT UCase(a), LCase (b), IIf(c,1,2) FROM t",
                                   u"SELECT upper(a), lower (b), if(c,1,2) FROM t"}));

TEST(DaoTextNoCase, FindAndReplace) {
  // An empty search text is found at the start position itself, here 2.
  EXPECT_EQ(dao_find_no_case(u"abc", u"", 2).value(), 2u);
  EXPECT_EQ(dao_find_no_case(u"xAbC", u"abc", 0).value(), 1u);
  EXPECT_FALSE(dao_find_no_case(u"abc", u"d", 0).has_value());
  EXPECT_EQ(dao_replace_all_no_case(u"a<>b<>c", u"<>", u"!="), u"a!=b!=c");
  EXPECT_EQ(dao_replace_all_no_case(u"aaa", u"a", u"aa"), u"aaaaaa");  // no endless loop
  // A word counts only if it starts at a word boundary and a parenthesis follows: xnz(b) fails the
  // first condition, and the last nz, with a comma behind it, the second.
  EXPECT_EQ(dao_replace_words_no_case(u"nz(a) xnz(b) nz,", u"nz", u"ifnull"), u"ifnull(a) xnz(b) nz,");
}

class DaoReader : public ::testing::Test {
 protected:
  void SetUp() override {
    dao_stand_in::set_store_factory(&files);
    file = files.add_file(u"r.mdb");
    dao_fake::table_data linked, odbc, a, b;
    linked.def.name = u"LINKED";
    // The table list has to drop linked tables by their attribute bits, so both kinds are set here
    // with ordinary names.
    linked.def.attributes = 0x40000000u;
    odbc.def.name = u"ODBC";
    odbc.def.attributes = 0x20000000u;
    a.def.name = u"A";
    column id = dao_fake::col(u"ID", 4, 4);
    id.required = true;
    id.auto_increment = true;
    // The default has a leading equals sign and the format shows a date without a time. Together
    // they must give dw_reserved 10, the value for which the writer stores Date().
    column when = dao_fake::col(u"WHEN", 8, 8);
    when.default_value = u"=Now()";
    when.format = u"Short Date";
    column name = dao_fake::col(u"NAME", 10, 5);
    name.default_value = u"\"abc\"";
    name.description = u"the name";
    // Six characters inside the quotes against a field size of 3, so the default has to be dropped
    // when the schema is read.
    column toolong = dao_fake::col(u"LONGDEF", 10, 3);
    toolong.default_value = u"\"abcdef\"";
    column flag = dao_fake::col(u"FLAG", 1, 1);
    flag.default_value = u"On";
    flag.format = u"On/Off";
    column guid = dao_fake::col(u"G", 15, 16);
    column time = dao_fake::col(u"T", 8, 8);
    time.default_value = u"Time()";
    a.def.columns = {id, when, name, toolong, flag, guid, time};
    a.def.indexes.push_back({u"PrimaryKey", true, true, false, {u"ID"}});
    a.def.indexes.push_back({u"FKX", false, false, true, {u"ID"}});
    // Days since the zero date: 0.0 has neither a day nor a time, 0.4375 is 10.5 of 24 hours, and
    // 36526.5 is noon of 2000-01-01. The rows go straight into the store, so they can share one
    // ID.
    for (double d : {0.0, 0.4375, 36526.5})
      a.rows.push_back({jet::value::from_int32(1), jet::value::from_datetime(d), jet::value::from_text(u"n"),
                        jet::value(), jet::value::from_bool(true), jet::value(), jet::value()});
    b.def.name = u"B";
    b.def.columns = {id};
    // The tables to be left out stand before A and between A and B, so the filter is tried at the
    // front and in the middle.
    file->tables.push_back(linked);
    file->tables.push_back(a);
    file->tables.push_back(odbc);
    file->tables.push_back(b);
    file->queries.push_back({u"Q1", u"SELECT Nz(x,0) FROM A WHERE y <> 2;"});
    // relAB and RELab differ only in case and form one relationship with two column pairs; nav
    // names a system table and is left out. In the last value 0x100 alone gives the update
    // cascade, and 0x1100 the delete cascade as well. The name is built as FK, referenced table,
    // referencing table, so the last entry becomes FK_B_A.
    file->relationships = {
        {u"relAB", u"AID", u"B", u"A", u"ID", 0x1100},
        {u"RELab", u"AID2", u"B", u"A", u"ID2", 0x1100},
        {u"nav", u"x", u"MSysNavPaneGroups", u"A", u"ID", 0},
        {u"other", u"BID", u"A", u"B", u"ID", 0x100},
    };
    engine = std::make_unique<dao_engine>(false);
    engine->set_version(0);
  }
  void TearDown() override {
    // The engine holds a counted object, so it goes before the count is checked. The factory is a
    // member of the fixture, so the global pointer to it is cleared before the member dies.
    engine.reset();
    EXPECT_EQ(dao_stand_in::live_objects(), 0) << "engine objects left behind";
    dao_stand_in::set_store_factory(nullptr);
  }
  dao_fake::factory files;
  std::shared_ptr<dao_fake::database> file;
  std::unique_ptr<dao_engine> engine;
};

TEST_F(DaoReader, TablesQueriesAndForeignKeys) {
  // 0x08 without 0x20/0x40: foreign keys are read too.
  std::unique_ptr<udb_database> db(engine->open_db(u"r.mdb", 0x08, u""));
  ASSERT_EQ(db->get_tables().size(), 2u);  // system, linked and ODBC-linked tables left out
  EXPECT_EQ(db->get_tables()[0], u"A");
  EXPECT_EQ(db->get_tables()[1], u"B");
  ASSERT_EQ(db->get_views().size(), 1u);
  EXPECT_EQ(db->get_views()[0].second, u"SELECT ifnull(x,0) FROM A WHERE y != 2;");

  const auto& rels = db->get_relationships();
  ASSERT_EQ(rels.size(), 2u);
  EXPECT_EQ(rels[0].fk_name, u"FK_B_A");
  EXPECT_EQ(rels[0].pk_table, u"B");
  EXPECT_EQ(rels[0].fk_table, u"A");
  EXPECT_EQ(rels[0].rule, u" ON UPDATE CASCADE");
  EXPECT_EQ(rels[1].fk_name, u"FK_A_B");
  ASSERT_EQ(rels[1].fk_columns.size(), 2u);  // two rows of one relationship
  EXPECT_EQ(rels[1].pk_columns[1], u"ID2");
  EXPECT_EQ(rels[1].rule, u" ON DELETE CASCADE ON UPDATE CASCADE");

  std::unique_ptr<udb_database> plain(engine->open_db(u"r.mdb", 0x68, u""));
  EXPECT_TRUE(plain->get_relationships().empty());
}

TEST_F(DaoReader, SchemaHintsAndDefaults) {
  std::unique_ptr<udb_database> db(engine->open_db(u"r.mdb", 0x68, u""));
  // Declared after its database, the recordset is destroyed before it.
  std::unique_ptr<udb_recordset> rs(db->get_table(u"A", 1));
  const udb_schema& s = rs->get_schema();
  ASSERT_EQ(s.size(), 7u);
  EXPECT_EQ(s[0]->vartype, VT_I4);
  EXPECT_TRUE(s[0]->identity);
  EXPECT_TRUE(s[0]->b_not_null);
  EXPECT_EQ(s[1]->vartype, VT_DATE);
  EXPECT_EQ(s[1]->dw_reserved, 10);  // Now() after a pure-date format
  EXPECT_EQ(s[2]->default_value.to_wstring(), u"abc");
  EXPECT_EQ(s[2]->comment, u"the name");
  EXPECT_EQ(s[2]->size, 5);
  EXPECT_EQ(s[3]->default_value.get_type(), VT_EMPTY);  // longer than the field
  // The text On becomes the number 1 as a VT_I4, neither text nor a VT_BOOL.
  EXPECT_EQ(s[4]->default_value.get_type(), VT_I4);
  EXPECT_EQ(s[4]->default_value.src.lVal, 1);
  EXPECT_EQ(s[5]->vartype, VT_BSTR);
  // The 16-byte GUID is read as text: 32 hex digits, four hyphens and two braces make 38.
  EXPECT_EQ(s[5]->size, 38);
  EXPECT_EQ(s[5]->dw_reserved, 1);
  EXPECT_EQ(s[6]->dw_reserved, 11);
  ASSERT_EQ(rs->get_indexes().size(), 1u);  // the foreign-key index is left out
  EXPECT_TRUE(rs->get_indexes()[0].primary);
  EXPECT_EQ(rs->get_records_count(), 3);
}

TEST_F(DaoReader, CursorAndZeroDates) {
  std::unique_ptr<udb_database> db(engine->open_db(u"r.mdb", 0x68, u""));
  std::unique_ptr<udb_recordset> rs(db->get_table(u"A", 1));
  std::vector<std::u16string> dates;
  // The second pass starts from a cursor that has run off the end, so reset must both rewind and
  // clear the end state.
  for (int pass = 0; pass < 2; ++pass) {
    rs->reset();
    dates.clear();
    while (!rs->is_eof()) {
      udb_record* r = rs->get_item();
      dates.push_back((*r)[1]->to_wstring());
      rs->next();
    }
    ASSERT_EQ(dates.size(), 3u) << "pass " << pass;
  }
  EXPECT_EQ(dates[0], u"00:00:00");
  // A time without a day gets a date part of zeros, while the zero value above prints as a bare
  // time.
  EXPECT_EQ(dates[1], u"0000-00-00 10:30:00");
  EXPECT_EQ(dates[2], u"2000-01-01 12:00:00");
  rs->reset();
  rs->prev();  // at the first record: nothing changes
  EXPECT_FALSE(rs->is_eof());
  EXPECT_EQ((*rs->get_item())[1]->to_wstring(), u"00:00:00");

  std::unique_ptr<udb_recordset> empty(db->get_table(u"B", 1));
  empty->reset();
  EXPECT_TRUE(empty->is_eof());
}

TEST_F(DaoReader, BracketInATableNameNeverReachesSql) {
  dao_fake::table_data odd;
  odd.def.name = u"x]y";
  odd.def.columns = {dao_fake::col(u"ID", 4, 4)};
  file->tables.push_back(odd);
  std::unique_ptr<udb_database> db(engine->open_db(u"r.mdb", 0x68, u""));
  // The name is listed like the others, but its closing bracket would end a bracketed name early,
  // so get_table refuses it with level 1.
  ASSERT_TRUE(db->is_table_exist(u"x]y"));
  try {
    db->get_table(u"x]y", 1);
    // FAIL returns from the test and throws nothing, so the handler below cannot swallow it.
    FAIL();
  } catch (const tk_exception& e) {
    EXPECT_EQ(e.get_level(), 1);
  }
}

TEST_F(DaoReader, QueriesThroughTheEngine) {
  std::unique_ptr<dao_database> db(static_cast<dao_database*>(engine->open_db(u"r.mdb", 0x68, u"").release()));
  EXPECT_TRUE(db->test_query(u"SELECT * FROM [A]"));
  // A statement that changes data is answered with false, not with an exception.
  EXPECT_FALSE(db->test_query(u"DELETE FROM A"));
  EXPECT_EQ(db->get_records_count(u"SELECT * FROM [A];\r\n"), 3u);
  std::unique_ptr<udb_recordset> q(db->get_query(u"q", u"SELECT * FROM [A]", 1));
  EXPECT_EQ(q->get_records_count(), 3);
  EXPECT_EQ(q->get_schema().size(), 7u);
  EXPECT_THROW(db->get_query(u"q", u"SELECT x FROM A", 1), dao_exception);
}

}  // namespace
