// Every classic dump that Oracle wrote (../shared/testdata/oracle-dumps, kind classic in
// MANIFEST.tsv) converted by tollard into an Access 95/97 .mdb (--acc_ver=0), an .mdb
// (--acc_ver=1) and an .accdb (--acc_ver=2): the program ends with 0, prints the errors
// that classic_convert_expected.tsv lists, and mdbtools finds the tables and row counts
// the table expects, and so does mdb-reader; the text and integer values of the first
// rows of each table are those the dump reader decodes. Access 95/97 files keep text in
// code page 1252: what it cannot hold is '?', reported once per table and field.
#include <gtest/gtest.h>

#include "support/real_dumps.h"
#include "support/test_support.h"
#include "fixtures/testdata.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "TK/tk_errco.h"
#include "ZVN/zorvane_file.h"
#include "ZVN/zorvane_reader.h"
#include "cmdline/tollard_run.h"
#include "jet/jet_database.h"
#include "jet/jet_index_check.h"
#include "jet/jet_text.h"

using namespace tolltest;
namespace fs = std::filesystem;

namespace {

using expected = zvtest::conversion_expected;

using zvtest::split;

// The first rows of a table as mdb-export gives them, one vector of values a row.
std::vector<std::vector<std::string>> export_rows(const std::string& db, const std::string& table, size_t rows) {
  std::string text;
  std::vector<std::vector<std::string>> out;
  if (!run_tool({"mdb-export", "-H", "-Q", "-b", "hex", "-d", "\x1f", "-R", "\x1e", db, table}, text)) return out;
  std::vector<std::string> all = split(text, '\x1e');
  if (!all.empty() && all.back().empty()) all.pop_back();  // after the last row's end
  for (const std::string& row : all) {
    if (out.size() == rows) break;
    out.push_back(split(row, '\x1f'));
  }
  return out;
}

// Text and integer values of the first decoded rows of each table equal what mdb-export
// reads from the Access file, column by column (other types print differently).
// Text as a code-page 1252 file keeps it, read by mdbtools (whose 1252 lacks the five
// bytes Windows reads as C1 controls: it shows them as '?').
std::string as_cp1252(const std::u16string& s) {
  std::vector<uint8_t> b;
  jet::encode_cp1252(s, b);
  std::u16string t = jet::decode_code_page(b, 1252);
  for (char16_t& c : t)
    if (c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D) c = u'?';
  return jet::to_utf8(t);
}

// The notices a conversion into code page 1252 gives: per table and text field, the
// number of values that hold a character 1252 lacks, as the dump reader decodes them.
std::vector<std::string> expected_text_losses(const std::string& dump, const std::map<std::string, long>& tables) {
  std::vector<std::string> out;
  zorvane_reader reader;
  std::unique_ptr<zorvane_file> src(reader.open(tk_utf8_to_wstring(dump)));
  if (!src) return out;
  for (const std::u16string& wname : src->get_tables()) {
    if (!tables.count(tk_wstring_to_utf8(wname))) continue;
    std::unique_ptr<udb_recordset> t(src->get_table(wname, 1));
    if (!t) continue;
    std::vector<uint64_t> lost;
    std::vector<std::u16string> names;
    t->reset();
    while (!t->is_eof()) {
      udb_record* rec = nullptr;
      try {
        rec = t->get_item();
      } catch (const tk_exception&) {
        t->next();
        continue;
      }
      if (rec == nullptr) break;
      lost.resize(rec->size(), 0);
      names.resize(rec->size());
      for (size_t i = 0; i < rec->size(); ++i) {
        const udb_field* f = (*rec)[i];
        if (f == nullptr || f->get_type() != VT_BSTR) continue;
        names[i] = f->name;
        std::vector<uint8_t> b;
        bool lossy = false;
        jet::encode_cp1252(f->to_wstring(), b, &lossy);
        if (lossy) ++lost[i];
      }
      t->next();
    }
    for (size_t i = 0; i < lost.size(); ++i)
      if (lost[i])
        // The run names the table before each message too.
        out.push_back(tk_wstring_to_utf8(wname) + ": " + std::to_string(lost[i]) + " values of field '" +
                      tk_wstring_to_utf8(names[i]) + "' of table '" + tk_wstring_to_utf8(wname) +
                      "' hold characters the code page of the database cannot store; they were stored with '?' in "
                      "their place.");
  }
  std::sort(out.begin(), out.end());
  return out;
}

void compare_sample_rows(const std::string& dump, const std::string& db, const std::map<std::string, long>& tables,
                         bool code_page) {
  constexpr size_t k_rows = 5;
  zorvane_reader reader;
  std::unique_ptr<zorvane_file> src(reader.open(tk_utf8_to_wstring(dump)));
  ASSERT_TRUE(src);
  for (const std::u16string& wname : src->get_tables()) {
    const std::string name = tk_wstring_to_utf8(wname);
    if (!tables.count(name)) continue;
    std::unique_ptr<udb_recordset> t(src->get_table(wname, 1));
    if (!t) continue;
    const auto exported = export_rows(db, name, k_rows);
    t->reset();
    for (size_t r = 0; r < k_rows && !t->is_eof(); ++r) {
      udb_record* rec = nullptr;
      try {
        rec = t->get_item();
      } catch (const tk_exception&) {
        break;  // a failed record shifts the rows after it
      }
      if (rec == nullptr) break;
      ASSERT_LT(r, exported.size()) << name;
      const auto& row = exported[r];
      ASSERT_EQ(row.size(), rec->size()) << name << " row " << r;
      for (size_t i = 0; i < rec->size(); ++i) {
        const udb_field* f = (*rec)[i];
        if (f == nullptr) continue;
        const VARTYPE vt = f->get_type();
        std::string want;
        if (vt == VT_EMPTY || vt == VT_NULL) want = "";
        else if (vt == VT_BSTR) want = code_page ? as_cp1252(f->to_wstring()) : tk_wstring_to_utf8(f->to_wstring());
        else if (vt == VT_I1 || vt == VT_I2 || vt == VT_I4 || vt == VT_I8 || vt == VT_UI1)
          want = std::to_string(f->to_i8());
        else continue;
        EXPECT_EQ(row[i], want) << name << " row " << r << " column " << i;
      }
      t->next();
    }
  }
}

std::string with_support(std::string text) {
  const std::string key = "{support}";
  for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), tk_support_address());
  return text;
}

const std::map<std::string, expected>& table() {
  static const std::map<std::string, expected> t = [] {
    auto m = zvtest::read_conversion_table(std::string(ZV_SOURCE_DIR) + "/tests/run/classic_convert_expected.tsv");
    for (auto& [dump, e] : m)
      for (std::string& text : e.errors) text = with_support(text);
    return m;
  }();
  return t;
}

// The classic dumps of the expected-outcome table and of MANIFEST.tsv.
std::vector<std::string> classic_dumps() {
  return zvfix::dumps_of_kind(std::string(ZV_SOURCE_DIR) + "/tests/run/classic_convert_expected.tsv", "classic");
}

// The classic dumps that MANIFEST.tsv lists.
std::vector<std::string> manifest_classic_dumps() {
  std::vector<std::string> out;
  std::ifstream in(std::string(ZV_TESTDATA) + "/oracle-dumps/MANIFEST.tsv");
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    const auto f = split(line, '\t');
    if (f.size() > 5 && f[5] == "classic") out.push_back(f[0]);
  }
  return out;
}

struct param {
  std::string dump;
  int acc_ver;
};

class ClassicDump : public ::testing::TestWithParam<param> {};

TEST_P(ClassicDump, ConvertsAsExpected) {
  ZV_NEED_TESTDATA("oracle-dumps");
  const param& p = GetParam();
  const std::string src = std::string(ZV_TESTDATA) + "/oracle-dumps/" + p.dump;
  if (!fs::exists(src)) GTEST_SKIP() << "sample dump missing: " << src;
  if (!have_mdbtools()) GTEST_SKIP() << "mdbtools is not installed";
  auto it = table().find(p.dump);
  ASSERT_NE(it, table().end()) << "no expected outcome for " << p.dump;
  const expected& want = it->second;

  const zvtest::real_conversion conv(src, p.acc_ver, "dump");
  const std::string& copy = conv.copy;
  const std::string& db = conv.db;
  EXPECT_EQ(conv.r.status, 0) << conv.r.out << conv.r.err;

  std::vector<std::string> errors, text_losses;
  for (const std::string& e : zvtest::errors_of(conv.r.out)) {
    if (p.acc_ver == 0 && e.find("stored with '?' in their place") != std::string::npos) text_losses.push_back(e);
    else errors.push_back(e);
  }
  EXPECT_EQ(errors, want.errors);
  // One notice per table and field whose text 1252 cannot hold, with the number of values.
  std::sort(text_losses.begin(), text_losses.end());
  if (p.acc_ver == 0) EXPECT_EQ(text_losses, expected_text_losses(copy, want.counts));

  const std::string ver = read_file(db);
  ASSERT_GT(ver.size(), 20u);
  EXPECT_EQ(static_cast<unsigned char>(ver[20]), p.acc_ver);

  std::vector<std::string> got = access_tables(db);
  std::sort(got.begin(), got.end());
  std::vector<std::string> names;
  for (const auto& [t, n] : want.counts) names.push_back(t);
  EXPECT_EQ(static_cast<long>(got.size()), want.tables);
  EXPECT_EQ(got, names);
  for (const auto& [t, n] : want.counts) EXPECT_EQ(access_count(db, t), n) << t;

  // A second, independent reader agrees.
  if (have_mdb_reader()) {
    std::vector<std::pair<std::string, long>> counts;
    ASSERT_TRUE(mdb_reader_counts(db, counts));
    std::sort(counts.begin(), counts.end());
    const std::vector<std::pair<std::string, long>> expected_counts(want.counts.begin(), want.counts.end());
    EXPECT_EQ(counts, expected_counts);
  }

  compare_sample_rows(copy, db, want.counts, p.acc_ver == 0);

  // Every index of the file, the catalog's name index included, finds each row by its key.
  {
    auto rd = jet::database::open(db, {});
    auto rep = jet::check_indexes(*rd);
    EXPECT_TRUE(rep.ok()) << (rep.problems.empty() ? "" : rep.problems.front());
    EXPECT_GT(rep.indexes, 0u);
  }
}

std::vector<param> params() {
  std::vector<param> out;
  for (const std::string& d : classic_dumps())
    for (int v : {0, 1, 2}) out.push_back({d, v});
  return out;
}

std::string name_of(const ::testing::TestParamInfo<param>& info) {
  static const char* const suffix[] = {"_mdb97", "_mdb", "_accdb"};
  std::string n = info.param.dump.substr(0, info.param.dump.size() - 4) + suffix[info.param.acc_ver];
  for (char& c : n)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(OracleDumps, ClassicDump, ::testing::ValuesIn(params()), name_of);

TEST(ClassicDumps, TableCoversEveryClassicDump) {
  ZV_NEED_TESTDATA("oracle-dumps");
  const auto dumps = manifest_classic_dumps();
  if (dumps.empty()) GTEST_SKIP() << "no sample dumps";
  for (const std::string& d : dumps) EXPECT_EQ(table().count(d), 1u) << d;
  EXPECT_EQ(table().size(), dumps.size());
}

}  // namespace
