// Every Data Pump dump that Oracle wrote (../shared/testdata/oracle-dumps) opens with
// the tables its MANIFEST.tsv row lists and the row counts the export logs give, or
// fails with the message a non-leading part, a compressed or an encrypted dump
// deserves; a second opening reads the scan cache; damaged copies give a result or a
// clear error in bounded time.
#include <gtest/gtest.h>

#include "support/test_support.h"
#include "fixtures/testdata.h"

#include "ZVN/zvn_temp.h"
#include "ZVN/zvn_cell.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>

#include "TK/tk_sink.h"
#include "TK/tk_utils.h"
#include "ZVN/zorvane_cache.h"
#include "ZVN/zorvane_file.h"
#include "ZVN/zorvane_reader.h"
#include "ZVN/zorvane_table.h"

namespace fs = std::filesystem;

namespace {

const fs::path k_dumps = fs::path(ZV_TESTDATA) / "oracle-dumps";

using zvtest::split;

std::string trim(std::string s) {
    s.erase(0, s.find_first_not_of(' '));
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

std::u16string u16(const std::string& s) { return tk_utf8_to_wstring(s); }

// The datapump rows of MANIFEST.tsv: file -> (tables as OWNER.NAME, notes).
struct manifest_row {
    std::vector<std::string> tables;
    std::string notes;
};
std::map<std::string, manifest_row> load_manifest() {
    std::map<std::string, manifest_row> out;
    std::ifstream in(k_dumps / "MANIFEST.tsv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        const auto f = split(line, '\t');
        if (f.size() < 11 || f[5] != "datapump") continue;
        manifest_row r;
        r.notes = f[10];
        const auto colon = f[8].find("):");
        if (colon != std::string::npos)
            for (const std::string& t : split(f[8].substr(colon + 2), ','))
                if (!trim(t).empty()) r.tables.push_back(trim(t));
        out[f[0]] = r;
    }
    return out;
}

// "rows per ...: A 4, B 14" -> {A: 4, B: 14}.
std::map<std::string, int> logged_rows(const std::string& notes) {
    std::map<std::string, int> out;
    const auto p = notes.find("rows per ");
    if (p == std::string::npos) return out;
    const auto colon = notes.find(':', p);
    for (const std::string& item : split(notes.substr(colon + 1), ',')) {
        const std::string t = trim(item);
        const auto sp = t.rfind(' ');
        if (sp == std::string::npos) continue;
        out[t.substr(0, sp)] = std::atoi(t.c_str() + sp + 1);
    }
    return out;
}

// A documents folder of the test's own, so that caches of read-only dumps go there.
class documents_folder {
public:
    documents_folder() {
        path = zvn_temp_path("docs");
        fs::remove_all(path);
        fs::create_directories(path);
        const char* old = std::getenv("XDG_DOCUMENTS_DIR");
        had = old != nullptr;
        if (had) saved = old;
        setenv("XDG_DOCUMENTS_DIR", path.c_str(), 1);
    }
    ~documents_folder() {
        if (had) setenv("XDG_DOCUMENTS_DIR", saved.c_str(), 1);
        else unsetenv("XDG_DOCUMENTS_DIR");
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string path;

private:
    bool had = false;
    std::string saved;
};

struct outcome {
    bool opened = false;
    std::string error;
    std::map<std::string, int64_t> rows;  // table key -> rows read
    std::map<std::string, std::string> failures;
};

outcome open_and_count(zorvane_reader& reader, const std::string& path, int max_rows = 100000) {
    outcome o;
    std::unique_ptr<zorvane_file> db;
    try {
        db.reset(reader.open(u16(path)));
    } catch (const tk_exception& e) {
        o.error = e.what();
        return o;
    }
    if (!db) {
        o.error = reader.get_last_error();
        return o;
    }
    o.opened = true;
    for (const auto& name : db->get_tables()) {
        const std::string key = tk_wstring_to_utf8(name);
        int64_t n = 0;
        try {
            std::unique_ptr<udb_recordset> t(db->get_table(name, 0));
            t->reset();
            while (!t->is_eof() && n < max_rows) {
                t->get_item();
                ++n;
                t->next();
            }
        } catch (const std::exception& e) {
            o.failures[key] = e.what();
        }
        o.rows[key] = n;
    }
    return o;
}

const char k_non_leading[] =
    "This is a non-leading part of multifile dump. The program can extract data from the first "
    "part of multifile dump only. See 'Troubleshooting' article of the product documentation "
    "for solution.";

const char k_compressed[] =
    "The dump file is compressed. Current version of the product does not support compressed "
    "dump files.";

TEST(PumpDumps, EveryDumpOpensWithItsTablesAndRows) {
    ZV_NEED_TESTDATA("oracle-dumps");
    documents_folder docs;
    const auto manifest = load_manifest();
    ASSERT_GE(manifest.size(), 10u);
    zorvane_reader reader;
    int opened = 0;
    for (const auto& [file, row] : manifest) {
        SCOPED_TRACE(file);
        const outcome o = open_and_count(reader, (k_dumps / file).string());
        if (row.tables.empty()) {
            // Nothing readable: a later part of a set ("part 2 of 6"), else compressed.
            const auto part = row.notes.find("part ");
            const bool later = part != std::string::npos && row.notes.compare(part, 7, "part 1 ") != 0;
            EXPECT_FALSE(o.opened);
            EXPECT_EQ(o.error, later ? k_non_leading : k_compressed) << row.notes;
            continue;
        }
        ASSERT_TRUE(o.opened) << o.error;
        ++opened;
        std::set<std::string> want, got;
        for (const std::string& t : row.tables) want.insert(t.substr(t.find('.') + 1));
        for (const auto& [key, n] : o.rows) got.insert(key.substr(key.find('.') + 1));
        EXPECT_EQ(got, want);
        for (const auto& [table, message] : o.failures) ADD_FAILURE() << table << ": " << message;
        for (const auto& [table, n] : logged_rows(row.notes)) {
            auto it = o.rows.find(table);
            ASSERT_NE(it, o.rows.end()) << table;
            EXPECT_EQ(it->second, n) << table;
        }
    }
    EXPECT_GE(opened, 8);
}

class recording_sink : public status_sink {
public:
    void write_log(const std::string& text) override { lines.push_back(text); }
    void write_log(const std::u16string&) override {}
    void set_timer(unsigned) override {}
    void error(const std::string&) override {}
    std::size_t count(const std::string& prefix) const {
        std::size_t n = 0;
        for (const auto& l : lines) n += l.rfind(prefix, 0) == 0;
        return n;
    }
    std::vector<std::string> lines;
};

// A second opening of a real dump reads the cache and finds the same tables and rows.
TEST(PumpDumps, SecondOpeningReadsTheCache) {
    ZV_NEED_TESTDATA("oracle-dumps");
    documents_folder docs;
    const std::string file = "datapump_v11.02.00_university-admin-sql-pro-your-schema.dmp";
    // A copy in a folder of the test's own, dated as a dump is, gets its cache beside it.
    const std::string copy = zvn_temp_path("university.dmp");
    const std::string cache = zvn_temp_path("university.odc");
    fs::copy_file(k_dumps / file, copy, fs::copy_options::overwrite_existing);
    fs::last_write_time(copy, fs::last_write_time(copy) - std::chrono::hours(1));
    zorvane_reader reader;
    const outcome first = open_and_count(reader, copy);
    ASSERT_TRUE(first.opened);
    ASSERT_TRUE(fs::exists(cache));
    std::vector<uint8_t> bytes;
    {
        std::ifstream in(cache, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    zorvane_file::context ctx;
    EXPECT_TRUE(zorvane_cache_parse(bytes, static_cast<int64_t>(fs::file_size(k_dumps / file)), ctx));
    delete ctx.m_pmap_tables;
    delete ctx.m_pmap_indices;
    recording_sink sink;
    status_sink::install(&sink);
    const outcome second = open_and_count(reader, copy);
    status_sink::install(nullptr);
    EXPECT_EQ(sink.count("Loading dump context from '" + cache + "'"), 1u);
    EXPECT_EQ(sink.count("XML start pos"), 0u);
    ASSERT_TRUE(second.opened);
    EXPECT_EQ(second.rows, first.rows);
}

// A value of each type of a Data Pump dump against its bytes, decoded by hand: each
// case's bytes (a length byte, then the value) stand in the dump, and the reader gives
// the value they spell.
TEST(PumpDumps, ValuesOfEachTypeMatchTheirBytes) {
    ZV_NEED_TESTDATA("oracle-dumps");
    documents_folder docs;
    struct Case {
        const char16_t* table;
        int row;
        const char16_t* column;
        std::vector<uint8_t> bytes;
        const char* value;
    };
    const Case cases[] = {
        // VARCHAR2 of 4 bytes.
        {u"EMP", 0, u"ENAME", {0x04, 'K', 'I', 'N', 'G'}, "KING"},
        // DATE: 77 B5 = century 19, year 81; 0B 11 = November 17; 01 01 01 = midnight.
        {u"EMP", 0, u"HIREDATE", {0x07, 0x77, 0xB5, 0x0B, 0x11, 0x01, 0x01, 0x01}, "1981-11-17"},
        // NUMBER(7, 2): C2 33 = exponent 1, digit 50: 50 * 100 (a double).
        {u"EMP", 0, u"SAL", {0x02, 0xC2, 0x33}, "5.0000000000000000e+03"},
        // DATE with a time: 2014-04-13, 0E 14 08 = 13:19:07 (each + 1).
        {u"DEMO_USERS",
         0,
         u"CREATED_ON",
         {0x07, 0x78, 0x72, 0x04, 0x0D, 0x0E, 0x14, 0x08},
         "2014-04-13 13:19:07"},
        {u"DEMO_USERS", 0, u"USER_NAME", {0x05, 'A', 'D', 'M', 'I', 'N'}, "ADMIN"},
        // TIMESTAMP: 2014-04-12 13:19:07.
        {u"DEMO_ORDERS",
         0,
         u"ORDER_TIMESTAMP",
         {0x07, 0x78, 0x72, 0x04, 0x0C, 0x0E, 0x14, 0x08},
         "2014-04-12 13:19:07"},
        // NUMBER(8, 2): C2 02 0B = 1|10.
        {u"DEMO_PRODUCT_INFO", 0, u"LIST_PRICE", {0x03, 0xC2, 0x02, 0x0B}, "110"},
        // BLOB: FE and a big-endian u16 length 0x0643, then a JPEG (FF D8 FF E0, "JFIF").
        {u"DEMO_PRODUCT_INFO",
         0,
         u"PRODUCT_IMAGE",
         {0xFE, 0x06, 0x43, 0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F'},
         "ffd8ffe0"},
    };
    const fs::path file = k_dumps / "datapump_v11.02.00_relational-databases-pro-project.dmp";
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    zorvane_reader reader;
    std::unique_ptr<zorvane_file> db(reader.open(u16(file.string())));
    ASSERT_TRUE(db);
    for (const Case& c : cases) {
        SCOPED_TRACE(tk_wstring_to_utf8(c.table) + "." + tk_wstring_to_utf8(c.column));
        EXPECT_NE(bytes.find(std::string(c.bytes.begin(), c.bytes.end())), std::string::npos)
            << "bytes not in the dump";
        EXPECT_EQ(cell(*db, c.table, c.row, c.column), c.value);
    }
}

// Cut and flipped copies of each readable dump give a result or a clear error (a hang
// is CTest's timeout).
TEST(PumpDumps, DamagedCopiesOpenOrFailClearly) {
    ZV_NEED_TESTDATA("oracle-dumps");
    documents_folder docs;
    const auto manifest = load_manifest();
    zorvane_reader reader;
    std::mt19937 rng(11);
    const std::string path = zvn_temp_path("damaged.dmp");
    zvn_temp_path("damaged.odc");
    for (const auto& [file, row] : manifest) {
        if (row.tables.empty()) continue;
        SCOPED_TRACE(file);
        std::string bytes;
        {
            std::ifstream in(k_dumps / file, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        for (int k = 0; k < 6; ++k) {
            std::string b = bytes;
            if (k < 3) {
                b.resize(b.size() * (k + 1) / 4 + rng() % 97);
            } else {
                for (int i = 0; i < 40; ++i) b[rng() % b.size()] ^= static_cast<char>(1 + rng() % 255);
            }
            { std::ofstream(path, std::ios::binary | std::ios::trunc) << b; }
            const outcome o = open_and_count(reader, path, 20000);
            if (!o.opened) {
                EXPECT_FALSE(o.error.empty());
            }
        }
    }
}

}  // namespace
