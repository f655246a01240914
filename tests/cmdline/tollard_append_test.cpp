// The tollard program run as a process, on what happens to a table's rows on their way into
// the database: merged values under the columns of their names, tables that cannot take
// their rows (failed once, the run going on), a database that reaches its largest size
// (one level-1 error, the file readable), defaults longer than Access keeps, texts that
// are no dates, and names with a backslash.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "cmdline/tollard_dumps.h"
#include "cmdline/tollard_run.h"
#include "fixtures/row_writer.h"
#include "fixtures/zv_fixtures.h"
#include "jet/sort_order_patch.h"

using namespace tolltest;
namespace fs = std::filesystem;

namespace {

struct column {
  std::string name;
  std::string ddl;  // the type as CREATE TABLE writes it
  zvfix::col_desc desc;
};

struct table {
  std::string name;
  std::vector<column> columns;
  std::vector<std::vector<std::string>> rows;  // value bytes; "\x01NULL" for NULL
  std::string default_statement = {};          // an ALTER TABLE ... DEFAULT, when not empty
};

const std::string k_null = "\x01NULL";

void write_dump(const std::string& path, const std::vector<table>& tables) {
  zvfix::dump_writer w;
  w.header(zvfix::classic_header{});
  w.line("CONNECT SCOTT");
  for (const table& t : tables) {
    w.table_marker(t.name);
    std::string ddl;
    std::vector<std::string> names;
    std::vector<zvfix::col_desc> descs;
    for (const column& c : t.columns) {
      ddl += (ddl.empty() ? "\"" : ", \"") + c.name + "\" " + c.ddl;
      names.push_back(c.name);
      descs.push_back(c.desc);
    }
    w.create_table(t.name, ddl);
    w.insert(t.name, names);
    w.column_block(10, descs);
    w.mark_first_row();
    for (const auto& row : t.rows) {
      for (const std::string& v : row) {
        if (v == k_null) w.null_value();
        else w.value(v);
      }
      w.row_end();
    }
    w.table_end();
    if (!t.default_statement.empty()) w.modify_default(t.name, t.default_statement);
  }
  w.line("EXIT");
  w.line("EXIT");
  w.write_file(path);
}

column number_col(const std::string& name) { return {name, "NUMBER(6, 0)", {2, 22}}; }
column text_col(const std::string& name, uint16_t size) {
  return {name, "VARCHAR2(" + std::to_string(size) + ")", {1, size}};
}
std::string num(int v) { return zvfix::ora_number(std::to_string(v)); }

class TollardAppend : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = make_temp_dir("append");
    db = dir + "/out.accdb";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  result convert(const std::vector<table>& tables, std::vector<std::string> extra = {}, const options& opt = {}) {
    const std::string dump = dir + "/d" + std::to_string(++dumps) + ".dmp";
    write_dump(dump, tables);
    std::vector<std::string> args = {"--src=" + dump, "--dest=" + db, "--acc_ver=2"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run(args, opt);
  }
  // mdb-export of a table: one line per row, fields split by "|", without the header.
  std::vector<std::string> export_rows(const std::string& table) {
    std::string out;
    EXPECT_TRUE(run_tool({"mdb-export", "-H", "-Q", "-d", "|", "-T", "%Y-%m-%d %H:%M:%S", db, table}, out));
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < out.size()) {
      size_t end = out.find('\n', start);
      if (end == std::string::npos) end = out.size();
      lines.push_back(out.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }
  static size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  std::string dir, db;
  int dumps = 0;
};

// An existing table whose columns stand in another order than the dump's: every value goes
// under the column of its own name.
TEST_F(TollardAppend, MergedValuesGoUnderTheColumnsOfTheirNames) {
  if (!have_mdbtools()) GTEST_SKIP() << "mdbtools is not installed";
  table own{"SHIPPERS",
            {number_col("SHIPPERID"), text_col("PHONE", 24), text_col("COMPANYNAME", 40)},
            {{num(1), "(503) 555-9831", "Speedy Express"}}};
  ASSERT_EQ(convert({own}).status, 0);
  table dumped{"SHIPPERS",
               {text_col("COMPANYNAME", 40), number_col("SHIPPERID"), text_col("PHONE", 24)},
               {{"United Package", num(2), "(503) 555-3199"}, {"Federal Shipping", num(3), k_null}}};
  result r = convert({dumped}, {"--mode=3"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("Error:"), std::string::npos) << r.out;
  EXPECT_EQ(export_rows("SHIPPERS"),
            (std::vector<std::string>{"1|(503) 555-9831|Speedy Express", "2|(503) 555-3199|United Package",
                                      "3||Federal Shipping"}));
}

// A table whose columns do not fit the existing one fails once, and the next table converts.
TEST_F(TollardAppend, TableThatDoesNotFitFailsOnceAndTheRunGoesOn) {
  table wide{"W", {number_col("ID"), text_col("X", 10)}, {{num(1), "x"}}};
  ASSERT_EQ(convert({wide}).status, 0);
  table narrow{"W", {number_col("ID")}, {{num(2)}, {num(3)}, {num(4)}}};
  table next{"X", {number_col("ID")}, {{num(5)}, {num(6)}}};  // after W in the dump's order
  result r = convert({narrow, next}, {"--mode=3"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(count_of(r.out, "Error:"), 1u) << r.out;
  EXPECT_NE(r.out.find("Converting table W\nError:\nW: The structures of data source does not conform to the "
                       "destination table.\nConverting table X (2 records)\n"),
            std::string::npos)
      << r.out;
  if (!have_mdbtools()) GTEST_SKIP() << "mdbtools is not installed";
  EXPECT_EQ(access_count(db, "W"), 1);
  EXPECT_EQ(access_count(db, "X"), 2);
}

// A table the engine cannot append to (an Access-written table indexed over text in a
// sort order whose keys the engine cannot make) fails once.
TEST_F(TollardAppend, TableTheEngineRefusesFailsOnce) {
  const std::string sample = std::string(ZV_TESTDATA) + "/access/jackcess_bigIndexTestV2000.mdb";
  if (!fs::exists(sample)) GTEST_SKIP() << "no test data in " << ZV_TESTDATA;
  db = dir + "/indexed.mdb";
  fs::copy_file(sample, db);
  fs::permissions(db, fs::perms::owner_read | fs::perms::owner_write);
  jet_test::set_text_sort_order(db, 0x0419);
  table indexed{"Table1", {text_col("col1", 255), text_col("col2", 255)}, {{"a", "b"}, {"c", "d"}, {"e", "f"}}};
  table next{"Table2", {number_col("ID")}, {{num(1)}}};
  result r = convert({indexed, next}, {"--mode=3"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(count_of(r.out, "Error:"), 1u) << r.out;
  EXPECT_NE(r.out.find("Converting table Table1\nError:\nTable1: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("sort order 1049"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Converting table Table2 (1 records)\n"), std::string::npos) << r.out;
  if (!have_mdbtools()) GTEST_SKIP() << "mdbtools is not installed";
  EXPECT_EQ(access_count(db, "Table1"), 0);
  EXPECT_EQ(access_count(db, "Table2"), 1);
}

// The first row past the largest size ends the table and the run: one level-1 error with
// the rows written and not written, exit 255, and the file holds the rows written.
TEST_F(TollardAppend, FullDatabaseEndsTheRunOnceWithTheRowsCounted) {
  const int rows = 1500;
  table big{"BIG", {number_col("ID"), text_col("NOTE", 4000)}, {}};
  for (int i = 0; i < rows; ++i) {
    std::string note;
    while (note.size() < 3000) note += "row " + std::to_string(i) + " of a table too big for its file; ";
    big.rows.push_back({num(i + 1), note});
  }
  table after{"ZAFTER", {number_col("ID")}, {{num(1)}}};  // after BIG in the dump's order
  options opt;
  opt.env = {{"ZV_DAO_SIZE_LIMIT", std::to_string(10 << 20)}};
  result r = convert({big, after}, {}, opt);
  EXPECT_EQ(r.status, 255) << r.out;
  EXPECT_EQ(count_of(r.out, "Error:"), 1u) << r.out.substr(0, 2000);
  std::smatch m;
  const std::regex message(
      "Converting table BIG\nError:\nBIG: The database has reached the largest size the format allows\\. "
      "([0-9]+) rows of the table were written, ([0-9]+) were not\\.\n$");
  ASSERT_TRUE(std::regex_search(r.out, m, message)) << r.out.substr(0, 2000);
  const long written = std::stol(m[1]), not_written = std::stol(m[2]);
  EXPECT_GT(written, 0);
  EXPECT_GT(not_written, 0);
  EXPECT_EQ(written + not_written, rows);
  if (!have_mdbtools()) GTEST_SKIP() << "mdbtools is not installed";
  EXPECT_EQ(access_tables(db), std::vector<std::string>{"BIG"});
  EXPECT_EQ(access_count(db, "BIG"), written);
  std::vector<std::pair<std::string, long>> counts;
  if (have_mdb_reader() && mdb_reader_counts(db, counts)) {
    EXPECT_EQ(counts, (std::vector<std::pair<std::string, long>>{{"BIG", written}}));
  }
}

// A text default longer than Access keeps is left out, with one message; the table and its
// rows convert, and a default that fits is kept.
TEST_F(TollardAppend, OverlongDefaultIsLeftOutAndTheTableConverts) {
  const std::string text(300, 'd');
  table t{"T",
          {number_col("ID"), text_col("NOTE", 4000), text_col("SHORT", 10)},
          {{num(1), "a", "b"}, {num(2), k_null, k_null}},
          "ALTER TABLE \"T\" MODIFY (\"NOTE\" DEFAULT '" + text + "')"};
  result r = convert({t});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Error:\nT: The default value of column 'NOTE' is longer than Access keeps (255 "
                       "characters); the column has no default.\nConverting table T (2 records)\n"),
            std::string::npos)
      << r.out;
  if (!have_mdbtools()) GTEST_SKIP() << "mdbtools is not installed";
  EXPECT_EQ(access_count(db, "T"), 2);
}

// Texts merged into a Date/Time column: out of range they fail their record; the ISO form
// with "T" keeps its time.
TEST_F(TollardAppend, TextsThatAreNoDatesFailTheirRecord) {
  table dated{"EV", {number_col("ID"), {"D", "DATE", {12, 7}}}, {{num(0), zvfix::ora_date(2001, 2, 3, 4, 5, 6)}}};
  ASSERT_EQ(convert({dated}).status, 0);
  table texts{"EV",
              {number_col("ID"), text_col("D", 30)},
              {{num(1), "2003-01-15T10:30:00"},
               {num(2), "10000-01-01"},
               {num(3), "-1-01-01"},
               {num(4), "2003-01-15 25:00:00"},
               {num(5), "2003-01-15 10:30:60"},
               {num(6), "2003-01-15 23:59:00"}}};
  result r = convert({texts}, {"--mode=3"});
  EXPECT_EQ(r.status, 0);
  for (int n : {2, 3, 4, 5})
    EXPECT_NE(r.out.find("Error:\nEV, record #" + std::to_string(n) +
                         ": Cannot cast from source type to destination type\n"),
              std::string::npos)
        << n << "\n"
        << r.out;
  EXPECT_EQ(count_of(r.out, "Error:"), 4u) << r.out;
  if (!have_mdbtools()) GTEST_SKIP() << "mdbtools is not installed";
  EXPECT_EQ(export_rows("EV"),
            (std::vector<std::string>{"0|2001-02-03 04:05:06", "1|2003-01-15 10:30:00", "6|2003-01-15 23:59:00"}));
}

// A backslash is an ordinary character of a name: a\b.dmp and q\r.accdb are files of the
// current folder.
TEST_F(TollardAppend, BackslashIsPartOfTheName) {
  table t{"T", {number_col("ID")}, {{num(1)}}};
  write_dump(dir + "/a\\b.dmp", {t});
  options opt;
  opt.workdir = dir;
  result r = run({"--src=a\\b.dmp", "--dest=q\\r.accdb", "--acc_ver=2"}, opt);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(file_exists(dir + "/q\\r.accdb"));
  EXPECT_FALSE(fs::exists(dir + "/q"));
  EXPECT_FALSE(fs::exists(dir + "/a"));
}

}  // namespace
