// Rows of dumps written by the fixture writer for each export version the row
// decoders tell apart (7, 8.0.5, 8.1.7, 9, 10 and later), opened by the dump reader
// and read through the source table as a conversion reads them: numbers, dates,
// text, two-chunk VARCHAR2, LONG, LONG RAW, LOB data, several INSERT partitions.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "UDB/udb_db.h"
#include "ZVN/zorvane_file.h"
#include "ZVN/zorvane_reader.h"
#include "fixtures/row_writer.h"
#include "fixtures/zv_fixtures.h"

namespace {

using texts_t = std::vector<std::string>;

std::string temp_path(const std::string& name) {
    return (std::filesystem::path(::testing::TempDir()) / ("zvn_versions_" + name)).string();
}

// Every row of the table as texts ("<null>" for empty values).
std::vector<texts_t> read_rows(zorvane_file& db, const std::u16string& name, int* failed = nullptr) {
    std::vector<texts_t> rows;
    std::unique_ptr<udb_recordset> t(db.get_table(name, 0));
    EXPECT_TRUE(t);
    if (!t) return rows;
    t->reset();
    while (!t->is_eof()) {
        try {
            udb_record* r = t->get_item();
            if (!r) break;
            texts_t row;
            for (udb_field* f : *r) row.push_back(f->get_type() == VT_EMPTY ? "<null>" : f->to_string());
            rows.push_back(row);
        } catch (const tk_exception& e) {
            if (failed) ++*failed;
            else ADD_FAILURE() << e.what();
        }
        t->next();
    }
    return rows;
}

struct version_case {
    const char* name;
    const char* word;
    bool lobs;  // the version carries LOB data after rows
};

class DumpVersions : public ::testing::TestWithParam<version_case> {};

TEST_P(DumpVersions, RowsReadThroughTheTable) {
    const auto& c = GetParam();
    const int major = zvfix::version_major(c.word);
    zvfix::dump_writer w;
    zvfix::classic_header h;
    h.version_word = c.word;
    w.header(h);
    w.line("CONNECT SCOTT");
    // Dumps of 8.0.4 and 8.0.5 carry no skip-LOB flag: every row then has the two LOB
    // separator bytes before its end.
    const bool no_flag = std::string(c.word) == "EXPORT:V08.00.05";
    auto end_row = [&] {
        if (no_flag) w.u16le(0);
        w.row_end();
    };

    // T1: scalar values, two INSERT partitions with different column orders.
    w.table_marker("T1");
    w.create_table("T1",
                   "\"ID\" NUMBER(10, 0) NOT NULL ENABLE, \"NAME\" VARCHAR2(20), \"BORN\" DATE, "
                   "\"AMOUNT\" NUMBER(10, 2), \"RATE\" FLOAT(126)");
    w.insert("T1", {"ID", "NAME", "BORN", "AMOUNT", "RATE"});
    w.column_block(major, {{2, 22}, {1, 20}, {12, 7}, {2, 22}, {2, 22}}, 1, !no_flag);
    w.mark_first_row();
    w.value(zvfix::ora_number("1"));
    w.value("abc");
    w.value(zvfix::ora_date(1999, 12, 31, 23, 59, 59));
    w.value(zvfix::ora_number("123.45"));
    w.value(zvfix::ora_number("0.5"));
    end_row();
    w.value(zvfix::ora_number("2"));
    w.null_value();
    w.null_value();
    w.value(zvfix::ora_number("-7.25"));
    w.row_end();  // the rest of the row is NULL
    w.value(zvfix::ora_number("4"));
    zvfix::two_chunk_value(w, "hello", " world");
    w.value(zvfix::ora_date(2024, 2, 29));
    w.null_value();
    w.value(zvfix::ora_number("1000"));
    end_row();
    w.table_end();
    w.insert("T1", {"NAME", "ID"});
    w.column_block(major, {{1, 20}, {2, 22}}, 1, !no_flag);
    w.mark_first_row();
    w.value("second");
    w.value(zvfix::ora_number("5"));
    end_row();
    w.table_end();

    // T2: LONG and LONG RAW in chunks.
    w.table_marker("T2");
    w.create_table("T2", "\"ID\" NUMBER, \"TXT\" LONG");
    w.insert("T2", {"ID", "TXT"});
    w.column_block(major, {{2, 22}, {8, 0}}, 1, !no_flag);
    w.mark_first_row();
    w.value(zvfix::ora_number("1"));
    zvfix::long_value(w, std::string(4000, 'x') + std::string(4000, 'y') + "twelve bytes", 4000);
    end_row();
    w.table_end();

    w.table_marker("T3");
    w.create_table("T3", "\"ID\" NUMBER, \"BIN\" LONG RAW");
    w.insert("T3", {"ID", "BIN"});
    w.column_block(major, {{2, 22}, {24, 0}}, 1, !no_flag);
    w.mark_first_row();
    w.value(zvfix::ora_number("1"));
    zvfix::long_value(w, "0123456789", 10);  // FD FF 0A 00 <10> 00 00
    if (major == 7) w.u16le(0);              // version 7 skips two more bytes
    end_row();
    w.table_end();

    if (c.lobs) {
        // T4: CLOB and BLOB data after the rows.
        w.table_marker("T4");
        w.create_table("T4", "\"ID\" NUMBER, \"DOC\" CLOB, \"PIC\" BLOB");
        w.insert("T4", {"ID", "DOC", "PIC"});
        w.column_block(major, {{2, 22}, {112, 86, 178}, {113, 86}}, 1, true);
        w.mark_first_row();
        w.value(zvfix::ora_number("1"));
        w.value(std::string(2, '\0'));
        w.value(std::string(2, '\0'));
        w.u16le(0);  // separator
        zvfix::lob_counted(w, "abcdefghij", 6);
        zvfix::lob_equal(w, "\x01\x02\x03", 3);
        w.row_end();
        w.value(zvfix::ora_number("2"));
        w.null_value();
        w.null_value();
        w.u16le(0);
        w.row_end();
        w.table_end();
    }
    w.line("EXIT");
    w.line("EXIT");
    const std::string path = temp_path(std::string(c.name) + ".dmp");
    ASSERT_TRUE(w.write_file(path));

    zorvane_reader reader;
    std::unique_ptr<zorvane_file> db(reader.open(std::u16string(path.begin(), path.end())));
    ASSERT_TRUE(db);

    EXPECT_EQ(
        read_rows(*db, u"T1"),
        (std::vector<texts_t>{{"1", "abc", "1999-12-31 23:59:59", "123.45", "5.0000000000000000e-01"},
                              {"2", "<null>", "<null>", "-7.2500000000000000e+00", "<null>"},
                              {"4", "hello world", "2024-02-29", "<null>", "1.0000000000000000e+03"},
                              {"5", "second", "<null>", "<null>", "<null>"}}));
    const auto t2 = read_rows(*db, u"T2");
    ASSERT_EQ(t2.size(), 1u);
    EXPECT_EQ(t2[0][1].size(), 8012u);
    EXPECT_EQ(read_rows(*db, u"T3"), (std::vector<texts_t>{{"1", "0x30313233343536373839"}}));
    if (c.lobs) {
        EXPECT_EQ(read_rows(*db, u"T4"),
                  (std::vector<texts_t>{{"1", "abcdefghij", "0x010203"}, {"2", "<null>", "<null>"}}));
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, DumpVersions,
                         ::testing::Values(version_case{"v7", "EXPORT:V07.03.04", false},
                                           version_case{"v8_0_5", "EXPORT:V08.00.05", false},
                                           version_case{"v8_1_7", "EXPORT:V08.01.07", false},
                                           version_case{"v9", "EXPORT:V09.02.00", true},
                                           version_case{"v10", "EXPORT:V10.02.01", true},
                                           version_case{"v11", "EXPORT:V11.02.00", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
