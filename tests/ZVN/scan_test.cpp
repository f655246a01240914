// The classic object scan: table keys and the positions it records against those the
// fixture writer reports, tablespace-qualified keys, statements it must pass over, and
// sequences.
#include <gtest/gtest.h>

#include "ZVN/zvn_temp.h"

#include <filesystem>
#include <fstream>
#include <memory>

#include "ZVN/zorvane_file.h"
#include "ZVN/zorvane_reader.h"
#include "fixtures/zv_fixtures.h"

namespace {

std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class ScanTest : public ::testing::Test {
protected:
    std::unique_ptr<zorvane_file> open(const zvfix::dump_writer& w,
                                       const std::string& name = "scan.dmp") {
        const std::string p = zvn_temp_path(name);
        w.write_file(p);
        return std::unique_ptr<zorvane_file>(reader.open(u16(p)));
    }
    static std::vector<std::u16string> keys(zorvane_file& db) {
        std::vector<std::u16string> k;
        for (const auto& [key, pos] : db.get_table_map()) k.push_back(key);
        return k;
    }
    zorvane_reader reader;
};

// A table section: marker, CREATE TABLE, INSERT, an empty block, the end mark.
void table(zvfix::dump_writer& w, const std::string& name, const std::string& tablespace = "USERS") {
    w.table_marker(name);
    w.create_table(name, "\"ID\" NUMBER(10, 0), \"NAME\" VARCHAR2(20)", tablespace);
    w.insert(name, {"ID", "NAME"});
    w.column_block(10, {{2, 22}, {1, 20}});
    w.mark_first_row();
    w.table_end();
}

TEST_F(ScanTest, PositionsOfTheScottDump) {
    for (const char* version :
         {"EXPORT:V10.02.01", "EXPORT:V09.02.00", "EXPORT:V08.01.07", "EXPORT:V07.03.04"}) {
        zvfix::dump_writer w = zvfix::make_scott_dump(version);
        auto db = open(w);
        ASSERT_TRUE(db) << version << ": " << reader.get_last_error();
        EXPECT_EQ(reader.get_progress(), 100);
        EXPECT_EQ(db->get_tables(), (std::vector<std::u16string>{u"DEPT", u"EMP"})) << version;
        const zvfix::table_positions& dept = *w.find_table("DEPT");
        const zvfix::table_positions& emp = *w.find_table("EMP");
        const table_pos& d = db->get_table_map().at(u"DEPT");
        const table_pos& e = db->get_table_map().at(u"EMP");
        EXPECT_EQ(d.start_pos, dept.start_pos);
        EXPECT_EQ(d.end_pos, emp.marker);  // the next table's marker line
        EXPECT_EQ(d.v_data_start_pos, dept.inserts);
        ASSERT_EQ(d.index_records.size(), 1u);
        EXPECT_EQ(d.index_records[0].start, dept.indexes[0].first);
        EXPECT_EQ(d.index_records[0].end, dept.indexes[0].second);
        EXPECT_TRUE(d.index_records[0].b_unique);
        EXPECT_EQ(d.alters, dept.alters);

        EXPECT_EQ(e.start_pos, emp.start_pos);
        EXPECT_EQ(e.end_pos, static_cast<int64_t>(w.bytes.size()));  // the last table
        EXPECT_EQ(e.v_data_start_pos, emp.inserts);
        ASSERT_EQ(e.index_records.size(), 1u);
        EXPECT_FALSE(e.index_records[0].b_unique);
        // The FK ALTER and the MODIFY DEFAULT statement (its binary text may add a span
        // of its own behind).
        ASSERT_GE(e.alters.size(), 2u);
        EXPECT_EQ(e.alters[0], emp.alters[0]);
        EXPECT_EQ(e.alters[1], emp.alters[1]);

        ASSERT_EQ(db->get_sequences().size(), 1u);
        const udb_sequence& s = db->get_sequences()[0];
        EXPECT_EQ(s.name, u"\"DEPT_SEQ\"");
        EXPECT_EQ(s.min_value, 1);
        EXPECT_EQ(s.max_value, 2147483647);
        EXPECT_EQ(s.increment, 1);
        EXPECT_EQ(s.start_with, 21u);
        EXPECT_FALSE(s.cycle);
    }
}

// A name met once keeps its plain key; names that two schemas share are keyed by the
// owner the last CONNECT named (the exporting user before any), and one schema's name
// met twice gets a number: no table is dropped, each keeps its own section's rows.
TEST_F(ScanTest, SharedNamesAreKeyedByOwner) {
    zvfix::dump_writer w;
    w.header(zvfix::classic_header());
    table(w, "T", "A");
    w.line("CONNECT HR");
    table(w, "T", "A");  // the same tablespace as SCOTT's T
    table(w, "U", "");   // no TABLESPACE clause
    table(w, "V", "USERS");
    table(w, "V", "USERS");  // the same owner and name twice
    auto db = open(w);
    ASSERT_TRUE(db);
    EXPECT_EQ(keys(*db),
              (std::vector<std::u16string>{u"HR.T", u"HR.V", u"HR.V00000", u"SCOTT.T", u"U"}));
    const auto& map = db->get_table_map();
    EXPECT_EQ(map.at(u"SCOTT.T").v_data_start_pos, w.tables[0].inserts);
    EXPECT_EQ(map.at(u"HR.T").v_data_start_pos, w.tables[1].inserts);
    EXPECT_EQ(map.at(u"U").start_pos, w.tables[2].start_pos);
    EXPECT_EQ(map.at(u"HR.V").v_data_start_pos, w.tables[3].inserts);
    EXPECT_EQ(map.at(u"HR.V00000").v_data_start_pos, w.tables[4].inserts);
    EXPECT_NE(w.tables[3].inserts, w.tables[4].inserts);
}

TEST_F(ScanTest, StatementsPassedOver) {
    zvfix::dump_writer w;
    w.header(zvfix::classic_header());
    w.table_marker("X");
    w.line("CREATE TABLE \"X\" OF XMLTYPE  XMLTYPE STORE AS CLOB (TABLESPACE \"USERS\")");
    w.line("CREATE TABLE \"SELECT A FROM B\" (\"A\" NUMBER)");
    w.line(" CREATE TABLE \"BLANK\" (\"A\" NUMBER)");
    w.raw(std::string("\0CREATE TABLE \"NUL\" (\"A\" NUMBER)\n", 33));
    w.line("BEGINSYNONYM4TYPE");
    w.line("CREATE TABLE \"HIDDEN\" (\"A\" NUMBER)");
    w.line("ENDSYNONYM4TYPE");
    w.line("INSERT INTO \"NOSUCH\" (\"A\") VALUES (:1)");
    w.line("ALTER TABLE \"NOSUCH\" ADD PRIMARY KEY (\"A\")");
    w.line("CREATE INDEX \"I\" ON \"NOSUCH\" (\"A\" )");
    table(w, "LAST");
    auto db = open(w);
    ASSERT_TRUE(db);
    EXPECT_EQ(keys(*db), (std::vector<std::u16string>{u"LAST"}));
    EXPECT_EQ(db->get_table_map().at(u"LAST").end_pos, static_cast<int64_t>(w.bytes.size()));
}

TEST_F(ScanTest, SequenceWords) {
    struct Case {
        const char* text;
        int32_t min, max, inc;
        uint32_t start;
        bool cycle;
    };
    const Case cases[] = {
        {"CREATE SEQUENCE \"S\" MINVALUE 1 MAXVALUE 999999999999999999999999999 INCREMENT BY 1 "
         "START WITH 21 NOCACHE NOORDER NOCYCLE",
         1, 2147483647, 1, 21, false},
        {"CREATE SEQUENCE \"S\" MINVALUE -99999999999 MAXVALUE -1 INCREMENT BY -5 START WITH -1 "
         "CACHE 20 NOORDER CYCLE",
         INT32_MIN, -1, -5, static_cast<uint32_t>(-1), false},
        {"CREATE SEQUENCE \"S\" MINVALUE 1 MAXVALUE 99 INCREMENT BY 2 START WITH 3 NOCACHE ORDER "
         "CYCLE",
         1, 99, 2, 3, true},
    };
    for (const Case& c : cases) {
        zvfix::dump_writer w;
        w.header(zvfix::classic_header());
        w.sequence(c.text);
        w.line("EXIT");
        auto db = open(w);
        ASSERT_TRUE(db);
        ASSERT_EQ(db->get_sequences().size(), 1u) << c.text;
        const udb_sequence& s = db->get_sequences()[0];
        EXPECT_EQ(s.min_value, c.min) << c.text;
        EXPECT_EQ(s.max_value, c.max) << c.text;
        EXPECT_EQ(s.increment, c.inc) << c.text;
        EXPECT_EQ(s.start_with, c.start) << c.text;
        EXPECT_EQ(s.cycle, c.cycle) << c.text;
    }
}

TEST_F(ScanTest, TableNamesDecodedByTheDumpCharset) {
    zvfix::dump_writer w;
    zvfix::classic_header h;
    h.db_charset = 171;  // CL8MSWIN1251
    w.header(h);
    table(w, "\xD2\xE0\xE1\xEB");  // "Табл" in Windows-1251
    auto db = open(w);
    ASSERT_TRUE(db);
    EXPECT_EQ(keys(*db), (std::vector<std::u16string>{u"\u0422\u0430\u0431\u043B"}));
}

TEST_F(ScanTest, ScanFailureKeepsWhatWasFound) {
    // Invalid UTF-8 in a table name of a UTF-8 dump stops the scan: the tables found
    // before it stay, the progress is -1 and the open still gives the database.
    zvfix::dump_writer w;
    zvfix::classic_header h;
    h.db_charset = 873;
    w.header(h);
    table(w, "GOOD");
    table(w, "BAD\xC3\x28");
    table(w, "AFTER");
    auto db = open(w);
    ASSERT_TRUE(db);
    EXPECT_EQ(reader.get_progress(), -1);
    EXPECT_FALSE(db->get_context().m_complete);
    EXPECT_EQ(keys(*db), (std::vector<std::u16string>{u"GOOD"}));
}

}  // namespace
