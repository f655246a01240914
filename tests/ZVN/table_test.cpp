// Source tables of classic dumps: columns from the CREATE TABLE text, partitions from
// the INSERT statements, indexes, keys, foreign keys and defaults from the index and
// ALTER statements, the table lookup of the source database and the row cursor.
#include <gtest/gtest.h>

#include "ZVN/zvn_temp.h"

#include <filesystem>
#include <fstream>
#include <memory>

#include "TK/tk_errco.h"
#include "UDB/udb_db.h"
#include "ZVN/zorvane_file.h"
#include "ZVN/zorvane_reader.h"
#include "ZVN/zorvane_reader_th.h"
#include "ZVN/zorvane_stream.h"
#include "ZVN/zorvane_table.h"
#include "fixtures/zv_fixtures.h"
#include "platform/win/win_time.h"

namespace {

// Widens byte by byte without decoding, so it is right for ASCII text such as the paths, column
// names and messages used here; a UTF-8 letter of two bytes would become two wrong characters.
std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::string temp_path(const std::string& name) { return zvn_temp_path(name); }

// Tests of this fixture write a dump to a real file and open it through the public reader, so a
// check on a table also covers the scan that found the table.
class TableTest : public ::testing::Test {
protected:
    // The default name is shared, so a second call overwrites the file of the first; a test that
    // needs two databases at once must pass different names. A failed open is reported here with
    // EXPECT, since ASSERT cannot be used in a function that returns a value, and callers
    // therefore check the pointer themselves.
    std::unique_ptr<zorvane_file> open(const zvfix::dump_writer& w, const std::string& name = "t.dmp") {
        const std::string p = temp_path(name);
        w.write_file(p);
        std::unique_ptr<zorvane_file> db(reader.open(u16(p)));
        EXPECT_TRUE(db) << reader.get_last_error();
        return db;
    }
    // Moves ownership from the base-class pointer of get_table to one of the derived type. The
    // cast is unchecked and relies on the database being a zorvane_file. An unknown name or an
    // unreadable column throws out of this call.
    static std::unique_ptr<zorvane_table> table(zorvane_file& db, const std::u16string& name) {
        return std::unique_ptr<zorvane_table>(
            static_cast<zorvane_table*>(db.get_table(name, 0).release()));
    }
    // Lives as long as the fixture, so it outlasts the databases that the tests hold in local
    // variables.
    zorvane_reader reader;
};

// A dump with one table of the given column list and an INSERT of its columns.
zvfix::dump_writer one_table(const std::string& columns, const std::vector<std::string>& insert,
                             const std::vector<zvfix::col_desc>& block) {
    // The order of the calls is the order of the bytes in the dump: CREATE TABLE, INSERT, column
    // block, then rows. No row is written, so the table ends right at the marked first-row
    // position.
    zvfix::dump_writer w;
    w.header(zvfix::classic_header());
    w.table_marker("T");
    w.create_table("T", columns);
    w.insert("T", insert);
    w.column_block(10, block);
    w.mark_first_row();
    w.table_end();
    return w;
}

TEST_F(TableTest, ColumnsFromTheCreateTableText) {
    // Seventeen entries give fourteen columns. "id" is dropped because it differs from "ID" in
    // letter case alone, and the CONSTRAINT and PRIMARY KEY entries are no columns. Commas inside
    // double quotes, single quotes or nested parentheses must not split an entry: "A,B", 'a,b' and
    // NVL(ROUND(1,2),3) each stay whole.
    const std::string cols =
        "\"ID\" NUMBER(10, 0) NOT NULL ENABLE, \"AMOUNT\" NUMBER (10, 2), \"BIN\" LONG RAW, "
        "\"TXT\" LONG, \"TS\" TIMESTAMP (6) WITH TIME ZONE, \"T6\" TIMESTAMP (6), \"C\" CHAR(1), "
        "\"G\" \"MDSYS\".\"SDO_GEOMETRY\", \"D\" DATE DEFAULT SYSDATE NOT NULL ENABLE, "
        "\"id\" NUMBER, CONSTRAINT \"CK\" CHECK (ID > 0) ENABLE, \"A,B\" VARCHAR2(5), "
        "\"Q\" VARCHAR2(5) DEFAULT 'a,b', \"N\" NUMBER DEFAULT NVL(ROUND(1,2),3), "
        "\"NEG\" NUMBER(10,-2), \"R\" RAW(16),  PRIMARY KEY (\"ID\") ENABLE";
    // The INSERT and its block name a single column, yet the schema must have all fourteen, which
    // shows that it comes from the CREATE TABLE text.
    auto db = open(one_table(cols, {"ID"}, {{2, 22}}));
    ASSERT_TRUE(db);
    auto t = table(*db, u"T");
    const udb_schema& s = t->get_schema();
    // One expected column; hint is compared with dw_reserved, the other members with the fields of
    // like name.
    struct Col {
        const char16_t* name;
        VARTYPE vt;
        int32_t ora, size, precision, scale, hint;
        bool not_null;
    };
    // NUMBER picks its type by precision and scale: (10, 0) gives VT_I8, (10, 2) gives VT_DECIMAL,
    // and no precision gives VT_R8. A negative scale counts as a whole number, so (10,-2) is VT_I8
    // with scale 0. For timestamps the digits in parentheses land in scale, with precision 38, and
    // WITH TIME ZONE turns the hint from 1 into 0x11.
    const Col expected[] = {
        {u"ID", VT_I8, ora_number, 8, 10, 0, 0, true},
        {u"AMOUNT", VT_DECIMAL, ora_number, 8, 10, 2, 0, false},
        {u"BIN", VT_BLOB, ora_long_raw, 0, 0, 0, 0, false},
        {u"TXT", VT_BSTR, ora_long, 0, 0, 0, 0, false},
        {u"TS", VT_DATE, ora_timestamp, 0, 38, 6, 0x11, false},
        {u"T6", VT_DATE, ora_timestamp, 0, 38, 6, 1, false},
        {u"C", VT_BSTR, ora_char, 1, 0, 0, 4, false},
        {u"G", VT_BSTR, ora_sdo_geometry, 0, 0, 0, 2, false},
        {u"D", VT_DATE, ora_date, 8, 0, 0, 1, true},
        {u"A,B", VT_BSTR, ora_varchar2, 5, 0, 0, 0, false},
        {u"Q", VT_BSTR, ora_varchar2, 5, 0, 0, 0, false},
        {u"N", VT_R8, ora_number, 8, 0, 0, 0, false},
        {u"NEG", VT_I8, ora_number, 8, 10, 0, 0, false},
        {u"R", VT_BLOB, ora_raw, 16, 0, 0, 0, false},
    };
    // Must stop the test on a mismatch, because the loop runs to s.size() and would index past the
    // end of expected if the schema were longer.
    ASSERT_EQ(s.size(), std::size(expected));
    for (std::size_t i = 0; i < s.size(); ++i) {
        // ora_type needs the derived type; the cast relies on a dump's schema holding t_orcale_ftd
        // elements.
        const auto* d = static_cast<const t_orcale_ftd*>(s[i]);
        const Col& c = expected[i];
        EXPECT_EQ(d->name, c.name) << i;
        EXPECT_EQ(d->vartype, c.vt) << i;
        EXPECT_EQ(d->ora_type, c.ora) << i;
        EXPECT_EQ(d->size, c.size) << i;
        EXPECT_EQ(d->precision, c.precision) << i;
        EXPECT_EQ(d->scale, c.scale) << i;
        EXPECT_EQ(d->dw_reserved, c.hint) << i;
        EXPECT_EQ(d->b_not_null, c.not_null) << i;
        EXPECT_EQ(d->default_value.get_type(), VT_EMPTY) << i;  // defaults come from ALTERs
    }
}

TEST_F(TableTest, UnreadableColumnFailsTheTableAtLevelZero) {
    auto db = open(one_table("\"ID\" NUMBER, \"X\" ROWID", {"ID"}, {{2, 22}}));
    ASSERT_TRUE(db);
    // The dump opens without trouble: the column text is parsed when the table is fetched, so one
    // unreadable column costs this table and not the whole database.
    try {
        table(*db, u"T");
        FAIL() << "no exception";
    } catch (const tk_exception& e) {
        EXPECT_EQ(e.level, 0);
        // The message quotes the table name and the failing entry with its type, so the text must
        // match to the letter.
        EXPECT_STREQ(e.what(), "Cannot parse table decription, [TABLE] T: \"X\" ROWID");
    }
}

TEST_F(TableTest, FieldNamesOfAnInsert) {
    // The text starts behind the opening parenthesis and runs to the closing one. An empty pair of
    // quotes still gives an entry, which keeps the names in step with the columns of the INSERT.
    const std::string text = "\"A\", \"B C\", \"\")";
    EXPECT_EQ(zorvane_table::get_fields_names(&text), (std::vector<std::u16string>{u"A", u"B C", u""}));
    try {
        zorvane_table::get_fields_names(nullptr);
        FAIL() << "no exception";
    } catch (const tk_exception& e) {
        EXPECT_EQ(e.level, 1);
        EXPECT_STREQ(e.what(), "Cannot parse the list of fields in the INSERT statement");
    }
}

TEST_F(TableTest, DefaultsFromModifyDefault) {
    zvfix::dump_writer w;
    w.header(zvfix::classic_header());
    w.table_marker("T");
    w.create_table("T",
                   "\"S\" VARCHAR2(10), \"E\" VARCHAR2(10), \"U\" VARCHAR2(10), \"N\" NUMBER(5), "
                   "\"Z\" NUMBER(5), \"D\" DATE, \"D2\" DATE, \"D3\" DATE, \"IS_DEFAULT\" NUMBER(1), "
                   "\"X\" VARCHAR2(10)");
    w.insert("T", {"S"});
    w.column_block(10, {{1, 10}});
    w.table_end();
    // The values vary the form as well as the kind: lower case, a trailing line feed and trailing
    // spaces must not change how a default is recognised.
    const std::pair<const char*, const char*> defaults[] = {
        {"S", "'it''s'"},    {"E", "''"},      {"U", "abc"},           {"N", "0"},
        {"Z", "NULL"},       {"D", "SYSDATE"}, {"D2", "current_date"}, {"D3", "CURRENT_TIMESTAMP\n"},
        {"IS_DEFAULT", "1"}, {"X", "'x'  "}};
    for (const auto& [col, value] : defaults)
        w.modify_default("T", std::string("ALTER TABLE \"T\" MODIFY (\"") + col + "\" DEFAULT " + value +
                                  ")");
    auto db = open(w);
    ASSERT_TRUE(db);
    auto t = table(*db, u"T");
    const udb_schema& s = t->get_schema();
    // Returns a copy of the value, so the checks below do not depend on a reference into the
    // schema.
    auto def = [&](const char16_t* n) { return s.get_field1(n).default_value; };
    // The outer quotes go and the doubled quote inside becomes one, so 'it''s' gives it's.
    EXPECT_EQ(def(u"S").to_wstring(), u"it's");
    EXPECT_EQ(def(u"S").get_type(), VT_BSTR);
    // Two quotes with nothing between them are a real default, an empty text of type VT_BSTR, and
    // must stay distinct from VT_EMPTY, which means that there is no default.
    EXPECT_EQ(def(u"E").get_type(), VT_BSTR);
    EXPECT_EQ(def(u"E").to_wstring(), u"");
    EXPECT_EQ(def(u"U").get_type(), VT_EMPTY);  // unquoted text for a text column
    EXPECT_EQ(def(u"N").get_type(), VT_I4);
    EXPECT_EQ(def(u"N").to_long(), 0);
    // DEFAULT NULL is the same as having no default, unlike the 0 of column N, which is kept as a
    // VT_I4.
    EXPECT_EQ(def(u"Z").get_type(), VT_EMPTY);
    for (const char16_t* d : {u"D", u"D2", u"D3"}) {
        EXPECT_EQ(def(d).get_type(), VT_EMPTY);
        // A current-time default is no fixed value, so it is kept as the hint: 9 here, against 1
        // for the DATE column in the CREATE TABLE test above.
        EXPECT_EQ(s.get_field1(d).dw_reserved, 9);
    }
    // The column name itself contains the word DEFAULT; a parser that took the first occurrence in
    // the statement would cut the text inside the name.
    EXPECT_EQ(def(u"IS_DEFAULT").to_long(), 1);
    EXPECT_EQ(def(u"X").to_wstring(), u"x");
}

// A default that is no constant (a sequence's NEXTVAL, a function, a pseudo-column) is
// left out with a level-0 message instead of becoming 0 or an empty text; constants
// keep their values.
TEST_F(TableTest, ExpressionDefaultsAreLeftOutWithAMessage) {
    struct Case {
        const char* column;
        const char* type;
        const char* value;
        bool kept;
    };
    // Several values look constant at one end: 1 + 2 starts with a number, and 'a' || 'b' starts
    // and ends with a quote. They must be judged as a whole. A sign and an exponent still belong
    // to a constant.
    const Case cases[] = {
        {"ID", "NUMBER(10)", "\"C##SHREY\".\"ISEQ$$_75544\".nextval", false},
        {"OWNER_ID", "NUMBER", "UID", false},
        {"WHO", "VARCHAR2(30)", "USER", false},
        {"GUID", "RAW(16)", "SYS_GUID()", false},
        {"D", "DATE", "TO_DATE('2024-01-01', 'YYYY-MM-DD')", false},
        {"SUM", "NUMBER", "1 + 2", false},
        {"TXT", "VARCHAR2(30)", "'a' || 'b'", false},
        {"NEG", "NUMBER(5)", "-1", true},
        {"REAL", "NUMBER", "1.5E3", true},
        {"Q", "VARCHAR2(30)", "'it''s'", true},
        {"NOW", "DATE", "sysdate", true},  // the now-default, no message
    };
    zvfix::dump_writer w;
    w.header(zvfix::classic_header());
    w.table_marker("T");
    std::string columns;
    for (const Case& c : cases)
        columns += std::string(columns.empty() ? "" : ", ") + "\"" + c.column + "\" " + c.type;
    w.create_table("T", columns);
    w.insert("T", {"ID"});
    w.column_block(10, {{2, 22}});
    w.table_end();
    for (const Case& c : cases)
        w.modify_default("T", std::string("ALTER TABLE \"T\" MODIFY (\"") + c.column + "\" DEFAULT " +
                                  c.value + ")");

    std::vector<std::string> messages;
    error_handler handler(dao_error_messages_count, dao_error_messages);
    // The front end collects the messages instead of showing them, and also checks that each is a
    // level-0 one that is not fatal.
    error_handler::set_front_end([&](error_handler&, const tk_exception& e, bool fatal) {
        EXPECT_EQ(e.level, 0);
        EXPECT_FALSE(fatal);
        messages.push_back(e.what());
    });
    auto db = open(w, "expr_defaults.dmp");
    ASSERT_TRUE(db);
    auto t = table(*db, u"T");
    // The callback holds a reference to the local messages vector, so it is removed before the
    // vector goes out of scope.
    error_handler::set_front_end(nullptr);
    const udb_schema& s = t->get_schema();
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        const t_ftd& f = s.get_field1(u16(c.column));
        if (c.kept) continue;
        EXPECT_EQ(f.default_value.get_type(), VT_EMPTY);
        // A left-out default must not pass for the now-default either, which matters most for the
        // DATE column with TO_DATE.
        EXPECT_NE(f.dw_reserved, 9);
        expected.push_back(std::string("Default value of column 'T.") + c.column +
                           "' is not a constant and is left out: " + c.value);
    }
    // Comparing whole lists checks the order, that of the ALTER statements, and also that the four
    // kept defaults raised no message.
    EXPECT_EQ(messages, expected);
    EXPECT_EQ(s.get_field1(u"NEG").default_value.to_long(), -1);
    EXPECT_EQ(s.get_field1(u"REAL").default_value.to_double(), 1500.0);
    EXPECT_EQ(s.get_field1(u"Q").default_value.to_wstring(), u"it's");
    EXPECT_EQ(s.get_field1(u"NOW").dw_reserved, 9);
}

TEST_F(TableTest, KeysIndexesAndForeignKeys) {
    zvfix::dump_writer w;
    w.header(zvfix::classic_header());
    w.table_marker("EMP");
    w.create_table("EMP", "\"EMPNO\" NUMBER(4, 0), \"ENAME\" VARCHAR2(10), \"DEPTNO\" NUMBER(2, 0)");
    w.insert("EMP", {"EMPNO", "ENAME", "DEPTNO"});
    w.column_block(10, {{2, 22}, {1, 10}, {2, 22}});
    w.table_end();
    w.create_index("I_ENAME", "EMP", "\"ENAME\"");
    w.line("ANALSTATS IR \"EMP\"");
    w.create_index("I_LOWER", "EMP", "\"ename\"");  // another letter case: skipped
    w.line("ANALSTATS IR \"EMP\"");
    w.create_index("I_FUNC", "EMP", "UPPER(\"ENAME\")");  // function-based: skipped
    w.line("ANALSTATS IR \"EMP\"");
    // The two blanks before CONSTRAINT are part of the test: the words of the statement must be
    // found whatever the space between them.
    w.alter("EMP", "ADD  CONSTRAINT \"PK_EMP\" PRIMARY KEY (\"EMPNO\") USING INDEX PCTFREE 10 ENABLE");
    w.alter("EMP", "ADD UNIQUE (\"ENAME\", \"DEPTNO\") ENABLE");
    w.alter("EMP", "ADD PRIMARY KEY (\"DEPTNO\") ENABLE");
    w.alter("EMP",
            "ADD CONSTRAINT \"FK1\" FOREIGN KEY (\"DEPTNO\") REFERENCES \"DEPT\" (\"DEPTNO\") ENABLE");
    w.alter("EMP", "ADD CONSTRAINT \"CK\" CHECK (EMPNO > 0) ENABLE");
    w.alter("EMP", "ENABLE ROW MOVEMENT");
    w.line("EXIT");
    // A unique key without a name gets one made from the table name and the current time, so the
    // clock is fixed: 2024-03-05 14:07:09 gives EMP_UC240305140709. It must be set before the
    // table is read.
    SYSTEMTIME clock{};
    clock.wYear = 2024;
    clock.wMonth = 3;
    clock.wDay = 5;
    clock.wHour = 14;
    clock.wMinute = 7;
    clock.wSecond = 9;
    win_scoped_test_clock fixed(clock);
    auto db = open(w);
    ASSERT_TRUE(db);
    auto t = table(*db, u"EMP");
    const udb_indexes& ix = t->get_indexes();
    // One plain index and three keys, in statement order. The skipped indexes, the foreign key,
    // the CHECK and ENABLE ROW MOVEMENT add nothing to this list.
    ASSERT_EQ(ix.size(), 4u);
    EXPECT_EQ(ix[0].name, u"I_ENAME");
    EXPECT_EQ(ix[0].fields, (std::vector<std::u16string>{u"ENAME"}));
    EXPECT_FALSE(ix[0].unique || ix[0].primary || ix[0].unique_constraint);
    EXPECT_EQ(ix[1].name, u"PK_EMP");
    EXPECT_TRUE(ix[1].primary);
    // The flags exclude one another: a primary key is not also marked unique, and a unique
    // constraint is told by its own flag.
    EXPECT_FALSE(ix[1].unique || ix[1].unique_constraint);
    EXPECT_EQ(ix[1].fields, (std::vector<std::u16string>{u"EMPNO"}));
    EXPECT_EQ(ix[2].name, u"EMP_UC240305140709");
    EXPECT_TRUE(ix[2].unique_constraint);
    EXPECT_EQ(ix[2].fields, (std::vector<std::u16string>{u"ENAME", u"DEPTNO"}));
    EXPECT_EQ(ix[3].name, u"");  // a primary key without CONSTRAINT
    EXPECT_TRUE(ix[3].primary);

    // Foreign keys are gathered in the database rather than in the table, since they join two
    // tables; DEPT does not even have to be in this dump.
    ASSERT_EQ(db->get_relationships().size(), 1u);
    const udb_relationship& r = db->get_relationships()[0];
    EXPECT_EQ(r.fk_name, u"FK1");
    EXPECT_EQ(r.fk_table, u"EMP");
    EXPECT_EQ(r.pk_table, u"DEPT");
    EXPECT_EQ(r.fk_columns, (std::vector<std::u16string>{u"DEPTNO"}));
    EXPECT_EQ(r.pk_columns, (std::vector<std::u16string>{u"DEPTNO"}));
    EXPECT_TRUE(r.rule.empty());

    // The CREATE INDEX also went into the database's index map.
    const zorvane_index_map& map = *db->get_indices();
    // This dump names no owner, so the owner part of the key is empty.
    auto it = map.find(zorvane_owner_table(u"", u"EMP"));
    ASSERT_NE(it, map.end());
    // Three CREATE INDEX statements name EMP, but the map too holds just the usable one.
    EXPECT_EQ(it->second.size(), 1u);
}

TEST_F(TableTest, PartitionsOfSeveralInserts) {
    zvfix::dump_writer w;
    w.header(zvfix::classic_header());
    w.table_marker("T");
    w.create_table("T", "\"A\" NUMBER(5), \"B\" VARCHAR2(5)");
    const std::vector<zvfix::col_desc> block = {{2, 22}, {1, 5}};
    w.insert("T", {"A", "B"});
    w.column_block(10, block);
    w.mark_first_row();
    w.value(zvfix::dump_writer::number(1));
    w.value("x");
    w.row_end();
    w.table_end();
    // An INSERT without rows must leave no partition behind, or the cursor would have to step over
    // an empty one.
    w.insert("T", {"B", "A"});  // no rows
    w.column_block(10, block);
    w.mark_first_row();
    w.table_end();
    w.insert("T", {"B", "A"});
    w.column_block(10, block);
    w.mark_first_row();
    w.value("y");
    w.value(zvfix::dump_writer::number(2));
    w.row_end();
    w.table_end();
    auto db = open(w);
    ASSERT_TRUE(db);
    auto t = table(*db, u"T");
    const zvfix::table_positions& tp = *w.find_table("T");
    ASSERT_EQ(t->get_partitions().size(), 2u);
    EXPECT_EQ(t->get_partitions()[0].start_pos, tp.first_rows[0]);
    // first_rows has an entry for each INSERT, the empty one included, so the second partition
    // matches index 2 and not 1.
    EXPECT_EQ(t->get_partitions()[1].start_pos, tp.first_rows[2]);
    EXPECT_EQ(t->get_partitions()[1].m_arr_fields, (std::vector<std::u16string>{u"B", u"A"}));
    // Before any reading, the list of row positions holds the start of the first partition alone.
    EXPECT_EQ(t->get_row_positions(), (std::list<int64_t>{tp.first_rows[0]}));
    EXPECT_EQ(t->get_start_pos(), tp.first_rows[0]);

    // Both partitions' rows, each in its own column order.
    t->reset();
    std::vector<std::u16string> got;
    while (!t->is_eof()) {
        udb_record* r = t->get_item();
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->size(), 2u);
        // Records come in schema order whatever the INSERT says: the second partition stores y
        // before 2 and is still read as 2|y.
        got.push_back((*r)[0]->to_wstring() + u"|" + (*r)[1]->to_wstring());
        t->next();
    }
    EXPECT_EQ(got, (std::vector<std::u16string>{u"1|x", u"2|y"}));
    EXPECT_THROW(t->get_item(), tk_exception);
}

TEST_F(TableTest, RowsOfEachVersion) {
    for (const char* version : {"EXPORT:V07.03.04", "EXPORT:V08.00.05", "EXPORT:V08.01.07",
                                "EXPORT:V09.02.00", "EXPORT:V10.02.01", "EXPORT:V12.02.00"}) {
        SCOPED_TRACE(version);
        // The same file is rewritten for each version; the database of the previous round is gone
        // by then, as it is local to the loop body.
        auto db = open(zvfix::make_scott_dump(version));
        ASSERT_TRUE(db);
        auto t = table(*db, u"DEPT");
        ASSERT_EQ(t->get_partitions().size(), 1u);
        t->reset();
        std::vector<std::u16string> rows;
        while (!t->is_eof()) {
            udb_record* r = t->get_item();
            ASSERT_NE(r, nullptr);
            ASSERT_EQ(r->size(), 3u);
            std::u16string row;
            // A NULL may show up as a missing field or as one of type VT_EMPTY; both are written
            // as NULL here.
            for (udb_field* f : *r)
                row += (f && f->get_type() != VT_EMPTY ? f->to_wstring() : u"NULL") + u"|";
            rows.push_back(row);
            t->next();
        }
        EXPECT_EQ(rows, (std::vector<std::u16string>{u"10|ACCOUNTING|NEW YORK|", u"20|RESEARCH|NULL|"}));
        auto emp = table(*db, u"EMP");
        emp->reset();
        ASSERT_FALSE(emp->is_eof());
        udb_record* r = emp->get_item();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ((*r)[1]->to_wstring(), u"SMITH");
        EXPECT_EQ((*r)[2]->get_type(), VT_DATE);
        EXPECT_EQ(emp->get_schema().get_field1(u"HIREDATE").dw_reserved, 9);  // DEFAULT SYSDATE
        ASSERT_EQ(db->get_relationships().size(), 1u);
    }
}

TEST_F(TableTest, LookupByName) {
    zvfix::dump_writer w;
    w.header(zvfix::classic_header());
    for (const char* n : {"EMP", "emp", "Dept"}) {
        w.table_marker(n);
        w.create_table(n, "\"A\" NUMBER");
        w.insert(n, {"A"});
        w.column_block(10, {{2, 22}});
        w.table_end();
    }
    auto db = open(w);
    ASSERT_TRUE(db);
    // Names are sorted by character code, not in the order of the dump: D comes before E, and
    // capital E before small e.
    EXPECT_EQ(db->get_tables(), (std::vector<std::u16string>{u"Dept", u"EMP", u"emp"}));
    EXPECT_EQ(table(*db, u"EMP")->get_name(), u"EMP");
    EXPECT_EQ(table(*db, u"emp")->get_name(), u"emp");  // the exact key first
    // No key is spelled Emp, so letter case is ignored; EMP and emp both fit, and EMP sorts first.
    EXPECT_EQ(table(*db, u"Emp")->get_name(), u"EMP");  // then the first in key order
    EXPECT_EQ(table(*db, u"DEPT")->get_name(), u"Dept");
    try {
        table(*db, u"NOPE");
        FAIL() << "no exception";
    } catch (const tk_exception& e) {
        EXPECT_EQ(e.level, 1);
        EXPECT_STREQ(e.what(), "Table \"NOPE\" doesn't exist in the database");
    }
    // A dump is a read-only source: creating a table or running a query gives null instead of an
    // exception.
    EXPECT_EQ(db->create_table(u"X", udb_schema(), udb_indexes()), nullptr);
    EXPECT_EQ(db->get_query(u"X", u"SELECT 1", 0), nullptr);
    EXPECT_TRUE(db->test_query(u"anything"));
    EXPECT_EQ(db->get_mode(), UDB_MODE_READ_ONLY);
    EXPECT_TRUE(db->get_name().empty());
}

// A row decoder whose rows are one text value each (u16 length + bytes), ending in FF FF.
class fake_decoder : public zorvane_reader_th {
public:
    // Skips the two bytes that make() writes as the column description in front of the rows.
    void skip_field_description(std::istream& s, udb_schema&) override {
        char b[2];
        s.read(b, 2);
    }
    // Looks ahead without moving: the position is saved and restored, so get_record still finds
    // the row's length. A short read counts as the end as well.
    bool check_for_eof(std::istream& s) override {
        const auto p = s.tellg();
        char b[2] = {0, 0};
        s.read(b, 2);
        const bool end = !s || (static_cast<unsigned char>(b[0]) == 0xFF &&
                                static_cast<unsigned char>(b[1]) == 0xFF);
        // Must come before seekg, which does nothing while the failure state is set. The result
        // was taken above, because clearing the state also wipes out what it depends on.
        s.clear();
        s.seekg(p);
        return end;
    }
    // The length is little-endian, so the bytes 01 00 61 are the row "a". The end mark gives null.
    // On success the caller gets a new record, and last is set to the position behind the row;
    // when a record raises, last is left as it was.
    udb_record* get_record(std::istream* s, udb_schema*, int64_t, int64_t& last) override {
        unsigned char b[2];
        s->read(reinterpret_cast<char*>(b), 2);
        const unsigned n = b[0] | (b[1] << 8);
        if (n == 0xFFFF) return nullptr;
        std::string v(n, '\0');
        s->read(v.data(), n);
        // "bad" is read whole but cannot be taken; "cut" leaves the row unread.
        m_row_consumed = v == "bad";
        if (v == "bad" || v == "cut") throw tk_exception("Can't read record. " + v, 0);
        auto* r = new udb_record();
        r->push_back(std::make_unique<udb_field>(u"V", 10, ole_variant(v), false, false));
        last = s->tellg();
        return r;
    }
};

class CursorTest : public ::testing::Test {
protected:
    // Builds a database with a fake decoder over a dump of one table whose partitions
    // hold the given rows.
    void make(const std::vector<std::vector<std::string>>& partitions) {
        zvfix::dump_writer w;
        w.header(zvfix::classic_header());
        w.table_marker("T");
        w.create_table("T", "\"V\" VARCHAR2(10)");
        for (const auto& rows : partitions) {
            w.insert("T", {"V"});
            // Has to match skip_field_description, which reads two bytes; any other size would
            // shift the rows that follow.
            w.u16le(0);  // the fake column-description block
            for (const std::string& r : rows) w.value(r);
            w.table_end();
        }
        path = temp_path("cursor.dmp");
        w.write_file(path);
        // The context is filled by hand instead of by reader.open, because that is how the fake
        // decoder gets into the database.
        zorvane_file::context ctx;
        ctx.m_pmap_tables = new zorvane_table_map();
        ctx.m_pmap_indices = new zorvane_index_map();
        auto* s = new zorvane_stream();
        s->open_path(path);
        ctx.m_stream = s;
        ctx.m_token_handler = new fake_decoder();
        ctx.m_str_version = "EXPORT:V10.02.01";
        // The scan starts where the stream stands, so it is first moved behind the header.
        zorvane_seek(*s, w.header_end);
        // Fills the two maps of the context; the table that get_table looks up below is one that
        // this scan has found.
        reader.find_ora_objects(*s, ctx);
        db.reset(new zorvane_file(ctx));
        t.reset(static_cast<zorvane_table*>(db->get_table(u"T", 0).release()));
    }
    // Reads the current row without moving on. It must not be called at the end, where get_item
    // throws.
    std::string item() { return (*t->get_item())[0]->to_string(); }

    zorvane_reader reader;
    std::string path;
    std::unique_ptr<zorvane_file> db;
    // Declared after db, so when the fixture is destroyed the table goes before the database it
    // came from.
    std::unique_ptr<zorvane_table> t;
};

TEST_F(CursorTest, EmptyTable) {
    // One INSERT with no rows: the cursor is at its end straight after reset, and moving either
    // way is an error, not a silent no-op.
    make({{}});
    t->reset();
    EXPECT_TRUE(t->is_eof());
    EXPECT_THROW(t->get_item(), tk_exception);
    EXPECT_THROW(t->next(), tk_exception);
    EXPECT_THROW(t->prev(), tk_exception);
}

TEST_F(CursorTest, OnePartitionOfThreeRows) {
    make({{"a", "b", "c"}});
    t->reset();
    EXPECT_THROW(t->prev(), tk_exception);  // right after reset
    std::vector<std::string> got;
    for (int i = 0; i < 3; ++i) {
        ASSERT_FALSE(t->is_eof()) << i;
        got.push_back(item());
        t->next();
    }
    EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(t->is_eof());
    EXPECT_THROW(t->get_item(), tk_exception);

    // prev after two steps moves back one row; reading a row again adds nothing.
    t->reset();
    item();
    t->next();
    item();
    t->next();
    // The cursor stood on c, which had not been read yet, so one step back gives b, and c must
    // still follow it.
    t->prev();
    EXPECT_EQ(item(), "b");
    t->next();
    EXPECT_EQ(item(), "c");
    t->next();
    EXPECT_TRUE(t->is_eof());
}

TEST_F(CursorTest, ManyRowsAndPartitionsKeepFewPositions) {
    std::vector<std::string> first, second;
    for (int i = 0; i < 20; ++i) first.push_back("r" + std::to_string(i));
    for (int i = 0; i < 3; ++i) second.push_back("s" + std::to_string(i));
    // The empty INSERT in the middle gives no partition, hence two and not three below.
    make({first, {}, second});
    ASSERT_EQ(t->get_partitions().size(), 2u);
    for (int pass = 0; pass < 2; ++pass) {  // reset starts over
        t->reset();
        std::vector<std::string> got;
        while (!t->is_eof()) {
            got.push_back(item());
            // With 23 rows to read, the limit shows that old positions are dropped as the cursor
            // moves, so the list does not grow with the table.
            EXPECT_LE(t->get_row_positions().size(), 6u);
            t->next();
        }
        std::vector<std::string> all = first;
        all.insert(all.end(), second.begin(), second.end());
        EXPECT_EQ(got, all);
    }
}

TEST_F(CursorTest, FailedRecordIsReportedAndTheNextRowsRead) {
    struct row {
        std::vector<std::string> rows;
        std::vector<std::string> expected;  // "!" for a record that raised
    };
    // The cases put the failure in the middle, at the very start and twice in a row, and on the
    // last row, where the end must still be recognised. In the last case "c" is in the dump but
    // must not be returned.
    const std::vector<row> rows = {
        {{"a", "bad", "c", "d"}, {"a", "!", "c", "d"}},
        {{"bad", "bad", "c"}, {"!", "!", "c"}},
        {{"a", "bad"}, {"a", "!"}},
        // A row the decoder could not read whole ends the table.
        {{"a", "cut", "c"}, {"a", "!"}},
    };
    for (const row& r : rows) {
        make({r.rows});
        t->reset();
        std::vector<std::string> got;
        while (!t->is_eof()) {
            try {
                got.push_back(item());
            } catch (const tk_exception& e) {
                EXPECT_EQ(e.level, 0);
                got.push_back("!");
            }
            // Needed after a failed record too: next is what leaves the bad row behind, and
            // without it the loop would stay on that row.
            t->next();
        }
        EXPECT_EQ(got, r.expected) << r.rows[1];
    }
}

TEST_F(CursorTest, RecordBelongsToTheTable) {
    make({{"a", "b"}});
    t->reset();
    udb_record* r1 = t->get_item();
    ASSERT_NE(r1, nullptr);
    // Without next in between, the same row is read again, so the result is "a" once more. From
    // here on r1 points to freed memory and must not be used.
    udb_record* r2 = t->get_item();  // frees the first
    ASSERT_NE(r2, nullptr);
    EXPECT_EQ((*r2)[0]->to_string(), "a");
}

}  // namespace
