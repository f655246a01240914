// Data Pump dumps written by the fixture writer: the header checks and their
// messages, the object scan's key and span rules, the metadata chunks, the rows of
// every marker form, LOBs, geometry, partitions, and the reader's defences against
// metadata documents with a DTD or entities.
#include <gtest/gtest.h>

#include "ZVN/zvn_temp.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "TK/tk_errco.h"
#include "TK/tk_sink.h"
#include "TK/tk_utils.h"
#include "ZVN/zorvane_file.h"
#include "ZVN/zorvane_parser.h"
#include "ZVN/zorvane_pump.h"
#include "ZVN/zorvane_reader.h"
#include "ZVN/zorvane_reader_th.h"
#include "ZVN/zorvane_table.h"
#include "fixtures/pump_writer.h"
#include "fixtures/row_writer.h"

namespace fs = std::filesystem;
using zvfix::pump_column;
using zvfix::pump_number;
using zvfix::pump_writer;

namespace {

// The message of a dump refused without a closer reason. The tests below expect it for unsupported
// version bytes, for a dump with no metadata document, and for one cut inside its first document.
// It is compared whole, so any change of wording in the reader must be made here too.
const char k_generic[] =
    "The program cannot read Oracle dump file. It may be corrupted or does not comply with "
    "Oracle dump file format.";
const char k_non_leading[] =
    "This is a non-leading part of multifile dump. The program can extract data from the first "
    "part of multifile dump only. See 'Troubleshooting' article of the product documentation "
    "for solution.";
// Unlike the generic and the non-leading messages, which come back through get_last_error after a
// null result, this one and the encrypted one are expected as the text of a thrown tk_exception.
const char k_compressed[] =
    "The dump file is compressed. Current version of the product does not support compressed "
    "dump files.";
const char k_encrypted[] =
    "The dump file is encypted. Use decrypt.exe tool from the installation package to decrypt "
    "it before converting.";

std::u16string u16(const std::string& s) { return tk_utf8_to_wstring(s); }
std::string u8s(const std::u16string& s) { return tk_wstring_to_utf8(s); }

// The three columns of the T1 examples: (ID NUMBER(10), NAME VARCHAR2(20), BORN DATE).
std::vector<pump_column> t1_columns() {
    // The members in order are name, Oracle type number, length, precision and scale. Type 2 reads
    // as a number, 1 as text and 12 as a date. The charset of a text column decides how its bytes
    // are decoded, so it is set here to 178, the same as the headers with an explicit charset of
    // 178.
    pump_column id{"ID", 2, 22, 10, 0};
    pump_column name{"NAME", 1, 20};
    name.charset = 178;
    pump_column born{"BORN", 12, 7};
    return {id, name, born};
}

// The shared ground of the tests that go through a dump on disk. A test builds a pump_writer
// image, open() writes it to a file and hands it to the one reader, and rows() and keys() turn the
// result into plain strings to compare. SetUp must redirect the documents folder before the first
// open, since a cache may be written there, and TearDown puts the environment back for the tests
// that follow in the same process.
class PumpTest : public ::testing::Test {
protected:
    // Caches go to a folder of the test's own.
    void SetUp() override {
        docs = zvn_temp_path("docs");
        fs::create_directories(docs);
        const char* old = std::getenv("XDG_DOCUMENTS_DIR");
        // A variable that was not set is told apart from one set to an empty text: had is false
        // only for the first, and TearDown then removes the variable instead of leaving an empty
        // one behind. The value is copied into saved because the setenv below may invalidate the
        // pointer getenv gave.
        had = old != nullptr;
        if (had) saved = old;
        setenv("XDG_DOCUMENTS_DIR", docs.c_str(), 1);
    }
    void TearDown() override {
        if (had) setenv("XDG_DOCUMENTS_DIR", saved.c_str(), 1);
        else unsetenv("XDG_DOCUMENTS_DIR");
        // The error_code overload reports a folder that cannot be removed through ec instead of
        // throwing, so cleaning up does not turn a passed test into a failed one.
        std::error_code ec;
        fs::remove_all(docs, ec);
    }

    // Writes the dump to a fresh path of the test and opens it (no cache is taken:
    // each path is new).
    std::unique_ptr<zorvane_file> open(const pump_writer& w) {
        // The counter is raised before use, so a test that opens several dumps gets d1.dmp, d2.dmp
        // and so on. With a reused name the second open could meet the cache of the first dump.
        const std::string path = zvn_temp_path("d" + std::to_string(++count) + ".dmp");
        EXPECT_TRUE(w.write_file(path));
        zvn_temp_path("d" + std::to_string(count) + ".odc");
        // The result may be null: a refused version or a non-leading part gives null and leaves
        // its text in get_last_error, while a compressed or encrypted dump throws out of this
        // helper. A caller must therefore check the pointer before it dereferences it.
        return std::unique_ptr<zorvane_file>(reader.open(u16(path)));
    }

    // Every row of a table as text ("-" for NULL).
    static std::vector<std::vector<std::string>> rows(zorvane_file& db, const std::u16string& t) {
        std::vector<std::vector<std::string>> out;
        std::unique_ptr<udb_recordset> rs(db.get_table(t, 0));
        rs->reset();
        // The limit of 1000 rows ends the loop even if a defect keeps is_eof from turning true, so
        // the test then fails on its comparison and does not hang. Tables read through this helper
        // must stay below that size.
        for (int n = 0; n < 1000 && !rs->is_eof(); ++n) {
            std::vector<std::string> row;
            // A null record adds an empty row to the result and does not skip it, so the number of
            // rows still matches the number of positions passed and a missing record shows up in
            // the comparison.
            if (udb_record* r = rs->get_item())
                for (udb_field* f : *r) {
                    // A missing field pointer counts as VT_EMPTY and so prints as "-", like a
                    // NULL. An empty string that is a real value would print as "" and stay
                    // distinct from it.
                    const VARTYPE vt = f ? f->get_type() : static_cast<VARTYPE>(VT_EMPTY);
                    row.push_back(vt == VT_EMPTY || vt == VT_NULL ? "-" : u8s(f->to_wstring()));
                }
            out.push_back(row);
            rs->next();
        }
        return out;
    }

    // The names come in the order of the table map, not in the order of the dump: a test below
    // writes T1 before BROKEN and expects BROKEN first. Expected lists have to follow the map's
    // order.
    static std::vector<std::string> keys(zorvane_file& db) {
        std::vector<std::string> out;
        for (const auto& [k, p] : db.get_table_map()) out.push_back(u8s(k));
        return out;
    }

    // One reader serves each open of a test, so get_last_error, get_progress and get_char_set
    // speak of the latest open. Read them before opening the next dump.
    zorvane_reader reader;
    std::string docs, saved;
    bool had = false;
    int count = 0;
};

// ---- header ------------------------------------------------------------------------

TEST_F(PumpTest, HeaderChecksAndTheirMessages) {
    // One header and the result it must give. The version bytes, the part number and the flags
    // vary while the document and the row stay the same, so a difference in the result can come
    // from the header alone.
    struct Case {
        uint8_t v0, v1;
        // Parts 0 and 1 both open, as a dump that stands alone or leads its set; part 2 is refused
        // as non-leading.
        uint16_t part;
        // By the cases below, bit 0x04 means compressed and bit 0x40 encrypted, and compression is
        // reported first: 0x66 holds both bits and gives the compressed message. Bits 0x02 and
        // 0x20 without those two, alone or together as 0x22, do not keep a dump from opening.
        uint8_t flags;
        const char* message;  // nullptr: opens
        // Tells the two ways of failing apart. False with a message means a null result and a text
        // in get_last_error; true means a tk_exception of level 1. Callers depend on which of the
        // two they get, so the test pins it as well as the text.
        bool thrown;
    };
    // The version cases sit on the edges of the accepted range: 5.3 opens, while major 6 and minor
    // 4 are refused, and 0.0 opens. The value 0x80 is tried in both places because it would be
    // -128 as a signed byte and would slip under a check that has only an upper limit.
    const Case cases[] = {
        {5, 3, 0, 0x00, nullptr, false},       {6, 1, 0, 0x00, k_generic, false},
        {1, 4, 0, 0x00, k_generic, false},     {0x80, 1, 0, 0x00, k_generic, false},
        {1, 0x80, 0, 0x00, k_generic, false},  {1, 1, 1, 0x00, nullptr, false},
        {1, 1, 2, 0x00, k_non_leading, false}, {1, 2, 0, 0x06, k_compressed, true},
        {1, 1, 0, 0x04, k_compressed, true},   {1, 1, 0, 0x66, k_compressed, true},
        {1, 1, 0, 0x60, k_encrypted, true},    {1, 1, 0, 0x40, k_encrypted, true},
        {1, 1, 0, 0x22, nullptr, false},       {1, 1, 0, 0x02, nullptr, false},
        {1, 1, 0, 0x20, nullptr, false},       {0, 0, 0, 0x00, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.v0) << "." << int(c.v1) << " part " << c.part
                                        << " flags " << int(c.flags));
        pump_writer w;
        w.header({c.v0, c.v1, c.part, 178, c.flags});
        w.document(pump_writer::strmtable("SCOTT", "T1", t1_columns()));
        // The row used in most tests: marker 3C, a two-byte length, the number of columns present,
        // then each value behind its length byte. Here the length 00 04 covers 01 02 C1 02, which
        // is one column holding a 2-byte NUMBER. C1 is the exponent of the units and a digit is
        // stored plus one, so C1 02 is 1. The two columns not announced read as NULL, which gives
        // "1", "-", "-".
        w.rows({0x3C, 0x00, 0x04, 0x01, 0x02, 0xC1, 0x02});
        w.end_table();
        std::unique_ptr<zorvane_file> db;
        std::string error;
        bool thrown = false;
        try {
            db = open(w);
            if (!db) error = reader.get_last_error();
        } catch (const tk_exception& e) {
            thrown = true;
            error = e.what();
            EXPECT_EQ(e.level, 1);
        }
        EXPECT_EQ(thrown, c.thrown);
        if (c.message) {
            EXPECT_FALSE(db);
            EXPECT_EQ(error, c.message);
        } else {
            // ASSERT and not EXPECT, because the lines after it dereference db. The reader's
            // message is printed with the failure to show why the dump did not open.
            ASSERT_TRUE(db) << error;
            EXPECT_TRUE(reader.is_datapump());
            EXPECT_EQ(reader.get_progress(), 100);
            EXPECT_EQ(keys(*db), std::vector<std::string>{"T1"});
            // Every kind reads its rows with the Data Pump decoder.
            EXPECT_EQ(rows(*db, u"T1"), (std::vector<std::vector<std::string>>{{"1", "-", "-"}}));
        }
    }
}

// The version text is made of the two bytes of the charset number and ends at a zero byte. For
// 873, which is 0x0369, the bytes are 03 and 69, the letter i, hence "\x03i". For 178, which is
// 0x00B2, the first byte is already zero and the text is empty.
TEST_F(PumpTest, VersionTextIsTheCharsetBytes) {
    pump_writer w;
    w.header({3, 1, 0, 873, 0});
    w.document(pump_writer::strmtable("SCOTT", "T1", t1_columns()));
    auto db = open(w);
    ASSERT_TRUE(db);
    EXPECT_EQ(db->get_version(), "\x03i");
    EXPECT_EQ(reader.get_char_set(), ora_cs_utf8);
    // The same writer is used again with a second header. The expected empty version holds only if
    // header() begins the image anew, so that the first header with 873 is no longer at the front
    // of the file.
    w.header({3, 1, 0, 178, 0});
    w.document(pump_writer::strmtable("SCOTT", "T1", t1_columns()));
    db = open(w);
    ASSERT_TRUE(db);
    EXPECT_EQ(db->get_version(), "");
}

// ---- the object scan ----------------------------------------------------------------

TEST_F(PumpTest, ScanRecordsSpansAndFirstRows) {
    // Follows the positions the scan records for each table against those the writer noted while
    // building the dump: lt is where the document's '<' stands, chunk where its metadata chunk
    // starts, end where it ends, and rows() gives the offset of the first byte it wrote.
    pump_writer w;
    w.header();
    const auto d1 = w.document(pump_writer::strmtable("SCOTT", "EMP", t1_columns()));
    w.nuls(3);
    // Three zero bytes stand between the document and this row, so d1.end and row1 differ. The
    // data end expected below is row1, the place of the row marker, which shows that the scan has
    // passed over the padding.
    const int64_t row1 = w.rows({0x3C, 0x00, 0x04, 0x01, 0x02, 0xC1, 0x02});
    w.end_table();
    // A second owner's table of the same name, and a document without rows.
    const auto d2 = w.document(pump_writer::strmtable("HR", "EMP", t1_columns()));
    const int64_t row2 = w.rows({0x3C, 0x00, 0x04, 0x01, 0x02, 0xC1, 0x03});
    w.end_table();
    const auto d3 = w.document(pump_writer::strmtable("SCOTT", "EMPTY", t1_columns()));
    w.raw({0x01, 0x02});
    // The writer's own search must meet exactly the three documents first. If some other byte of
    // the image were taken for a document start, the positions below would be compared against a
    // wrongly built dump, so the test stops here.
    ASSERT_EQ(w.replay_search(), (std::vector<int64_t>{d1.lt, d2.lt, d3.lt}));

    auto db = open(w);
    ASSERT_TRUE(db);
    // The first owner of a table name gets the bare key and a later owner of the same name gets
    // OWNER.NAME. SCOTT.EMP comes first in the dump and is "EMP"; HR.EMP comes second and is
    // "HR.EMP". The full name carries the owner in both cases.
    EXPECT_EQ(keys(*db), (std::vector<std::string>{"EMP", "EMPTY", "HR.EMP"}));
    const table_pos& e = db->get_table_map().at(u"EMP");
    EXPECT_EQ(e.str_full_name, u"SCOTT.EMP");
    EXPECT_EQ(e.start_pos, d1.chunk);
    EXPECT_EQ(e.end_pos, d1.end);
    EXPECT_EQ(e.v_data_start_pos, std::vector<int64_t>{d1.chunk});
    EXPECT_EQ(e.v_data_end_pos, std::vector<int64_t>{row1});
    // Up to the next document's '<' - 1, then the last table's first row.
    EXPECT_EQ(e.v_data_end_pos_for_progress, std::vector<int64_t>{d2.lt - 1});
    const table_pos& h = db->get_table_map().at(u"HR.EMP");
    EXPECT_EQ(h.str_full_name, u"HR.EMP");
    EXPECT_EQ(h.v_data_end_pos, std::vector<int64_t>{row2});
    // HR.EMP is the last table that has rows, so it ends up with two entries: the one made when
    // the next document was met, and its first row added at the end. EMPTY stands later in the
    // dump but has no rows and gets no such entry.
    EXPECT_EQ(h.v_data_end_pos_for_progress, (std::vector<int64_t>{d3.lt - 1, row2}));
    const table_pos& n = db->get_table_map().at(u"EMPTY");
    // A document with no row behind it keeps its table listed but adds no data span, and reading
    // the table gives no rows and no error.
    EXPECT_TRUE(n.v_data_start_pos.empty());
    EXPECT_TRUE(rows(*db, u"EMPTY").empty());
    EXPECT_EQ(rows(*db, u"HR.EMP"), (std::vector<std::vector<std::string>>{{"2", "-", "-"}}));
}

TEST_F(PumpTest, TheLongerDocumentGivesTheSpanTheEarlierOnATie) {
    // Both kinds of document may describe the same table, and the scan keeps one span for it. The
    // blanks made here lengthen one of the two documents without changing what it says, so length
    // is the only thing that decides between them.
    const std::string longer_cols = std::string(200, ' ');
    struct Case {
        bool table_first;
        bool table_longer;
        bool tie;
    };
    for (const Case c : {Case{true, true, false}, Case{true, false, false}, Case{false, true, false},
                         Case{true, false, true}, Case{false, false, true}}) {
        SCOPED_TRACE(testing::Message() << c.table_first << c.table_longer << c.tie);
        // The loops below bring both texts to one length. The offsets 10 and 14 are the lengths of
        // </TABLE_T> and </STRMTABLE_T>, so the blanks go in just before the closing tag and stay
        // inside the element.
        std::string table = pump_writer::table_t("SCOTT", "T1", t1_columns());
        std::string strm = pump_writer::strmtable("SCOTT", "T1", t1_columns());
        // Equal lengths, then padding on one side.
        while (table.size() < strm.size()) table.insert(table.size() - 10, " ");
        while (strm.size() < table.size()) strm.insert(strm.size() - 14, " ");
        if (!c.tie) {
            // The 200 blanks go behind the first '>', so they become text inside the outer element
            // and the document stays well formed.
            std::string& longer = c.table_longer ? table : strm;
            longer.insert(longer.find('>') + 1, longer_cols);
        }
        pump_writer w;
        w.header();
        const auto a = w.document(c.table_first ? table : strm);
        // Rows stand behind the first document only; the second is closed with end_table at once.
        // That is why one data start is expected at the end, whichever document gives the span.
        w.rows({0x3C, 0x00, 0x04, 0x01, 0x02, 0xC1, 0x02});
        w.end_table();
        const auto b = w.document(c.table_first ? strm : table);
        w.end_table();
        w.raw({0x01});
        auto db = open(w);
        ASSERT_TRUE(db);
        const table_pos& t = db->get_table_map().at(u"T1");
        // The first document wins on a tie or when it is the longer one. For table_first true and
        // table_longer false, the STRMTABLE_T document comes second and is longer, the two flags
        // differ, and the span must be that of b. With both true they agree and it must be that of
        // a.
        const bool first_wins = c.tie || (c.table_first == c.table_longer);
        EXPECT_EQ(t.start_pos, first_wins ? a.chunk : b.chunk);
        EXPECT_EQ(t.end_pos, first_wins ? a.end : b.end);
        EXPECT_EQ(t.v_data_start_pos.size(), 1u);
    }
}

TEST_F(PumpTest, RowsBehindATableDocumentAloneAreRead) {
    pump_writer w;
    w.header();
    const auto d = w.document(pump_writer::table_t("SCOTT", "T1", t1_columns()));
    const int64_t row = w.rows({0x3C, 0x00, 0x04, 0x01, 0x02, 0xC1, 0x05});
    w.end_table();
    auto db = open(w);
    ASSERT_TRUE(db);
    // A TABLE_T document is enough to tie rows to a table: the data span starts at its chunk and
    // ends at the first row, just as with a STRMTABLE_T document. The value C1 05 reads as 4.
    const table_pos& t = db->get_table_map().at(u"T1");
    EXPECT_EQ(t.v_data_start_pos, std::vector<int64_t>{d.chunk});
    EXPECT_EQ(t.v_data_end_pos, std::vector<int64_t>{row});
    EXPECT_EQ(rows(*db, u"T1"), (std::vector<std::vector<std::string>>{{"4", "-", "-"}}));
}

TEST_F(PumpTest, DocumentsThatAreNotMetadataArePassedOver) {
    pump_writer w;
    w.header();
    // Text that starts like a document must not become a table or stop the scan. The document
    // after it has to be found at its own position, which the check of start_pos proves.
    w.raw("<?xml version=\"1.0\"?><OTHER>no rowset here</OTHER>");  // no <ROWSET><ROW>
    w.raw("<b>not xml at all</b>");
    const auto d = w.document(pump_writer::strmtable("SCOTT", "T1", t1_columns()));
    w.end_table();
    // Broken XML of a table: the table stays listed, and reading it says it cannot be read.
    w.document("<STRMTABLE_T><OWNER_NAME>X<</OWNER_NAME><NAME>BROKEN</NAME></STRMTABLE_T>");
    w.end_table();
    auto db = open(w);
    ASSERT_TRUE(db);
    EXPECT_EQ(keys(*db), (std::vector<std::string>{"BROKEN", "T1"}));
    EXPECT_EQ(db->get_table_map().at(u"T1").start_pos, d.chunk);
    // The ADD_FAILURE inside the try block matters: without it the test would pass if no exception
    // came at all. Level 0 marks an error that concerns one table, in contrast to level 1, which
    // the tests expect when the whole dump cannot be opened.
    try {
        db->get_table(u"BROKEN", 1);
        ADD_FAILURE() << "read";
    } catch (const tk_exception& e) {
        EXPECT_STREQ(e.what(), "Failed to initialize table");
        EXPECT_EQ(e.level, 0);
    }
}

TEST_F(PumpTest, UTF16MetadataDecodesToTheSameSchema) {
    // The same checks run for both encodings of the document, so a difference between the 8-bit
    // and the 16-bit path appears as a failure in one pass only. The trace prints which pass it
    // was.
    for (bool utf16 : {false, true}) {
        SCOPED_TRACE(utf16);
        pump_writer w;
        w.header();
        w.document(pump_writer::strmtable("SCOTT", "T1", t1_columns()), utf16);
        w.nuls(2);
        w.rows({0x3C, 0x00, 0x04, 0x01, 0x02, 0xC1, 0x02});
        w.end_table();
        w.raw({0x01});
        ASSERT_EQ(w.replay_search().size(), 1u);
        auto db = open(w);
        ASSERT_TRUE(db);
        ASSERT_EQ(keys(*db), std::vector<std::string>{"T1"});
        // The end of the document is where the bytes stop, so for UTF-16 it must be counted in
        // bytes and not in characters. The two zero bytes written after the document must not be
        // taken into it.
        EXPECT_EQ(db->get_table_map().at(u"T1").end_pos, w.documents[0].end);
        EXPECT_EQ(rows(*db, u"T1"), (std::vector<std::vector<std::string>>{{"1", "-", "-"}}));
        std::unique_ptr<udb_recordset> rs(db->get_table(u"T1", 0));
        const udb_schema& s = rs->get_schema();
        ASSERT_EQ(s.size(), 3u);
        EXPECT_EQ(s[0]->name, u"ID");
        EXPECT_EQ(s[1]->name, u"NAME");
        EXPECT_EQ(s[1]->vartype, VT_BSTR);
        // The size is the 20 of the column's definition and must not double when the metadata is
        // stored in 16-bit characters.
        EXPECT_EQ(s[1]->size, 20);
        EXPECT_EQ(s[2]->vartype, VT_DATE);
    }
}

TEST_F(PumpTest, NoMetadataDocumentGivesTheGenericMessage) {
    pump_writer w;
    w.header();
    // The 300 bytes contain no '<', so the scan has no candidate to look at. The open gives null
    // and does not throw, and progress is left at -1, where a successful open leaves it at 100.
    w.raw(std::string(300, 'x'));
    EXPECT_FALSE(open(w));
    EXPECT_EQ(reader.get_last_error(), k_generic);
    EXPECT_EQ(reader.get_progress(), -1);
}

// ---- metadata chunks ------------------------------------------------------------------

TEST(PumpExtractXml, ChunksWithinTheSpan) {
    // Metadata is stored in chunks, and these cases fix how they are joined. A first chunk has a
    // 4-byte header, 01 FE and a big-endian length, and a following chunk one more byte, 06, in
    // front. In the second case 4 + 10 + 5 + 10 = 29 bytes fill the span and yield 20 characters.
    // Two zero bytes are added to each result, which ends the text for 8-bit and 16-bit readers
    // alike.
    struct Case {
        std::string bytes;
        // The number of bytes from the start position that may be used. A further header is looked
        // for only while the position is not beyond span - 8: after the first chunk of ten letters
        // 14 is within 29 - 8 = 21 and the second chunk is read, while 6 is beyond 13 - 8 = 5 and
        // reading stops without an error.
        int64_t span;
        std::string want;
        // False reports a damaged header or a file that ends too early. The output is checked in
        // that case too: what was read before the fault is kept and still gets its two zero bytes,
        // as "abc" is when 16 bytes were declared and 3 were there.
        bool ok;
    };
    const std::string ten(10, 'a'), ten2(10, 'b');
    const Case cases[] = {
        {std::string("\x01\xFE\x00\x05hello", 9), 9, std::string("hello\0\0", 7), true},
        {std::string("\x01\xFE\x00\x0A", 4) + ten + std::string("\x06\x01\xFE\x00\x0A", 5) + ten2, 29,
         ten + ten2 + std::string(2, '\0'), true},
        // 6 > 13 - 8: only the first chunk.
        {std::string("\x01\xFE\x00\x02"
                     "ab"
                     "\x01\xFE\x00\x02"
                     "cd",
                     12),
         13, std::string("ab\0\0", 4), true},
        // Another tag takes the rest of the span, never more.
        {std::string("\x00\x00\x03\x69<x>tail", 12), 7, std::string("<x>\0\0", 5), true},
        // A declared length past the span is cut at the span.
        {std::string("\x01\xFE\x00\x50hello", 9), 9, std::string("hello\0\0", 7), true},
        // A damaged 03 01 header.
        {std::string("\x01\xFE\x00\x02"
                     "ab"
                     "\x03\x01\x00\x00\x02"
                     "cd"
                     "pad pad pad",
                     22),
         22, std::string("ab\0\0", 4), false},
        // The file ends inside the span.
        {std::string("\x01\xFE\x00\x10"
                     "abc",
                     7),
         20, std::string("abc\0\0", 5), false},
    };
    for (const Case& c : cases) {
        std::istringstream s(c.bytes);
        std::vector<uint8_t> out;
        EXPECT_EQ(zorvane_extract_xml(s, 0, c.span, out), c.ok);
        EXPECT_EQ(std::string(out.begin(), out.end()), c.want);
    }
}

// ---- the metadata parser ----------------------------------------------------------------

std::string doc(const std::string& inner) {
    return "<?xml version=\"1.0\"?><ROWSET><ROW>" + inner + "</ROW></ROWSET>";
}

TEST(PumpParser, DatabaseObjectsMode) {
    // Declared before the parsers, so it is destroyed after them; they work inside its lifetime.
    zvn_xml_platform platform;
    {
        zorvane_parser p;
        const std::string x = doc(pump_writer::table_t("SCOTT", "EMP", t1_columns()));
        // The length given to the parser includes the terminating zero byte, hence size() + 1 here
        // and in the other calls. This matches the zero bytes that zorvane_extract_xml leaves at
        // the end of its text.
        EXPECT_EQ(p.parse_database_objects(x.c_str(), x.size() + 1), u"EMP");
        EXPECT_EQ(p.get_owner(), u"SCOTT");
        EXPECT_EQ(p.get_kind(), zorvane_parser::xml_table_t);
        EXPECT_TRUE(p.columns().empty());  // stopped before the columns
    }
    // The map is handed to each parser by pointer and gathers the indexes of several documents.
    // The parsers below are destroyed one after another and the map keeps the entries, so it has
    // to outlive them.
    zorvane_index_map map;
    // Constraint type 2 gives a primary key, type 3 a unique one, and an index document of this
    // kind neither. None of the three names a table, which is why the parser returns an empty text
    // for them and puts its result in the map.
    const struct {
        std::string xml;
        bool primary, unique;
        std::vector<std::u16string> fields;
    } keys[] = {
        {doc(pump_writer::constraint_t("SCOTT", "EMP", "PK_EMP", 2, {"EMPNO", "ENAME"})),
         true,
         false,
         {u"EMPNO", u"ENAME"}},
        {doc(pump_writer::constraint_t("SCOTT", "EMP", "UQ_EMP", 3, {"MGR"})), false, true, {u"MGR"}},
        {doc(pump_writer::index_t("SCOTT", "EMP", "I_EMP", {"JOB"})), false, false, {u"JOB"}},
    };
    for (const auto& k : keys) {
        zorvane_parser p;
        p.set_index_map(&map);
        EXPECT_EQ(p.parse_database_objects(k.xml.c_str(), k.xml.size() + 1), u"");
    }
    ASSERT_EQ(map.size(), 1u);
    const udb_indexes& list = map.at(zorvane_owner_table(u"SCOTT", u"EMP"));
    ASSERT_EQ(list.size(), 3u);
    // The three entries stand under one key, SCOTT and EMP, in the order in which the documents
    // were parsed, and the columns of a key keep their order as well.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(list[i].primary, keys[i].primary);
        EXPECT_EQ(list[i].unique, keys[i].unique);
        EXPECT_EQ(list[i].fields, keys[i].fields);
    }
    EXPECT_EQ(list[0].name, u"PK_EMP");
    // A foreign key document adds no index.
    const std::string fk = doc(
        "<REF_CONSTRAINT_T><BASE_OBJ><OWNER_NAME>SCOTT</OWNER_NAME><NAME>EMP</NAME></BASE_OBJ>"
        "<CON2><NAME>FK_D</NAME><CONTYPE>4</CONTYPE><SCHEMA_OBJ><OWNER_NAME>SCOTT</OWNER_NAME>"
        "<NAME>DEPT</NAME></SCHEMA_OBJ><SRC_COL_LIST><SRC_COL_LIST_ITEM><COL><NAME>DEPTNO</NAME>"
        "<COL_NUM>3</COL_NUM></COL></SRC_COL_LIST_ITEM></SRC_COL_LIST><TGT_COL_LIST>"
        "<TGT_COL_LIST_ITEM><COL><NAME>DEPTNO</NAME><COL_NUM>1</COL_NUM></COL></TGT_COL_LIST_ITEM>"
        "</TGT_COL_LIST></CON2></REF_CONSTRAINT_T>");
    // The same map is used again, so the unchanged counts prove that the foreign key added nothing
    // under EMP and also opened no new entry for DEPT.
    zorvane_parser p;
    p.set_index_map(&map);
    EXPECT_EQ(p.parse_database_objects(fk.c_str(), fk.size() + 1), u"");
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at(zorvane_owner_table(u"SCOTT", u"EMP")).size(), 3u);
}

TEST(PumpParser, TableDescriptionMode) {
    zvn_xml_platform platform;
    // The definition lists 14 columns and 5 must remain. This hidden one is left out, the seven
    // attributes behind the geometry become part of it, and the repeated column number adds no
    // column, which leaves ID, N1, N2, GEOM and AFTER.
    pump_column hidden{"SYS_NC0001$", 2};
    hidden.property = 0x100 | 0x20;
    // The precision 5 is smaller than the scale 7, and the parser is expected to exchange the two,
    // giving precision 7 and scale 5.
    pump_column swapped{"N1", 2, 22, 5, 7};
    // A precision of -1 means that none is given; the parser then takes 38, the largest precision
    // of a NUMBER, and leaves the scale of 2 as it is.
    pump_column no_precision{"N2", 2, 22, -1, 2};
    pump_column geom{"GEOM", 121, 1};
    geom.type_name = "SDO_GEOMETRY";
    pump_column after{"AFTER", 1, 10};
    after.col_num = 20;  // follows the geometry's attributes
    std::vector<pump_column> cols = {{"ID", 2, 22, 10, 0}, hidden, swapped, no_precision, geom};
    for (int i = 0; i < 7; ++i) cols.push_back({"GEOM_ATTR" + std::to_string(i), 2});
    cols.push_back(after);
    // A column number given twice: only its CHARSETID counts.
    pump_column again{"ID_AGAIN", 1, 10};
    again.col_num = 1;
    again.charset = 873;
    cols.push_back(again);
    // Three constraints with different fates: type 2 becomes the index PK_T, type 7 is a NOT NULL
    // and gives no index, and type 4 becomes a relationship whose foreign side is the table being
    // described and whose primary side is DEPT.
    const std::string constraints =
        "<CON1_LIST><CON1_LIST_ITEM><NAME>PK_T</NAME><CONTYPE>2</CONTYPE><COL_LIST><COL_LIST_ITEM>"
        "<COL_NUM>1</COL_NUM><NAME>ID</NAME></COL_LIST_ITEM></COL_LIST></CON1_LIST_ITEM>"
        "<CON1_LIST_ITEM><NAME>NN</NAME><CONTYPE>7</CONTYPE><COL_LIST><COL_LIST_ITEM>"
        "<COL_NUM>1</COL_NUM><NAME>ID</NAME></COL_LIST_ITEM></COL_LIST></CON1_LIST_ITEM></CON1_LIST>"
        "<CON2_LIST><CON2_LIST_ITEM><NAME>FK_D</NAME><CONTYPE>4</CONTYPE><SCHEMA_OBJ>"
        "<OWNER_NAME>SCOTT</OWNER_NAME><NAME>DEPT</NAME></SCHEMA_OBJ><SRC_COL_LIST>"
        "<SRC_COL_LIST_ITEM><COL><NAME>N1</NAME><COL_NUM>3</COL_NUM></COL></SRC_COL_LIST_ITEM>"
        "</SRC_COL_LIST><TGT_COL_LIST><TGT_COL_LIST_ITEM><COL><NAME>DEPTNO</NAME><COL_NUM>1</COL_NUM>"
        "</COL></TGT_COL_LIST_ITEM></TGT_COL_LIST></CON2_LIST_ITEM></CON2_LIST>";
    const std::string x = doc(pump_writer::table_t("SCOTT", "T", cols, constraints));
    zorvane_parser p;
    p.parse_table_description(x.c_str(), x.size() + 1);
    EXPECT_EQ(p.get_xml_error(), "");
    auto& c = p.columns();
    ASSERT_EQ(c.size(), 5u);
    EXPECT_EQ(c[0]->name, u"ID");
    EXPECT_EQ(c[0]->charset_id, 873);  // from the repeated column number
    EXPECT_EQ(c[1]->name, u"N1");
    EXPECT_EQ(c[1]->precision, 7);
    EXPECT_EQ(c[1]->scale, 5);
    EXPECT_EQ(c[2]->precision, 38);
    EXPECT_EQ(c[2]->scale, 2);
    EXPECT_EQ(c[3]->name, u"GEOM");
    EXPECT_EQ(c[3]->ora_type, ora_sdo_geometry);
    // The geometry was defined with length 1, but its size becomes 0 and its type text, because
    // the value handed out is the geometry written as text and not the stored object. The reserved
    // hint lets later code tell it from an ordinary text column.
    EXPECT_EQ(c[3]->size, 0);
    EXPECT_EQ(c[3]->vartype, VT_BSTR);
    EXPECT_EQ(c[3]->dw_reserved, zv_hint_sdo_geometry);
    EXPECT_EQ(c[4]->name, u"AFTER");
    // Keys of the document: the primary key; NOT NULL indexes nothing.
    ASSERT_EQ(p.indexes().size(), 1u);
    EXPECT_EQ(p.indexes()[0].name, u"PK_T");
    EXPECT_TRUE(p.indexes()[0].primary);
    ASSERT_EQ(p.relationships().size(), 1u);
    EXPECT_EQ(p.relationships()[0].fk_table, u"T");
    EXPECT_EQ(p.relationships()[0].pk_table, u"DEPT");
    EXPECT_EQ(p.relationships()[0].fk_columns, std::vector<std::u16string>{u"N1"});
    EXPECT_EQ(p.relationships()[0].pk_columns, std::vector<std::u16string>{u"DEPTNO"});
}

TEST(PumpParser, ColumnNumbersUnknownTypesAndSyntaxErrors) {
    zvn_xml_platform platform;
    // SEGCOL_NUM counts when it differs from COL_NUM and COL_NUM < 91.
    struct Case {
        int col, seg, want;
    };
    // The pairs stand on the edges of the rule: 2/5 gives 5, 95/5 keeps 95 because 95 is not below
    // 91, and 4/-1 keeps 4, since a negative SEGCOL_NUM is not taken although it differs.
    for (const Case c : {Case{2, 5, 5}, Case{95, 5, 95}, Case{3, 3, 3}, Case{0, 0, 0}, Case{4, -1, 4}}) {
        zorvane_parser::col_desc d;
        d.col_num = c.col;
        d.segcol_num = c.seg;
        EXPECT_EQ(d.number(), c.want) << c.col << "/" << c.seg;
    }
    {
        // The known column A stands before the unknown type 9999, and the whole description still
        // fails. Leaving out only column B would shift the values of any column behind it when
        // rows are read.
        const std::string x = doc(pump_writer::strmtable("S", "T", {{"A", 2}, {"B", 9999}}));
        zorvane_parser p;
        try {
            p.parse_table_description(x.c_str(), x.size() + 1);
            ADD_FAILURE() << "no exception";
        } catch (const tk_exception& e) {
            EXPECT_STREQ(e.what(), "Unknown field type");
            EXPECT_EQ(e.level, 0);
        }
    }
    {
        std::string x = doc(pump_writer::strmtable("S", "T", {{"A", 2}, {"B", 1}}));
        // The text becomes <BAD</COL_LIST>, a tag that is never closed, so the XML is not well
        // formed in the middle of the column list, after both columns have been seen.
        x.insert(x.find("</COL_LIST>"), "<BAD");
        zorvane_parser p;
        // The table cannot be read; its reader reports it and the run goes on.
        EXPECT_THROW(p.parse_table_description(x.c_str(), x.size() + 1), zorvane_metadata_error);
        // The text of the syntax error stays readable in the parser after the exception, so a
        // caller can still report it.
        EXPECT_NE(p.get_xml_error(), "");
    }
}

// A document whose DTD points at a local file reads nothing of it, and touches it not.
TEST(PumpParser, ExternalEntitiesAndDtdsAreNeverLoaded) {
    const std::string secret = zvn_temp_path("secret.txt");
    { std::ofstream(secret) << "TOPSECRET"; }
    // Watches the file from outside the parser, so an access is noticed even if nothing of the
    // content reaches the result. The text was written in a block of its own, which closed the
    // file before the watch began, so the test's own open is not counted. IN_NONBLOCK keeps the
    // read at the end from waiting when there is no event.
    const int fd = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_GE(inotify_add_watch(fd, secret.c_str(), IN_OPEN | IN_ACCESS), 0);
    zvn_xml_platform platform;
    // Three ways to refer to something outside the document: an entity declared with the path of
    // the file, an external DTD at that path, and an entity that is used but never declared.
    const std::string docs[] = {
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + secret +
            "\">]><ROWSET><ROW><STRMTABLE_T><OWNER_NAME>S</OWNER_NAME><NAME>&x;</NAME>"
            "</STRMTABLE_T></ROW></ROWSET>",
        "<?xml version=\"1.0\"?><!DOCTYPE ROWSET SYSTEM \"" + secret +
            "\"><ROWSET><ROW><STRMTABLE_T><OWNER_NAME>S</OWNER_NAME><NAME>T</NAME>"
            "</STRMTABLE_T></ROW></ROWSET>",
        "<?xml version=\"1.0\"?><ROWSET><ROW><STRMTABLE_T><OWNER_NAME>S</OWNER_NAME>"
        "<NAME>&x;</NAME></STRMTABLE_T></ROW></ROWSET>",
    };
    // Both modes of the parser are tried on each document, with a parser of its own for each. An
    // exception of the description mode is accepted; the content of the file in a table name is
    // not.
    for (const std::string& d : docs) {
        zorvane_parser p;
        const std::u16string name = p.parse_database_objects(d.c_str(), d.size() + 1);
        EXPECT_EQ(name.find(u"TOPSECRET"), std::u16string::npos);
        zorvane_parser q;
        try {
            q.parse_table_description(d.c_str(), d.size() + 1);
        } catch (const zorvane_metadata_error&) {
            // a refused document: the table is reported as unreadable
        }
        EXPECT_EQ(q.get_table_name().find(u"TOPSECRET"), std::u16string::npos);
    }
    char buf[4096];
    // With no event waiting, a non-blocking read gives -1, so a result above 0 means that an open
    // or a read of the file was recorded.
    EXPECT_LE(read(fd, buf, sizeof buf), 0) << "the file was opened";
    close(fd);
}

TEST(PumpParser, EntityExpansionBombIsRefusedQuickly) {
    // Entity a has 10 characters and each following one repeats the one before it ten times.
    // Entity b therefore stands for 100 characters and k, ten steps after a, for 10 to the power
    // of 11, from a document of less than a thousand bytes. The parser must refuse before
    // expanding it, or the test would run out of memory or time.
    std::string d = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">";
    char prev = 'a';
    for (char c = 'b'; c <= 'k'; ++c) {
        d += std::string("<!ENTITY ") + c + " \"";
        for (int i = 0; i < 10; ++i) d += std::string("&") + prev + ";";
        d += "\">";
        prev = c;
    }
    d += "]><ROWSET><ROW><STRMTABLE_T><OWNER_NAME>S</OWNER_NAME><NAME>&k;</NAME></STRMTABLE_T>"
         "</ROW></ROWSET>";
    zvn_xml_platform platform;
    zorvane_parser p;
    EXPECT_EQ(p.parse_database_objects(d.c_str(), d.size() + 1), u"");
}

// ---- rows ----------------------------------------------------------------------------------

TEST_F(PumpTest, RowsOfTheShortMarkers) {
    pump_writer w;
    w.header();
    w.document(pump_writer::strmtable("SCOTT", "T1", t1_columns()));
    // The length 0x10 is 16: 1 byte for the count, 3 for the number, 4 for abc and 8 for the date.
    // The date is 1999-12-31 23:59:59, with century and year stored plus 100 and the time parts
    // plus 1. It ends with 3C 3C, the value of the row marker, so the reader must find the end of
    // a row by its lengths and not by looking for a marker.
    w.rows({0x3C, 0x00, 0x10, 0x03, 0x02, 0xC1, 0x02, 0x03, 'a', 'b', 'c', 0x07, 0x77, 0xC7, 0x0C, 0x1F,
            0x18, 0x3C, 0x3C});
    // Two announced columns of three: the third is NULL and nothing else is read.
    w.rows({0x3C, 0x00, 0x08, 0x02, 0x02, 0xC1, 0x04, 0x03, 'x', 'y', 'z'});
    // Three columns are announced and FF stands for a NULL in place of a length byte, so this row
    // gives the same kind of result as a shorter count but by the other path.
    w.rows({0x3C, 0x00, 0x06, 0x03, 0x02, 0xC1, 0x03, 0xFF, 0xFF});
    w.end_table();
    // (N, VARCHAR2(100), N): a marker-9 continuation of the text.
    pump_column text{"TXT", 1, 100};
    text.charset = 178;
    w.document(pump_writer::strmtable("SCOTT", "T4", {{"A", 2, 22, 5, 0}, text, {"B", 2, 22, 5, 0}}));
    // Marker 09 has no length bytes after it: 02 announces two columns, 1 and abc. The
    // continuation that starts with 06 carries de, which is appended to the text to make abcde,
    // and then C1 04, the 3 of column B.
    w.rows({0x09, 0x02, 0x02, 0xC1, 0x02, 0x03, 'a', 'b', 'c', 0x06, 0x03, 0x02, 'd', 'e', 0x02, 0xC1,
            0x04});
    w.end_table();
    // Marker 0x18: a continuation that announces two more columns, then a row that
    // ends where the next row's 3C begins.
    w.document(pump_writer::strmtable("SCOTT", "T5",
                                      {{"A", 2, 22, 5, 0}, {"B", 2, 22, 5, 0}, {"C", 2, 22, 5, 0}}));
    // The length 0x0E is 14: 4 bytes for the first count and value, 3 zero bytes, 1 byte for the
    // second count and 6 for two numbers. The one column of the first part and the two of the
    // continuation make up the three of the table.
    w.rows({0x18, 0x00, 0x0E, 0x01, 0x02, 0xC1, 0x02, 0x00, 0x00, 0x00, 0x02, 0x02, 0xC1, 0x03, 0x02,
            0xC1, 0x04});
    w.rows({0x18, 0x00, 0x04, 0x01, 0x02, 0xC1, 0x05});
    w.rows({0x3C, 0x00, 0x04, 0x01, 0x02, 0xC1, 0x06});
    w.end_table();
    w.raw({0x01});
    auto db = open(w);
    ASSERT_TRUE(db);
    EXPECT_EQ(rows(*db, u"T5"), (std::vector<std::vector<std::string>>{
                                    {"1", "2", "3"}, {"4", "-", "-"}, {"5", "-", "-"}}));
    const auto t1 = rows(*db, u"T1");
    ASSERT_EQ(t1.size(), 3u);
    EXPECT_EQ(t1[0][0], "1");
    EXPECT_EQ(t1[0][1], "abc");
    EXPECT_NE(t1[0][2], "-");
    // A fresh recordset is opened because rows() read and released its own. The text of the date
    // is not compared above, only that it is no NULL, so the type is checked here.
    std::unique_ptr<udb_recordset> rs(db->get_table(u"T1", 0));
    rs->reset();
    udb_field* born = (*rs->get_item())[2];
    ASSERT_TRUE(born);
    EXPECT_EQ(born->get_type(), VT_DATE);
    EXPECT_EQ(t1[1], (std::vector<std::string>{"3", "xyz", "-"}));
    EXPECT_EQ(t1[2], (std::vector<std::string>{"2", "-", "-"}));
    EXPECT_EQ(rows(*db, u"T4"), (std::vector<std::vector<std::string>>{{"1", "abcde", "3"}}));
}

// Rows whose texts grow and shrink, read through the table (which gives each record back
// to be filled by the next row): every row's text is its own.
TEST_F(PumpTest, RecycledRecordsKeepEachRowsText) {
    pump_writer w;
    w.header();
    w.document(pump_writer::strmtable("SCOTT", "T1", t1_columns()));
    // Long and short names alternate so that a record filled again with a shorter text would show
    // the tail of the longer one if its length were not reset. The empty name between them checks
    // that a NULL does not keep the text of the row before.
    const std::vector<std::string> names = {"abc", "a much longer name",  "x",
                                            "",    "twenty characters..", "yz"};
    std::vector<std::vector<std::string>> expected;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& n = names[i];
        // The length is 5 plus the text: 1 for the count, 3 for the number and 1 for the length
        // byte of the name. For abc it is 8. The number byte 2 + i stands for i + 1, which is the
        // expected ID.
        std::vector<int> row = {0x3C, 0x00, static_cast<int>(5 + n.size()), 0x02,
                                0x02, 0xC1, static_cast<int>(2 + i)};
        // An empty name is written as FF, a NULL, as Oracle keeps no empty VARCHAR2. FF takes the
        // place of the length byte, so the row length is 5 here as well.
        if (n.empty()) {
            row[2] = 5;
            row.push_back(0xFF);
        } else {
            row.push_back(static_cast<int>(n.size()));
            for (char c : n) row.push_back(static_cast<unsigned char>(c));
        }
        w.raw(std::string(row.begin(), row.end()));
        expected.push_back({std::to_string(i + 1), n.empty() ? "-" : n, "-"});
    }
    w.end_table();
    w.raw({0x01});
    auto db = open(w);
    ASSERT_TRUE(db);
    EXPECT_EQ(rows(*db, u"T1"), expected);
}

// Long text (a 0xFE length, a 4000-character column) is decoded by the column's
// character set, as short values are.
TEST_F(PumpTest, LongTextByTheColumnCharset) {
    for (const uint16_t cs : {178, 873}) {
        SCOPED_TRACE(cs);
        pump_writer w;
        w.header({3, 1, 0, cs, 0});
        pump_column big{"BIG", 1, 4000};
        big.charset = cs;
        pump_column small{"SMALL", 1, 100};
        small.charset = cs;
        w.document(pump_writer::strmtable("SCOTT", "T", {big, small}));
        // The same letter is one byte in charset 178 and two in 873. Both passes expect the same
        // UTF-8 text at the end, so decoding with the wrong set fails in at least one of them.
        const std::string e = cs == 178 ? std::string("\xE9") : std::string("\xC3\xA9");
        const std::string text = "caf" + e;
        // The length of 4 is given explicitly because the literal contains a zero byte, at which
        // the plain constructor would stop.
        std::string row = std::string("\x3C\x00\x10\x02", 4);
        row += static_cast<char>(text.size()) + text;  // a short value of the 4000 column
        // A value of the long form has FE and then a big-endian two-byte length, here 00 04 or 00
        // 05. The text is kept short on purpose of the layout: it is the form of the length, not
        // the size of the text, that selects the path under test.
        row += std::string("\xFE\x00", 2) + static_cast<char>(text.size()) + text;
        w.raw(row);
        w.end_table();
        auto db = open(w);
        ASSERT_TRUE(db);
        EXPECT_EQ(rows(*db, u"T"),
                  (std::vector<std::vector<std::string>>{{"caf\xC3\xA9", "caf\xC3\xA9"}}));
    }
}

TEST_F(PumpTest, LobRowsAndNullLobs) {
    pump_writer w;
    w.header();
    pump_column doc_col{"DOC", 112, 4000};
    doc_col.charset = 178;
    w.document(
        pump_writer::strmtable("SCOTT", "T2", {{"ID", 2, 22, 5, 0}, doc_col, {"PIC", 113, 4000}}));
    // The LOB contents follow the ID within the row's data: the text behind its length 05, and the
    // picture as 04 01, the length 03 and three bytes. The next row carries no content for either
    // LOB, and the last one has the marker 0C with its text directly behind the ID.
    w.rows({0x08, 0x03, 0x02, 0xC1, 0x02, 0x01, 0x01, 0x05, 'h', 'e', 'l', 'l', 'o', 0x04, 0x01, 0x03,
            0x01, 0x02, 0x03});
    w.rows({0x08, 0x03, 0x02, 0xC1, 0x03, 0x00, 0x02, 0x00, 0x00});
    w.rows({0x0C, 0x03, 0x02, 0xC1, 0x05, 0x05, 'h', 'e', 'l', 'l', 'o', 0x04, 0x01, 0x02, 0xAA, 0xBB});
    w.end_table();
    w.raw({0x01});
    auto db = open(w);
    ASSERT_TRUE(db);
    std::unique_ptr<udb_recordset> rs(db->get_table(u"T2", 0));
    rs->reset();
    std::vector<std::vector<uint8_t>> pics;
    std::vector<std::string> texts, ids;
    while (!rs->is_eof()) {
        udb_record* r = rs->get_item();
        ASSERT_TRUE(r);
        ASSERT_EQ(r->size(), 3u);
        ids.push_back(u8s((*r)[0]->to_wstring()));
        const VARTYPE tv = (*r)[1]->get_type();
        texts.push_back(tv == VT_NULL || tv == VT_EMPTY ? "-" : u8s((*r)[1]->to_wstring()));
        // A NULL picture is expected as an empty byte vector, so the second entry of the result is
        // {} and not a missing one; the three vectors stay in step with the ids.
        pics.push_back((*r)[2]->copy_bytes());
        rs->next();
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "4"}));
    EXPECT_EQ(texts, (std::vector<std::string>{"hello", "-", "hello"}));
    EXPECT_EQ(pics, (std::vector<std::vector<uint8_t>>{{1, 2, 3}, {}, {0xAA, 0xBB}}));
}

// A LOB in the 256th column (index 255) is that column's value, not a part of a geometry.
TEST_F(PumpTest, LobOfThe256thColumn) {
    pump_writer w;
    w.header();
    std::vector<pump_column> cols;
    for (int i = 0; i < 255; ++i) cols.push_back({"C" + std::to_string(i), 2, 22, 5, 0});
    cols.push_back({"PIC", 113, 4000});
    w.document(pump_writer::strmtable("SCOTT", "WIDE", cols));
    // The count FF is 255, the most a single byte can hold, and covers the numbers. The LOB comes
    // after them as 04 01, a length and its bytes, so its column has to be worked out from the row
    // and not from the count.
    std::vector<uint8_t> row = {0x08, 0xFF};
    for (int i = 0; i < 255; ++i) row.insert(row.end(), {0x02, 0xC1, 0x02});
    row.insert(row.end(), {0x04, 0x01, 0x03, 0x01, 0x02, 0x03});
    w.raw(std::string(row.begin(), row.end()));
    w.end_table();
    w.raw({0x01});
    auto db = open(w);
    ASSERT_TRUE(db);
    std::unique_ptr<udb_recordset> rs(db->get_table(u"WIDE", 0));
    rs->reset();
    ASSERT_FALSE(rs->is_eof());
    udb_record* r = rs->get_item();
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 256u);
    // The last number before the LOB is checked too, which shows that the picture has not moved
    // into a neighbouring column.
    EXPECT_EQ(u8s((*r)[254]->to_wstring()), "1");
    EXPECT_EQ((*r)[255]->copy_bytes(), (std::vector<uint8_t>{1, 2, 3}));
}

// XMLTYPE columns: their text follows the row; a row of another marker than 9 or 12
// fails with the level-0 error.
TEST_F(PumpTest, XmlTypeRows) {
    pump_writer w;
    w.header();
    pump_column x{"X", 58, 4000};
    x.charset = 178;
    w.document(pump_writer::strmtable("SCOTT", "TX", {{"ID", 2, 22, 5, 0}, x}));
    // The text comes in two pieces, each with FE and a two-byte length: hello with 00 05, and abc
    // with 00 03 behind the 06 01 of the continuation. The value must be both joined.
    w.rows({0x09, 0x01, 0x02, 0xC1, 0x02, 0xFE, 0x00, 0x05, 'h', 'e', 'l',
            'l',  'o',  0x06, 0x01, 0xFE, 0x00, 0x03, 'a',  'b', 'c'});
    w.rows({0x08, 0x01, 0x02, 0xC1, 0x03, 0x00});
    w.end_table();
    w.raw({0x01});
    auto db = open(w);
    ASSERT_TRUE(db);
    std::unique_ptr<udb_recordset> rs(db->get_table(u"TX", 0));
    rs->reset();
    udb_record* r = rs->get_item();
    ASSERT_TRUE(r);
    EXPECT_EQ(u8s((*r)[0]->to_wstring()), "1");
    const std::vector<uint8_t> bytes = (*r)[1]->copy_bytes();
    // The value may come as text or as raw bytes, and either is accepted as long as it spells the
    // same characters.
    const std::string text = (*r)[1]->get_type() == VT_BSTR ? u8s((*r)[1]->to_wstring())
                                                            : std::string(bytes.begin(), bytes.end());
    EXPECT_EQ(text, "helloabc");
    rs->next();
    // The failing row must still count as a row. The error has to come from get_item and not from
    // next or is_eof, so that a caller can report it and go on.
    ASSERT_FALSE(rs->is_eof());
    try {
        rs->get_item();
        ADD_FAILURE() << "no exception";
    } catch (const tk_exception& e) {
        EXPECT_STREQ(e.what(), "Can't read record. Date error.");
        EXPECT_EQ(e.level, 0);
    }
}

TEST_F(PumpTest, PointLineAndNullGeometry) {
    pump_writer w;
    w.header();
    pump_column geom{"GEOM", 121, 1};
    geom.type_name = "SDO_GEOMETRY";
    std::vector<pump_column> cols = {{"ID", 2, 22, 5, 0}, geom};
    // The geometry column is followed in the metadata by seven numeric columns for its parts. The
    // rows announce 7 columns or fewer, and the record still has one value for the whole geometry.
    for (int i = 0; i < 7; ++i) cols.push_back({"GEOM_ATTR" + std::to_string(i), 2});
    w.document(pump_writer::strmtable("SCOTT", "T3", cols));
    // After the ID and the two bytes 01 00, C2 15 02 is the geometry type: exponent C2 stands for
    // hundreds, 0x15 is digit 20 and 02 digit 1, so 20 * 100 + 1 = 2001, a point in two
    // dimensions. FF is the missing SRID, then come X = 1 and Y = 2, and the last FF is the
    // missing Z.
    w.rows({0x3C, 0x00, 0x12, 0x07, 0x02, 0xC1, 0x02, 0x01, 0x00, 0x03, 0xC2,
            0x15, 0x02, 0xFF, 0x02, 0xC1, 0x02, 0x02, 0xC1, 0x03, 0xFF});
    // Type 2002 is a line with no SRID and no point. Two arrays follow, each with a length, four
    // zero bytes and a count: 0E with the 3 elements 1, 2, 1, and 0F with the 4 ordinates 0, 0,
    // 10, 10. Zero is stored as the single byte 80, which is why those values have length 1.
    w.rows({0x08, 0x07, 0x02, 0xC1, 0x03, 0x01, 0x00, 0x03, 0xC2, 0x15, 0x03, 0xFF, 0xFF,
            0xFF, 0xFF, 0x01, 0x01, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x03, 0x02, 0xC1, 0x02,
            0x02, 0xC1, 0x03, 0x02, 0xC1, 0x02, 0x04, 0x01, 0x0F, 0x00, 0x00, 0x00, 0x00,
            0x04, 0x01, 0x80, 0x01, 0x80, 0x02, 0xC1, 0x0B, 0x02, 0xC1, 0x0B});
    // A NULL geometry stays NULL and eats nothing of what follows.
    w.rows({0x3C, 0x00, 0x05, 0x02, 0x02, 0xC1, 0x04, 0xFF});
    w.end_table();
    w.raw({0x01});
    auto db = open(w);
    ASSERT_TRUE(db);
    EXPECT_EQ(rows(*db, u"T3"),
              (std::vector<std::vector<std::string>>{{"1", "POINT (1.00 2.00)"},
                                                     {"2", "LINESTRING (0.00 0.00, 10.00 10.00)"},
                                                     {"3", "-"}}));
}

TEST_F(PumpTest, ThreePartitions) {
    pump_writer w;
    w.header();
    for (unsigned p = 0; p < 3; ++p) {
        w.document(pump_writer::strmtable("SCOTT", "T1", t1_columns()));
        // Each partition has a different amount of padding before its rows, 0, 1 and 2 zero bytes,
        // so a fixed offset from the document to the first row would not pass.
        w.nuls(p);
        for (unsigned r = 0; r < 2; ++r)
            w.rows({0x3C, 0x00, 0x04, 0x01, 0x02, 0xC1, int(2 + 2 * p + r)});
        w.end_table();
    }
    w.raw({0x01});
    ASSERT_EQ(w.replay_search().size(), 3u);
    auto db = open(w);
    ASSERT_TRUE(db);
    // The three documents name one table of one owner, so they add spans to a single entry and do
    // not create keys with an owner prefix.
    const table_pos& t = db->get_table_map().at(u"T1");
    ASSERT_EQ(t.v_data_start_pos.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(t.v_data_start_pos[i], w.documents[i].chunk);
    std::unique_ptr<zorvane_table> table(static_cast<zorvane_table*>(db->get_table(u"T1", 0).release()));
    EXPECT_EQ(table->get_partitions().size(), 3u);
    std::vector<std::string> ids;
    // The rows run on from one partition to the next in the order of the dump. The last byte 2 +
    // 2p + r stands for 1 + 2p + r, which gives 1 and 2, then 3 and 4, then 5 and 6.
    for (const auto& r : rows(*db, u"T1")) ids.push_back(r[0]);
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
}

TEST(PumpRows, CheckForEof) {
    // Decides whether another row follows. A marker at the position means yes. A small leading
    // byte n is a padding length: n bytes after it are passed and a marker must stand there. In
    // the first case 03 passes three zeros and finds 1C at offset 4; in 02 00 00 05 the byte at
    // offset 3 is no marker, so the data has ended.
    struct Case {
        std::string bytes;
        bool eof;
        // Where the stream must stand afterwards: on the marker when a row follows, and back at
        // the start when none does, even if the check read past the end.
        int64_t pos;
    };
    const Case cases[] = {
        {std::string("\x03\x00\x00\x00\x1C", 5), false, 4},
        {std::string("\x00", 1), true, 0},
        {std::string("\x3C\x00", 2), false, 0},
        {std::string("\x08", 1), false, 0},
        {std::string("\x01\xFE\x3C", 3), false, 2},
        {std::string("\x02\x00\x00\x05", 4), true, 0},
        {std::string("\x30", 1), true, 0},
        {std::string(), true, 0},
        {std::string("\x05\x00", 2), true, 0},  // the padding runs past the end
    };
    zorvane_pump_reader_th th(3);
    for (const Case& c : cases) {
        std::istringstream s(c.bytes);
        EXPECT_EQ(th.check_for_eof(s), c.eof);
        // A stream that has met its end reports -1 from tellg, so its state is cleared before the
        // position is read.
        s.clear();
        EXPECT_EQ(static_cast<int64_t>(s.tellg()), c.pos);
    }
}

// A damaged geometry number far outside the int range is clamped, not cast.
TEST(PumpRows, GeometryNumbersOutOfRange) {
    // Calls the row reader directly with a schema built by hand, so no dump, scan or metadata is
    // involved. The column descriptions are declared before the schema that points to them and so
    // outlive it.
    zorvane_pump_reader_th th(3);
    t_orcale_ftd id(22, ora_number, u"ID", VT_I4, false);
    t_orcale_ftd geom(0, ora_sdo_geometry, u"GEOM", VT_BSTR, false);
    udb_schema schema;
    schema.push_back(&id);
    schema.push_back(&geom);
    // ID 1, GEOM: placeholder, SDO_GTYPE 1e30, SRID -1e30, no point.
    const std::string row("\x3C\x00\x10\x07\x02\xC1\x02\x01\x00\x02\xD0\x02\x03\x2F\x64\x66\xFF\xFF\xFF",
                          19);
    // One byte stands before the row and one behind it, so a start at offset 1 and an end at 1 +
    // 19 = 20 can be told from the limits of the stream.
    std::istringstream s(std::string(1, '\x01') + row + std::string(1, '\0'));
    s.seekg(1);
    int64_t last = 0;
    std::unique_ptr<udb_record> r(th.get_record(&s, &schema, 0, last));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 2u);
    EXPECT_EQ(u8s((*r)[1]->to_wstring()), "POINT(0 0)");
    EXPECT_EQ(last, 20);
}

// ---- values kept in their place --------------------------------------------------------

// Errors the reader hands to the error handler while the recorder lives.
struct error_recorder {
    struct reported {
        std::string message;
        int level;
    };
    std::vector<reported> errors;
    // The texts and their count come from the DAO message table. The member exists for as long as
    // the recorder does, so errors raised by the reader in that time have a handler to go to.
    error_handler handler{dao_error_messages_count, dao_error_messages};
    // The front end is a static setting and the function keeps this, so a recorder must stay where
    // it was made. Two of them alive at once would not both record, since the later one replaces
    // the function of the earlier.
    error_recorder() {
        error_handler::set_front_end([this](error_handler&, const tk_exception& e, bool) {
            errors.push_back({e.what(), e.level});
        });
    }
    // Takes the function out again before the object goes; otherwise the next reported error would
    // write into a destroyed vector.
    ~error_recorder() { error_handler::set_front_end(nullptr); }
};

// Every row of a table as text, a failed record as "!" and its message.
std::vector<std::string> rows_or_errors(zorvane_file& db, const std::u16string& t) {
    std::vector<std::string> out;
    std::unique_ptr<udb_recordset> rs(db.get_table(t, 0));
    rs->reset();
    for (int n = 0; n < 100 && !rs->is_eof(); ++n) {
        std::string row;
        // The try block surrounds the reading of one record, and next() stands after it, so a
        // record that throws is noted and the loop still moves on. With next() inside the block a
        // failed record would be read again up to the limit of 100.
        try {
            if (udb_record* r = rs->get_item())
                for (udb_field* f : *r) {
                    const VARTYPE vt = f ? f->get_type() : static_cast<VARTYPE>(VT_EMPTY);
                    row += (row.empty() ? "" : "|") +
                           (vt == VT_EMPTY || vt == VT_NULL ? "-" : u8s(f->to_wstring()));
                }
        } catch (const tk_exception& e) {
            // Assigned and not appended, so values already taken from the failed record do not
            // remain in front of the message.
            row = std::string("!") + e.what();
        }
        out.push_back(row);
        rs->next();
    }
    return out;
}

// Oracle 12c and later set PROPERTY bits above 2^31 on identity and invisible columns;
// only the column's own hidden bits leave it out.
TEST(PumpParser, PropertyIsA64BitSet) {
    zvn_xml_platform platform;
    struct Case {
        uint64_t property;
        bool kept;
    };
    const Case cases[] = {
        {0, true},
        {0x80000000ULL, true},                 // above INT32_MAX
        {(1ULL << 38) | 0x400, true},          // identity column of a 19c dump
        {0xFFFFFFFF00000000ULL, true},         // every high bit, none of the low ones
        {(1ULL << 40) | 0x100 | 0x20, false},  // hidden system column
        {(1ULL << 33) | 0x10000, false},
    };
    for (const Case& c : cases) {
        pump_column col{"C", 2};
        col.property = c.property;
        const std::string x = doc(pump_writer::strmtable("S", "T", {{"A", 2}, col}));
        zorvane_parser p;
        p.parse_table_description(x.c_str(), x.size() + 1);
        // Column A is there in each case, so the count is 2 when C is kept and 1 when its hidden
        // bits leave it out. A property cut to 32 bits or refused as too large would show up in
        // the cases with high bits.
        EXPECT_EQ(p.columns().size(), c.kept ? 2u : 1u) << c.property;
    }
}

TEST_F(PumpTest, LargePropertyKeepsTheColumnAndTheValuesInPlace) {
    pump_writer w;
    w.header();
    pump_column id{"ID", 2, 22, 10, 0};
    id.property = (1ULL << 38) | (1ULL << 32) | 0x400;  // an identity column
    pump_column name{"NAME", 1, 20};
    name.charset = 178;
    w.document(pump_writer::strmtable("SCOTT", "T", {id, name, {"N", 2, 22, 5, 0}}));
    // The values are 7, ab and 9. If the identity column were left out because of its high bits,
    // the 7 would be read into NAME and each later value would move one column to the left.
    w.rows({0x3C, 0x00, 0x0C, 0x03, 0x02, 0xC1, 0x08, 0x02, 'a', 'b', 0x02, 0xC1, 0x0A});
    w.end_table();
    auto db = open(w);
    ASSERT_TRUE(db);
    EXPECT_EQ(rows(*db, u"T"), (std::vector<std::vector<std::string>>{{"7", "ab", "9"}}));
}

// Text that is not valid UTF-8 in a UTF-8 dump converts with U+FFFD in place of the bad
// bytes; the rows after it and the next table are read.
TEST_F(PumpTest, InvalidUtf8BecomesTheReplacementCharacter) {
    pump_writer w;
    w.header({3, 1, 0, 873, 0});
    pump_column text{"TXT", 1, 20};
    text.charset = 873;
    w.document(pump_writer::strmtable("SCOTT", "T", {{"ID", 2, 22, 5, 0}, text}));
    // FF never occurs in UTF-8, and C3 opens a two-byte character that the following b does not
    // complete. Each of the two gives one U+FFFD and the b is kept. The value has 4 bytes by its
    // length byte, so the bad text does not disturb where the next row starts.
    w.rows({0x3C, 0x00, 0x09, 0x02, 0x02, 0xC1, 0x02, 0x04, 'a', 0xFF, 0xC3, 'b'});
    w.rows({0x3C, 0x00, 0x08, 0x02, 0x02, 0xC1, 0x03, 0x03, 0xC3, 0xA9, 'c'});
    w.end_table();
    w.document(pump_writer::strmtable("SCOTT", "T2", {{"ID", 2, 22, 5, 0}}));
    w.rows({0x3C, 0x00, 0x04, 0x01, 0x02, 0xC1, 0x05});
    w.end_table();
    auto db = open(w);
    ASSERT_TRUE(db);
    // The expected literals are split before b and c because these letters are hexadecimal digits
    // and would otherwise be taken into the escape in front of them.
    EXPECT_EQ(rows_or_errors(*db, u"T"), (std::vector<std::string>{"1|a\xEF\xBF\xBD\xEF\xBF\xBD"
                                                                   "b",
                                                                   "2|\xC3\xA9"
                                                                   "c"}));
    EXPECT_EQ(rows_or_errors(*db, u"T2"), (std::vector<std::string>{"4"}));
}

// A value that cannot be taken fails its record alone: the rows behind it are read.
TEST_F(PumpTest, AFailedRecordFailsAlone) {
    pump_writer w;
    w.header();
    w.document(pump_writer::strmtable("SCOTT", "T", {{"ID", 2, 22, 5, 0}, {"BORN", 12, 7}, {"N", 2}}));
    const std::initializer_list<int> date = {0x07, 0x78, 0x7C, 0x01, 0x01, 0x01, 0x01, 0x01};
    // Builds a row whose two length bytes are filled in last. The length excludes the marker and
    // itself, so 18 bytes in all give 18 - 3 = 15. Only the low byte is written, which holds as
    // long as a row stays below 256 bytes.
    auto row = [&](int id, std::initializer_list<int> born, std::initializer_list<int> n) {
        std::string r = "\x3C" + std::string(2, '\0') + "\x03" + pump_number(static_cast<unsigned>(id));
        for (int b : born) r.push_back(static_cast<char>(b));
        for (int b : n) r.push_back(static_cast<char>(b));
        r[2] = static_cast<char>(r.size() - 3);
        w.raw(r);
    };
    row(1, date, {0x02, 0xC1, 0x02});
    row(2, date, {0x02, 0xC1, 0x00});                                              // a damaged NUMBER
    row(3, {0x07, 0x78, 0x7C, 0x0D, 0x01, 0x01, 0x01, 0x01}, {0x02, 0xC1, 0x04});  // month 13
    row(4, date, {0x02, 0xC1, 0x05});
    w.end_table();
    auto db = open(w);
    ASSERT_TRUE(db);
    // The good rows 1 and 4 surround the two bad ones. The expected list has four entries, so a
    // failed record neither vanishes nor takes a neighbour with it, and row 4 proves that reading
    // resumed at the right byte.
    EXPECT_EQ(rows_or_errors(*db, u"T"),
              (std::vector<std::string>{"1|2024-01-01|1", "!Can't read record. Number error.",
                                        "!Can't read record. Date error.", "4|2024-01-01|4"}));
}

// A column type the reader does not know leaves its table out with a level-0 error;
// the other tables open.
TEST_F(PumpTest, UnknownColumnTypeFailsItsTableAtLevel0) {
    for (const int type : {111, 208, 9999}) {
        SCOPED_TRACE(type);
        pump_writer w;
        w.header();
        w.document(pump_writer::strmtable("SCOTT", "T1", {{"ID", 2, 22, 5, 0}, {"R", type, 40}}));
        w.rows({0x3C, 0x00, 0x07, 0x02, 0x02, 0xC1, 0x02, 0x01, 0x00});
        w.end_table();
        w.document(pump_writer::strmtable("SCOTT", "T2", {{"ID", 2, 22, 5, 0}}));
        w.rows({0x3C, 0x00, 0x04, 0x01, 0x02, 0xC1, 0x03});
        w.end_table();
        auto db = open(w);
        ASSERT_TRUE(db);
        // The dump itself opens; the error comes when the table is asked for. T2 is then read
        // through the same open file, which shows that the failure left it usable.
        try {
            std::unique_ptr<udb_recordset> t(db->get_table(u"T1", 0));
            ADD_FAILURE() << "no exception";
        } catch (const tk_exception& e) {
            EXPECT_STREQ(e.what(), "Unknown field type");
            EXPECT_EQ(e.level, 0);
        }
        EXPECT_EQ(rows_or_errors(*db, u"T2"), (std::vector<std::string>{"2"}));
    }
}

// A dump cut inside a metadata document: the tables before the cut open, a level-0
// message names the last of them, and no cache is written; cut inside the first
// document, nothing opens (level 1).
TEST_F(PumpTest, DumpCutInsideAMetadataDocument) {
    pump_writer w;
    w.header();
    w.document(pump_writer::strmtable("SCOTT", "DEPT", t1_columns()));
    w.rows({0x3C, 0x00, 0x04, 0x01, 0x02, 0xC1, 0x0B});
    w.end_table();
    // Positions are taken from the full dump before it is cut. The three cuts below fall 10 and
    // 100 bytes into the EMP document and 3 bytes before its end, so even an almost complete
    // document counts as unfinished.
    const int64_t emp = w.document(pump_writer::strmtable("SCOTT", "EMP", t1_columns())).chunk;
    const int64_t emp_end = w.documents.back().end;
    w.rows({0x3C, 0x00, 0x04, 0x01, 0x02, 0xC1, 0x02});
    w.end_table();
    for (const int64_t keep : {emp + 10, emp + 100, emp_end - 3}) {
        SCOPED_TRACE(keep);
        // Each cut starts from a copy, because resizing the writer itself would leave too few
        // bytes for the next, longer cut.
        pump_writer cut = w;
        cut.bytes.resize(static_cast<std::size_t>(keep));
        // Installed before the open, since the message is handed over while the reader scans. It
        // is new in each pass, so the count of one error below belongs to this cut alone.
        error_recorder rec;
        const std::string path = zvn_temp_path("cut" + std::to_string(keep) + ".dmp");
        ASSERT_TRUE(cut.write_file(path));
        {
            std::unique_ptr<zorvane_file> db(reader.open(u16(path)));
            ASSERT_TRUE(db);
            EXPECT_EQ(keys(*db), std::vector<std::string>{"DEPT"});
            EXPECT_EQ(rows(*db, u"DEPT"), (std::vector<std::vector<std::string>>{{"10", "-", "-"}}));
            EXPECT_EQ(reader.get_progress(), 100);
        }
        // The file object has been closed by now, so the checks for a cache also cover one that
        // would be written on closing. Both places are looked at: beside the dump and in the
        // documents folder. A cache of a cut dump would make its short table list permanent.
        ASSERT_EQ(rec.errors.size(), 1u);
        EXPECT_EQ(
            rec.errors[0].message,
            "The dump file ends inside a metadata document: the tables after 'DEPT' cannot be read.");
        EXPECT_EQ(rec.errors[0].level, 0);
        EXPECT_FALSE(fs::exists(zvn_temp_path("cut" + std::to_string(keep) + ".odc")));
        EXPECT_TRUE(fs::is_empty(docs));
    }
    pump_writer first;
    first.header();
    const int64_t dept = first.document(pump_writer::strmtable("SCOTT", "DEPT", t1_columns())).chunk;
    // The cut is 120 bytes into the only document, so there is no table before it to open. The
    // result is null, with the generic text at level 1, and progress stays at -1.
    first.bytes.resize(static_cast<std::size_t>(dept + 120));
    error_recorder rec;
    EXPECT_FALSE(open(first));
    ASSERT_EQ(rec.errors.size(), 1u);
    EXPECT_EQ(rec.errors[0].message, k_generic);
    EXPECT_EQ(rec.errors[0].level, 1);
    EXPECT_EQ(reader.get_progress(), -1);
}

// Element arrays of 256 elements or more carry a 4-byte count: every ordinate of a
// line of 3000 vertices is read.
TEST_F(PumpTest, GeometryWithThousandsOfOrdinates) {
    const std::size_t vertices = 3000;
    std::string ordinates;
    for (std::size_t i = 0; i < 2 * vertices; ++i) {
        // The ordinates are the numbers 0 to 5999 in order, so a lost, doubled or exchanged one
        // can be seen in the text. Each is written behind its own length byte.
        const std::string n = zvfix::ora_number(std::to_string(i));
        ordinates += static_cast<char>(n.size()) + n;
    }
    const uint32_t count = 2 * vertices;
    std::string image = std::string("\x00\x00\xFE\x00\x00\x00\x00\x00", 8) + std::string(1, '\0') +
                        "\xFE";
    // The count is written with its high byte first: 6000 is 0x1770, so the four bytes are 00 00
    // 17 70. Reading one byte as the count would give a wrong number of points.
    for (int shift : {24, 16, 8, 0}) image.push_back(static_cast<char>((count >> shift) & 0xFF));
    image += ordinates;
    // The chunk written below has a two-byte length after its FE. An image of 65535 bytes or more
    // would not fit that field, so the test stops before it builds a dump with a false length.
    ASSERT_LT(image.size(), 0xFFFFu);

    pump_writer w;
    w.header();
    pump_column geom{"GEOM", 121, 1};
    geom.type_name = "SDO_GEOMETRY";
    std::vector<pump_column> cols = {{"ID", 2, 22, 5, 0}, geom};
    for (int i = 0; i < 7; ++i) cols.push_back({"GEOM_ATTR" + std::to_string(i), 2});
    w.document(pump_writer::strmtable("SCOTT", "T", cols));
    // ID 1; SDO_GTYPE 2002, no SRID, no point; SDO_ELEM_INFO (1, 2, 1); the ordinates.
    w.rows({0x08, 0x07, 0x02, 0xC1, 0x02, 0x01, 0x00, 0x03, 0xC2, 0x15, 0x03,
            0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x01, 0x0E, 0x00, 0x00, 0x00, 0x00,
            0x03, 0x02, 0xC1, 0x02, 0x02, 0xC1, 0x03, 0x02, 0xC1, 0x02});
    w.rows(
        {0x04, 0x01, 0xFE, static_cast<int>(image.size() >> 8), static_cast<int>(image.size() & 0xFF)});
    w.raw(image);
    w.end_table();
    auto db = open(w);
    ASSERT_TRUE(db);
    const auto r = rows(*db, u"T");
    ASSERT_EQ(r.size(), 1u);
    const std::string& wkt = r[0][1];
    ASSERT_EQ(wkt.rfind("LINESTRING (", 0), 0u) << wkt.substr(0, 40);
    std::vector<std::string> points;
    std::string cur;
    // Takes the points out of the text by hand. It starts at 12, the length of "LINESTRING (", and
    // ends a point at a comma or at the closing bracket. The blank after a comma is skipped, so
    // each point reads like "0.00 1.00".
    for (std::size_t i = 12; i < wkt.size(); ++i) {
        if (wkt[i] == ',' || wkt[i] == ')') {
            points.push_back(cur);
            cur.clear();
            if (i + 1 < wkt.size() && wkt[i + 1] == ' ') ++i;
        } else {
            cur.push_back(wkt[i]);
        }
    }
    ASSERT_EQ(points.size(), vertices);
    for (std::size_t v = 0; v < vertices; v += 1) {
        // Vertex v holds the ordinates 2v and 2v + 1, so the last one, 2999, must read "5998.00
        // 5999.00". ASSERT stops at the first difference, which keeps one shifted ordinate from
        // producing thousands of messages.
        const std::string want = std::to_string(2 * v) + ".00 " + std::to_string(2 * v + 1) + ".00";
        ASSERT_EQ(points[v], want) << v;
    }
}

}  // namespace
