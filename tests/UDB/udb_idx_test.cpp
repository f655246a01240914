// Index merging, index prefixes, relationship names and the field-name map.
#include <gtest/gtest.h>

#include "UDB/udb_idx.h"

namespace {

using names = std::vector<std::u16string>;

// The two flags are unique and primary, in that order. The default column list suits tests in
// which only the name matters.
udb_index plain(const std::u16string& n, names cols = {u"A"}) {
    return udb_index(n, false, false, cols);
}
udb_index unique(const std::u16string& n, names cols = {u"A"}) {
    return udb_index(n, true, false, cols);
}
// A primary key is built with the unique flag set too, so the expected results for primary keys
// below have both flags true.
udb_index primary(const std::u16string& n, names cols = {u"A"}) {
    return udb_index(n, true, true, cols);
}
// A unique constraint is a unique index with the fifth argument set; without that argument the
// flag is off, as in the three helpers above.
udb_index constraint(const std::u16string& n, names cols = {u"A"}) {
    return udb_index(n, true, false, cols, true);
}

struct merge_case {
    const char* what;
    udb_index first;
    udb_index second;
    // expected single index
    std::u16string name;
    // Inside this struct these names hide the helper functions. The value list further down is at
    // namespace scope, so its calls to unique and primary still reach the helpers.
    bool unique, primary, unique_constraint;
    names fields;
};

class IndexMerge : public ::testing::TestWithParam<merge_case> {};

// push_back itself does the merging, so the order of the two calls is part of each case. The
// result is one of the two indexes taken whole, with its own spelling of the name, its flags and
// its fields; nothing is combined.
TEST_P(IndexMerge, LeavesOneIndexOfTheName) {
    const merge_case& c = GetParam();
    udb_indexes list;
    list.push_back(c.first);
    list.push_back(c.second);
    // This has to be ASSERT, because the next line reads list[0].
    ASSERT_EQ(list.size(), 1u) << c.what;
    const udb_index& e = list[0];
    EXPECT_EQ(e.name, c.name) << c.what;
    EXPECT_EQ(e.unique, c.unique) << c.what;
    EXPECT_EQ(e.primary, c.primary) << c.what;
    EXPECT_EQ(e.unique_constraint, c.unique_constraint) << c.what;
    EXPECT_EQ(e.fields, c.fields) << c.what;
}

// The rank is primary key, unique constraint, unique index, plain index. The second index replaces
// the first only when it ranks higher; at equal or lower rank the first stays. A unique UC on A
// followed by a constraint UC on B gives the constraint on B, while plain twice keeps A. When a
// primary key replaces a constraint, the constraint flag is lost with the old index.
INSTANTIATE_TEST_SUITE_P(Rules, IndexMerge,
                         ::testing::Values(merge_case{"unique then primary: upgraded to the primary key",
                                                      unique(u"IX", {u"A"}),
                                                      primary(u"IX", {u"B", u"C"}),
                                                      u"IX",
                                                      true,
                                                      true,
                                                      false,
                                                      {u"B", u"C"}},
                                           merge_case{"primary then unique: primary key unchanged",
                                                      primary(u"PK", {u"A"}),
                                                      unique(u"pk", {u"B"}),
                                                      u"PK",
                                                      true,
                                                      true,
                                                      false,
                                                      {u"A"}},
                                           merge_case{"primary then constraint: primary key unchanged",
                                                      primary(u"PK", {u"A"}),
                                                      constraint(u"PK", {u"B"}),
                                                      u"PK",
                                                      true,
                                                      true,
                                                      false,
                                                      {u"A"}},
                                           merge_case{"plain then unique: becomes the unique one",
                                                      plain(u"IX", {u"A"}),
                                                      unique(u"ix", {u"B"}),
                                                      u"ix",
                                                      true,
                                                      false,
                                                      false,
                                                      {u"B"}},
                                           merge_case{"plain twice: one plain index",
                                                      plain(u"IX", {u"A"}),
                                                      plain(u"IX", {u"B"}),
                                                      u"IX",
                                                      false,
                                                      false,
                                                      false,
                                                      {u"A"}},
                                           merge_case{"unique then plain: unique kept",
                                                      unique(u"IX", {u"A"}),
                                                      plain(u"IX", {u"B"}),
                                                      u"IX",
                                                      true,
                                                      false,
                                                      false,
                                                      {u"A"}},
                                           merge_case{"constraint then unique: constraint kept",
                                                      constraint(u"UC", {u"A"}),
                                                      unique(u"uc", {u"B"}),
                                                      u"UC",
                                                      true,
                                                      false,
                                                      true,
                                                      {u"A"}},
                                           merge_case{"plain then constraint: takes the constraint",
                                                      plain(u"UC", {u"A"}),
                                                      constraint(u"uc", {u"B"}),
                                                      u"uc",
                                                      true,
                                                      false,
                                                      true,
                                                      {u"B"}},
                                           merge_case{"unique then constraint: takes the constraint",
                                                      unique(u"UC", {u"A"}),
                                                      constraint(u"UC", {u"B"}),
                                                      u"UC",
                                                      true,
                                                      false,
                                                      true,
                                                      {u"B"}},
                                           merge_case{
                                               "constraint then primary: upgraded to the primary key",
                                               constraint(u"K", {u"A"}),
                                               primary(u"k", {u"B"}),
                                               u"k",
                                               true,
                                               true,
                                               false,
                                               {u"B"}}));

TEST(IndexList, DifferentNamesAreKeptInOrder) {
    udb_indexes list;
    list.push_back(plain(u"A1"));
    list.push_back(unique(u"B1"));
    // "a1" equals "A1" without case and has the same rank, so the stored index keeps its spelling
    // and position and the size stays 2.
    list.push_back(plain(u"a1"));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, u"A1");
    EXPECT_EQ(list[1].name, u"B1");
    // find gives a position or -1, and get_index gives null for a missing name, so callers must
    // test the result before using it.
    EXPECT_EQ(list.find(u"b1"), 1);
    EXPECT_EQ(list.find(u"C"), -1);
    EXPECT_EQ(list.get_index(u"C"), nullptr);
}

TEST(IndexPrefix, StartsWithFieldsComparesLeadingColumnsWithoutCase) {
    udb_index ix(u"IX", false, false, {u"A", u"B", u"C"});
    EXPECT_TRUE(ix.starts_with_fields({u"a", u"b"}));
    // No columns at all is a prefix of every index, even of the one without fields below.
    EXPECT_TRUE(ix.starts_with_fields({}));
    EXPECT_TRUE(ix.starts_with_fields({u"A", u"B", u"C"}));
    // B is in the index but not in first place, so it is no prefix. A list longer than the index
    // fails as well, even when all of the index's own columns match.
    EXPECT_FALSE(ix.starts_with_fields({u"B"}));
    EXPECT_FALSE(ix.starts_with_fields({u"A", u"B", u"C", u"D"}));
    udb_index none(u"E", false, false, {});
    EXPECT_TRUE(none.starts_with_fields({}));
    EXPECT_FALSE(none.starts_with_fields({u"A"}));
}

// Setting the name directly on an empty relationship gives exact control over which names are
// taken, without one being built from table names.
udb_relationship named(const std::u16string& fk_name) {
    udb_relationship r;
    r.fk_name = fk_name;
    return r;
}

TEST(RelationshipName, GrowsBySuffixCycleUntilFree) {
    udb_relationship rel(u"EMP", u"DEPT", {u"DEPTNO"}, {u"DEPTNO"}, u"");
    udb_relationships list;
    // gen_relship_name only returns a free name and adds nothing to the list, so the test must
    // push each name itself to make the next call go further.
    EXPECT_EQ(udb_relationships::gen_relship_name(list, rel), u"FK_DEPT_EMP");
    // The lower-case entry blocks FK_DEPT_EMP, so taken names are compared without case.
    list.push_back(named(u"fk_dept_emp"));
    EXPECT_EQ(udb_relationships::gen_relship_name(list, rel), u"FK_DEPT_EMP_");
    list.push_back(named(u"FK_DEPT_EMP_"));
    EXPECT_EQ(udb_relationships::gen_relship_name(list, rel), u"FK_DEPT_EMP_1");
    // The search stops at the first free name, so every step in between must be taken. With these
    // six added, the last candidate tried is FK_DEPT_EMP_1_2_3_, and the digit after 3 is 1 again.
    for (const char16_t* n : {u"FK_DEPT_EMP_1", u"FK_DEPT_EMP_1_", u"FK_DEPT_EMP_1_2",
                              u"FK_DEPT_EMP_1_2_", u"FK_DEPT_EMP_1_2_3", u"FK_DEPT_EMP_1_2_3_"})
        list.push_back(named(n));
    EXPECT_EQ(udb_relationships::gen_relship_name(list, rel), u"FK_DEPT_EMP_1_2_3_1");
}

TEST(RelationshipName, GeneratedNameKeepsBlanksValueConstructorReplacesThem) {
    udb_relationship rel(u"MY EMP", u"DEPT", {u"D"}, {u"D"}, u" ON DELETE CASCADE");
    // Only the generated key name has its blank replaced; the table name is kept as given.
    EXPECT_EQ(rel.fk_name, u"FK_DEPT_MY_EMP");
    EXPECT_EQ(rel.fk_table, u"MY EMP");
    EXPECT_EQ(rel.pk_table, u"DEPT");
    EXPECT_EQ(rel.rule, u" ON DELETE CASCADE");
    // The name is built anew from the two tables and not taken from rel.fk_name, so the blank is
    // back. The two ways of naming therefore differ for the same relationship: FK_DEPT_MY_EMP
    // against FK_DEPT_MY EMP.
    EXPECT_EQ(udb_relationships::gen_relship_name({}, rel), u"FK_DEPT_MY EMP");

    udb_relationship copy(rel);
    EXPECT_EQ(copy.fk_columns, names{u"D"});
    udb_relationship assigned;
    assigned = rel;
    EXPECT_EQ(assigned.fk_name, rel.fk_name);
}

TEST(Sequence, KeepsItsValues) {
    // The start value is above 2147483647, the largest signed 32-bit number, so it would not
    // survive in such a field. The step and the lower limit are negative and need signed ones.
    udb_sequence s(u"SEQ_EMP", 4000000000u, -2, -100, 100, true);
    EXPECT_EQ(s.name, u"SEQ_EMP");
    EXPECT_EQ(s.start_with, 4000000000u);
    EXPECT_EQ(s.increment, -2);
    EXPECT_EQ(s.min_value, -100);
    EXPECT_EQ(s.max_value, 100);
    EXPECT_TRUE(s.cycle);
}

TEST(NamesMap, ExactOrCaselessFieldLookup) {
    udb_names_map map;
    map.add_fn_map(u"EMP", {{u"NAME", u"NAME_"}, {u"A.B", u"A_B"}});
    EXPECT_EQ(map.get_fn_mapped_name(u"EMP", u"NAME", true), u"NAME_");
    // The last argument asks for an exact match. Without one, the name asked for comes back
    // unchanged, so a caller cannot tell from the result whether the field was mapped.
    EXPECT_EQ(map.get_fn_mapped_name(u"EMP", u"Name", true), u"Name");
    // With false, "Name" matches the key NAME and gives NAME_, as stored in the map.
    EXPECT_EQ(map.get_fn_mapped_name(u"EMP", u"Name", false), u"NAME_");
    EXPECT_EQ(map.get_fn_mapped_name(u"EMP", u"OTHER", false), u"OTHER");
    // the table is found by its exact name only
    EXPECT_EQ(map.get_fn_mapped_name(u"emp", u"NAME", false), u"NAME");
    EXPECT_EQ(map.get_fn_mapped_name(u"DEPT", u"NAME", false), u"NAME");
}

TEST(NamesMap, FirstMapOfATableStays) {
    udb_names_map map;
    map.add_fn_map(u"T", {{u"X", u"X1"}});
    // A second map for the same table is ignored, not merged and not put in place of the first, so
    // X still gives X1.
    map.add_fn_map(u"T", {{u"X", u"X2"}});
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(map.get_fn_mapped_name(u"T", u"X", true), u"X1");
    ASSERT_NE(map.get_table_map(u"T"), nullptr);
    // An unknown table gives null here, whereas get_fn_mapped_name quietly returns the field name
    // it was given.
    EXPECT_EQ(map.get_table_map(u"U"), nullptr);
}

}  // namespace
