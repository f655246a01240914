// Every classic dump of the sample collection read to its end: every row of every
// table decoded as the conversion run reads them (a failed record is counted and the
// walk goes on). The outcome per table (rows, failed records, first error) must match
// the expected-outcome table tests/ZVN/classic_rows_expected.tsv; run with
// ZV_UPDATE_EXPECTED=1 to rewrite that table from the current outcome.
#include <gtest/gtest.h>

#include "fixtures/testdata.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TK/tk_utils.h"
#include "UDB/udb_db.h"
#include "ZVN/zorvane_file.h"
#include "ZVN/zorvane_reader.h"

namespace {

// Opens each listed dump through the reader, walks its tables record by record and boils each
// table down to one line of text: rows, failures, first error. That text is compared, as a string,
// with the line stored for the same dump and table, so a changed count or message shows up as a
// plain mismatch. The number of distinct table names is also checked against the manifest,
// independently of the stored outcomes. In update mode the stored lines of the dump are replaced
// and nothing is compared with them. A last test checks one dump against row counts written in the
// code.
const std::string k_dumps = std::string(ZV_TESTDATA) + "/oracle-dumps";
const std::string k_expected = std::string(ZV_SOURCE_DIR) + "/tests/ZVN/classic_rows_expected.tsv";

// The classic dumps of the manifest with the number of tables its "tables" column
// gives ("82 tables: ...").
std::map<std::string, int> classic_manifest() {
    std::map<std::string, int> out;
    std::ifstream f(k_dumps + "/MANIFEST.tsv");
    std::string line;
    std::getline(f, line);  // header
    while (std::getline(f, line)) {
        std::vector<std::string> cols;
        std::stringstream ss(line);
        std::string c;
        while (std::getline(ss, c, '\t')) cols.push_back(c);
        if (cols.size() < 9 || cols[0].rfind("classic_", 0) != 0) continue;
        // atoi stops at the first character that is not a digit, so "82 tables: ..." gives 82;
        // text without a leading number gives 0.
        out[cols[0]] = std::atoi(cols[8].c_str());
    }
    return out;
}

std::vector<std::string> classic_dumps() {
    return zvfix::dumps_of_kind(std::string(ZV_SOURCE_DIR) + "/tests/ZVN/classic_dumps.tsv", "classic");
}

// Each byte becomes one UTF-16 unit, which is right for ASCII paths only.
std::u16string widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::string narrow(const std::u16string& w) {
    try {
        return tk_wstring_to_ansi(w, 65001);
    } catch (...) {
        return "?";
    }
}

// The table names of the keys read: a name two schemas share is keyed "OWNER.NAME", a
// schema's second table of one name with five digits after it; the manifest counts names.
template <class Map>
std::set<std::string> distinct_names(const Map& tables) {
    std::set<std::string> out;
    for (const auto& kv : tables) {
        const std::string& key = kv.first;
        const auto dot = key.rfind('.');
        // "HR.JOBS00002" gives "JOBS". A key without a dot is kept whole, digits included, and the
        // length test keeps a name of just five digits from becoming empty.
        std::string n = dot == std::string::npos ? key : key.substr(dot + 1);
        if (dot != std::string::npos && n.size() > 5 &&
            std::all_of(n.end() - 5, n.end(), [](char c) { return c >= '0' && c <= '9'; }))
            n.resize(n.size() - 5);
        out.insert(n);
    }
    return out;
}

struct table_outcome {
    long long rows = 0;
    long long errors = 0;
    std::string first_error;
};

std::string outcome_text(const table_outcome& o) {
    std::string e = o.first_error;
    // The outcome is stored as one tab-separated line, so a tab or line break inside a message
    // would split it and the text read back would no longer compare equal.
    for (char& c : e)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return std::to_string(o.rows) + "\t" + std::to_string(o.errors) + "\t" + e;
}

// (dump, table) -> "rows \t errors \t first error"
using outcome_map = std::map<std::pair<std::string, std::string>, std::string>;

// A missing file gives an empty map. The value is all that follows the second tab, exactly the
// form outcome_text builds, so no field is parsed back into numbers.
outcome_map load_expected() {
    outcome_map m;
    std::ifstream f(k_expected);
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') continue;
        const auto t1 = line.find('\t');
        const auto t2 = line.find('\t', t1 + 1);
        if (t1 == std::string::npos || t2 == std::string::npos) continue;
        m[{line.substr(0, t1), line.substr(t1 + 1, t2 - t1 - 1)}] = line.substr(t2 + 1);
    }
    return m;
}

// Reads every row of every table of one dump, as the conversion run walks a table.
std::map<std::string, table_outcome> read_dump(const std::string& file) {
    std::map<std::string, table_outcome> out;
    zorvane_reader reader;
    std::unique_ptr<zorvane_file> db(reader.open(widen(k_dumps + "/" + file)));
    if (!db) {
        // A dump that does not open is reported as a pseudo-table, which lets the expected table
        // list such a failure; the test then leaves out the manifest count.
        out["<open>"].first_error = "the dump could not be opened";
        out["<open>"].errors = 1;
        return out;
    }
    std::vector<std::u16string> names;
    for (const auto& kv : db->get_table_map()) names.push_back(kv.first);
    for (const auto& name : names) {
        // The entry is made before the table is opened, so a table that fails to open or comes
        // back null still counts as one of the dump's tables.
        table_outcome& o = out[narrow(name)];
        std::unique_ptr<udb_recordset> table;
        try {
            table = db->get_table(name, 0);
        } catch (const tk_exception& e) {
            o.errors = 1;
            o.first_error = std::string("open: ") + e.what();
            continue;
        }
        if (!table) continue;
        try {
            table->reset();
            long long guard = 0;
            while (!table->is_eof()) {
                // Counts passes, failed records included, so a table that never reports its end
                // cannot hang the test. The message replaces any earlier first error.
                if (++guard > 10'000'000) {
                    o.first_error = "no end after 10,000,000 rows";
                    ++o.errors;
                    break;
                }
                try {
                    udb_record* r = table->get_item();
                    if (!r) break;
                    // A record of the wrong size counts both as an error and as a row; one that
                    // throws counts only as an error.
                    if (r->size() != table->schema.size()) {
                        ++o.errors;
                        if (o.first_error.empty()) o.first_error = "record of the wrong size";
                    }
                    ++o.rows;
                } catch (const tk_exception& e) {
                    // Level 0 concerns this record alone. Any other level goes to the outer
                    // handler, which ends this table and lets the next one start.
                    if (e.level != 0) throw;
                    ++o.errors;
                    if (o.first_error.empty()) o.first_error = e.what();
                }
                // Stands outside the inner try so that it also runs after a failed record;
                // otherwise the loop would decode the same record again.
                table->next();
            }
        } catch (const tk_exception& e) {
            ++o.errors;
            if (o.first_error.empty())
                o.first_error = std::string("level ") + std::to_string(e.level) + ": " + e.what();
        } catch (const std::exception& e) {
            ++o.errors;
            if (o.first_error.empty()) o.first_error = std::string("std: ") + e.what();
        }
    }
    return out;
}

class ClassicDumpRows : public ::testing::TestWithParam<std::string> {};

TEST_P(ClassicDumpRows, EveryTableReadsAsExpected) {
    ZV_NEED_TESTDATA("oracle-dumps");
    const std::string file = GetParam();
    const auto got = read_dump(file);
    const auto manifest = classic_manifest();
    // at() throws for a dump the manifest lacks, which fails the test.
    if (got.count("<open>") == 0)
        EXPECT_EQ(static_cast<int>(distinct_names(got).size()), manifest.at(file)) << "tables read";

    static std::mutex mu;
    std::lock_guard<std::mutex> lock(mu);
    if (const char* upd = std::getenv("ZV_UPDATE_EXPECTED"); upd && *upd == '1') {
        // Rewrite this dump's lines of the table, keep the others.
        outcome_map all = load_expected();
        // Old lines go first, so a table no longer read leaves no stale entry behind.
        for (auto it = all.begin(); it != all.end();)
            it = it->first.first == file ? all.erase(it) : std::next(it);
        for (const auto& kv : got) all[{file, kv.first}] = outcome_text(kv.second);
        // Truncates the file load_expected reads, so it must come after that call.
        std::ofstream f(k_expected, std::ios::trunc);
        f << "# dump\ttable\trows\tfailed records\tfirst error\n";
        for (const auto& kv : all)
            f << kv.first.first << '\t' << kv.first.second << '\t' << kv.second << '\n';
        // Returns from the test, so the comparison below does not run.
        GTEST_SKIP() << "expected outcome rewritten";
    }
    const outcome_map expected = load_expected();
    std::size_t listed = 0;
    for (const auto& kv : expected) {
        if (kv.first.first != file) continue;
        ++listed;
        auto it = got.find(kv.first.second);
        ASSERT_NE(it, got.end()) << "table " << kv.first.second << " not read";
        EXPECT_EQ(outcome_text(it->second), kv.second) << "table " << kv.first.second;
    }
    // The loop proved that each listed table was read; equal counts now prove that none was read
    // beyond those.
    EXPECT_EQ(listed, got.size()) << "tables read that the expected outcome does not list";
}

INSTANTIATE_TEST_SUITE_P(Samples, ClassicDumpRows, ::testing::ValuesIn(classic_dumps()),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores:
                             // "v11.02.00_a-b" becomes "v11_02_00_a_b".
                             std::string n = info.param;
                             for (char& c : n)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

// The row counts that the export log of one sample names.
TEST(ClassicDumpRowCounts, ProyectoHrMatchesItsExportLog) {
    ZV_NEED_TESTDATA("oracle-dumps");
    const auto got = read_dump("classic_v11.02.00_proyecto-hr.dmp");
    const std::map<std::string, long long> counts = {
        {"COUNTRIES", 25},   {"DEPARTMENTS", 27}, {"EMPLOYEES", 107}, {"JOBS", 19},
        {"JOB_HISTORY", 10}, {"LOCATIONS", 23},   {"REGIONS", 4}};
    for (const auto& [table, rows] : counts) {
        const table_outcome* o = nullptr;
        // For "JOBS", the key "HR.JOBS" is compared from position 7 - 4 - 1 = 2, that is ".JOBS";
        // the dot keeps "OLDJOBS" from matching, and the size test keeps the subtraction from
        // wrapping.
        for (const auto& kv : got)
            if (kv.first == table || (kv.first.size() > table.size() &&
                                      kv.first.compare(kv.first.size() - table.size() - 1,
                                                       std::string::npos, "." + table) == 0))
                o = &kv.second;
        ASSERT_TRUE(o) << table;
        EXPECT_EQ(o->rows, rows) << table;
        EXPECT_EQ(o->errors, 0) << table << ": " << o->first_error;
    }
}

}  // namespace
