// The dump reader: opening a dump, its classic header, progress values and the
// character-set operations (see zorvane_reader.h). The classic object scan is in
// zorvane_scan.cpp.
#include "ZVN/zorvane_reader.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include "ZVN/zorvane_base.h"
#include "platform/win/win_codepage.h"
#include "ZVN/zorvane_reader_th.h"
#include "ZVN/zorvane_stream.h"

namespace {

// The Windows code page of the dump's ANSI charset; 0 means the system's ANSI code page.
std::atomic<int32_t> g_ansi_char_set{0};
// Used in place of the system's ANSI code page for text of a charset that the tables
// leave without a code page although Windows has one for it (0: none).
std::atomic<int32_t> g_fallback_code_page{0};

int32_t fallback_code_page(uint16_t id) {
    switch (id) {
    case 850:  // ZHS16CGB231280 ("gbk" has no row of its own)
    case 852:  // ZHS16GBK
        return 936;
    default:
        return 0;
    }
}

const char k_generic_message[] =
    "The program cannot read Oracle dump file. It may be corrupted or does not comply with "
    "Oracle dump file format.";
const char k_not_a_dump_message[] =
    "The file is not an Oracle dump file: it is neither a classic export nor a Data Pump dump.";
const char k_non_leading_message[] =
    "This is a non-leading part of multifile dump. The program can extract data from the first "
    "part of multifile dump only. See 'Troubleshooting' article of the product documentation "
    "for solution.";

// "EXPORT:V" followed by one or two digits and a '.'; gives the number.
bool match_version_word(const std::string& w, int& version) {
    static const char prefix[] = "EXPORT:V";
    const std::size_t n = sizeof(prefix) - 1;
    if (w.size() < n + 2 || w.compare(0, n, prefix) != 0) return false;
    std::size_t i = n;
    int v = 0;
    int digits = 0;
    while (i < w.size() && digits < 2 && w[i] >= '0' && w[i] <= '9') {
        v = v * 10 + (w[i] - '0');
        ++i;
        ++digits;
    }
    if (digits == 0 || i >= w.size() || w[i] != '.') return false;
    version = v;
    return true;
}

int64_t file_size_of(const std::u16string& path) {
    struct stat st;
    if (::stat(zorvane_utf16_to_utf8(path).c_str(), &st) != 0) return 0;
    if (!S_ISREG(st.st_mode)) return 0;
    return static_cast<int64_t>(st.st_size);
}

}  // namespace

zorvane_reader::zorvane_reader() {
    ZVN_TRACE(2, "zorvane_reader::ctor");
    init_cp_tables();
}

zorvane_reader::~zorvane_reader() {
    ZVN_TRACE(2, "zorvane_reader::dtor");
    release_stream();
    m_cp_tables.clear();
}

void zorvane_reader::release_stream() {
    m_dump_stream.reset();
    m_token_handler.reset();
}

void zorvane_reader::report(const char* message) { report(tk_exception(message, 1)); }

void zorvane_reader::report(const tk_exception& e) {
    {
        std::lock_guard<std::mutex> lock(m_cs_progress);
        m_last_error = e.what();
    }
    zorvane_report_error(e, false);
}

std::string zorvane_reader::get_last_error() const {
    std::lock_guard<std::mutex> lock(const_cast<std::mutex&>(m_cs_progress));
    return m_last_error;
}

zorvane_file* zorvane_reader::fail(const char* message) {
    report(message);
    {
        std::lock_guard<std::mutex> lock(m_cs_progress);
        m_ui_progress = -1;
    }
    release_stream();
    return nullptr;
}

zorvane_file* zorvane_reader::open_cached(zorvane_file::context& ctx) {
    // The scan cache has the dump: no scan.
    return hand_over(ctx, 100);
}

zorvane_file* zorvane_reader::hand_over(zorvane_file::context& ctx, int32_t progress) {
    // The database takes over the stream (back at the start) and the row decoder.
    ctx.m_stream = m_dump_stream.release();
    ctx.m_token_handler = m_token_handler.release();
    ctx.m_stream->clear();
    zorvane_seek(*ctx.m_stream, 0);
    zorvane_file* db = new zorvane_file(ctx);
    std::lock_guard<std::mutex> lock(m_cs_progress);
    m_ui_progress = progress;
    return db;
}

zorvane_file* zorvane_reader::open(const std::u16string& path) {
    ZVN_TRACE(2, u"zorvane_reader::open(%s)", path.c_str());
    {
        std::lock_guard<std::mutex> lock(m_cs_progress);
        m_ui_progress = 0;
        m_cur_pos = 0;
    }
    m_datapump = false;
    // Each open starts from the constructed charset state, so that nothing of an
    // earlier dump decodes this one.
    m_char_set = ora_cs_ansi;
    m_nchar_set = ora_cs_utf16;
    set_ansi_char_set(0);
    g_fallback_code_page = 0;
    m_pre_number.clear();
    {
        std::lock_guard<std::mutex> lock(m_cs_progress);
        m_last_error.clear();
    }
    release_stream();

    m_file_size = file_size_of(path);

    m_dump_stream = std::make_unique<zorvane_stream>();
    errno = 0;
    if (!m_dump_stream->open_path(path)) {
        int err = errno != 0 ? errno : EIO;
        struct stat st;
        if (::stat(zorvane_utf16_to_utf8(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) err = EISDIR;
        ZVN_TRACE(3, u"Couldn't open dump file %s", path.c_str());
        // The file itself is unknown yet: the user needs the system's reason, not a
        // guess about its contents.
        const std::string text = "Cannot read the dump file '" + zorvane_utf16_to_utf8(path) +
                                 "': " + std::strerror(err) + ".";
        return fail(text.c_str());
    }
    zorvane_stream& s = *m_dump_stream;
    zorvane_seek(s, 0);
    ZVN_TRACE(3, "Dump file length: %I64d", static_cast<int64_t>(m_file_size));
    if (m_file_size < 1) {
        ZVN_TRACE(3, "File has 0 size.");
        return fail(k_generic_message);
    }

    try {
        unsigned char pre[3] = {0, 0, 0};
        const std::size_t got = zorvane_read_bytes(s, pre, 3);
        m_pre_number.assign(reinterpret_cast<const char*>(pre), got);
        ZVN_TRACE(1, "Version pre-number %.*s", static_cast<int>(got),
                  reinterpret_cast<const char*>(pre));

        std::string version_word;
        int version = 0;
        bool classic = false;
        for (int i = 0; i < 5; ++i) {
            std::string w = zorvane_read_word(s);
            if (w.empty()) break;
            if (match_version_word(w, version)) {
                classic = version != 0;
                version_word = w;
                break;
            }
        }
        if (!classic) return open_datapump(path);

        zorvane_status("Dump file version: %d (exp)\r\n", version);
        m_token_handler = zorvane_reader_th_factory::create_token_handler(0, version, version_word);
        if (!m_token_handler) return fail(k_generic_message);

        std::string user = zorvane_read_word(s);
        if (!user.empty()) user.erase(0, 1);
        ZVN_TRACE(1, "User name %s\n", user.c_str());
        std::string tablespace = zorvane_read_word(s);
        if (!tablespace.empty()) tablespace.erase(0, 1);
        zorvane_status("Tablespace name: %s\r\n", tablespace.c_str());

        if (version <= 7) {
            if (got < 3) return fail(k_generic_message);
            m_char_set = get_cp(pre[1], pre[2]);
        } else {
            int64_t p = 0;
            for (int i = 0; i < 5; ++i)
                if (!seek_to_symbols(s, "\n", 1, p)) return fail(k_generic_message);
            unsigned char cs[6];
            if (zorvane_read_bytes(s, cs, 6) != 6) return fail(k_generic_message);
            m_char_set = get_cp(cs[2], cs[3]);
            zorvane_status("Dump charset: %d\r\n", m_char_set);
            m_nchar_set = get_cp(cs[4], cs[5]);
            zorvane_status("Dump ncharset: %d\r\n", m_nchar_set);
            unsigned char pw[2];
            if (zorvane_read_bytes(s, pw, 2) != 2) return fail(k_generic_message);
            const unsigned part = (static_cast<unsigned>(pw[0]) << 8) | pw[1];
            if (part == 32) {
                // a dump of one file
            } else if (part == 1) {
                unsigned char sz[8];
                if (zorvane_read_bytes(s, sz, 8) != 8) return fail(k_generic_message);
                uint64_t part_size = 0;
                for (unsigned char b : sz) part_size = (part_size << 8) | b;
                ZVN_TRACE(1, "Part size: %I64d", static_cast<int64_t>(part_size));
            } else {
                ZVN_TRACE(3, "%s", k_non_leading_message);
                return fail(k_non_leading_message);
            }
        }
        set_progress(zorvane_tell(s), m_file_size);

        zorvane_file::context ctx;
        if (ctx.load_if(path)) return open_cached(ctx);
        ctx.m_pmap_tables = new zorvane_table_map();
        ctx.m_pmap_indices = new zorvane_index_map();
        ctx.m_str_username = user;
        ctx.m_str_tablespacename = tablespace;
        ctx.m_str_version = version_word;
        ctx.m_file_name = path;
        ctx.m_stream = m_dump_stream.get();
        ctx.m_token_handler = m_token_handler.get();

        bool scan_ok = true;
        try {
            find_ora_objects(s, ctx);
        } catch (...) {
            scan_ok = false;
        }
        {
            std::lock_guard<std::mutex> lock(m_cs_progress);
            if (m_ui_progress == -1) scan_ok = false;
        }
        ctx.m_complete = scan_ok;

        // The database takes over the stream, the maps and the row decoder.
        m_dump_stream.release();
        m_token_handler.release();
        zorvane_file* db = new zorvane_file(ctx);
        {
            std::lock_guard<std::mutex> lock(m_cs_progress);
            m_ui_progress = scan_ok ? 100 : -1;
        }
        return db;
    } catch (...) {
        {
            std::lock_guard<std::mutex> lock(m_cs_progress);
            m_ui_progress = -1;
        }
        release_stream();
        throw;
    }
}

zorvane_file* zorvane_reader::open_datapump(const std::u16string& path) {
    ZVN_TRACE(2, u"zorvane_reader::open_datapump(%s)", path.c_str());
    zorvane_stream& s = *m_dump_stream;
    {
        std::lock_guard<std::mutex> lock(m_cs_progress);
        m_ui_progress = 0;
    }
    unsigned char h[52];
    zorvane_seek(s, 0);
    const std::size_t got = zorvane_read_bytes(s, h, sizeof h);
    zorvane_seek(s, 0);
    if (got < 2) return fail(k_generic_message);
    if (got >= 19 && (std::memcmp(h + 4, "Standard Jet DB", 15) == 0 ||
                      std::memcmp(h + 4, "Standard ACE DB", 15) == 0))
        return fail(k_not_a_dump_message);
    ZVN_TRACE(1, "arrchmagic[0]=%02X, arrchmagic[1]=%02X", h[0], h[1]);
    if (h[0] > 5 || h[1] > 3) return fail(k_generic_message);
    zorvane_status("Dump file version: %d.%d (expdp)\r\n", static_cast<int>(h[0]),
                   static_cast<int>(h[1]));
    if (got < sizeof h) return fail(k_generic_message);
    const unsigned part = (static_cast<unsigned>(h[33]) << 8) | h[34];
    // Every Data Pump dump Oracle wrote has 00 67 80 BC at offset 6; a file without it
    // whose part number says "later part" is no dump at all.
    static const unsigned char k_pump_mark[4] = {0x00, 0x67, 0x80, 0xBC};
    if (part > 1 && std::memcmp(h + 6, k_pump_mark, 4) != 0) return fail(k_not_a_dump_message);
    if (part > 1) {
        ZVN_TRACE(3, "%s", k_non_leading_message);
        return fail(k_non_leading_message);
    }
    m_char_set = get_cp(h[39], h[40]);
    zorvane_status("Dump charset: %d\r\n", m_char_set);
    const unsigned flags = h[51];
    if ((flags & 0x06) == 0x06 || (flags & 0x06) == 0x04) {
        ZVN_TRACE(3,
                  (flags & 0x06) == 0x06 ? "Dump is fully compressed" : "Dump is dataonly compressed");
        release_stream();
        {
            std::lock_guard<std::mutex> lock(m_cs_progress);
            m_ui_progress = -1;
        }
        throw tk_exception(
            "The dump file is compressed. Current version of the product does not support "
            "compressed dump files.",
            1);
    }
    if ((flags & 0x60) == 0x60 || (flags & 0x60) == 0x40) {
        ZVN_TRACE(3, (flags & 0x60) == 0x60 ? "Dump is fully encrypted" : "Dump is dataonly encrypted");
        release_stream();
        {
            std::lock_guard<std::mutex> lock(m_cs_progress);
            m_ui_progress = -1;
        }
        throw tk_exception(
            "The dump file is encypted. Use decrypt.exe tool from the installation package to "
            "decrypt it before converting.",
            1);
    }
    return scan_datapump(path, h);
}

int32_t zorvane_reader::get_progress() {
    std::lock_guard<std::mutex> lock(m_cs_progress);
    ZVN_TRACE(1, "zorvane_reader::get_progress");
    if (!m_datapump) {
        ZVN_TRACE(1, "!m_datapump, m_ui_progress=%d", m_ui_progress);
        return m_ui_progress;
    }
    if (static_cast<uint32_t>(m_ui_progress) >= 100) {
        ZVN_TRACE(1, "m_datapump, m_ui_progress=%d", m_ui_progress);
        return m_ui_progress;
    }
    ZVN_TRACE(1, "ui_cur_offset=%I64d", m_cur_pos);
    const int64_t size = m_file_size;
    if (size <= 0) return m_ui_progress;
    double x = static_cast<double>(m_cur_pos) / (static_cast<double>(size) / 100.0);
    int32_t p = x >= 99.0 ? 99 : static_cast<int32_t>(x);
    if (p < 0) p = 0;
    ZVN_TRACE(1, "m_datapump, fl_progress=%d", p);
    return p;
}

void zorvane_reader::set_progress(int64_t pos, int64_t size) {
    ZVN_TRACE(1, "zorvane_reader::set_progress(%I64d,%I64d)", pos, size);
    if (size == 0) return;
    double x;
    if (pos == size) {
        x = 99;
    } else {
        x = static_cast<double>(pos) / (static_cast<double>(size) / 100.0);
        if (x > 1) x -= 1;
    }
    if (x > 99) x = 99;  // a position past the recorded size still reads below 100
    if (x < 0) x = 0;
    std::lock_guard<std::mutex> lock(m_cs_progress);
    m_ui_progress = static_cast<int32_t>(x);
}

void zorvane_reader::set_cur_pos(int64_t pos) {
    std::lock_guard<std::mutex> lock(m_cs_progress);
    m_cur_pos = pos;
}

int32_t zorvane_reader::get_local_progress() {
    std::lock_guard<std::mutex> lock(m_cs_local_progress);
    return m_local_progress;
}

void zorvane_reader::set_local_progress(int64_t start, int64_t end, int64_t cur) {
    store_local_progress(local_progress_value(start, end, cur));
}

int32_t zorvane_reader::local_progress_value(int64_t start, int64_t end, int64_t cur) {
    ZVN_TRACE(1, "zorvane_reader::set_local_progress(%I64d,%I64d,%I64d)", start, end, cur);
    const int64_t span = end - start;
    if (span == 0) return -1;
    if (cur - start == span) return 100;
    double x = static_cast<double>(cur - start) / (static_cast<double>(span) / 100.0);
    if (x < 0) x = 0;
    if (x > 100) x = 100;
    return static_cast<int32_t>(x);
}

void zorvane_reader::store_local_progress(int32_t p) {
    if (p < 0) return;
    // Rows come by the million and the value changes a hundred times: the lock only then.
    if (m_local_stored.load(std::memory_order_relaxed) == p) return;
    if (m_local_stored.exchange(p, std::memory_order_relaxed) == p) return;
    std::lock_guard<std::mutex> lock(m_cs_local_progress);
    m_local_progress = p;
}

// ---- character sets ---------------------------------------------------------------

void zorvane_reader::init_cp_tables() { m_cp_tables.init(); }

uint16_t zorvane_reader::get_code_page(uint16_t id) const { return m_cp_tables.get_code_page(id); }

int32_t zorvane_reader::get_ansi_char_set() { return g_ansi_char_set.load(); }

void zorvane_reader::set_ansi_char_set(int32_t cp) { g_ansi_char_set.store(cp); }

ora_charset_kind zorvane_reader::get_cp(unsigned char b0, unsigned char b1) {
    ZVN_TRACE(1, "zorvane_reader::get_cp(%02X %02X)", b0, b1);
    if (b0 == 0x07 && b1 == 0xD0) return ora_cs_utf16;
    if (b0 == 0x03 && (b1 == 0x67 || b1 == 0x69)) return ora_cs_utf8;
    const uint16_t id = static_cast<uint16_t>((b0 << 8) | b1);
    const int32_t cp = get_code_page(id);
    set_ansi_char_set(cp);
    g_fallback_code_page = cp == 0 ? fallback_code_page(id) : 0;
    ZVN_TRACE(3, "m_ansi_char_set=%d", cp);
    return ora_cs_ansi;
}

namespace {

// Code pages that read each byte 0x01-0x7F alone, with no shift state, as their tables
// show; whether each really reads it as the same code point is asked of the converter.
bool ascii_compatible_page(UINT cp) {
    return (cp >= 1250 && cp <= 1258) || cp == 874 || cp == 720 || cp == 866 || cp == 932 || cp == 936 ||
           cp == 949 || cp == 950 || cp == 10000 || cp == 20127 || cp == 20866 || cp == 21866 ||
           cp == 20932 || (cp >= 28591 && cp <= 28605) || cp == 38598 || cp == 51949 || cp == 54936 ||
           cp == 65001;
}

}  // namespace

bool zorvane_ascii_reads_as_is(int32_t code_page) {
    const UINT cp = code_page == 0 ? GetACP() : static_cast<UINT>(code_page);
    if (code_page < 0 || cp > 65535) return false;
    // 0 not asked yet, 1 as is, 2 otherwise; any thread may ask first.
    static std::atomic<uint8_t> known[65536];
    uint8_t k = known[cp].load(std::memory_order_relaxed);
    if (k == 0 && !ascii_compatible_page(cp)) return false;
    if (k == 0) {
        std::string bytes;
        for (int c = 1; c < 0x80; ++c) bytes.push_back(static_cast<char>(c));
        bool same = false;
        try {
            const std::u16string w = zorvane_ansi_to_wide(bytes, static_cast<int>(cp));
            same = w.size() == bytes.size();
            for (std::size_t i = 0; same && i < w.size(); ++i)
                same = w[i] == static_cast<char16_t>(i + 1);
        } catch (...) {
        }
        k = same ? 1 : 2;
        known[cp].store(k, std::memory_order_relaxed);
    }
    return k == 1;
}

namespace {

// The length of the text up to its first NUL; ascii tells whether those bytes are all
// below 0x80. Eight bytes at a time while they are.
std::size_t text_length(const unsigned char* b, std::size_t n, bool& ascii) {
    constexpr uint64_t ones = 0x0101010101010101ULL;
    constexpr uint64_t highs = 0x8080808080808080ULL;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, b + i, 8);
        if ((((w - ones) & ~w) | w) & highs) break;  // a NUL or a byte of 0x80 or more
    }
    ascii = true;
    for (; i < n && b[i] != 0; ++i) ascii = ascii && b[i] < 0x80;
    return i;
}

}  // namespace

bool zorvane_reader::plain_ascii(const unsigned char* b, std::size_t n, bool nchar,
                                 std::size_t& len) const {
    if (n == 0 || !b || (b[0] == 0 && n % 2 == 0)) return false;
    const ora_charset_kind kind = nchar ? m_nchar_set : m_char_set;
    if (kind == ora_cs_utf16) return false;
    bool ascii = false;
    len = text_length(b, n, ascii);
    if (!ascii) return false;
    if (kind == ora_cs_utf8) return true;
    int32_t cp = get_ansi_char_set();
    if (cp == 0) cp = g_fallback_code_page;
    return zorvane_ascii_reads_as_is(cp);
}

void zorvane_reader::trace_text_start(const unsigned char* b, std::size_t n, bool nchar) const {
    ZVN_TRACE(1, "zorvane_reader::get_wstring(%d)", static_cast<int>(n));
    if (n == 0 || !b) return;
    if (tk_trace_possible() && zv_tracing(1)) {
        char hex[3 * 10 + 1] = {0};
        const std::size_t k = n < 10 ? n : 10;
        for (std::size_t i = 0; i < k; ++i) std::snprintf(hex + 3 * i, 4, "%02X ", b[i]);
        ZVN_TRACE(1, "%s", hex);
    }
    ZVN_TRACE(1, "b_nchar_set=%d, m_nchar_set=%d, m_char_set=%d", nchar ? 1 : 0, m_nchar_set,
              m_char_set);
}

void zorvane_reader::trace_ascii_text(const unsigned char* b, std::size_t len, bool nchar) const {
    if ((nchar ? m_nchar_set : m_char_set) == ora_cs_utf8) {
        ZVN_TRACE(1, "cp_utf8");
        ZVN_TRACE(1, "Just before utf8::utf8to16");
    } else {
        ZVN_TRACE(1, "Before tk_ansi_to_ucs2(%.*s,%d)", static_cast<int>(len),
                  reinterpret_cast<const char*>(b), get_ansi_char_set());
    }
}

bool zorvane_reader::get_ascii_wstring(const unsigned char* b, std::size_t n, bool nchar, char16_t* out,
                                       std::size_t& len) {
    if (!plain_ascii(b, n, nchar, len)) return false;
    trace_text_start(b, n, nchar);
    trace_ascii_text(b, len, nchar);
    for (std::size_t i = 0; i < len; ++i) out[i] = b[i];
    return true;
}

std::u16string zorvane_reader::get_wstring(const unsigned char* b, std::size_t n, bool nchar,
                                           bool lossy) {
    trace_text_start(b, n, nchar);
    if (n == 0 || !b) return std::u16string();
    const ora_charset_kind kind = nchar ? m_nchar_set : m_char_set;
    if (b[0] == 0 && n % 2 == 0) {
        std::u16string out;
        out.reserve(n / 2);
        for (std::size_t i = 0; i + 1 < n; i += 2) {
            const char16_t u = static_cast<char16_t>((b[i] << 8) | b[i + 1]);
            if (u == 0) break;
            out.push_back(u);
        }
        return out;
    }
    if (kind == ora_cs_utf16) {
        ZVN_TRACE(1, "cp_utf16");
        std::u16string units = utf16be_to_wstring(b, n, false);
        // National text that is really UTF-8 bytes widened one by one goes back to bytes
        // and is decoded as UTF-8; text with any unit that cannot stand for a byte is
        // proper UTF-16 and stays as it is.
        std::string bytes;
        bytes.reserve(units.size());
        bool all_fit = true;
        for (std::size_t i = 0; i < units.size(); ++i) {
            const char16_t u = units[i];
            if (u == 0x00C5 && i + 1 < units.size() && units[i + 1] == 0x02C6) {
                ZVN_TRACE(1, "GOT LATIN SMALL LETTER N WITH CARON");
                bytes.push_back(static_cast<char>(0xC5));
                bytes.push_back(static_cast<char>(0x88));
                ++i;
                continue;
            }
            unsigned char byte = 0;
            if (!zorvane_unit_to_byte(u, byte)) {
                all_fit = false;
                break;
            }
            ZVN_TRACE(1, "buf[%d]=%04X", static_cast<int>(i), static_cast<unsigned>(u));
            bytes.push_back(static_cast<char>(byte));
        }
        if (!all_fit) {
            const std::size_t z = units.find(u'\0');
            if (z != std::u16string::npos) units.resize(z);
            return units;
        }
        const std::size_t z = bytes.find('\0');
        if (z != std::string::npos) bytes.resize(z);
        return lossy ? zorvane_utf8_to_utf16_lossy(bytes) : zorvane_utf8_to_utf16_checked(bytes);
    }
    std::size_t len = 0;
    if (plain_ascii(b, n, nchar, len)) {
        // Most dump text is ASCII, which UTF-8 and these code pages read as it is.
        trace_ascii_text(b, len, nchar);
        return std::u16string(b, b + len);
    }
    bool ascii = false;
    len = text_length(b, n, ascii);
    int32_t cp = 0;
    if (kind != ora_cs_utf8) {
        cp = get_ansi_char_set();
        if (cp == 0) cp = g_fallback_code_page;
    }
    const std::string bytes(reinterpret_cast<const char*>(b), len);
    if (kind == ora_cs_utf8) {
        ZVN_TRACE(1, "cp_utf8");
        ZVN_TRACE(1, "Just before utf8::utf8to16");
        return lossy ? zorvane_utf8_to_utf16_lossy(bytes) : zorvane_utf8_to_utf16_checked(bytes);
    }
    ZVN_TRACE(1, "Before tk_ansi_to_ucs2(%.*s,%d)", static_cast<int>(len), bytes.c_str(),
              get_ansi_char_set());
    return zorvane_ansi_to_wide(bytes, cp);
}

std::string zorvane_reader::read_to_paren(std::istream& s) { return zorvane_read_to_paren(s); }

std::string zorvane_reader::embellish_name(const std::string& text, char quote) {
    return zorvane_embellish_name(text, quote);
}
