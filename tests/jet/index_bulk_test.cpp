// A hundred thousand rows appended one by one into a table with a primary key, unique
// and non-unique indexes over every indexable type, for Jet 4 and ACE: every index
// passes the check and both readers read every row.
#include <gtest/gtest.h>

#include "support/test_support.h"
#include "jet/index_rows.h"
#include "jet/writer_test_util.h"

using namespace jet;
using namespace jet_test;

namespace {

class IndexBulk : public ::testing::TestWithParam<uint8_t> {};

TEST_P(IndexBulk, HundredThousandAppendsKeepEveryIndexSound) {
  temp_path p(GetParam() == 1 ? "ix_many.mdb" : "ix_many.accdb");
  const uint32_t n = 100000;
  {
    create_options o;
    o.version_byte = GetParam();
    auto db = database_writer::create(p.str(), o);
    auto& t = db->create_table(u"T", all_types(), all_indexes());
    for (uint32_t i = 0; i < n; ++i) t.append(row_of(i));
    db->close();
  }
  auto rep = check_file(p.str());
  EXPECT_TRUE(rep.ok()) << report_text(rep);
  EXPECT_GE(rep.indexes, 8u + 7u);  // the table's and the catalog's
  EXPECT_GE(rep.entries, 8u * n);
  auto db = database::open(p.str(), {});
  EXPECT_EQ(db->open_table(u"T").def.row_count, n);
  if (jet_test::have_tool("mdb-export")) {
    std::string out = jet_test::run("mdb-export " + jet_test::sh_quote(p.str()) + " T | wc -l");
    EXPECT_EQ(std::stoul(out), n + 1);
  }
  if (jet_test::have_tool("node")) {
    const std::string js =
        "const R=require(process.argv[1]);const M=R.default||R;"
        "const r=new M(require('fs').readFileSync(process.argv[2]));"
        "const d=r.getTable('T').getData();console.log(d.length+' '+d[n-1].Name);";
    int st = 0;
    std::string out = jet_test::run("node -e " + jet_test::sh_quote("const n=" + std::to_string(n) + ";" + js) + " " +
                                        jet_test::sh_quote(zvtest::mdb_reader_module()) + " " +
                                        jet_test::sh_quote(p.str()) + " 2>&1",
                                    &st);
    EXPECT_EQ(st, 0) << out;
    EXPECT_EQ(out, std::to_string(n) + " " + to_utf8(row_of(n - 1)[1].as_text()) + "\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Jet4AndAce, IndexBulk, ::testing::Values(uint8_t(1), uint8_t(2)));

}  // namespace
