// Databases, recordsets, schemas, fields, records and the engine's file helpers,
// through small in-memory implementations of the abstract classes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "OLE/ole_misc.h"
#include "TK/tk_utils.h"
#include "UDB/udb_db.h"

namespace {

// ---- fakes ----------------------------------------------------------------------------------

class fake_recordset : public udb_recordset {
public:
    using udb_recordset::udb_recordset;
    // Conversion runs first and changes the caller's record in place, so the stored row holds
    // column types, not source types. Each field is then copied as a plain ole_variant, without
    // its name. Every slot must hold a field, because f is dereferenced unchecked.
    void append_record(udb_record& record) override {
        convert_record(record);
        std::vector<ole_variant> row;
        for (udb_field* f : record) row.push_back(*f);
        rows.push_back(row);
    }
    std::vector<std::vector<ole_variant>> rows;
};

class fake_database : public udb_database {
public:
    explicit fake_database(bool case_sensitive = false) : udb_database(u"mem.mdb", 0, case_sensitive) {}
    // The recordset gets this database as its owner, which is how convert_record reaches
    // names_map. The copied schema still points to the caller's descriptors, so they must outlive
    // the recordset. Recording the name in tables is what lets get_table find it later.
    std::unique_ptr<udb_recordset> create_table(const std::u16string& table, const udb_schema& s,
                                                const udb_indexes& ix) override {
        auto rs = std::make_unique<fake_recordset>(this, table);
        rs->schema = s;
        for (const udb_index& i : ix) rs->add_index(i);
        tables.push_back(table);
        return rs;
    }
    std::unique_ptr<udb_recordset> get_query(const std::u16string&, const std::u16string&,
                                             uint32_t) override {
        return nullptr;
    }
    // A known name gives a fresh recordset without the schema, indexes or rows of the one
    // create_table returned; an unknown name gives null.
    std::unique_ptr<udb_recordset> get_table(const std::u16string& table, uint32_t) override {
        if (!is_table_exist(table)) return nullptr;
        return std::make_unique<fake_recordset>(this, table);
    }
    bool test_query(const std::u16string&) override { return true; }
};

// A descriptor with a name and a type.
std::unique_ptr<t_ftd> ftd(const std::u16string& name, VARTYPE vt = VT_I4, int32_t size = 4) {
    // The two false values are the not-null and identity flags, followed by an empty default value
    // and a zero dw_reserved. The caller must keep the result alive, since schemas hold only raw
    // pointers to it.
    return std::make_unique<t_ftd>(size, name, vt, false, false, ole_variant(), 0);
}

// ---- databases ------------------------------------------------------------------------------

TEST(Database, TableExistsWithOrWithoutCase) {
    fake_database nocase(false);
    nocase.tables = {u"DEPT", u"ORDERS"};
    EXPECT_TRUE(nocase.is_table_exist(u"orders"));
    // A name that is merely the start of a stored one must not match: "order" against "ORDERS".
    EXPECT_FALSE(nocase.is_table_exist(u"order"));

    fake_database exact(true);
    exact.tables = {u"DEPT", u"ORDERS"};
    EXPECT_FALSE(exact.is_table_exist(u"orders"));
    EXPECT_TRUE(exact.is_table_exist(u"ORDERS"));

    fake_database empty;
    EXPECT_FALSE(empty.is_table_exist(u"X"));
}

TEST(Database, DeleteTabRemovesOnlyTheFirstEqualName) {
    fake_database db;
    // "emp" at position 1 and "EMP" at position 3 are equal without case. One call removes only
    // position 1, so a second call is needed for the other, and a third finds nothing and returns
    // false.
    db.tables = {u"A", u"emp", u"B", u"EMP"};
    EXPECT_TRUE(db.delete_tab(u"Emp"));
    EXPECT_EQ(db.get_tables(), (std::vector<std::u16string>{u"A", u"B", u"EMP"}));
    EXPECT_TRUE(db.delete_tab(u"emp"));
    EXPECT_EQ(db.get_tables(), (std::vector<std::u16string>{u"A", u"B"}));
    EXPECT_FALSE(db.delete_tab(u"emp"));
}

TEST(Database, CaselessNamesUseUnicodeFoldingWhateverTheLocale) {
    const char* old = std::setlocale(LC_ALL, nullptr);
    // The text setlocale returns may be overwritten by the next setlocale call, so it is copied
    // before the locale is changed.
    std::string saved = old ? old : "C";
    std::setlocale(LC_ALL, "C");
    fake_database db;
    db.tables = {u"\u00C4RGER", u"\u03A9MEGA"};     // ÄRGER, ΩMEGA
    EXPECT_TRUE(db.is_table_exist(u"\u00E4rger"));  // ärger
    EXPECT_TRUE(db.is_table_exist(u"\u03C9mega"));  // ωmega
    EXPECT_FALSE(db.is_table_exist(u"arger"));
    EXPECT_TRUE(db.delete_tab(u"\u03C9MEGA"));
    EXPECT_EQ(db.tables.size(), 1u);

    udb_schema s;
    auto a = ftd(u"\u00C4");
    auto o = ftd(u"\u03A9");
    s.push_back(a.get());
    s.push_back(o.get());
    EXPECT_TRUE(s.find_field(u"\u00E4"));
    EXPECT_EQ(s.get_field_idx(u"\u03C9"), 1);
    // The locale belongs to the whole process and would leak into later tests. The checks above
    // are EXPECT, not ASSERT, so a failed one still reaches this line.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(Database, AddRelationshipsAppendsCopiesInOrder) {
    fake_database db;
    udb_relationships first{udb_relationship(u"EMP", u"DEPT", {u"D"}, {u"D"}, u"")};
    udb_relationships second{udb_relationship(u"B", u"A", {u"X"}, {u"Y"}, u""),
                             udb_relationship(u"C", u"A", {u"X"}, {u"Y"}, u"")};
    db.add_relationships(first);
    db.add_relationships(second);
    // The source list is changed after it was added; the stored name below stays FK_DEPT_EMP only
    // because add_relationships took copies.
    first[0].fk_name = u"changed";
    ASSERT_EQ(db.relationships.size(), 3u);
    // With no name given, the constructor builds FK_, the primary key table, then the foreign key
    // table: EMP referring to DEPT gives FK_DEPT_EMP, and C referring to A gives FK_A_C.
    EXPECT_EQ(db.relationships[0].fk_name, u"FK_DEPT_EMP");
    EXPECT_EQ(db.relationships[2].fk_name, u"FK_A_C");
    db.create_relationships(second);  // the base does nothing
    EXPECT_EQ(db.relationships.size(), 3u);
}

TEST(Database, GenericSqlExecutionIsAnInternalError) {
    fake_database db;
    EXPECT_THROW(db.execute_sql(u"delete from [T]"), tk_mail_assertion);
    EXPECT_THROW(db.empty_table(u"T"), tk_mail_assertion);
    // a name that could end the quoting is refused before any SQL is built
    try {
        // The exception type shows how far the call got. A tk_mail_assertion means it reached
        // execute_sql, as the plain name T does above, while a tk_exception of level 1 means the
        // name itself was refused.
        db.empty_table(u"T] ; drop");
        FAIL();
    } catch (const tk_mail_assertion&) {
        FAIL() << "name reached the SQL execution";
    } catch (const tk_exception& e) {
        EXPECT_EQ(e.level, 1);
    }
}

TEST(Database, ModeAndName) {
    fake_database db;
    EXPECT_EQ(db.get_name(), u"mem.mdb");
    EXPECT_EQ(db.get_mode(), 0u);
    EXPECT_TRUE(db.views.empty());
}

// ---- recordsets -----------------------------------------------------------------------------

TEST(Recordset, AddColumnSuffixCycle) {
    fake_recordset rs(u"T");
    // The schema stores raw pointers, so this vector keeps the nine descriptors alive while rs
    // uses them.
    std::vector<std::unique_ptr<t_ftd>> owned;
    std::vector<std::u16string> got;
    for (int i = 0; i < 9; ++i) {
        owned.push_back(ftd(u"ID"));
        rs.add_column(owned.back().get());
        // add_column renames the descriptor it is given, so the name is read back after the call.
        got.push_back(owned.back()->name);
    }
    // Each taken candidate grows by one unit, alternately an underscore and a digit. The digits
    // run 1, 2, 3 and then start again at 1, so the ninth ID passes eight taken names and ends as
    // ID_1_2_3_1.
    EXPECT_EQ(got, (std::vector<std::u16string>{u"ID", u"ID_", u"ID_1", u"ID_1_", u"ID_1_2", u"ID_1_2_",
                                                u"ID_1_2_3", u"ID_1_2_3_", u"ID_1_2_3_1"}));
    EXPECT_EQ(rs.schema.size(), 9u);
}

TEST(Recordset, AddColumnAgainstExistingNames) {
    {
        fake_recordset rs(u"T");
        auto a = ftd(u"ID"), b = ftd(u"ID_"), c = ftd(u"ID_1"), d = ftd(u"ID");
        rs.add_column(a.get());
        rs.add_column(b.get());
        rs.add_column(c.get());
        rs.add_column(d.get());
        // The search starts at ID and walks over ID_ and ID_1, both taken by ordinary columns,
        // before ID_1_ is free. Names that were never generated block candidates just the same.
        EXPECT_EQ(d->name, u"ID_1_");
    }
    {
        fake_recordset rs(u"T");
        auto a = ftd(u"id"), d = ftd(u"ID");
        rs.add_column(a.get());
        rs.add_column(d.get());
        // Column names clash without regard to case: "id" already blocks "ID", so the first suffix
        // is added.
        EXPECT_EQ(d->name, u"ID_");
        EXPECT_EQ(rs.schema[1], d.get());
    }
}

TEST(Recordset, AddIndexSkipsANameItHasWithoutCase) {
    fake_recordset rs(u"T");
    rs.add_index(udb_index(u"pk_t", true, true, {u"A"}));
    // The second index is dropped whole: neither its flags nor its field B reach the stored pk_t.
    rs.add_index(udb_index(u"PK_T", false, false, {u"B"}));
    rs.add_index(udb_index(u"IX", false, false, {u"B"}));
    ASSERT_EQ(rs.indexes.size(), 2u);
    EXPECT_EQ(rs.indexes[0].name, u"pk_t");
    EXPECT_EQ(rs.indexes[0].fields, std::vector<std::u16string>{u"A"});
}

TEST(Recordset, BaseCursorAndQueryDefaults) {
    fake_database db;
    fake_recordset table(&db, u"T");
    EXPECT_EQ(table.get_item(), nullptr);
    EXPECT_TRUE(table.is_eof());
    EXPECT_FALSE(table.is_query());
    // The base class has no cursor of its own, so every move, even by a negative distance, must be
    // harmless and leave the record count at 0.
    table.next();
    table.prev();
    table.reset();
    table.move(3);
    table.move(-2);
    EXPECT_EQ(table.get_records_count(), 0);
    EXPECT_EQ(table.get_owner(), &db);

    // Giving a source text is what makes is_query true; the recordset above, built from owner and
    // name alone, is a table. The form with only a name has no owner at all.
    fake_recordset query(&db, u"Q", u"SELECT * FROM [T]", 1);
    EXPECT_TRUE(query.is_query());
    EXPECT_EQ(query.option, 1u);
    fake_recordset dump(u"D");
    EXPECT_EQ(dump.get_owner(), nullptr);
}

// A record with fields of the given names and values.
std::unique_ptr<udb_record> make_record(
    std::initializer_list<std::pair<std::u16string, ole_variant>> fields) {
    auto r = std::make_unique<udb_record>();
    // Size 0 and both flags false are enough here, because conversion goes by the name and value.
    // The record takes ownership of each field it is given.
    for (const auto& [n, v] : fields) r->push_back(std::make_unique<udb_field>(n, 0, v, false, false));
    return r;
}

struct convert_fixture : ::testing::Test {
    // Members are destroyed in reverse order, so target goes first, then the descriptors its
    // schema points to, and last db, its owner. Moving target up would leave it with dangling
    // pointers during teardown.
    fake_database db;
    std::unique_ptr<t_ftd> id = ftd(u"ID", VT_I4);
    std::unique_ptr<t_ftd> txt = ftd(u"TXT_", VT_BSTR, 10);
    std::unique_ptr<udb_recordset> target;
    void SetUp() override {
        udb_schema s;
        s.push_back(id.get());
        s.push_back(txt.get());
        // Source field TXT is stored in column TXT_. The map is filed under the table name, which
        // must equal the name given to create_table below.
        db.names_map.add_fn_map(u"T", {{u"TXT", u"TXT_"}});
        target = db.create_table(u"T", s, udb_indexes());
    }
};

TEST_F(convert_fixture, ValuesTakeTheTypesOfTheirMappedColumns) {
    auto rec = make_record({{u"ID", ole_variant(2.5)}, {u"TXT", ole_variant(int32_t(7))}});
    target->convert_record(*rec);
    EXPECT_EQ((*rec)[0]->get_type(), VT_I4);
    // Halves round away from zero: 2.5 becomes 3 here, and -2.5 becomes -3 in the next test.
    EXPECT_EQ((*rec)[0]->to_long(), 3);
    EXPECT_EQ((*rec)[1]->get_type(), VT_BSTR);
    EXPECT_EQ((*rec)[1]->to_wstring(), u"7");
    // the names in the record stay as they were
    EXPECT_EQ((*rec)[1]->name, u"TXT");
}

// Fields are converted one after another with no rollback. When GONE is not found, ID has already
// become VT_I4, so after the exception the caller holds a partly converted record.
TEST_F(convert_fixture, MissingFieldIsALevelOneErrorAfterEarlierFieldsConverted) {
    auto rec = make_record({{u"ID", ole_variant(-2.5)}, {u"GONE", ole_variant(int32_t(1))}});
    try {
        target->convert_record(*rec);
        FAIL() << "no exception";
    } catch (const tk_exception& e) {
        EXPECT_EQ(e.level, 1);
        EXPECT_STREQ(e.what(),
                     "The structure of data source does not conform to the destination table.");
    }
    EXPECT_EQ((*rec)[0]->get_type(), VT_I4);
    EXPECT_EQ((*rec)[0]->to_long(), -3);
}

TEST_F(convert_fixture, NamesMapIsLookedUpExactly) {
    // "txt" is not the map's key "TXT", and no column is named txt
    auto rec = make_record({{u"txt", ole_variant(int32_t(7))}});
    EXPECT_THROW(target->convert_record(*rec), tk_exception);
}

// "txt_" finds TXT_ because columns are compared without case. "TXT" fails here although it works
// in the fixture's target, since a recordset without an owner has no names map to turn it into
// TXT_.
TEST_F(convert_fixture, WithoutOwnerTheFieldsOwnNameIsUsed) {
    fake_recordset dump(u"T");
    dump.schema.push_back(txt.get());
    auto ok = make_record({{u"txt_", ole_variant(int32_t(5))}});
    dump.convert_record(*ok);
    EXPECT_EQ((*ok)[0]->to_wstring(), u"5");
    auto bad = make_record({{u"TXT", ole_variant(int32_t(5))}});
    EXPECT_THROW(dump.convert_record(*bad), tk_exception);
}

// All rounds share one target, so whatever it remembers about field positions from one record is
// wrong for the next: position 0 is ID, then TXT, then ID again. A stale match would give the
// number the text type.
TEST_F(convert_fixture, RepeatedRecordsWithMovedFieldsFindTheirColumns) {
    for (int round = 0; round < 3; ++round) {
        auto straight = make_record({{u"ID", ole_variant(1.6)}, {u"TXT", ole_variant(int32_t(8))}});
        target->convert_record(*straight);
        EXPECT_EQ((*straight)[0]->get_type(), VT_I4);
        EXPECT_EQ((*straight)[1]->get_type(), VT_BSTR);
        auto swapped = make_record({{u"TXT", ole_variant(int32_t(9))}, {u"ID", ole_variant(0.4)}});
        target->convert_record(*swapped);
        EXPECT_EQ((*swapped)[0]->get_type(), VT_BSTR);
        EXPECT_EQ((*swapped)[0]->to_wstring(), u"9");
        EXPECT_EQ((*swapped)[1]->get_type(), VT_I4);
        EXPECT_EQ((*swapped)[1]->to_long(), 0);
    }
}

// A field's name is compared with the one its position had in the record before: two names
// of the same length that differ in any one unit are two columns.
TEST(convert_record, NamesDifferingInOneUnitAreOtherColumns) {
    const std::u16string base = u"ABCDEFGHIJ";
    // Lengths 1 to 10 with every position changed once make 55 pairs of names.
    for (std::size_t len = 1; len <= base.size(); ++len)
        for (std::size_t at = 0; at < len; ++at) {
            SCOPED_TRACE(testing::Message() << len << " " << at);
            std::u16string other = base.substr(0, len);
            // The base has only the letters A to J, so "z" makes the names differ even when case
            // is ignored.
            other[at] = u'z';
            std::unique_ptr<t_ftd> number = ftd(base.substr(0, len), VT_I4);
            std::unique_ptr<t_ftd> text = ftd(other, VT_BSTR, 10);
            // A new database and target for each pair keep a remembered column from carrying over
            // into the next pair.
            fake_database db;
            udb_schema s;
            s.push_back(number.get());
            s.push_back(text.get());
            std::unique_ptr<udb_recordset> target = db.create_table(u"T", s, udb_indexes());
            auto first = make_record({{number->name, ole_variant(2.5)}});
            target->convert_record(*first);
            EXPECT_EQ((*first)[0]->get_type(), VT_I4);
            auto second = make_record({{other, ole_variant(int32_t(7))}});
            target->convert_record(*second);
            EXPECT_EQ((*second)[0]->get_type(), VT_BSTR);
            // The first record tied position 0 to column 0. The second must move it to column 1,
            // the text column, rather than keep the remembered one.
            EXPECT_EQ(target->matched_column(0), 1u);
        }
}

// The changes of type convert_record makes for nearly every row of a dump leave each value
// exactly as change_type leaves it, and fail where it fails.
TEST(Recordset, ConvertLeavesValuesAsChangeTypeDoes) {
    // The number is the 96-bit integer made of hi and lo, divided by ten to the power of scale:
    // scale 2 with lo 12345 is 123.45. The structure starts zeroed, so no stray bytes disturb the
    // byte comparison below.
    auto decimal = [](uint8_t scale, bool negative, uint32_t hi, uint64_t lo) {
        DECIMAL d{};
        d.scale = scale;
        d.sign = negative ? DECIMAL_NEG : 0;
        d.Hi32 = hi;
        d.Lo64 = lo;
        return ole_variant(d);
    };
    // The smallest 64-bit value is written as a subtraction because its digits without the sign do
    // not fit a long long. For 2147483648 the low 32 bits read as a signed number are -2147483648.
    const struct {
        ole_variant value;
        VARTYPE to;
    } cases[] = {
        {ole_variant(0LL), VT_I4},
        {ole_variant(-1LL), VT_I4},
        {ole_variant(2147483647LL), VT_I4},
        {ole_variant(2147483648LL), VT_I4},  // past the range: its low 32 bits
        {ole_variant(-9223372036854775807LL - 1), VT_I4},
        {ole_variant(1234567890123LL), VT_I4},
        {ole_variant(9007199254740993LL), VT_R8},  // no double holds it exactly
        {ole_variant(-5LL), VT_R8},
        {decimal(2, false, 0, 12345), VT_R8},
        {decimal(2, true, 0, 12345), VT_R8},
        {decimal(0, false, 0, 0), VT_R8},
        {decimal(28, false, 0xFFFFFFFFu, ~0ULL), VT_R8},
        {decimal(10, true, 7, 99), VT_R8},
        {decimal(29, false, 0, 1), VT_R8},  // a scale no decimal has: change_type refuses it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.value.src.vt << " to " << c.to);
        auto column = ftd(u"V", c.to);
        fake_recordset rs(u"T");
        rs.schema.push_back(column.get());
        auto rec = make_record({{u"V", c.value}});
        // The expected result comes from change_type on a copy, not from fixed numbers, so this
        // test ties the two paths together instead of defining the conversion itself.
        ole_variant expected = c.value;
        bool refused = false;
        try {
            expected.change_type(c.to);
        } catch (const ole_cast_exception&) {
            refused = true;
        }
        if (refused) {
            EXPECT_THROW(rs.convert_record(*rec), ole_cast_exception);
            continue;
        }
        rs.convert_record(*rec);
        const udb_field& got = *(*rec)[0];
        // Comparing raw bytes also covers the parts of the variant the new type does not use. A
        // shortcut in convert_record must therefore leave the same leftover bytes as change_type,
        // not just an equal value.
        EXPECT_EQ(std::memcmp(&got.src, &expected.src, sizeof got.src), 0);
        EXPECT_EQ(got.hyper_value, expected.hyper_value);
        EXPECT_EQ(got.uhyper_value, expected.uhyper_value);
    }
}

// The first record ties X to column X. Once the map sends X to Y, the next record must follow it
// and become text, so a remembered match must not outlive a change of the names map.
TEST(Recordset, ConvertFollowsANamesMapStoredLater) {
    fake_database db;
    auto x = ftd(u"X", VT_I4), y = ftd(u"Y", VT_BSTR);
    fake_recordset rs(&db, u"U");
    rs.schema.push_back(x.get());
    rs.schema.push_back(y.get());
    auto first = make_record({{u"X", ole_variant(int32_t(1))}});
    rs.convert_record(*first);
    EXPECT_EQ((*first)[0]->get_type(), VT_I4);
    db.names_map.add_fn_map(u"U", {{u"X", u"Y"}});
    auto second = make_record({{u"X", ole_variant(int32_t(1))}});
    rs.convert_record(*second);
    EXPECT_EQ((*second)[0]->get_type(), VT_BSTR);
}

TEST_F(convert_fixture, AppendGoesThroughConversion) {
    auto rec = make_record({{u"ID", ole_variant(1.4)}, {u"TXT", ole_variant(u"abc")}});
    target->append_record(*rec);
    // The cast is valid because target came from fake_database, whose create_table builds a
    // fake_recordset.
    auto* fake = static_cast<fake_recordset*>(target.get());
    ASSERT_EQ(fake->rows.size(), 1u);
    EXPECT_EQ(fake->rows[0][0].to_long(), 1);
    EXPECT_EQ(fake->rows[0][1].to_wstring(), u"abc");
}

// ---- schemas --------------------------------------------------------------------------------

TEST(Schema, LookupWithoutCase) {
    auto id = ftd(u"ID"), name = ftd(u"NAME", VT_BSTR, 30);
    udb_schema s;
    s.push_back(id.get());
    s.push_back(nullptr);  // an empty slot is passed over
    s.push_back(name.get());
    EXPECT_TRUE(s.find_field(u"Name"));
    // The empty slot still counts as a position, so NAME is at 2, not 1.
    EXPECT_EQ(s.get_field_idx(u"Name"), 2);
    EXPECT_EQ(&s.get_field1(u"name"), name.get());
    EXPECT_EQ(&s.get_field2(u"id"), id.get());
    EXPECT_FALSE(s.find_field(u"NAM"));
    EXPECT_EQ(s.get_field_idx(u"NAM"), -1);
}

// The descriptor is read after the schema that returned it is gone, so the default one must not
// live inside the schema. Code that needs to tell a missing field apart should use find_field or
// test get_field_idx for -1.
TEST(Schema, MissingNameGivesALastingDefaultDescriptor) {
    const t_ftd* d = nullptr;
    {
        udb_schema s;
        EXPECT_EQ(s.get_field_idx(u"X"), -1);
        d = &s.get_field2(u"X");
    }
    EXPECT_EQ(d->vartype, VT_EMPTY);
    EXPECT_EQ(d->size, 0);
    EXPECT_TRUE(d->name.empty());
    EXPECT_FALSE(d->b_not_null);
    EXPECT_FALSE(d->identity);
    EXPECT_EQ(d->dw_reserved, 0);
    EXPECT_EQ(d->default_value.get_type(), VT_EMPTY);
}

TEST(Schema, DestroyingASchemaDeletesNoDescriptor) {
    auto a = ftd(u"A");
    {
        // The 1 is the schema's flag, not a length: after one push_back the size is 1, and no slot
        // was made beforehand.
        udb_schema s(1);
        s.push_back(a.get());
        udb_schema copy(s);
        EXPECT_EQ(copy.size(), 1u);
        EXPECT_EQ(s.flag, 1);
    }
    EXPECT_EQ(a->name, u"A");  // still alive (the sanitizer build checks the memory)
}

// ---- descriptors and fields -----------------------------------------------------------------

TEST(Descriptor, FromValuesAndFromAField) {
    t_ftd d(20, u"NAME", VT_BSTR, true, false, ole_variant(u"x"), 9);
    EXPECT_EQ(d.size, 20);
    EXPECT_EQ(d.precision, 0);
    EXPECT_EQ(d.scale, 0);
    EXPECT_TRUE(d.b_not_null);
    EXPECT_EQ(d.dw_reserved, 9);
    EXPECT_EQ(d.default_value.to_wstring(), u"x");

    udb_field f(u"TXT", 99, ole_variant(u"abcd"), true, true);
    // Name, type and both flags come from the field, while the default value and dw_reserved come
    // from the other two arguments.
    t_ftd from(f, ole_variant(), 3);
    EXPECT_EQ(from.name, u"TXT");
    EXPECT_EQ(from.size, 4);  // the text's length, not the size field
    EXPECT_EQ(from.vartype, VT_BSTR);
    EXPECT_TRUE(from.b_not_null);
    EXPECT_TRUE(from.identity);
    EXPECT_EQ(from.dw_reserved, 3);
}

// Byte arrays and text are measured from the value, 10 bytes and 3 characters, and the declared 77
// is ignored. Other types, such as the integer, report the declared size.
TEST(Field, SizeOfBytesTextAndOthers) {
    const unsigned char bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    udb_field bin(u"B", 77, ole_variant(10u, bytes), false, false);
    EXPECT_EQ(bin.get_size(), 10);
    udb_field text(u"T", 77, ole_variant(u"abc"), false, false);
    EXPECT_EQ(text.get_size(), 3);
    udb_field num(u"N", 77, ole_variant(int32_t(5)), false, false);
    EXPECT_EQ(num.get_size(), 77);
    udb_field empty;
    EXPECT_EQ(empty.get_size(), 0);
    EXPECT_EQ(empty.get_type(), VT_EMPTY);

    udb_field copy(text);
    EXPECT_EQ(copy.name, u"T");
    EXPECT_EQ(copy.to_wstring(), u"abc");
    // Assignment replaces the name as well as the value, and here also changes the type from text
    // to integer.
    copy = num;
    EXPECT_EQ(copy.name, u"N");
    EXPECT_EQ(copy.to_long(), 5);
}

// ---- records --------------------------------------------------------------------------------

struct counted_field : udb_field {
    static inline int deleted = 0;
    ~counted_field() override { ++deleted; }
};

TEST(Record, OwnsItsFieldsAndDeletesEachOnce) {
    // The counter is static and survives from one test to the next in the same process, so it is
    // reset first.
    counted_field::deleted = 0;
    {
        udb_record r;
        r.push_back(std::make_unique<counted_field>());
        r.push_back(std::make_unique<counted_field>());
        r.set(4, std::make_unique<counted_field>());  // grows with empty slots
        EXPECT_EQ(r.size(), 5u);
        EXPECT_EQ(r[2], nullptr);
        r.set(0, std::make_unique<counted_field>());  // replaces and deletes the old one
        EXPECT_EQ(counted_field::deleted, 1);
        r.resize(4);  // drops the field at 4
        EXPECT_EQ(counted_field::deleted, 2);
    }
    // Four fields were made: two pushed, one set at 4 and one set at 0. Replacing and shrinking
    // deleted two, and the record's destructor deletes the remaining two at positions 0 and 1; the
    // empty slots add nothing.
    EXPECT_EQ(counted_field::deleted, 4);
    // Copying is ruled out at compile time, as two records owning the same fields would delete
    // them twice.
    static_assert(!std::is_copy_constructible_v<udb_record>);
    static_assert(!std::is_copy_assignable_v<udb_record>);
}

TEST(Record, FieldByNameWithoutCase) {
    auto r = make_record({{u"EMPNO", ole_variant(int32_t(1))}, {u"ENAME", ole_variant(u"K")}});
    ASSERT_NE(r->get_field(u"ename"), nullptr);
    EXPECT_EQ(r->get_field(u"ename")->to_wstring(), u"K");
    EXPECT_EQ(r->get_field(u"X"), nullptr);
}

// ---- engine ---------------------------------------------------------------------------------

class fake_engine : public udb_engine {
public:
    // Paths are ignored and every call gives a new, empty database. The file helpers tested below
    // are the base class's own.
    std::unique_ptr<udb_database> create_db(const std::u16string&) override {
        return std::make_unique<fake_database>();
    }
    std::unique_ptr<udb_database> open_db(const std::u16string&, uint32_t,
                                          const std::u16string&) override {
        return std::make_unique<fake_database>();
    }
};

// Each byte becomes one UTF-16 unit, which is correct for ASCII paths only; a multi-byte UTF-8
// character would come out as several wrong units.
std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

struct engine_fixture : ::testing::Test {
    std::filesystem::path dir;
    void SetUp() override {
        // mkdtemp writes the generated name over the X's, so this must be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/udb_engine_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        // Only one test makes ro.mdb. The error_code overloads report its absence here instead of
        // throwing during teardown.
        std::error_code ec;
        std::filesystem::permissions(dir / "ro.mdb", std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path make_file(const char* name) {
        std::filesystem::path p = dir / name;
        std::FILE* f = std::fopen(p.c_str(), "wb");
        // ASSERT returns without a value and so does not compile in a function that returns a
        // path; EXPECT plus the check before fclose does the job.
        EXPECT_NE(f, nullptr);
        if (f) std::fclose(f);
        return p;
    }
};

TEST_F(engine_fixture, FileExistsForFilesNotFolders) {
    fake_engine e;
    auto ro = make_file("ro.mdb");
    // A file without write permission still counts as existing.
    chmod(ro.c_str(), 0444);
    EXPECT_TRUE(e.is_file_exist(wide(ro.string())));
    EXPECT_FALSE(e.is_file_exist(wide(dir.string())));
    EXPECT_FALSE(e.is_file_exist(wide((dir / "missing.mdb").string())));
    // a path with a lone surrogate must not break the test
    EXPECT_FALSE(e.is_file_exist(wide(dir.string()) + u"/\xD800.mdb"));
}

TEST_F(engine_fixture, DeleteFileRemovesOrRaisesTheSystemError) {
    fake_engine e;
    auto f = make_file("a.mdb");
    e.delete_file(wide(f.string()));
    EXPECT_FALSE(std::filesystem::exists(f));
    try {
        e.delete_file(wide(f.string()));
        FAIL() << "no exception";
    } catch (const tk_exception& ex) {
        EXPECT_EQ(ex.level, 1);
        // The second delete finds nothing, and 2 is the system's code for a missing file (ENOENT).
        // The message must also be filled in, not left at the generic text.
        EXPECT_EQ(ex.error_code, 2);
        EXPECT_NE(std::string(ex.what()), "Unknown exception");
    }
    std::unique_ptr<udb_database> db(e.create_db(u"x"));
    EXPECT_NE(db, nullptr);
}

}  // namespace

namespace {

// A field that reports its column's type whatever its value holds.
struct typed_field : udb_field {
    using udb_field::udb_field;
    VARTYPE get_type() const override { return VT_BSTR; }
};

TEST(Field, TextTypeWithoutAStringHasSizeZero) {
    typed_field null_text(u"T", 40, ole_variant(), false, false);
    // The type alone says text, but the value is empty and has no string to measure. The result is
    // 0, not the declared 40, so get_size must look at the value as well as the type.
    EXPECT_EQ(null_text.get_size(), 0);
    typed_field text(u"T", 40, ole_variant(u"abcde"), false, false);
    EXPECT_EQ(text.get_size(), 5);
    t_ftd d(text, ole_variant(), 0);
    EXPECT_EQ(d.vartype, VT_BSTR);
    EXPECT_EQ(d.size, 5);
}

}  // namespace
