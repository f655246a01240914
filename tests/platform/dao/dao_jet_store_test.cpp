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
    t.append(std::vector<jet::value>{jet::value::from_text(u"\u00C0\u00E1 x")});   // bytes C0 E1 20 78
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

}  // namespace
