// The dump reader: classic header variants, failure paths, progress values and the
// character-set operations that decode dump text.
#include <gtest/gtest.h>

#include "ZVN/zvn_temp.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include "TK/tk_errco.h"
#include "TK/tk_sink.h"
#include "ZVN/zorvane_file.h"
#include "ZVN/zorvane_reader.h"
#include "ZVN/zorvane_table.h"
#include "fixtures/zv_fixtures.h"

namespace {

// Both messages are compared whole with get_last_error(), so one changed word or space in the
// reader's text fails the tests that use them.
const char k_generic[] =
    "The program cannot read Oracle dump file. It may be corrupted or does not comply with "
    "Oracle dump file format.";
const char k_non_leading[] =
    "This is a non-leading part of multifile dump. The program can extract data from the first "
    "part of multifile dump only. See 'Troubleshooting' article of the product documentation "
    "for solution.";

// Widens byte by byte without decoding, so it is right for ASCII paths only; a UTF-8 path would
// give one wrong unit for each byte of a longer character.
std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class ReaderTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) { return zvn_temp_path(name); }
    // The temporary ofstream is destroyed at the end of its statement, so the file is flushed and
    // closed before the reader opens it. A name used again is overwritten. The result owns the
    // database and is null when the open fails; the reason is then in reader.get_last_error().
    std::unique_ptr<zorvane_file> open_bytes(const std::string& bytes, const std::string& name) {
        const std::string p = path(name);
        std::ofstream(p, std::ios::binary) << bytes;
        return std::unique_ptr<zorvane_file>(reader.open(u16(p)));
    }
    // All opens of a test go through this one reader, so a later open can show whether state of an
    // earlier one was reset. The ANSI code page is static and outlives even the reader.
    zorvane_reader reader;
};

TEST_F(ReaderTest, HeaderWordsOfEachVersion) {
    struct Case {
        const char* word;
        uint16_t db, nchar;
        ora_charset_kind db_kind, nchar_kind;
        int ansi;
    };
    // The charset numbers decide the kinds: 2000 gives UTF-16, 871 and 873 give UTF-8, the others
    // here give ANSI. A code page of 0 is expected for two different reasons: 873 is not an ANSI
    // charset, and 852 is one for which the reader has no page.
    const Case cases[] = {
        {"EXPORT:V10.02.01", 178, 2000, ora_cs_ansi, ora_cs_utf16, 1252},
        {"EXPORT:V09.02.00", 873, 2000, ora_cs_utf8, ora_cs_utf16, 0},
        {"EXPORT:V08.01.07", 171, 871, ora_cs_ansi, ora_cs_utf8, 1251},
        {"EXPORT:V08.00.05", 31, 31, ora_cs_ansi, ora_cs_ansi, 28591},
        {"EXPORT:V11.02.00", 852, 2000, ora_cs_ansi, ora_cs_utf16, 0},  // gbk: no code page
        {"EXPORT:V12.01.00", 846, 2000, ora_cs_ansi, ora_cs_utf16, 51949},
    };
    for (const Case& c : cases) {
        zvfix::dump_writer w;
        zvfix::classic_header h;
        h.version_word = c.word;
        h.db_charset = c.db;
        h.nchar_charset = c.nchar;
        w.header(h);
        w.line("EXIT");
        auto db = open_bytes(w.bytes, "hdr.dmp");
        ASSERT_TRUE(db) << c.word << ": " << reader.get_last_error();
        EXPECT_EQ(db->get_version(), c.word);
        EXPECT_EQ(db->get_username(), "SCOTT");
        EXPECT_EQ(db->get_tablespacename(), "USERS");
        EXPECT_EQ(reader.get_char_set(), c.db_kind) << c.word;
        EXPECT_EQ(reader.get_nchar_set(), c.nchar_kind) << c.word;
        // Static, so it holds what the header just opened left behind; it has to be read before
        // the next case opens its file.
        EXPECT_EQ(zorvane_reader::get_ansi_char_set(), c.ansi) << c.word;
        EXPECT_EQ(reader.get_progress(), 100);
        EXPECT_TRUE(db->get_tables().empty());
    }
}

TEST_F(ReaderTest, Version7TakesTheCharsetFromThePreNumberBytes) {
    // A version-8 dump with a UTF-16 national charset, then a version-7 one: the
    // national kind starts again from its constructed value.
    zvfix::dump_writer w7;
    zvfix::classic_header h;
    h.version_word = "EXPORT:V07.03.04";
    h.client_charset = 171;
    w7.header(h);
    w7.line("EXIT");
    zvfix::dump_writer w8;
    zvfix::classic_header h8;
    // 873 makes the national kind UTF-8, which differs from the UTF-16 expected after the
    // version-7 open. This file must be opened first and by the same reader, or a kind left over
    // from it could not show.
    h8.nchar_charset = 873;
    w8.header(h8);
    auto db8 = open_bytes(w8.bytes, "v8.dmp");
    ASSERT_TRUE(db8);
    EXPECT_EQ(reader.get_nchar_set(), ora_cs_utf8);
    auto db = open_bytes(w7.bytes, "v7.dmp");
    ASSERT_TRUE(db) << reader.get_last_error();
    EXPECT_EQ(db->get_version(), "EXPORT:V07.03.04");
    EXPECT_EQ(reader.get_char_set(), ora_cs_ansi);
    EXPECT_EQ(zorvane_reader::get_ansi_char_set(), 1251);
    EXPECT_EQ(reader.get_nchar_set(), ora_cs_utf16);
    // The last two of these bytes are the client charset, high byte first: 0x00AB is 171, hence
    // code page 1251 above. The length 3 is given because the bytes hold a NUL.
    EXPECT_EQ(reader.get_pre_number(), std::string("\x03\x00\xAB", 3));
}

TEST_F(ReaderTest, PartWords) {
    {
        zvfix::dump_writer w;
        zvfix::classic_header h;
        h.part_word = 1;
        // The open succeeds although this size is far beyond the few bytes written, so a part size
        // need not match the file.
        h.part_size = 0x0102030405060708ull;
        w.header(h);
        auto db = open_bytes(w.bytes, "part1.dmp");
        ASSERT_TRUE(db) << reader.get_last_error();
        EXPECT_EQ(reader.get_progress(), 100);
    }
    // 0 is refused like 2 and 33: a part word has to equal 1, it is not enough that it is below 2.
    for (uint16_t word : {2, 0, 33}) {
        zvfix::dump_writer w;
        zvfix::classic_header h;
        h.part_word = word;
        w.header(h);
        auto db = open_bytes(w.bytes, "part2.dmp");
        EXPECT_FALSE(db) << word;
        EXPECT_EQ(reader.get_progress(), -1) << word;
        EXPECT_EQ(reader.get_last_error(), k_non_leading) << word;
    }
}

TEST_F(ReaderTest, FilesThatCannotBeReadGiveTheGenericMessage) {
    // An empty file.
    EXPECT_FALSE(open_bytes("", "empty.dmp"));
    EXPECT_EQ(reader.get_progress(), -1);
    EXPECT_EQ(reader.get_last_error(), k_generic);
    // A file that does not exist, and a folder: the system's reason, not a guess about
    // the contents.
    const std::string missing = path("no-such-file.dmp");
    EXPECT_EQ(reader.open(u16(missing)), nullptr);
    EXPECT_EQ(reader.get_progress(), -1);
    // The message repeats the path as it was passed and ends with the system's own wording, so
    // this text and the one for the folder depend on the platform.
    EXPECT_EQ(reader.get_last_error(),
              "Cannot read the dump file '" + missing + "': No such file or directory.");
    EXPECT_EQ(reader.open(u16(::testing::TempDir())), nullptr);
    EXPECT_EQ(reader.get_last_error(),
              "Cannot read the dump file '" + ::testing::TempDir() + "': Is a directory.");
    // Garbage and a header cut inside its charset block.
    EXPECT_FALSE(open_bytes(std::string(3000, '\xEE'), "garbage.dmp"));
    EXPECT_EQ(reader.get_last_error(), k_generic);
    zvfix::dump_writer w;
    w.header(zvfix::classic_header());
    // Keeps everything before the charset block and three bytes of the block, so the version word
    // is whole and only the charset bytes run out.
    EXPECT_FALSE(
        open_bytes(w.bytes.substr(0, static_cast<std::size_t>(w.charset_block) + 3), "cut.dmp"));
    EXPECT_EQ(reader.get_progress(), -1);
    EXPECT_EQ(reader.get_last_error(), k_generic);
    // Fewer than five line feeds after the tablespace word.
    EXPECT_FALSE(open_bytes(std::string("\x03\x00\x00"
                                        "EXPORT:V10.02.01\nDSCOTT\nRUSERS\n1\n2\n",
                                        39),
                            "lf.dmp"));
    // The 39 bytes above are 3 lead bytes, 35 bytes of text and the literal's closing NUL. The
    // length is given because the lead bytes hold NULs, and the literal is split so that the E of
    // EXPORT is not taken as a hex digit of the escape before it.
    EXPECT_EQ(reader.get_last_error(), k_generic);
}

TEST_F(ReaderTest, WhichFilesAreClassic) {
    struct Case {
        std::vector<std::string> leading;
        const char* word;
        bool classic;
    };
    // The number between V and the first '.' has to be there and not be 0, but it needs no leading
    // zero: V7.3 passes, V.02 and V00 do not. The search for the word is case-sensitive and stops
    // after five words.
    const Case cases[] = {
        {{}, "EXPORT:V10.02.01", true},
        {{"a", "b", "c", "d"}, "EXPORT:V10.02.01", true},        // the fifth word
        {{"a", "b", "c", "d", "e"}, "EXPORT:V10.02.01", false},  // the sixth word
        {{}, "EXPORT:V00.02.01", false},                         // number 0
        {{}, "EXPORT:V10", false},                               // no '.'
        {{}, "EXPORT:V7.3", true},
        {{}, "EXPORT:V.02", false},
        {{}, "export:v10.02.01", false},
    };
    for (const Case& c : cases) {
        zvfix::dump_writer w;
        zvfix::classic_header h;
        h.version_word = c.word;
        h.leading_words = c.leading;
        w.header(h);
        w.fill(64, '\0');
        // Stays false when the open throws, so a file refused by an exception and one refused by a
        // null result count alike.
        bool opened = false;
        try {
            opened = open_bytes(w.bytes, "which.dmp") != nullptr;
        } catch (const tk_exception&) {
            // the Data Pump checks may take header text for flags
        }
        EXPECT_EQ(opened, c.classic) << c.word << " after " << c.leading.size();
        if (!c.classic) {
            // Not classic: the Data Pump branch, whose header checks fail here.
            EXPECT_FALSE(reader.is_datapump());
            EXPECT_EQ(reader.get_progress(), -1);
        }
    }
}

TEST_F(ReaderTest, DataPumpHeadersAreCheckedThenNotSupportedYet) {
    // The cases change this one buffer step by step, so each relies on the bytes set before it. At
    // the flag loops bytes 0 and 1 are both 1, bytes 7 to 9 are set and the part byte 34 is 0
    // again.
    std::string h(200, '\0');
    h[0] = 5;
    h[1] = 1;
    EXPECT_FALSE(open_bytes(h, "dp.dmp"));
    // A header that passes but no metadata document behind it.
    EXPECT_EQ(reader.get_last_error(), k_generic);
    h[0] = 6;
    EXPECT_FALSE(open_bytes(h, "dp.dmp"));
    EXPECT_EQ(reader.get_last_error(), k_generic);
    h[0] = 1;
    h[34] = 2;  // part 2, without the bytes every Data Pump dump has at offset 6
    EXPECT_FALSE(open_bytes(h, "dp.dmp"));
    EXPECT_EQ(
        reader.get_last_error(),
        "The file is not an Oracle dump file: it is neither a classic export nor a Data Pump dump.");
    // Byte 6 is zero already, so the bytes at offset 6 are now complete, and the same part number
    // 2 gives the non-leading message instead.
    h[7] = '\x67';
    h[8] = '\x80';
    h[9] = '\xBC';
    EXPECT_FALSE(open_bytes(h, "dp.dmp"));
    EXPECT_EQ(reader.get_last_error(), k_non_leading);
    h[34] = 0;
    // These three values share bit 0x04, and the two of the next loop have 0x40 without 0x04. 0x66
    // has both bits and must be reported as compressed, so compression is decided before
    // encryption.
    for (unsigned char flags : {0x06, 0x04, 0x66}) {
        h[51] = static_cast<char>(flags);
        try {
            open_bytes(h, "dp.dmp");
            // ADD_FAILURE goes on with the next flag value, where FAIL would leave the test.
            ADD_FAILURE() << "no exception";
        } catch (const tk_exception& e) {
            // rfind with position 0 can match at the start only, so this is a prefix test and the
            // rest of the message is free.
            EXPECT_EQ(std::string(e.what()).rfind("The dump file is compressed.", 0), 0u);
            EXPECT_EQ(e.level, 1);
        }
    }
    for (unsigned char flags : {0x60, 0x40}) {
        h[51] = static_cast<char>(flags);
        try {
            open_bytes(h, "dp.dmp");
            ADD_FAILURE() << "no exception";
        } catch (const tk_exception& e) {
            EXPECT_EQ(std::string(e.what()).rfind("The dump file is encypted.", 0), 0u);
        }
    }
    EXPECT_EQ(reader.get_progress(), -1);
}

// Records the status lines the reader hands to the front end.
class recording_sink : public status_sink {
public:
    void write_log(const std::string& text) override { lines.push_back(text); }
    // Wide lines are dropped, so the expected list covers the narrow ones alone.
    void write_log(const std::u16string&) override {}
    void set_timer(unsigned) override {}
    void error(const std::string&) override {}
    std::vector<std::string> lines;
};

TEST_F(ReaderTest, StatusLinesAndReportedErrors) {
    recording_sink sink;
    // The sink and the front end are installed globally while they refer to locals of this test,
    // which is why both are taken out again at its end.
    status_sink::install(&sink);
    struct reported {
        std::string message;
        int level;
        bool fatal;
    };
    std::vector<reported> errors;
    error_handler handler(dao_error_messages_count, dao_error_messages);
    error_handler::set_front_end([&](error_handler&, const tk_exception& e, bool fatal) {
        errors.push_back({e.what(), e.level, fatal});
    });
    zvfix::dump_writer w = zvfix::make_scott_dump();
    auto db = open_bytes(w.bytes, "status.dmp");
    ASSERT_TRUE(db);
    // The order is the order of writing. The table positions come from the dump writer's own
    // record, so a change to the fixture's layout needs no new numbers here.
    const std::vector<std::string> expected = {
        "Dump file version: 10 (exp)\r\n",
        "Tablespace name: USERS\r\n",
        "Dump charset: 0\r\n",
        "Dump ncharset: 2\r\n",
        "Trying to load data from cache file\r\n",
        "Failed to find cache file\r\n",
        "Read table 'DEPT' at position " + std::to_string(w.find_table("DEPT")->start_pos) + "\r\n",
        "Read table 'EMP' at position " + std::to_string(w.find_table("EMP")->start_pos) + "\r\n"};
    EXPECT_EQ(sink.lines, expected);
    EXPECT_TRUE(errors.empty());

    zvfix::dump_writer w2;
    zvfix::classic_header h;
    h.part_word = 7;
    w2.header(h);
    EXPECT_FALSE(open_bytes(w2.bytes, "status2.dmp"));
    // An assertion, not an expectation, because errors[0] is read next.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].message, k_non_leading);
    EXPECT_EQ(errors[0].level, 1);
    EXPECT_FALSE(errors[0].fatal);
    error_handler::set_front_end(nullptr);
    status_sink::install(nullptr);
}

TEST_F(ReaderTest, Progress) {
    // The values are not a plain percentage: position 10 of 1000 gives 1 but 15 gives 0, and the
    // middle gives 49. The end and a position past it both give 99, so none of these calls reaches
    // the 100 of a finished open.
    const struct {
        int64_t pos, size;
        int32_t progress;
    } cases[] = {{10, 1000, 1}, {15, 1000, 0},   {1000, 1000, 99}, {500, 1000, 49},
                 {0, 1000, 0},  {999, 1000, 98}, {1500, 1000, 99}};
    for (const auto& c : cases) {
        reader.set_progress(c.pos, c.size);
        EXPECT_EQ(reader.get_progress(), c.progress) << c.pos << "/" << c.size;
    }
    reader.set_progress(42, 0);  // size 0 leaves it
    // The 99 is what the last case above, 1500 of 1000, left.
    EXPECT_EQ(reader.get_progress(), 99);

    reader.set_local_progress(100, 300, 300);
    EXPECT_EQ(reader.get_local_progress(), 100);
    // 150 is 50 of the 200 positions from 100 to 300, so 25 percent.
    reader.set_local_progress(100, 300, 150);
    EXPECT_EQ(reader.get_local_progress(), 25);
    reader.set_local_progress(200, 200, 7);  // start = end changes nothing
    EXPECT_EQ(reader.get_local_progress(), 25);
}

// The table's kept progress is the reader's value at every position: walked forward row by
// row, back, and at random, over spans small, odd, large, empty and reversed.
TEST(ProgressCache, GivesTheValueOfEveryPosition) {
    // The fixed seed gives the same random positions in every run, so a failure can be repeated.
    std::mt19937_64 rng(3);
    // Widths below 100 make the value jump by more than one per position, 3 to 103 makes it move
    // by exactly one, and the wide spans hold one value over many positions.
    const struct {
        int64_t start, end;
    } spans[] = {{0, 7},
                 {100, 300},
                 {5, 1005},
                 {0, 99},
                 {3, 103},
                 {1000, 114416281},
                 {0, (int64_t(1) << 40) + 12345},
                 {200, 200},
                 {300, 100}};
    for (const auto& sp : spans) {
        zvn_progress_cache cache;
        auto check = [&](int64_t pos) {
            ASSERT_EQ(cache.at(sp.start, sp.end, pos),
                      zorvane_reader::local_progress_value(sp.start, sp.end, pos))
                << sp.start << ".." << sp.end << " at " << pos;
        };
        // At least 1, so that the empty and the reversed span still give a usable step and random
        // range.
        const int64_t span = sp.end > sp.start ? sp.end - sp.start : 1;
        // About a thousand steps whatever the width, and never 0: a span of 7 is walked by 1, one
        // of 1000 by 1000 / 997 + 1 = 2.
        const int64_t step = span / 997 + 1;
        for (int64_t pos = sp.start - 3; pos <= sp.end + 3 && pos < sp.start + 3000 * step; pos += step)
            check(pos);
        for (int64_t pos = sp.end + 2; pos >= sp.start - 2 && pos > sp.end - 50 * step; pos -= step)
            check(pos);
        // Around each value's first position.
        for (int v = 1; v <= 100 && sp.end > sp.start; ++v) {
            // The division rounds down, so the first position of value v can be c + 1. For 0 to 7
            // and v = 50, c is 3, which is 42 percent, and only 4 reaches 57. Two positions on
            // either side cover both.
            const int64_t c = sp.start + (v * span) / 100;
            for (int64_t d = -2; d <= 2; ++d) check(c + d);
        }
        for (int i = 0; i < 2000; ++i)
            check(sp.start - 5 + static_cast<int64_t>(rng() % static_cast<uint64_t>(span + 10)));
    }
}

TEST_F(ReaderTest, CharsetKindsOfHeaderBytes) {
    // The first byte is the high one: 0x07D0 is 2000, 0x0367 is 871, 0x0369 is 873. For an ANSI
    // charset the call also sets the static code page, to 0 where there is none.
    EXPECT_EQ(reader.get_cp(0x07, 0xD0), ora_cs_utf16);
    EXPECT_EQ(reader.get_cp(0x03, 0x67), ora_cs_utf8);
    EXPECT_EQ(reader.get_cp(0x03, 0x69), ora_cs_utf8);
    EXPECT_EQ(reader.get_cp(0x00, 0xB2), ora_cs_ansi);
    EXPECT_EQ(zorvane_reader::get_ansi_char_set(), 1252);
    EXPECT_EQ(reader.get_cp(0x00, 0x04), ora_cs_ansi);
    EXPECT_EQ(zorvane_reader::get_ansi_char_set(), 0);
    EXPECT_EQ(reader.get_code_page(2000), 0);
    EXPECT_EQ(reader.get_code_page(178), 1252);
}

// Sets both kinds before each decoding, so no call depends on the one before; the kind not under
// test gets a fixed value. The static ANSI code page is not touched and has to be set by the
// caller.
std::u16string decode(zorvane_reader& r, ora_charset_kind kind, std::initializer_list<int> bytes,
                      bool nchar = false) {
    std::string b;
    for (int c : bytes) b.push_back(static_cast<char>(c));
    if (nchar) r.set_char_sets(ora_cs_ansi, kind);
    else r.set_char_sets(kind, ora_cs_utf16);
    return r.get_wstring(b, nchar);
}

TEST_F(ReaderTest, DumpTextByCharset) {
    // An even number of bytes starting with a NUL is read as big-endian two-byte units whatever
    // the kind says.
    for (ora_charset_kind k : {ora_cs_ansi, ora_cs_utf8, ora_cs_utf16})
        EXPECT_EQ(decode(reader, k, {0x00, 0x41, 0x00, 0x42}), u"AB") << k;
    // U+221A and U+00A9 are the Mac Roman characters of the bytes C3 A9, which are the UTF-8 form
    // of U+00E9; two units become one character.
    EXPECT_EQ(decode(reader, ora_cs_utf16, {0x22, 0x1A, 0x00, 0xA9}), u"\u00E9");
    EXPECT_EQ(decode(reader, ora_cs_utf16, {0x00, 0xC5, 0x02, 0xC6}), u"\u00C5\u02C6");  // branch 2
    // As national text the second pair is joined too: U+00C5 and U+02C6 are C5 88 in Windows-1252,
    // the UTF-8 form of U+0148.
    EXPECT_EQ(decode(reader, ora_cs_utf16, {0x22, 0x1A, 0x00, 0xA9, 0x00, 0xC5, 0x02, 0xC6}, true),
              u"\u00E9\u0148");
    EXPECT_THROW(decode(reader, ora_cs_utf16, {0x22, 0x1A, 0x00, 0xC5}), std::exception);
    EXPECT_THROW(decode(reader, ora_cs_utf16, {0x01, 0x52, 0x01, 0x53}), std::exception);
    // Proper UTF-16 national text stays as it is.
    EXPECT_EQ(decode(reader, ora_cs_utf16, {0x04, 0x16, 0x03, 0xA9}, true), u"\u0416\u03A9");
    // ANSI: bytes after a NUL are ignored; the code page of the dump's charset.
    zorvane_reader::set_ansi_char_set(1252);
    EXPECT_EQ(decode(reader, ora_cs_ansi, {0x41, 0xE9, 0x00, 0x42}), u"A\u00E9");
    zorvane_reader::set_ansi_char_set(1251);
    EXPECT_EQ(decode(reader, ora_cs_ansi, {0xC6, 0xE0}), u"\u0416\u0430");
    // UTF-8 is validated.
    EXPECT_EQ(decode(reader, ora_cs_utf8, {0xD0, 0x96, 0x00, 0x41}), u"\u0416");
    // 0x28 cannot follow the lead byte 0xC3, and the decoder throws instead of putting in a
    // replacement.
    EXPECT_THROW(decode(reader, ora_cs_utf8, {0xC3, 0x28}), std::exception);
    EXPECT_EQ(decode(reader, ora_cs_utf8, {0x00, 0x41, 0x00}), u"");  // odd: by the kind
    EXPECT_EQ(reader.get_wstring(nullptr, 0, false), u"");
}

}  // namespace
