// The dump stream: word splitting with NUL as white space, the pattern search across
// read passes, its limits and end-of-file behaviour, and the small text helpers.
#include <gtest/gtest.h>

#include "ZVN/zvn_temp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

#include "TK/tk_utils.h"
#include "ZVN/zorvane_stream.h"

namespace {

std::istringstream dump_stream(const std::string& bytes) {
    std::istringstream s(bytes);
    zorvane_imbue_dump_locale(s);
    return s;
}

TEST(DumpStream, WordsSplitAtWhiteSpaceAndNul) {
    auto s = dump_stream(std::string("A\0B\tC\nD\vE\fF\rG H", 15));
    std::vector<std::string> words;
    std::string w;
    while (zorvane_read_word(s, w)) words.push_back(w);
    EXPECT_EQ(words, (std::vector<std::string>{"A", "B", "C", "D", "E", "F", "G", "H"}));
    EXPECT_TRUE(zorvane_read_word(s).empty());  // at the end the word is empty
}

TEST(DumpStream, SeparatorEndingAWordStaysUnread) {
    auto s = dump_stream(std::string("EXPORT:V10.02.01\0rest", 21));
    EXPECT_EQ(zorvane_read_word(s), "EXPORT:V10.02.01");
    EXPECT_EQ(zorvane_tell(s), 16);
}

TEST(SeekToSymbols, PatternAcrossThePassBoundaryIsFound) {
    // A 15-byte pattern starting 1020 bytes behind the start straddles the first
    // 1024-byte read; the second pass starts at S+1010 and finds it.
    const int64_t S = 7;
    const std::string pattern = "ABCDEFGHIJKLMNO";
    std::string data(S + 1020, 'x');
    data += pattern + std::string(100, 'y');
    auto s = dump_stream(data);
    s.seekg(S);
    int64_t pos = 0;
    ASSERT_TRUE(seek_to_symbols(s, pattern, pos));
    EXPECT_EQ(pos, S + 1035);
    EXPECT_EQ(zorvane_tell(s), S + 1035);
}

TEST(SeekToSymbols, MatchesInLaterPassesAndOneBytePatterns) {
    struct Case {
        std::size_t at;
        std::string pattern;
    };
    const Case cases[] = {{0, "\n"},     {1023, "\n"},       {1024, "\n"},
                          {5000, "\n"},  {2047, "VALUES ("}, {3070, "ENDSYNONYM4TYPE"},
                          {1017, "INTO"}};
    for (const Case& c : cases) {
        std::string data(c.at, '.');
        data += c.pattern + std::string(20, '.');
        auto s = dump_stream(data);
        int64_t pos = -1;
        ASSERT_TRUE(seek_to_symbols(s, c.pattern, pos)) << c.at;
        EXPECT_EQ(pos, static_cast<int64_t>(c.at + c.pattern.size())) << c.at;
    }
}

TEST(SeekToSymbols, FirstOccurrenceWins) {
    auto s = dump_stream("..ab..ab..");
    int64_t pos = 0;
    ASSERT_TRUE(seek_to_symbols(s, "ab", pos));
    EXPECT_EQ(pos, 4);
    ASSERT_TRUE(seek_to_symbols(s, "ab", pos));
    EXPECT_EQ(pos, 8);
    EXPECT_FALSE(seek_to_symbols(s, "ab", pos));
}

TEST(SeekToSymbols, PatternOf512IsAcceptedAnd513Refused) {
    const std::string p512(512, 'q');
    std::string data(100, '-');
    data += p512;
    auto s = dump_stream(data);
    int64_t pos = 0;
    ASSERT_TRUE(seek_to_symbols(s, p512, pos));
    EXPECT_EQ(pos, 612);

    auto s2 = dump_stream(data);
    try {
        seek_to_symbols(s2, std::string(513, 'q'), pos);
        FAIL() << "no exception";
    } catch (const tk_exception& e) {
        EXPECT_STREQ(e.what(), "Buffer size is too small");
        EXPECT_EQ(e.level, 1);
    }
}

TEST(SeekToSymbols, EndOfFileBehaviour) {
    int64_t pos = 0;
    {
        auto s = dump_stream("abc");
        s.seekg(0, std::ios::end);
        EXPECT_FALSE(seek_to_symbols(s, "a", 1, pos));  // starts at the end
    }
    {
        auto s = dump_stream("abc");
        EXPECT_FALSE(seek_to_symbols(s, "z", 1, pos));
        EXPECT_TRUE(s.eof());  // nothing found: left at the end in its end state
        EXPECT_FALSE(seek_to_symbols(s, "a", 1, pos));
    }
    {
        // A match is never reported where part of the pattern lies past the bytes read.
        auto s = dump_stream("xxab");
        EXPECT_FALSE(seek_to_symbols(s, "abc", 3, pos));
    }
    {
        // After a failed search the stream can be cleared and searched again.
        auto s = dump_stream("a\nb");
        EXPECT_FALSE(seek_to_symbols(s, "z", 1, pos));
        zorvane_seek(s, 0);
        EXPECT_TRUE(seek_to_symbols(s, "\n", 1, pos));
        EXPECT_EQ(pos, 2);
    }
}

TEST(SeekToSymbols, RoughCheckSkipsPassesEndingInBinaryForXmlMarker) {
    // The pass holding the '<' ends in a binary byte: it is passed over, and the '<'
    // of the next pass is found instead.
    std::string data(1024, 'a');
    data[10] = '<';
    data[1023] = '\x01';
    data += std::string(20, 'b') + "<" + std::string(1003, 'c');
    auto s = dump_stream(data);
    int64_t pos = 0;
    ASSERT_TRUE(seek_to_symbols(s, "<", 1, pos));
    EXPECT_EQ(pos, 1024 + 20 + 1);

    // A NUL at the end after an XML-like byte still lets the pass be searched.
    std::string d2(1024, 'a');
    d2[10] = '<';
    d2[1023] = '\0';
    auto s2 = dump_stream(d2);
    ASSERT_TRUE(seek_to_symbols(s2, "<", 1, pos));
    EXPECT_EQ(pos, 11);
}

TEST(TextHelpers, EmbellishReadToParenTrim) {
    EXPECT_EQ(zorvane_embellish_name("\"A\"", '"'), "A");
    EXPECT_EQ(zorvane_embellish_name("\"\"", '"'), "\"\"");
    EXPECT_EQ(zorvane_embellish_name("\"EMP", '"'), "\"EMP");
    EXPECT_EQ(zorvane_embellish_name("'it''s'", '\''), "it''s");

    {
        auto s = dump_stream("   (x");
        EXPECT_EQ(zorvane_read_to_paren(s), "");
        EXPECT_EQ(s.get(), '(');  // stands on the '('
    }
    {
        auto s = dump_stream(" \"EMP\"  (\"A\")");
        EXPECT_EQ(zorvane_read_to_paren(s), "\"EMP\"");
        EXPECT_EQ(s.get(), '(');
    }
    {
        auto s = dump_stream("(x");
        EXPECT_EQ(zorvane_read_to_paren(s), "");
        EXPECT_EQ(s.get(), 'x');  // the '(' was the first byte: behind it
    }
    {
        auto s = dump_stream("no paren");
        EXPECT_EQ(zorvane_read_to_paren(s), "");
    }
    std::string t = "  a b  ";
    trim_spaces(t);
    EXPECT_EQ(t, "a b");
    t = "   ";
    trim_spaces(t);
    EXPECT_EQ(t, "");
}

}  // namespace

namespace {

std::string file_of(const std::string& bytes, const std::string& name) {
    const std::string p = zvn_temp_path(name);
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
    return p;
}

TEST(DumpFileStream, SeeksAndReadsAgreeWithTheFile) {
    std::string data(200000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    zorvane_stream s;
    ASSERT_TRUE(s.open_path(file_of(data, "seek.bin")));
    std::mt19937 rng(7);
    for (int i = 0; i < 2000; ++i) {
        const int64_t at = std::uniform_int_distribution<int64_t>(0, data.size())(rng);
        const std::size_t n = std::uniform_int_distribution<std::size_t>(0, i % 10 == 0 ? 150000
                                                                                        : 300)(rng);
        zorvane_seek(s, at);
        ASSERT_EQ(zorvane_tell(s), at);
        std::string got(n, '\0');
        const std::size_t k = zorvane_read_bytes(s, got.data(), n);
        const std::size_t want = std::min<std::size_t>(n, data.size() - static_cast<std::size_t>(at));
        ASSERT_EQ(k, want) << at << "+" << n;
        ASSERT_EQ(got.substr(0, k), data.substr(static_cast<std::size_t>(at), k)) << at << "+" << n;
        EXPECT_EQ(s.eof(), k < n);
    }
    // Relative and end seeks, and the search over the file stream.
    zorvane_seek(s, 1000);
    s.seekg(-10, std::ios::cur);
    EXPECT_EQ(zorvane_tell(s), 990);
    s.seekg(0, std::ios::end);
    EXPECT_EQ(zorvane_tell(s), static_cast<int64_t>(data.size()));
    s.seekg(-1, std::ios::beg);
    EXPECT_TRUE(s.fail());
}

// A one-byte search in the dump's own stream (its buffer searched in place) finds what the
// search over any other stream finds, across the stream's blocks and up to the end, and
// leaves the same position and state.
TEST(DumpFileStream, ByteSearchAgreesWithTheSearchOverAnyStream) {
    std::mt19937 rng(11);
    std::string data(300000, '\0');
    for (char& c : data) c = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng));
    // Long runs without a line feed, one across the first block's end.
    std::fill(data.begin() + 60000, data.begin() + 140000, 'x');
    data[299990] = '\n';
    zorvane_stream s;
    ASSERT_TRUE(s.open_path(file_of(data, "lf.bin")));
    std::istringstream m(data);
    for (int i = 0; i < 3000; ++i) {
        const int64_t at = i % 50 == 0 ? std::uniform_int_distribution<int64_t>(299980, data.size())(rng)
                                       : std::uniform_int_distribution<int64_t>(0, data.size())(rng);
        const char c = i % 3 == 0 ? '\n'
                                  : static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng));
        if (c == '<') continue;
        zorvane_seek(s, at);
        m.clear();
        m.seekg(at);
        int64_t p1 = -1, p2 = -1;
        const bool f1 = seek_to_symbols(s, &c, 1, p1);
        const bool f2 = seek_to_symbols(m, &c, 1, p2);
        ASSERT_EQ(f1, f2) << at;
        ASSERT_EQ(s.eof(), m.eof()) << at;
        ASSERT_EQ(s.fail(), m.fail()) << at;
        if (f1) {
            ASSERT_EQ(p1, p2) << at;
            ASSERT_EQ(zorvane_tell(s), p1);
            ASSERT_EQ(static_cast<int64_t>(m.tellg()), p2);
        }
    }
}

// Words read from the dump's own stream (from its buffer) are those `>>` reads from any
// stream with the dump locale, with the same position and state: across blocks, longer than
// the longest word, and at the end of the file.
TEST(DumpFileStream, WordsAgreeWithTheWordsOfAnyStream) {
    std::mt19937 rng(5);
    std::string data(400000, 'w');
    const char seps[] = {' ', '\t', '\n', '\v', '\f', '\r', '\0'};
    for (std::size_t i = 0; i < data.size(); ++i) {
        const int r = std::uniform_int_distribution<int>(0, 99)(rng);
        if (r < 15) data[i] = seps[r % 7];
        else if (r < 30) data[i] = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng));
    }
    // A word longer than the longest one read at once, across a block's end, and text that
    // ends the file with a word, then with separators.
    std::fill(data.begin() + 60000, data.begin() + 200000, 'L');
    for (int tail = 0; tail < 2; ++tail) {
        std::string bytes = data + (tail ? std::string(" \n\0", 3) : std::string("end"));
        zorvane_stream s;
        ASSERT_TRUE(s.open_path(file_of(bytes, "words" + std::to_string(tail) + ".bin")));
        std::istringstream m(bytes);
        zorvane_imbue_dump_locale(m);
        for (int i = 0; i < 4000; ++i) {
            const int64_t at = i % 40 == 0
                                   ? std::uniform_int_distribution<int64_t>(bytes.size() - 20,
                                                                            bytes.size())(rng)
                                   : std::uniform_int_distribution<int64_t>(0, bytes.size())(rng);
            zorvane_seek(s, at);
            m.clear();
            m.seekg(at);
            for (int k = 0; k < 3; ++k) {
                std::string w1, w2;
                const bool r1 = zorvane_read_word(s, w1);
                const bool r2 = zorvane_read_word(m, w2);
                ASSERT_EQ(r1, r2) << at;
                ASSERT_EQ(w1, w2) << at;
                ASSERT_EQ(s.eof(), m.eof()) << at;
                ASSERT_EQ(s.fail(), m.fail()) << at;
                ASSERT_EQ(s.width(), m.width());
                if (!s.fail()) ASSERT_EQ(zorvane_tell(s), static_cast<int64_t>(m.tellg())) << at;
            }
        }
    }
}

TEST(DumpFileStream, EndOfFileStatesAsTheSearchExpects) {
    zorvane_stream s;
    ASSERT_TRUE(s.open_path(file_of(std::string("AB\0CD\nEF", 8), "eof.bin")));
    EXPECT_EQ(zorvane_read_word(s), "AB");
    EXPECT_EQ(zorvane_read_word(s), "CD");
    int64_t pos = 0;
    EXPECT_TRUE(seek_to_symbols(s, "\n", 1, pos));
    EXPECT_EQ(pos, 6);
    char b[4];
    EXPECT_EQ(zorvane_read_bytes(s, b, 4), 2u);  // short read at the end
    EXPECT_TRUE(s.eof());
    EXPECT_TRUE(s.fail());
    s.seekg(0);  // does nothing while the failure state is set
    EXPECT_TRUE(s.fail());
    zorvane_seek(s, 0);
    EXPECT_EQ(zorvane_read_word(s), "AB");
    EXPECT_FALSE(zorvane_stream().open_path(std::string("/nonexistent/zvn")));
    EXPECT_FALSE(zorvane_stream().open_path(::testing::TempDir()));  // a folder
    // A named pipe without a writer is refused at once instead of blocking.
    const std::string fifo = zvn_temp_path("fifo");
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(zorvane_stream().open_path(fifo));
    ::unlink(fifo.c_str());
}

}  // namespace
