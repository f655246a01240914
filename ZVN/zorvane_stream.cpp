// The dump stream and its pattern search (see zorvane_stream.h).
#include "ZVN/zorvane_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "ZVN/zorvane_base.h"
#include "platform/win/win_file.h"

// The table is a static vector that every facet shares, so the false keeps std::ctype from calling
// delete[] on it.
AdjustDelimiters::AdjustDelimiters(std::size_t refs) : std::ctype<char>(make_table(), false, refs) {}

const std::ctype<char>::mask* AdjustDelimiters::make_table() {
    static const std::vector<mask> table = [] {
        std::vector<mask> t(classic_table(), classic_table() + table_size);
        // NUL becomes white space, so operator>> skips NUL padding before a word and stops at a
        // NUL after it.
        t[0] = static_cast<mask>(t[0] | space | blank);
        return t;
    }();
    return table.data();
}

// Apart from this facet the locale stays classic, so number parsing does not follow the user's
// settings.
void zorvane_imbue_dump_locale(std::ios& s) {
    s.imbue(std::locale(std::locale::classic(), new AdjustDelimiters()));
}

namespace {
constexpr std::size_t k_file_buffer = 64 * 1024;
}

zorvane_filebuf::zorvane_filebuf() : m_buffer(k_file_buffer) {
    setg(m_buffer.data(), m_buffer.data(), m_buffer.data());
}

zorvane_filebuf::~zorvane_filebuf() { close(); }

// The old file is closed first, so a failed open leaves the buffer closed and not still on the
// earlier file.
bool zorvane_filebuf::open(const std::string& utf8_path) {
    close();
    // Only regular files: opening a pipe or a device must neither block nor read
    // endlessly, so the open does not wait and anything else is refused.
    const int fd = win_open_regular(utf8_path, win_open_no_wait);
    if (fd < 0) return false;
    m_fd = fd;
    return true;
}

// Can be called again on a closed buffer. Zeroing m_data_len matters: move_to() would otherwise
// serve the previous file's bytes to the next one.
void zorvane_filebuf::close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_data_start = 0;
    m_data_len = 0;
    m_pending = false;
    m_pending_pos = 0;
    setg(m_buffer.data(), m_buffer.data(), m_buffer.data());
}

// m_data_start is the file offset of eback(). With m_data_start 65536 and 10 bytes consumed the
// position is 65546. While a seek is pending the get area is empty and the noted target is the
// position.
int64_t zorvane_filebuf::current() const {
    return m_pending ? m_pending_pos : m_data_start + (gptr() - eback());
}

int64_t zorvane_filebuf::file_size() const { return win_file_size(m_fd); }

// Returns true when the byte at `target` is already buffered. With 500 bytes held from offset
// 1000, 1499 is inside, but 1500 is outside and becomes pending.
bool zorvane_filebuf::move_to(int64_t target) {
    // Inside the bytes already read: no system call. Elsewhere the position is only
    // noted, and the buffered bytes stay for a later seek back into them.
    if (target >= m_data_start && target - m_data_start < m_data_len) {
        char* b = m_buffer.data();
        setg(b, b + (target - m_data_start), b + m_data_len);
        m_pending = false;
        return true;
    }
    m_pending = true;
    m_pending_pos = target;
    // The empty get area forces the next read through underflow(), which picks up the noted
    // position. m_data_start and m_data_len still describe what the buffer holds.
    setg(m_buffer.data(), m_buffer.data(), m_buffer.data());
    return false;
}

zorvane_filebuf::int_type zorvane_filebuf::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (m_fd < 0) return traits_type::eof();
    // Once a block is used up this is the offset just after it, so sequential reading and a
    // pending seek take the same path.
    const int64_t at = current();
    if (move_to(at)) return traits_type::to_int_type(*gptr());
    ssize_t got;
    do {
        got = ::pread(m_fd, m_buffer.data(), m_buffer.size(), static_cast<off_t>(at));
    } while (got < 0 && errno == EINTR);
    // A read error is reported like the end of the file. move_to() has left `at` pending, so the
    // position survives and a later read tries there again.
    if (got <= 0) return traits_type::eof();
    m_data_start = at;
    m_data_len = got;
    m_pending = false;
    setg(m_buffer.data(), m_buffer.data(), m_buffer.data() + got);
    return traits_type::to_int_type(*gptr());
}

// Leaves the position one past the byte found, or at the end of the readable data when it returns
// false.
bool zorvane_filebuf::find_byte(char c) {
    for (;;) {
        char* g = gptr();
        char* e = egptr();
        if (g < e) {
            if (void* hit = std::memchr(g, c, static_cast<std::size_t>(e - g))) {
                setg(eback(), static_cast<char*>(hit) + 1, e);
                return true;
            }
            // The searched bytes must be consumed here: underflow() returns at once while the get
            // area holds any, and the loop would never advance.
            setg(eback(), e, e);
        }
        if (traits_type::eq_int_type(underflow(), traits_type::eof())) return false;
    }
}

namespace {

// The dump locale's separators: the classic white space and NUL.
bool is_separator(char c) {
    switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case '\0':
        return true;
    default:
        return false;
    }
}

}  // namespace

// Appends to `word` without clearing it and returns the state bits for the caller to set: eofbit
// and failbit when no word starts before the end, eofbit when the word runs into the end, goodbit
// when a separator or `max` stops it.
std::ios::iostate zorvane_filebuf::read_word(std::string& word, std::size_t max) {
    for (;;) {
        char* g = gptr();
        char* e = egptr();
        while (g < e && is_separator(*g)) ++g;
        setg(eback(), g, e);
        if (g < e) break;
        if (traits_type::eq_int_type(underflow(), traits_type::eof()))
            return std::ios::eofbit | std::ios::failbit;
    }
    std::size_t taken = 0;
    for (;;) {
        char* g = gptr();
        char* e = egptr();
        // `taken` counts across refills, so a word split over two blocks still obeys `max`. With
        // max 5, "ABCDEFG" gives "ABCDE" and leaves "FG" for the next call.
        const std::size_t room = max - taken;
        char* limit = static_cast<std::size_t>(e - g) > room ? g + room : e;
        char* p = g;
        while (p < limit && !is_separator(*p)) ++p;
        word.append(g, p);
        taken += static_cast<std::size_t>(p - g);
        setg(eback(), p, e);
        // Stopping before `limit` means a separator was met, and it stays unread. If neither case
        // holds, the block ran out and the word may go on in the next one.
        if (p < limit || taken == max) return std::ios::goodbit;
        if (traits_type::eq_int_type(underflow(), traits_type::eof())) return std::ios::eofbit;
    }
}

// Returns fewer than n bytes only when the end of the file or a read error stops it.
std::streamsize zorvane_filebuf::xsgetn(char* s, std::streamsize n) {
    std::streamsize done = 0;
    while (done < n) {
        std::streamsize avail = egptr() - gptr();
        if (avail == 0) {
            // With 1000 bytes buffered and n = 200000, the 1000 are copied first and the other
            // 199000 are asked for by pread directly. Remainders smaller than the buffer go
            // through underflow().
            if (n - done >= static_cast<std::streamsize>(m_buffer.size()) && m_fd >= 0) {
                // A long read goes straight into the caller's buffer.
                const int64_t at = current();
                ssize_t got;
                do {
                    got = ::pread(m_fd, s + done, static_cast<std::size_t>(n - done),
                                  static_cast<off_t>(at));
                } while (got < 0 && errno == EINTR);
                if (got <= 0) break;
                done += got;
                // pread moves no position of its own, so it is advanced here. If the new position
                // falls inside the bytes still buffered, the next turn copies from them.
                move_to(at + got);
                continue;
            }
            if (traits_type::eq_int_type(underflow(), traits_type::eof())) break;
            avail = egptr() - gptr();
        }
        const std::streamsize k = std::min(avail, n - done);
        std::memcpy(s + done, gptr(), static_cast<std::size_t>(k));
        // The cast fits: k is at most the get area, which never exceeds the buffer size.
        gbump(static_cast<int>(k));
        done += k;
    }
    return done;
}

zorvane_filebuf::pos_type zorvane_filebuf::seekoff(off_type off, std::ios::seekdir dir,
                                                   std::ios::openmode which) {
    if (m_fd < 0 || !(which & std::ios::in)) return pos_type(off_type(-1));
    int64_t base = 0;
    if (dir == std::ios::cur) {
        base = current();
    } else if (dir == std::ios::end) {
        base = file_size();
        if (base < 0) return pos_type(off_type(-1));
    }
    // The overflow test comes before the sum is formed. A negative `off` cannot overflow because
    // base is not negative. A target past the end is accepted, and the next read there meets the
    // end of the file.
    if ((off > 0 && base > INT64_MAX - off) || base + off < 0) return pos_type(off_type(-1));
    const int64_t target = base + off;
    // A plain tell arrives as offset 0 from cur, so the target equals the current position and the
    // buffer is left untouched.
    if (target != current()) move_to(target);
    return pos_type(off_type(target));
}

zorvane_filebuf::pos_type zorvane_filebuf::seekpos(pos_type pos, std::ios::openmode which) {
    return seekoff(off_type(pos), std::ios::beg, which);
}

// Counts the bytes left in the file, not just those buffered, and gives -1 at the end or when the
// size is unknown.
std::streamsize zorvane_filebuf::showmanyc() {
    const int64_t size = file_size();
    if (size < 0) return -1;
    const int64_t left = size - current();
    return left > 0 ? static_cast<std::streamsize>(left) : -1;
}

// The istream base is built before m_buf, so it starts with no buffer, which sets badbit. rdbuf()
// attaches the buffer and clears that state.
zorvane_stream::zorvane_stream() : std::istream(nullptr) {
    rdbuf(&m_buf);
    zorvane_imbue_dump_locale(*this);
}

bool zorvane_stream::open_path(const std::u16string& path) {
    return open_path(zorvane_utf16_to_utf8(path));
}

bool zorvane_stream::open_path(const std::string& utf8_path) {
    // End or fail bits left from an earlier file would otherwise block reads from the new one.
    clear();
    if (!m_buf.open(utf8_path)) {
        setstate(std::ios::failbit);
        return false;
    }
    return true;
}

bool zorvane_read_word(std::istream& s, std::string& word) {
    word.clear();
    // The dump's own stream: the word is taken from its buffer directly.
    if (s.good() && s.tie() == nullptr && (s.flags() & std::ios::skipws)) {
        // This path bypasses the locale, so is_separator() must accept the same bytes as the
        // AdjustDelimiters table.
        if (auto* fb = dynamic_cast<zorvane_filebuf*>(s.rdbuf())) {
            const std::ios::iostate state = fb->read_word(word,
                                                          static_cast<std::size_t>(zorvane_max_word));
            if (state != std::ios::goodbit) s.setstate(state);
            s.width(0);
            // A last word that runs into the end of the file still counts as read, although eofbit
            // is now set.
            return !word.empty();
        }
    }
    s.width(zorvane_max_word);
    s >> word;
    // operator>> resets the width only after its sentry succeeds, so a failed read would leave the
    // limit in force for the next formatted operation.
    s.width(0);
    return !word.empty();
}

std::string zorvane_read_word(std::istream& s) {
    std::string w;
    zorvane_read_word(s, w);
    return w;
}

std::size_t zorvane_read_bytes(std::istream& s, void* buf, std::size_t n) {
    // Even an empty read() sets failbit on a stream that is already at its end, so the state is
    // left alone here.
    if (n == 0) return 0;
    s.read(static_cast<char*>(buf), static_cast<std::streamsize>(n));
    return static_cast<std::size_t>(s.gcount());
}

void zorvane_seek(std::istream& s, int64_t pos) {
    // A short read leaves failbit set along with eofbit, and seekg does not clear failbit, so the
    // seek would fail.
    if (s.rdstate() != std::ios::goodbit) s.clear();
    std::streambuf* sb = s.rdbuf();
    if (sb == nullptr || s.tie() != nullptr) {
        s.seekg(static_cast<std::streamoff>(pos), std::ios::beg);
        return;
    }
    // What seekg does on a cleared stream, without the sentry's work.
    if (sb->pubseekoff(static_cast<std::streamoff>(pos), std::ios::beg, std::ios::in) ==
        std::streampos(std::streamoff(-1)))
        s.setstate(std::ios::failbit);
}

namespace {

bool xml_like(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '/' || c == '<' || c == '>';
}

constexpr std::size_t k_search_buffer = 1024;

}  // namespace

namespace {

// The first occurrence of the n-byte pattern in the buffer (the buffer's end when there is
// none): its first byte found by memchr, which the scans of whole row sections need.
const unsigned char* find_bytes(const unsigned char* b, std::size_t have, const unsigned char* pattern,
                                std::size_t n) {
    const unsigned char* end = b + have;
    const unsigned char* p = b;
    while (static_cast<std::size_t>(end - p) >= n) {
        // The search covers just the starts where the whole pattern still fits: with 10 bytes and
        // n = 3, the first 8. The memcmp below therefore stays inside the buffer. n must be at
        // least 1.
        p = static_cast<const unsigned char*>(
            std::memchr(p, pattern[0], static_cast<std::size_t>(end - p) - n + 1));
        if (p == nullptr) return end;
        if (std::memcmp(p + 1, pattern + 1, n - 1) == 0) return p;
        // Moving on by one byte keeps overlapping starts: "AAB" is found at index 1 of "AAAB".
        ++p;
    }
    return end;
}

}  // namespace

// Searches forward from the current position. On success `pos` and the stream both stand just past
// the pattern. On false `pos` is unchanged, and the stream has moved if anything was read.
bool seek_to_symbols(std::istream& s, const char* pattern, std::size_t n, int64_t& pos) {
    if (s.eof()) return false;
    const int64_t start = zorvane_tell(s);
    if (2 * n > k_search_buffer) throw tk_exception("Buffer size is too small", 1);
    if (n == 0 || start < 0) return false;

    // One byte in the dump's own stream (the scans' line feeds): found in the stream's
    // buffer without copying the bytes out and seeking back.
    if (n == 1 && pattern[0] != '<' && s.good() && s.tie() == nullptr) {
        if (auto* fb = dynamic_cast<zorvane_filebuf*>(s.rdbuf())) {
            if (fb->find_byte(pattern[0])) {
                pos = zorvane_tell(s);
                ZVN_TRACE(1, "new_pos=%I64d", pos);
                return true;
            }
            // As a read that meets the end of the file leaves the stream.
            s.setstate(std::ios::eofbit | std::ios::failbit);
            ZVN_TRACE(1, "No data has been read");
            return false;
        }
    }

    unsigned char buf[k_search_buffer];
    std::size_t have = 0;  // bytes in the buffer that belong to the current pass
    int64_t pass_start = start;
    for (int pass = 0;; ++pass) {
        std::size_t keep = 0;
        if (pass > 0) {
            // The last n - 1 bytes are carried over so that a pattern lying across two blocks is
            // found. For n = 4, the 3 bytes at 1021 to 1023 move to the front, pass_start grows by
            // 1021, and 1021 new bytes fill the buffer again.
            keep = n - 1;
            std::memmove(buf, buf + have - keep, keep);
            pass_start += static_cast<int64_t>(have - keep);
        }
        const std::size_t asked = (pass == 0) ? k_search_buffer : k_search_buffer + 1 - n;
        s.read(reinterpret_cast<char*>(buf + keep), static_cast<std::streamsize>(asked));
        const std::size_t got = static_cast<std::size_t>(s.gcount());
        have = keep + got;
        ZVN_TRACE(1, "count=%I64d, buf=%.*s", static_cast<int64_t>(got), static_cast<int>(have),
                  reinterpret_cast<const char*>(buf));
        if (got == 0) {
            ZVN_TRACE(1, "No data has been read");
            return false;
        }
        if (got < asked && !s.eof())
            throw tk_exception("Something went wrong when searching a string in the file", 1);

        bool search = true;
        // A block whose last byte does not look like XML text is not searched for '<' at all, and
        // the loop goes on to the next block. A final NUL passes if an XML-like byte precedes it
        // or if at most 2 bytes were read.
        if (n == 1 && pattern[0] == '<') {
            const unsigned char last = buf[have - 1];
            if (last == 0) {
                const bool prev_ok = have >= 2 && xml_like(buf[have - 2]);
                if (!(got <= 2 || prev_ok)) {
                    ZVN_TRACE(1, "BVS rough check FAILED(1) at offset %I64d, count=%d", pass_start,
                              static_cast<int>(got));
                    search = false;
                }
            } else if (!xml_like(last)) {
                ZVN_TRACE(1, "BVS rough check FAILED(2) at offset %I64d, count=%d", pass_start,
                          static_cast<int>(got));
                search = false;
            }
        }
        if (search && have >= n) {
            const unsigned char* p = find_bytes(buf, have,
                                                reinterpret_cast<const unsigned char*>(pattern), n);
            if (p != buf + have) {
                const std::size_t i = static_cast<std::size_t>(p - buf);
                ZVN_TRACE(1, "'%.*s' (n=%d) has been found at eye=%d", static_cast<int>(n), pattern,
                          static_cast<int>(n), static_cast<int>(i));
                // The last block of a file is usually a short read that set eofbit and failbit,
                // and seekg would fail with failbit still set.
                s.clear();
                pos = pass_start + static_cast<int64_t>(i + n);
                s.seekg(static_cast<std::streamoff>(pos), std::ios::beg);
                ZVN_TRACE(1, "new_pos=%I64d", pos);
                return true;
            }
        }
        if (s.eof()) return false;
        if (have < n) {
            // Not enough bytes for an overlap yet (only when the stream read short
            // without reaching its end, which raised above); keep the loop sound.
            return false;
        }
    }
}

bool seek_to_symbols(std::istream& s, const std::string& pattern, int64_t& pos) {
    return seek_to_symbols(s, pattern.data(), pattern.size(), pos);
}

void trim_spaces(std::string& s) {
    std::size_t e = s.find_last_not_of(' ');
    if (e == std::string::npos) {
        s.clear();
        return;
    }
    s.erase(e + 1);
    // At least one other character remains at this point, so find_first_not_of cannot return npos.
    s.erase(0, s.find_first_not_of(' '));
}

std::string zorvane_read_to_paren(std::istream& s) {
    // Longest name text taken; the stream still moves to the '('.
    constexpr int64_t k_max_text = 65536;
    const int64_t start = zorvane_tell(s);
    int64_t pos = 0;
    if (start < 0 || !seek_to_symbols(s, "(", 1, pos)) return std::string();
    // seek_to_symbols() reports the offset after the '(', so the parenthesis itself is one byte
    // back.
    const int64_t paren = pos - 1;
    if (paren <= start) return std::string();
    const int64_t len = std::min(paren - start, k_max_text);
    std::string text(static_cast<std::size_t>(len), '\0');
    zorvane_seek(s, start);
    // Shrinks the text to the bytes actually read, so a short read leaves no NUL filling at its
    // end.
    text.resize(zorvane_read_bytes(s, text.data(), text.size()));
    zorvane_seek(s, paren);
    std::size_t e = text.find_last_not_of(' ');
    // Outer blanks go and inner ones stay: "  EMP DEPT " becomes "EMP DEPT", and text of blanks
    // alone becomes empty.
    text.erase(e == std::string::npos ? 0 : e + 1);
    std::size_t b = text.find_first_not_of(' ');
    text.erase(0, b == std::string::npos ? text.size() : b);
    return text;
}

// Removes one enclosing pair of quotes: "EMP" in double quotes becomes EMP. A bare pair with
// nothing between, or a quote on one side only, comes back unchanged, and quotes inside the name
// are kept.
std::string zorvane_embellish_name(const std::string& text, char quote) {
    ZVN_TRACE(1, "zorvane_reader::embellish_name('%s','%c')", text.c_str(), quote);
    if (text.size() > 2 && text.front() == quote && text.back() == quote)
        return text.substr(1, text.size() - 2);
    return text;
}
