// Every classic dump that Oracle wrote (../shared/testdata/oracle-dumps) opens with the
// version, user, character sets and tables that classic_dumps.tsv expects, which agree
// with what MANIFEST.tsv says of each file; text in several character sets decodes to
// the right characters; and damaged copies of each dump open to a result or a clear
// error (a hang is CTest's timeout).
#include <gtest/gtest.h>

#include "support/test_support.h"
#include "fixtures/testdata.h"

#include "ZVN/zvn_temp.h"
#include "ZVN/zvn_cell.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>

#include "TK/tk_utils.h"
#include "ZVN/zorvane_file.h"
#include "ZVN/zorvane_reader.h"
#include "ZVN/zorvane_table.h"

namespace fs = std::filesystem;

namespace {

const fs::path k_dumps = fs::path(ZV_TESTDATA) / "oracle-dumps";

using zvtest::split;

struct expected_dump {
    std::string file, version, user;
    int db_kind = 0, nchar_kind = 0, ansi = 0, progress = 0;
    std::size_t table_count = 0;
    std::vector<std::string> tables;
};

std::vector<expected_dump> load_expected() {
    std::vector<expected_dump> out;
    std::ifstream in(fs::path(ZV_SOURCE_DIR) / "tests/ZVN/classic_dumps.tsv");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const auto f = split(line, '\t');
        if (f.size() < 9) continue;
        expected_dump e;
        e.file = f[0];
        e.version = f[1];
        e.user = f[2];
        e.db_kind = std::stoi(f[3]);
        e.nchar_kind = std::stoi(f[4]);
        e.ansi = std::stoi(f[5]);
        e.progress = std::stoi(f[6]);
        e.table_count = std::stoul(f[7]);
        if (!f[8].empty()) e.tables = split(f[8], ',');
        out.push_back(e);
    }
    return out;
}

// MANIFEST.tsv rows by file name, as column name -> text.
std::map<std::string, std::map<std::string, std::string>> load_manifest() {
    std::map<std::string, std::map<std::string, std::string>> out;
    std::ifstream in(k_dumps / "MANIFEST.tsv");
    std::string line;
    std::getline(in, line);
    const auto head = split(line, '\t');
    while (std::getline(in, line)) {
        const auto f = split(line, '\t');
        std::map<std::string, std::string> row;
        for (std::size_t i = 0; i < head.size() && i < f.size(); ++i) row[head[i]] = f[i];
        out[row["file"]] = row;
    }
    return out;
}

std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::string after_dot(const std::string& s) {
    const auto p = s.rfind('.');
    return p == std::string::npos ? s : s.substr(p + 1);
}

// The table name of a key: "OWNER.NAME", where a schema's second table of one name
// has five digits after it.
std::string name_of_key(const std::string& s) {
    std::string n = after_dot(s);
    if (n.size() != s.size() && n.size() > 5 &&
        std::all_of(n.end() - 5, n.end(), [](char c) { return c >= '0' && c <= '9'; }))
        n.resize(n.size() - 5);
    return n;
}

// The three charset ids the MANIFEST found behind the header lines.
std::vector<int> manifest_ids(const std::string& evidence) {
    std::vector<int> ids;
    const auto p = evidence.find("ids after header lines:");
    if (p == std::string::npos) return ids;
    std::istringstream in(evidence.substr(p + 23));
    for (int i = 0; i < 3; ++i) {
        int id = 0;
        in >> id;
        ids.push_back(id);
        std::string rest;
        std::getline(in, rest, '/');
    }
    return ids;
}

int kind_of(int id) { return id == 2000 ? 2 : (id == 871 || id == 873) ? 1 : 0; }

TEST(ClassicDumps, EveryDumpOpensAsExpected) {
    ZV_NEED_TESTDATA("oracle-dumps");
    const auto expected = load_expected();
    const auto manifest = load_manifest();
    std::size_t classic_files = 0;
    for (const auto& e : fs::directory_iterator(k_dumps))
        if (e.path().filename().string().rfind("classic_", 0) == 0) ++classic_files;
    ASSERT_GT(classic_files, 0u);
    ASSERT_EQ(expected.size(), classic_files);

    zorvane_reader reader;
    zorvane_cp_tables cp;
    cp.init();
    for (const expected_dump& x : expected) {
        SCOPED_TRACE(x.file);
        std::unique_ptr<zorvane_file> db(reader.open(u16((k_dumps / x.file).string())));
        ASSERT_TRUE(db) << reader.get_last_error();
        EXPECT_EQ(db->get_version(), x.version);
        EXPECT_EQ(db->get_username(), x.user);
        EXPECT_EQ(reader.get_char_set(), x.db_kind);
        EXPECT_EQ(reader.get_nchar_set(), x.nchar_kind);
        EXPECT_EQ(zorvane_reader::get_ansi_char_set(), x.ansi);
        EXPECT_EQ(reader.get_progress(), x.progress);
        std::vector<std::string> tables;
        for (const auto& t : db->get_tables()) tables.push_back(tk_wstring_to_utf8(t));
        EXPECT_EQ(tables.size(), x.table_count);
        EXPECT_EQ(tables, x.tables);

        // What MANIFEST.tsv says of the file.
        auto m = manifest.find(x.file);
        ASSERT_NE(m, manifest.end());
        const auto& row = m->second;
        EXPECT_EQ(row.at("version_text").rfind("\"" + x.version, 0), 0u) << row.at("version_text");
        EXPECT_NE(row.at("version_text").find(x.user + "\""), std::string::npos);
        const auto ids = manifest_ids(row.at("charset_evidence"));
        ASSERT_EQ(ids.size(), 3u);
        EXPECT_EQ(x.db_kind, kind_of(ids[1]));
        EXPECT_EQ(x.nchar_kind, kind_of(ids[2]));
        // The national charset's code page wins when it is of the ANSI kind too.
        const int ansi = kind_of(ids[2]) == 0   ? cp.get_code_page(static_cast<uint16_t>(ids[2]))
                         : kind_of(ids[1]) == 0 ? cp.get_code_page(static_cast<uint16_t>(ids[1]))
                                                : 0;
        EXPECT_EQ(x.ansi, ansi);
        // "N tables: A, B ; INSERT statements: k" (owner-qualified names in full exports).
        const std::string& listed = row.at("tables");
        const std::size_t n = std::stoul(listed);
        std::set<std::string> want, got;
        const auto colon = listed.find(':');
        const auto semi = listed.find(';');
        for (std::string name : split(listed.substr(colon + 1, semi - colon - 1), ',')) {
            name.erase(0, name.find_first_not_of(' '));
            name.erase(name.find_last_not_of(' ') + 1);
            if (!name.empty()) want.insert(after_dot(name));
        }
        for (const auto& t : tables) got.insert(name_of_key(t));
        EXPECT_EQ(want.size(), n);
        EXPECT_EQ(got, want);
    }
}

TEST(ClassicDumps, DataPumpDumpsAreNotTakenForClassicOnes) {
    ZV_NEED_TESTDATA("oracle-dumps");
    zorvane_reader reader;
    int seen = 0;
    for (const auto& e : fs::directory_iterator(k_dumps)) {
        if (e.path().filename().string().rfind("datapump_", 0) != 0) continue;
        SCOPED_TRACE(e.path().filename().string());
        ++seen;
        try {
            std::unique_ptr<zorvane_file> db(reader.open(u16(e.path().string())));
            if (db) {
                EXPECT_EQ(db->get_version().rfind("EXPORT:", 0), std::string::npos);
            } else {
                EXPECT_FALSE(reader.get_last_error().empty());
                EXPECT_EQ(reader.get_progress(), -1);
            }
        } catch (const tk_exception& x) {
            EXPECT_EQ(x.level, 1);  // compressed or encrypted
        }
    }
    EXPECT_GT(seen, 0);
}

// The decoded values of one table, as UTF-8 text.
std::vector<std::string> table_text(zorvane_file& db, const std::u16string& name, int max_rows) {
    std::vector<std::string> out;
    std::unique_ptr<udb_recordset> t(db.get_table(name, 0));
    t->reset();
    for (int n = 0; n < max_rows && !t->is_eof(); ++n) {
        if (udb_record* r = t->get_item())
            for (udb_field* f : *r)
                if (f) out.push_back(tk_wstring_to_utf8(f->to_wstring()));
        t->next();
    }
    return out;
}

TEST(ClassicDumps, TextOfEachCharsetDecodes) {
    ZV_NEED_TESTDATA("oracle-dumps");
    struct Case {
        const char* file;
        const char16_t* table;
        const char* text;
    };
    const Case cases[] = {
        {"classic_v10.02.01_studentmanagement-student.dmp", u"TB_USER", "好久的项目"},  // ZHS16GBK
        {"classic_v11.02.00_moviedb-expdat.dmp", u"CUSTOMER", "宾兆琦"},                // ZHS16GBK
        {"classic_v11.02.00_db-2021-book.dmp", u"BUYTBL", "운동화   "},                 // KO16MSWIN949
        {"classic_v11.02.00_utacc-az-full.dmp", u"MOJI", "神戸での思い出"},             // JA16SJIS
        {"classic_v10.02.01_dbproject-dump.dmp", u"CLIENT", "Саня"},                    // AL32UTF8
    };
    zorvane_reader reader;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::unique_ptr<zorvane_file> db(reader.open(u16((k_dumps / c.file).string())));
        ASSERT_TRUE(db);
        std::vector<std::string> values;
        for (const auto& t : db->get_tables())
            if (t == c.table) values = table_text(*db, t, 50);
        EXPECT_NE(std::find(values.begin(), values.end(), c.text), values.end());
    }
}

// Dates typed with two-digit years (stored as years 9, 17, 87) read as the OLE date
// conversion reads such years, in rows that are kept.
TEST(ClassicDumps, YearsBelow100ReadAsTwoDigitYears) {
    ZV_NEED_TESTDATA("oracle-dumps");
    struct Case {
        const char* file;
        const char16_t* table;
        const char* text;
    };
    const Case cases[] = {
        {"classic_v11.02.00_sql-study-hr.dmp", u"EMP", "1987-05-23"},  // ADAMS, 0087-05-23
        {"classic_v10.02.01_librarymanagement-expdat.dmp", u"WORKS_AT", "2009-01-14"},  // 0009-01-14
        {"classic_v11.02.00_csharp-full.dmp", u"HOTEL_BOOK", "2017-05-12"},             // 0017-05-12
    };
    zorvane_reader reader;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::unique_ptr<zorvane_file> db(reader.open(u16((k_dumps / c.file).string())));
        ASSERT_TRUE(db);
        std::vector<std::string> values;
        for (const auto& t : db->get_tables())
            if (t == c.table) values = table_text(*db, t, 100);
        EXPECT_NE(std::find(values.begin(), values.end(), c.text), values.end());
    }
}

// The spatial sample: a 3D route, 2D footprints and 3D solids, each geometry read
// with the vertices the dump's NUMBER bytes hold.
TEST(ClassicDumps, SpatialSampleGeometriesKeepTheirVertices) {
    ZV_NEED_TESTDATA("oracle-dumps");
    zorvane_reader reader;
    std::unique_ptr<zorvane_file> db(reader.open(
        u16((k_dumps / "classic_v11.01.00_pro-oracle-spatial-for-o-citybldgs.dmp").string())));
    ASSERT_TRUE(db);
    // TRIP_ROUTE's one row (at 0x24AA): SDO_GTYPE 03 C2 1F 03 = 30|02 = 3002, a 3D
    // line; the first ordinates 05 C4 1C 17 53 54 = 27|22|82|83 = 27228283,
    // 06 C4 2D 61 52 0E 29 = 44|96|81|13.40 and 03 C2 07 33 = 6|50 = 650.
    EXPECT_EQ(table_text(*db, u"TRIP_ROUTE", 10),
              (std::vector<std::string>{
                  "LINESTRING Z (27228283.00 44968113.40 650.00, 28721458.50 43700090.00 "
                  "900.00, 29729872.80 43920828.90 650.00)"}));
    // BUILDING_FOOTPRINTS (ID, TYPE, FOOTPRINT): ID 4, TYPE NULL, a polygon of five
    // points (elem_info 1, 1003, 1; 10 ordinates) whose first x is C4 1D 17 53 54 03 3C
    // 4A 29 = 28|22|82|83.02|59|73|40 = 28228283.025973.
    const auto footprints = table_text(*db, u"BUILDING_FOOTPRINTS", 100);
    ASSERT_EQ(footprints.size(), 3u * 17);
    EXPECT_EQ(footprints[2],
              "POLYGON ((28228283.03 44968113.39, 28343102.85 45033757.30, 28281838.36 45140414.69, "
              "28167285.56 45074305.92, 28228283.03 44968113.39))");
    // CITY_BUILDINGS: the same buildings as solids (gtype 3008, elem_info 1, 1007, 1,
    // 1, 1006, 6 and six rings): six faces of five 3D points, the floor at z 0.
    const auto buildings = table_text(*db, u"CITY_BUILDINGS", 100);
    ASSERT_EQ(buildings.size(), 3u * 17);
    for (std::size_t i = 2; i < buildings.size(); i += 3) {
        const std::string& g = buildings[i];
        ASSERT_EQ(g.rfind("POLYHEDRALSURFACE Z (((", 0), 0u) << g.substr(0, 40);
        std::size_t faces = 0;
        for (std::size_t at = 0; (at = g.find("((", at)) != std::string::npos; at += 2) ++faces;
        EXPECT_EQ(faces, 6u) << i;
    }
    EXPECT_EQ(buildings[2].rfind("POLYHEDRALSURFACE Z (((28228283.03 44968113.39 0.00, ", 0), 0u);
}

// A value of each type of a classic dump against its bytes, decoded by hand: each
// case's bytes stand in the table's section of the dump (behind its TABLE line), with
// the u16 length before a scalar, and the reader gives the value they spell.
TEST(ClassicDumps, ValuesOfEachTypeMatchTheirBytes) {
    ZV_NEED_TESTDATA("oracle-dumps");
    struct Case {
        const char* file;
        const char16_t* table;
        int row;
        const char16_t* column;
        std::vector<uint8_t> bytes;
        const char* value;
    };
    const char* cs = "classic_v11.02.00_csharp-full.dmp";
    const Case cases[] = {
        // TIMESTAMP(2): 78 75 = century 20, year 17; 05 0A = May 10; 16 1F 0F = 21:30:14
        // (each + 1); 20 C8 55 80 = 550000000 ns.
        {cs,
         u"LOG_IN_HISTORY",
         0,
         u"LOGIN_TIME",
         {0x0B, 0x00, 0x78, 0x75, 0x05, 0x0A, 0x16, 0x1F, 0x0F, 0x20, 0xC8, 0x55, 0x80},
         "2017-05-10 21:30:14.550000"},
        // DATE: 2017-05-07, 01 12 32 = 00:17:49.
        {cs,
         u"DEMO_USERS",
         0,
         u"CREATED_ON",
         {0x07, 0x00, 0x78, 0x75, 0x05, 0x07, 0x01, 0x12, 0x32},
         "2017-05-07 00:17:49"},
        // VARCHAR2 of 5 bytes.
        {cs, u"DEMO_USERS", 0, u"USER_NAME", {0x05, 0x00, 'A', 'D', 'M', 'I', 'N'}, "ADMIN"},
        // CHAR(1).
        {cs, u"DEMO_USERS", 0, u"PRODUCTS", {0x01, 0x00, 'Y', 0xFE, 0xFF}, "Y"},
        // NUMBER: C3 = exponent 2 (base 100), digits 02 33 = 1, 50: 1 * 100^2 + 50 * 100;
        // without a precision the column holds doubles.
        {cs, u"DEMO_USERS", 1, u"QUOTA", {0x03, 0x00, 0xC3, 0x02, 0x33}, "1.5000000000000000e+04"},
        // FLOAT(126), a NUMBER: C2 05 15 = 4|20.
        {cs, u"HOTEL_BOOK", 0, u"TOTAL_COST", {0x03, 0x00, 0xC2, 0x05, 0x15}, "420"},
        // NUMBER(8, 2): C2 02 0B = 1|10.
        {cs, u"DEMO_PRODUCT_INFO", 0, u"LIST_PRICE", {0x03, 0x00, 0xC2, 0x02, 0x0B}, "110"},
        // BLOB: the LOB data after the row, a JPEG (FF D8 FF E0, then "JFIF").
        {cs,
         u"DEMO_PRODUCT_INFO",
         0,
         u"PRODUCT_IMAGE",
         {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F'},
         "ffd8ffe0"},
        // CLOB of an AL32UTF8 database: after the row, FC FF, the u64 total 0x8346, then
        // the text as UTF-16 big-endian.
        {"classic_v11.02.00_hr-data.dmp",
         u"EMP",
         0,
         u"EMP_PIC",
         {0xFC, 0xFF, 0x46, 0x83, 0, 0, 0, 0, 0, 0, 0x88, 0x3F, 0, 'd', 0, 'a', 0, 't', 0, 'a', 0, ':'},
         "data:image/jpeg;base64,/9j/4AAQSkZJRgABAQAAAQABAAD/..."},
        // NVARCHAR2 (AL16UTF16): 14 bytes of UTF-16 big-endian.
        {"classic_v10.02.01_dbproject-dump.dmp",
         u"SYS_PROTOKOL",
         0,
         u"PRIM_ID",
         {0x0E, 0x00, 0, '9', 0, '!', 0, '0', 0, '0', 0, '0', 0, '1', 0, 'i'},
         "9!0001i"},
    };
    zorvane_reader reader;
    for (const Case& c : cases) {
        const fs::path file = k_dumps / c.file;
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::unique_ptr<zorvane_file> db(reader.open(u16(file.string())));
        ASSERT_TRUE(db) << c.file;
        const std::string table = tk_wstring_to_utf8(c.table);
        SCOPED_TRACE(table + "." + tk_wstring_to_utf8(c.column));
        const std::size_t from = bytes.find("\nTABLE \"" + table + "\"\n");
        ASSERT_NE(from, std::string::npos);
        const std::size_t to = bytes.find("\nTABLE \"", from + 1);
        const std::size_t at = bytes.find(std::string(c.bytes.begin(), c.bytes.end()), from);
        EXPECT_LT(at, to) << "bytes not in the table's section";
        // A value given with "..." at its end is compared by its beginning.
        std::string want = c.value, got = cell(*db, c.table, c.row, c.column);
        if (want.size() > 3 && want.compare(want.size() - 3, 3, "...") == 0) {
            want.resize(want.size() - 3);
            got = got.substr(0, want.size());
        }
        EXPECT_EQ(got, want);
    }
}

// Opens a damaged copy and reads a little of every table; what may go wrong is an
// exception of the toolkit family (or of the text decoder), never a crash or a hang.
void open_damaged(zorvane_reader& reader, const std::string& bytes, const std::string& path) {
    { std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes; }
    std::unique_ptr<zorvane_file> db;
    try {
        db.reset(reader.open(u16(path)));
    } catch (const tk_exception&) {
        return;
    }
    if (!db) {
        EXPECT_FALSE(reader.get_last_error().empty());
        return;
    }
    for (const auto& t : db->get_tables()) {
        try {
            table_text(*db, t, 30);
        } catch (const std::exception&) {
            // a clear error for this table
        }
    }
}

TEST(ClassicDumps, DamagedCopiesOpenOrFailClearly) {
    ZV_NEED_TESTDATA("oracle-dumps");
    const auto expected = load_expected();
    zorvane_reader reader;
    std::mt19937 rng(20261219);
    const std::string path = zvn_temp_path("damaged.dmp");
    for (const expected_dump& x : expected) {
        SCOPED_TRACE(x.file);
        std::ifstream in(k_dumps / x.file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty());
        for (int i = 0; i < 20; ++i) {
            const std::size_t cut = std::uniform_int_distribution<std::size_t>(0, bytes.size() - 1)(rng);
            open_damaged(reader, bytes.substr(0, cut), path);
        }
        for (int i = 0; i < 20; ++i) {
            std::string flipped = bytes;
            const std::size_t at = std::uniform_int_distribution<std::size_t>(0, bytes.size() - 1)(rng);
            flipped[at] = static_cast<char>(flipped[at] ^ (1 << (i % 8)));
            open_damaged(reader, flipped, path);
        }
    }
}

}  // namespace
