// Every Data Pump dump that Oracle wrote (../shared/testdata/oracle-dumps, kind
// datapump in MANIFEST.tsv) converted by tollard into an .mdb (--acc_ver=1) and an
// .accdb (--acc_ver=2): the exit status, the errors, and the tables and row counts
// that pump_convert_expected.tsv lists, as mdbtools reads them. A second conversion of
// a dump, Data Pump or classic, reads the scan cache, scans nothing, and gives the
// same database.
#include <gtest/gtest.h>

#include "support/real_dumps.h"
#include "support/test_support.h"
#include "fixtures/testdata.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "cmdline/tollard_run.h"
#include "fixtures/pump_writer.h"
#include "jet/jet_database.h"
#include "jet/jet_index_check.h"

using namespace tolltest;
namespace fs = std::filesystem;

namespace {

using expected = zvtest::conversion_expected;
using zvtest::errors_of;

using zvtest::split;

const std::map<std::string, expected>& table() {
    static const std::map<std::string, expected> t = zvtest::read_conversion_table(
        std::string(ZV_SOURCE_DIR) + "/tests/ZVN/pump_convert_expected.tsv");
    return t;
}

std::vector<std::string> pump_dumps() {
    return zvfix::dumps_of_kind(std::string(ZV_SOURCE_DIR) + "/tests/ZVN/pump_convert_expected.tsv",
                                "datapump");
}

std::map<std::string, long> counts_of(const std::string& db) {
    std::map<std::string, long> out;
    for (const std::string& t : access_tables(db)) out[t] = access_count(db, t);
    return out;
}

struct param {
    std::string dump;
    int acc_ver;
};

class PumpConvert : public ::testing::TestWithParam<param> {};

TEST_P(PumpConvert, ConvertsAsExpected) {
    ZV_NEED_TESTDATA("oracle-dumps");
    const param& p = GetParam();
    const std::string src = std::string(ZV_TESTDATA) + "/oracle-dumps/" + p.dump;
    if (!fs::exists(src)) GTEST_SKIP() << "sample dump missing: " << src;
    if (!have_mdbtools()) GTEST_SKIP() << "mdbtools is not installed";
    auto it = table().find(p.dump);
    ASSERT_NE(it, table().end()) << "no expected outcome for " << p.dump;
    const expected& want = it->second;

    const zvtest::real_conversion conv(src, p.acc_ver, "pump");
    const std::string& dir = conv.dir;
    const std::string& db = conv.db;
    const result& r = conv.r;
    EXPECT_EQ(r.status, want.status) << r.out << r.err;
    EXPECT_EQ(errors_of(r.out), want.errors);
    if (want.status == 0) {
        const std::string head = read_file(db);
        ASSERT_GT(head.size(), 20u);
        EXPECT_EQ(static_cast<unsigned char>(head[20]), p.acc_ver == 1 ? 1 : 2);
        const auto counts = counts_of(db);
        EXPECT_EQ(static_cast<long>(counts.size()), want.tables);
        EXPECT_EQ(counts, want.counts);
        EXPECT_TRUE(fs::exists(dir + "/in.odc"));
        // Every index, the catalog's name index included, finds each row by its key.
        auto rd = jet::database::open(db, {});
        const auto rep = jet::check_indexes(*rd);
        EXPECT_TRUE(rep.ok()) << (rep.problems.empty() ? "" : rep.problems.front());
    } else {
        EXPECT_FALSE(fs::exists(dir + "/in.odc"));
    }
}

std::vector<param> params() {
    std::vector<param> out;
    for (const std::string& d : pump_dumps())
        for (int v : {1, 2}) out.push_back({d, v});
    return out;
}

std::string name_of(const ::testing::TestParamInfo<param>& info) {
    std::string n = info.param.dump + (info.param.acc_ver == 1 ? "_mdb" : "_accdb");
    for (char& c : n)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(All, PumpConvert, ::testing::ValuesIn(params()), name_of);

// The second conversion reads the cache (the trace says so and shows no scan) and
// writes the same tables and rows.
TEST(PumpConvertAgain, SecondConversionReadsTheCache) {
    ZV_NEED_TESTDATA("oracle-dumps");
    if (!have_mdbtools()) GTEST_SKIP() << "mdbtools is not installed";
    const char* dumps[] = {"datapump_v11.02.00_jenkins-ci-emp-dept.dmp",
                           "datapump_v21.00.00_sem-6-db-administration--full.dmp",
                           "classic_v10.02.01_dbproject-dump.dmp", "classic_v08.01.05_cdbs-expdat.dmp"};
    for (const char* d : dumps) {
        SCOPED_TRACE(d);
        const std::string src = std::string(ZV_TESTDATA) + "/oracle-dumps/" + d;
        if (!fs::exists(src)) continue;
        const std::string dir = make_temp_dir("again");
        const std::string copy = dir + "/in.dmp";
        fs::copy_file(src, copy);
        fs::last_write_time(copy, fs::last_write_time(copy) - std::chrono::hours(1));
        std::map<std::string, long> first;
        for (int pass = 0; pass < 2; ++pass) {
            const std::string db = dir + "/out" + std::to_string(pass) + ".mdb";
            const std::string log = dir + "/trace" + std::to_string(pass) + ".log";
            const result r = run({"--src=" + copy, "--dest=" + db, "--acc_ver=1", "--logfile=" + log});
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            const std::string trace = read_file(log);
            const bool cached = trace.find("Loading dump context from") != std::string::npos;
            EXPECT_EQ(cached, pass == 1);
            if (pass == 1) {
                EXPECT_EQ(trace.find("XML start pos (stage 1)"), std::string::npos);
                EXPECT_EQ(trace.find("Read table '"), std::string::npos);
                EXPECT_EQ(counts_of(db), first);
            } else {
                first = counts_of(db);
                EXPECT_FALSE(first.empty());
            }
        }
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
}

// A dump with a column type the reader does not know, a text that is not valid UTF-8,
// a record that fails, and a cut at its end: the run reports each, converts every table
// it can read with all their rows, ends with 0, and keeps no cache of the cut dump.
TEST(PumpConvertFaults, EveryReadableTableArrivesAndEachFaultIsReported) {
    if (!have_mdbtools()) GTEST_SKIP() << "mdbtools is not installed";
    using zvfix::pump_column;
    using zvfix::pump_writer;
    zvfix::pump_writer w;
    w.header({3, 1, 0, 873, 0});
    const pump_column id{"ID", 2, 22, 5, 0};
    w.document(pump_writer::strmtable("SCOTT", "A_REF", {id, {"R", 111, 40}}));
    w.rows({0x3C, 0x00, 0x07, 0x02, 0x02, 0xC1, 0x02, 0x01, 0x00});
    w.end_table();
    pump_column text{"TXT", 1, 20};
    text.charset = 873;
    w.document(pump_writer::strmtable("SCOTT", "B_TEXT", {id, text}));
    w.rows({0x3C, 0x00, 0x08, 0x02, 0x02, 0xC1, 0x02, 0x03, 'a', 0xFF, 'b'});
    w.rows({0x3C, 0x00, 0x08, 0x02, 0x02, 0xC1, 0x03, 0x02, 0xC3, 0xA9});
    w.end_table();
    w.document(pump_writer::strmtable("SCOTT", "C_NUM", {id, {"N", 2}}));
    for (int n : {2, 0, 4, 5}) w.rows({0x3C, 0x00, 0x07, 0x02, 0x02, 0xC1, n + 1, 0x02, 0xC1, n});
    w.end_table();
    const int64_t cut = w.document(pump_writer::strmtable("SCOTT", "D_CUT", {id})).chunk + 100;
    w.bytes.resize(static_cast<std::size_t>(cut));

    const std::string dir = make_temp_dir("faults");
    const std::string dump = dir + "/in.dmp";
    ASSERT_TRUE(w.write_file(dump));
    const std::string db = dir + "/out.mdb";
    const result r = run({"--src=" + dump, "--dest=" + db, "--acc_ver=1"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(
        errors_of(r.out),
        (std::vector<std::string>{
            "The dump file ends inside a metadata document: the tables after 'C_NUM' cannot be read.",
            "A_REF: Unknown field type", "C_NUM, record #2: Can't read record. Number error."}))
        << r.out;
    EXPECT_EQ(counts_of(db), (std::map<std::string, long>{{"B_TEXT", 2}, {"C_NUM", 3}}));
    std::string csv;
    ASSERT_TRUE(run_tool({"mdb-export", db, "B_TEXT"}, csv));
    EXPECT_NE(csv.find("a\xEF\xBF\xBD"
                       "b"),
              std::string::npos)
        << csv;
    EXPECT_NE(csv.find("\xC3\xA9"), std::string::npos) << csv;
    EXPECT_FALSE(fs::exists(dir + "/in.odc"));
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
