// The dump stream: one buffered, read-only byte stream per opened dump, whose word
// reading treats NUL as white space, and the forward pattern search that the header
// reading, the object scans and the table readers use to find line feeds,
// parentheses, keywords and XML markers. Positions are 64-bit offsets from the start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <istream>
#include <locale>
#include <string>
#include <vector>

// Character classification of the classic locale in which NUL is white space too, so
// that words are split at space, TAB, LF, VT, FF, CR and NUL.
class AdjustDelimiters : public std::ctype<char> {
public:
    explicit AdjustDelimiters(std::size_t refs = 0);

private:
    static const mask* make_table();
};

// Gives a stream (file or memory) the dump's word-splitting rules.
void zorvane_imbue_dump_locale(std::ios& s);

// Read-only buffer over a file whose seeks within the buffered bytes cost no system
// call: the scans and the row readers step back and forth by a few bytes all the time.
class zorvane_filebuf : public std::streambuf {
public:
    zorvane_filebuf();
    ~zorvane_filebuf() override;
    zorvane_filebuf(const zorvane_filebuf&) = delete;
    zorvane_filebuf& operator=(const zorvane_filebuf&) = delete;

    bool open(const std::string& utf8_path);
    void close();
    bool is_open() const { return m_fd >= 0; }
    // Finds the next byte c from the read position on, in the buffered bytes and the
    // blocks read after them: true with the read position behind it; false at the end
    // of the file, the read position there.
    bool find_byte(char c);
    // Reads a word as `>>` does with the dump locale and the width `max`: separators
    // skipped, then bytes up to the next separator (which stays unread), `max` bytes or the
    // end of the file. Returns the state bits that extraction sets (eofbit at the end of the
    // file, failbit too when no byte was taken).
    std::ios::iostate read_word(std::string& word, std::size_t max);

protected:
    int_type underflow() override;
    std::streamsize xsgetn(char* s, std::streamsize n) override;
    pos_type seekoff(off_type off, std::ios::seekdir dir, std::ios::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios::openmode which) override;
    std::streamsize showmanyc() override;

private:
    int64_t current() const;
    int64_t file_size() const;
    // Puts the read position at a file offset; true when it lies in the buffered bytes.
    bool move_to(int64_t target);

    int m_fd = -1;
    std::vector<char> m_buffer;
    int64_t m_data_start = 0;  // file offset of the first buffered byte
    int64_t m_data_len = 0;    // bytes buffered
    bool m_pending = false;    // the position lies outside the buffered bytes
    int64_t m_pending_pos = 0;
};

// The stream of an opened dump: binary input over the file, with the dump locale.
class zorvane_stream : public std::istream {
public:
    zorvane_stream();
    // Opens the dump by its path (UTF-16); the file system gets the UTF-8 form.
    bool open_path(const std::u16string& path);
    bool open_path(const std::string& utf8_path);
    bool is_open() const { return m_buf.is_open(); }
    void close() { m_buf.close(); }

private:
    zorvane_filebuf m_buf;
};

// Longest word one read returns; a longer run of non-separators is returned in pieces.
constexpr std::streamsize zorvane_max_word = 65536;

// Reads one word: skips separators, takes bytes up to the next separator or the end.
// The separator stays unread; at the end of the file the word is empty.
std::string zorvane_read_word(std::istream& s);
bool zorvane_read_word(std::istream& s, std::string& word);

// Reads up to n bytes; returns the count actually read.
std::size_t zorvane_read_bytes(std::istream& s, void* buf, std::size_t n);

// Finds the next occurrence of the pattern (1..512 bytes) at or after the current
// position; on success the stream and pos stand right behind the match. Raises the
// level-1 "Buffer size is too small" for longer patterns.
bool seek_to_symbols(std::istream& s, const char* pattern, std::size_t n, int64_t& pos);
bool seek_to_symbols(std::istream& s, const std::string& pattern, int64_t& pos);

// Removes trailing then leading ' ' characters in place.
void trim_spaces(std::string& s);

// Current position as a 64-bit number (-1 when the stream has failed).
inline int64_t zorvane_tell(std::istream& s) {
    // A stream in a good state without a tied stream is asked through its buffer alone,
    // as tellg would (without the sentry's work); any other goes through tellg.
    std::streambuf* sb = s.rdbuf();
    if (sb == nullptr || !s.good() || s.tie() != nullptr) return static_cast<int64_t>(s.tellg());
    return static_cast<int64_t>(sb->pubseekoff(0, std::ios::cur, std::ios::in));
}
// Clears the state and moves to an absolute position.
void zorvane_seek(std::istream& s, int64_t pos);

// The text between the current position and the next '(' with spaces trimmed; the
// stream then stands on the '(' (behind it when the '(' is the first byte).
std::string zorvane_read_to_paren(std::istream& s);

// The text without a pair of enclosing quote characters (only when it is longer than
// two characters and both ends are the quote).
std::string zorvane_embellish_name(const std::string& text, char quote);
