// The store over the file engine: what it adds to jet/ for the object model.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "jet/jet_bytes.h"
#include "jet/jet_database.h"
#include "jet/jet_file.h"
#include "jet/jet_writer.h"
#include "platform/dao/dao_store.h"
#include "platform/oleaut/oleaut.h"
#include "platform/win/win_time.h"

namespace {

// Jet 3 text is read in the code page its column declares, converted as Windows
// converts it (not as 1252): the same bytes are Cyrillic in a 1251 column.
TEST(DaoJetStore, Jet3TextIsReadInTheCodePageOfItsColumn) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("cp1251_" + std::to_string(::getpid()) + ".mdb")).string();
  std::filesystem::remove(path);
  {
    jet::create_options o;
    o.version_byte = 0;
    auto db = jet::database_writer::create(path, o);
    jet::field_spec f;
    f.name = u"t";
    f.type = jet::field_type::text;
    f.size = 10;
    auto& t = db->create_table(u"T", {f});
    t.append(std::vector<jet::value>{jet::value::from_text(u"\u00C0\u00E1 x")});  // bytes C0 E1 20 78
    db->close();
  }
  uint32_t tdef = 0;
  {
    jet::open_options oo;
    oo.read_only = true;
    tdef = jet::database::open(path, oo)->table(u"T").page;
  }
  {
    // The column's code page (a word of its descriptor, after the row counts of no index).
    const jet::format& F = *jet::format_for_version(0);
    std::fstream io(path, std::ios::in | std::ios::out | std::ios::binary);
    io.seekp(std::streamoff(tdef) * F.page_size + F.td_start + F.col_code_page);
    uint8_t cp[2];
    jet::put_u16(cp, 1251);
    io.write(reinterpret_cast<const char*>(cp), 2);
  }
  {
    auto store = dao_store::jet_factory().open(std::u16string(path.begin(), path.end()), false, true, u"");
    auto cur = store->scan(u"T");
    std::vector<dao_store::value> row;
    ASSERT_TRUE(cur->next(row));
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0], dao_store::value::from_text(u"\u0410\u0431 x"));
    store->close();
  }
  std::filesystem::remove(path);
}

// Every date the engine writes comes from the one clock tests can set: the new file's
// objects, and the tables and relationships made in a file opened again.
TEST(DaoJetStore, DatesComeFromTheTestClock) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("clock_" + std::to_string(::getpid()) + ".accdb")).string();
  std::filesystem::remove(path);
  const std::u16string wpath(path.begin(), path.end());
  SYSTEMTIME st{};
  st.wYear = 2001;
  st.wMonth = 2;
  st.wDay = 3;
  st.wHour = 4;
  st.wMinute = 5;
  st.wSecond = 6;
  double fixed = 0;
  ASSERT_TRUE(SystemTimeToVariantTime(&st, &fixed));
  win_scoped_test_clock clock(st);
  dao_store::table parent, child;
  parent.name = u"P";
  child.name = u"C";
  dao_store::column id;
  id.name = u"id";
  id.type = dao_store::ft_long;
  parent.columns = child.columns = {id};
  dao_store::index pk;
  pk.name = u"PrimaryKey";
  pk.columns = {u"id"};
  pk.primary = pk.unique = true;
  parent.indexes = {pk};
  {
    auto store = dao_store::jet_factory().create(wpath, dao_store::format::ace);
    store->create_table(parent);
    store->close();
  }
  {
    auto store = dao_store::jet_factory().open(wpath, true, false, u"");
    store->create_table(child);
    dao_store::relation r;
    r.name = u"PC";
    r.table = u"P";
    r.foreign_table = u"C";
    r.columns = {{u"id", u"id"}};
    store->create_relation(r);
    store->close();
  }
  {
    jet::open_options oo;
    oo.read_only = true;
    auto db = jet::database::open(path, oo);
    EXPECT_DOUBLE_EQ(db->pages().header().creation_date, fixed);
    int checked = 0;
    for (const auto& e : db->catalog()) {
      if (e.name != u"P" && e.name != u"C" && e.name != u"PC") continue;
      EXPECT_DOUBLE_EQ(e.date_create, fixed) << std::string(e.name.begin(), e.name.end());
      ++checked;
    }
    EXPECT_EQ(checked, 3);
  }
  std::filesystem::remove(path);
}

}  // namespace
