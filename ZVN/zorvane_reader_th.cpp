// Row decoders: the factory, the classic column-description blocks of versions 7 to
// 10, the classic row (length words, LOB data after the row, the row-end word), and
// the value decoders shared by every version. See zorvane_reader_th.h.
#include "ZVN/zorvane_reader_th.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <typeinfo>

#include "TK/tk_log.h"
#include "TK/tk_utils.h"
#include "UDB/udb_db.h"
#include "ZVN/zorvane_reader.h"
#include "ZVN/zorvane_rowval.h"
#include "ZVN/zorvane_scalar.h"
#include "ZVN/zorvane_trace.h"
#include "ZVN/zorvane_types.h"

zvn_eof_error::zvn_eof_error() : tk_exception("Can't read record. EOF reached", 0) {}

namespace {

constexpr const char* k_src = "zorvane_reader_th";

[[noreturn]] void fail_eof(std::istream& s) {
    s.clear();
    throw zvn_eof_error();
}

[[noreturn]] void fail_eof(zvn_input& in) { fail_eof(in.stream); }

// Reads exactly n bytes or fails the record.
void read_exact(zvn_input& in, void* buf, std::size_t n) {
    if (n == 0) return;
    if (in.pos < 0 || in.pos > in.size || static_cast<uint64_t>(n) > static_cast<uint64_t>(in.size - in.pos))
        fail_eof(in);
    // Straight from the stream's buffer: the few bytes of a length word or a number
    // come one by one from its read area, longer values in one piece.
    std::streambuf* sb = in.stream.rdbuf();
    if (sb == nullptr || !in.stream.good()) fail_eof(in);
    char* out = static_cast<char*>(buf);
    std::size_t got = 0;
    if (n <= 8) {
        for (; got < n; ++got) {
            const std::streambuf::int_type c = sb->sbumpc();
            if (std::streambuf::traits_type::eq_int_type(c, std::streambuf::traits_type::eof())) break;
            out[got] = std::streambuf::traits_type::to_char_type(c);
        }
    } else {
        got = static_cast<std::size_t>(sb->sgetn(out, static_cast<std::streamsize>(n)));
    }
    if (got != n) fail_eof(in);
    in.pos += static_cast<int64_t>(n);
}

uint8_t rd_u8(zvn_input& s) {
    uint8_t b;
    read_exact(s, &b, 1);
    return b;
}

uint16_t rd_u16le(zvn_input& s) {
    uint8_t b[2];
    read_exact(s, b, 2);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint16_t rd_u16be(zvn_input& s) {
    uint8_t b[2];
    read_exact(s, b, 2);
    return static_cast<uint16_t>((b[0] << 8) | b[1]);
}

uint32_t rd_u32le(zvn_input& s) {
    uint8_t b[4];
    read_exact(s, b, 4);
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

uint64_t rd_u64le(zvn_input& s) {
    uint8_t b[8];
    read_exact(s, b, 8);
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | b[i];
    return v;
}

int64_t tell(std::istream& s) { return static_cast<int64_t>(s.tellg()); }
int64_t tell(const zvn_input& in) { return in.pos; }

// 64-bit trace arguments.
long long LL(int64_t v) { return static_cast<long long>(v); }
long long LL(uint64_t v) { return static_cast<long long>(v); }

void seek(std::istream& s, int64_t pos) {
    s.clear();
    s.seekg(static_cast<std::streamoff>(pos), std::ios::beg);
}

void seek(zvn_input& in, int64_t pos) {
    seek(in.stream, pos);
    in.pos = pos;
}

void skip(zvn_input& in, int64_t n, int64_t file_size) {
    if (in.pos < 0 || n < 0 || in.pos + n > file_size) fail_eof(in);
    if (n == 0) return;
    if (n <= 65536) {
        // Reading past the bytes keeps the stream's buffer; a seek would drop it.
        in.stream.ignore(static_cast<std::streamsize>(n));
        if (in.stream.gcount() != n) fail_eof(in);
    } else {
        in.stream.seekg(static_cast<std::streamoff>(n), std::ios::cur);
        if (!in.stream) fail_eof(in);
    }
    in.pos += n;
}

// Wide text as narrow text of the system code page, for messages.
std::string to_ansi(const std::u16string& w) {
    try {
        return tk_wstring_to_ansi(w, -1);
    } catch (...) {
        return std::string();
    }
}

}  // namespace

// ---- construction and the factory ----------------------------------------------------

zorvane_reader_th::zorvane_reader_th() { ZVN_TK_TRACE(2, "zorvane_reader_th::ctor"); }

zorvane_reader_th::~zorvane_reader_th() {
    ZVN_TK_TRACE(2, "zorvane_reader_th::dtor");
    delete m_spare;
}

void zorvane_reader_th::give_back(udb_record* record) {
    if (record == nullptr || record == m_spare) return;
    delete m_spare;
    m_spare = record;
}

zorvane_reader_th_7::zorvane_reader_th_7() { m_skip_blob_flag = 1; }

zorvane_reader_th_8::zorvane_reader_th_8(const std::string& header) {
    if (!header.empty()) {
        int a = 0, b = 0, c = 0;
        // Numbers that are missing stay 0.
        if (std::sscanf(header.c_str(), "EXPORT:V%02d.%02d.%02d", &a, &b, &c) >= 1) {
            m_major = a;
            m_minor = b;
            m_patch = c;
        }
    }
}

zorvane_reader_th_9::zorvane_reader_th_9(const std::string& header) : zorvane_reader_th_8(header) {}

zorvane_reader_th_10::zorvane_reader_th_10(const std::string& header)
    : zorvane_reader_th_9(header) {}

zorvane_pump_reader_th::zorvane_pump_reader_th(uint32_t version) : ui_version(version) {
    ZVN_TK_TRACE(2, "zorvane_pump_reader_th::ctor(version=%d)", static_cast<int>(version));
    m_skip_blob_flag = 1;
    m_lossy_text = true;
}

zorvane_reader_th* zorvane_reader_th_factory::create_token_handler(int32_t ui_version, int32_t kind,
                                                                   const std::string& header) {
    ZVN_TK_TRACE(1, "zorvane_reader_th_factory::create_token_handler(%d)", kind);
    try {
        switch (kind) {
            case 1:
            case 2:
                return new zorvane_pump_reader_th(static_cast<uint32_t>(ui_version));
            case 7:
                return new zorvane_reader_th_7();
            case 8:
                return new zorvane_reader_th_8(header);
            case 9:
                return new zorvane_reader_th_9(header);
            default:
                return new zorvane_reader_th_10(header);
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// ---- helpers -----------------------------------------------------------------------

zvn_input::zvn_input(std::istream& s, int64_t file_size)
    : stream(s), pos(static_cast<int64_t>(s.tellg())), size(file_size) {
    if (pos < 0) {
        s.clear();
        pos = static_cast<int64_t>(s.tellg());
    }
}

int64_t zorvane_reader_th::file_size(std::istream& s) {
    if (m_size_fixed) return m_file_size;
    // The dump reader keeps the size of the dump it opened; a stream of another
    // origin (a test's memory stream) is measured.
    if (zorvane_reader* reader = zorvane_reader::try_instance()) {
        const int64_t size = reader->get_file_size();
        if (size > 0) return size;
    }
    const int64_t here = tell(s);
    s.clear();
    s.seekg(0, std::ios::end);
    int64_t size = tell(s);
    if (size < 0) size = 0;
    seek(s, here < 0 ? 0 : here);
    return size;
}

void zorvane_reader_th::read_bytes(zvn_input& s, std::vector<uint8_t>& out, std::size_t n) {
    if (n == 0) return;
    const int64_t p = tell(s);
    const int64_t size = file_size(s);
    if (p < 0 || static_cast<uint64_t>(n) > static_cast<uint64_t>(size - p) || p > size) fail_eof(s);
    const std::size_t old = out.size();
    out.resize(old + n);
    read_exact(s, out.data() + old, n);
}

uint16_t zorvane_reader_th::read_equal_chunks(zvn_input& s, std::vector<uint8_t>& out,
                                              bool read_last) {
    uint16_t c = rd_u16le(s);
    ZVN_TK_TRACE(1, "us_chunk_size=%d", static_cast<int>(c));
    read_bytes(s, out, c);
    for (;;) {
        uint16_t c2 = rd_u16le(s);
        ZVN_TK_TRACE(1, "us_chunk_size=%d", static_cast<int>(c2));
        if (c2 != c) {
            if (read_last) read_bytes(s, out, c2);
            return c2;
        }
        // Each round consumes at least its two length bytes, so the loop ends at the
        // end of the file at the latest.
        read_bytes(s, out, c);
    }
}

std::u16string zorvane_reader_th::charset_text(const uint8_t* b, std::size_t n, uint16_t charset_id,
                                              bool swapped) {
    if (n == 0) return std::u16string();
    if (charset_id == 2000 || ((charset_id == 871 || charset_id == 873) && swapped))
        return zvn_scalar::utf16be_text(b, n);
    if (charset_id == 871 || charset_id == 873) return zvn_scalar::utf16le_text(b, n);
    const std::size_t len = zvn_scalar::until_nul(b, n);
    if (len == 0) return std::u16string();
    zorvane_reader* reader = zorvane_reader::try_instance();
    if (charset_id == 0) {
        // A column without a set of its own is in the dump's database set.
        if (reader) return reader->get_wstring(b, len, false, m_lossy_text);
        return tk_ansi_to_ucs2(std::string(reinterpret_cast<const char*>(b), len), 0);
    }
    const unsigned cp = reader ? reader->get_code_page(charset_id) : 0;
    return tk_ansi_to_ucs2(std::string(reinterpret_cast<const char*>(b), len), cp);
}

void zorvane_reader_th::note_native_type(std::size_t column, int native_type, udb_schema& schema,
                                         bool refine) {
    if (!refine || column >= schema.size()) return;
    t_orcale_ftd* f = dynamic_cast<t_orcale_ftd*>(schema[column]);
    if (!f) return;
    if (f->ora_type == ora_float && native_type != 100 && native_type != 101) {
        // FLOAT(p) of the DDL is a NUMBER subtype and stored as a NUMBER; only
        // BINARY_FLOAT and BINARY_DOUBLE hold IEEE values.
        f->ora_type = ora_number;
        return;
    }
    if (f->ora_type != ora_user_defined) return;
    // Types the DDL rules leave user-defined but whose values the decoders read.
    if (native_type == 100 || native_type == 101) {
        f->ora_type = ora_float;
        f->vartype = VT_R8;
        f->size = 8;
    } else if (native_type == 182 || native_type == 183) {
        f->ora_type = ora_interval;
        f->vartype = VT_BSTR;
    }
}

// ---- column-description blocks -----------------------------------------------------

void zorvane_reader_th_7::skip_field_description(std::istream& stream, udb_schema& schema) {
    zvn_input s(stream, file_size(stream));
    ZVN_TK_TRACE(2, "zorvane_reader_th_7::skip_field_description");
    // Oracle 7 has no binary floating-point types: its FLOAT columns hold NUMBERs.
    for (t_ftd* d : schema)
        if (t_orcale_ftd* f = dynamic_cast<t_orcale_ftd*>(d); f && f->ora_type == ora_float) f->ora_type = ora_number;
    const int64_t size = file_size(s);
    const uint16_t count = rd_u16le(s);
    bool has_871 = false;
    for (uint16_t i = 0; i < count; ++i) {
        const uint16_t w0 = rd_u16le(s);
        rd_u16le(s);
        if (w0 == 871) has_871 = true;
    }
    if (has_871) skip(s, 16, size);
}

void zorvane_reader_th_8::skip_field_description(std::istream& stream, udb_schema& schema) {
    zvn_input s(stream, file_size(stream));
    ZVN_TK_TRACE(2, "zorvane_reader_th_8::skip_field_description");
    const int64_t size = file_size(s);
    const uint16_t count = rd_u16le(s);
    for (uint16_t i = 0; i < count; ++i) {
        const uint16_t type = rd_u16le(s);
        rd_u16le(s);
        note_native_type(i, type, schema, true);
        if (type == 1 || type == 96) skip(s, 4, size);
        ZVN_TK_TRACE(1, "Skip field #%d, new position: %lld", static_cast<int>(i), LL(tell(s)));
    }
    const uint16_t blobs = rd_u16le(s);
    ZVN_TK_TRACE(1, "blb_size=%d", static_cast<int>(blobs));
    if (m_major == 8 && m_minor == 0 && (m_patch == 4 || m_patch == 5)) m_skip_blob_flag = 0;
    else if (m_major == 8 && m_minor == 0 && m_patch == 6) m_skip_blob_flag = 1;
    else m_skip_blob_flag = rd_u16le(s);
    ZVN_TK_TRACE(1, "m_skip_blob_flag=%d", static_cast<int>(m_skip_blob_flag));
    for (uint16_t i = 0; i < blobs; ++i) {
        const uint8_t n = rd_u8(s);
        ZVN_TK_TRACE(1, "Skip blob #%d: %d bytes", static_cast<int>(i), static_cast<int>(n) + 2);
        skip(s, int64_t(n) + 2, size);
    }
}

namespace {

bool needs_extra_description(uint16_t type, bool v10) {
    switch (type) {
        case 112:
        case 113:
        case 121:
            return true;
        case 114:
        case 58:
        case 122:
        case 123:
            return v10;
        default:
            return false;
    }
}

}  // namespace

void zorvane_reader_th::skip_zero_padding(zvn_input& s) {
    // The padding is two zero bytes in every dump seen. A first row whose first length
    // word has a zero low byte (a value of 256, 512, ... bytes) starts with one more
    // zero: an odd run of three or more zeros gives its last zero back to the row.
    const int64_t size = s.size;
    const int64_t start = s.pos;
    for (;;) {
        const int c = s.pos < size ? s.stream.peek() : std::char_traits<char>::eof();
        if (c == std::char_traits<char>::eof()) {
            // Only zero bytes up to the end of the file: stand on the last one read.
            s.stream.clear();
            if (s.pos > 0) seek(s, s.pos - 1);
            return;
        }
        if (c != 0) break;  // the stream stands on the first non-zero byte
        s.stream.get();
        ++s.pos;
    }
    const int64_t zeros = s.pos - start;
    if (zeros >= 3 && zeros % 2 == 1) seek(s, s.pos - 1);
}

void zorvane_reader_th::skip_extra_descriptions(zvn_input& s, const std::vector<uint16_t>& types,
                                                bool v10) {
    const int64_t size = file_size(s);
    ZVN_TK_TRACE(1, "has_extra_description");
    const uint16_t n_fields = rd_u16le(s);
    ZVN_TK_TRACE(1, "n_fields=%d, fld_count=%d", static_cast<int>(n_fields), static_cast<int>(types.size()));
    if (n_fields != types.size()) {
        s.stream.clear();
        throw tk_exception("Can't read table. The column description block is damaged.", 1);
    }
    for (std::size_t i = 0; i < types.size(); ++i) {
        const uint16_t t = types[i];
        if (t == 58 || (t >= 121 && t <= 123)) {
            ZVN_TK_TRACE(1, "Skip SDO_GEOMETRY/XMLCLOB/SQLT_NCO/ARRAY (field #%d) at pos=%lld",
                     static_cast<int>(i), LL(tell(s)));
            for (int k = 0; k < 3; ++k) {
                const uint8_t n = rd_u8(s);
                ZVN_TK_TRACE(1, "c%d=%02X", k + 1, static_cast<int>(n));
                skip(s, n, size);
            }
        } else if (t >= 112 && t <= 114) {
            ZVN_TK_TRACE(1, "Skip CLOB/BLOB/BFILE");
            skip(s, 2, size);
            const uint8_t n = rd_u8(s);
            if (tell(s) + n >= size) {
                ZVN_TK_TRACE(2, "Skipping LOBs failed");
                return;
            }
            skip(s, n, size);
        } else {
            skip(s, 3, size);
        }
    }
    ZVN_TK_TRACE(1, v10 ? "Skip zero-bytes for SDO-geometry" : "Skip zero-bytes if any");
    skip_zero_padding(s);
}

namespace {

// The part of the version 9 and 10 blocks that the two share.
void read_v9_block(zorvane_reader_th& th, zvn_input& s, udb_schema& schema, bool v10,
                   std::vector<uint16_t>& types, bool& extra,
                   void (*note)(zorvane_reader_th&, std::size_t, int, udb_schema&)) {
    const uint16_t count = rd_u16le(s);
    types.clear();
    types.reserve(count);
    extra = false;
    const int64_t size = th.file_size(s);
    for (uint16_t i = 0; i < count; ++i) {
        const uint16_t type = rd_u16le(s);
        const uint16_t fsize = rd_u16le(s);
        ZVN_TK_TRACE(1, "Skip field #%d, type=%d, size=%d", static_cast<int>(i), static_cast<int>(type),
                 static_cast<int>(fsize));
        types.push_back(type);
        note(th, i, type, schema);
        if (type == 1 || type == 96) {
            skip(s, 4, size);
        } else if (type == 112) {
            const uint16_t cs = rd_u16le(s);
            skip(s, 2, size);
            if (i < schema.size()) {
                if (t_orcale_ftd* f = dynamic_cast<t_orcale_ftd*>(schema[i])) f->charset_id = cs;
            }
        }
        if (needs_extra_description(type, v10)) extra = true;
        if (!v10 && type == 121) ZVN_TK_TRACE(2, "Got SDO_GEOMETRY!");
        if (v10 && (type == 58 || (type >= 121 && type <= 123))) {
            ZVN_TK_TRACE(2, "Got SDO_GEOMETRY/XMLCLOB/SQLT_NCO/ARRAY (field #%d)", static_cast<int>(i));
            if (i < schema.size()) {
                t_orcale_ftd* f = dynamic_cast<t_orcale_ftd*>(schema[i]);
                if (f && f->ora_type == ora_user_defined) {
                    ZVN_TK_TRACE(2, "Refine refine Oracle field's type");
                    f->ora_type = t_orcale_ftd::native2oratype(type, 0);
                }
            }
        }
        if (v10) ZVN_TK_TRACE(2, "Position after skiping field %d: %lld", static_cast<int>(i), LL(tell(s)));
    }
}

}  // namespace

struct zorvane_reader_th_access {
    static void note(zorvane_reader_th& th, std::size_t column, int native_type, udb_schema& schema) {
        th.note_native_type(column, native_type, schema, true);
    }
    static void finish(zorvane_reader_th& th, zvn_input& s, const std::vector<uint16_t>& types,
                       bool extra, bool v10) {
        if (extra) {
            th.skip_extra_descriptions(s, types, v10);
            return;
        }
        ZVN_TK_TRACE(1, "!has_extra_description");
        const uint16_t blobs = rd_u16le(s);
        ZVN_TK_TRACE(1, "blb_size=%d", static_cast<int>(blobs));
        th.m_skip_blob_flag = rd_u16le(s);
        ZVN_TK_TRACE(1, "m_skip_blob_flag=%d", static_cast<int>(th.m_skip_blob_flag));
    }
};

void zorvane_reader_th_9::skip_field_description(std::istream& stream, udb_schema& schema) {
    zvn_input s(stream, file_size(stream));
    ZVN_TK_TRACE(2, "zorvane_reader_th_9::skip_field_description");
    std::vector<uint16_t> types;
    bool extra = false;
    read_v9_block(*this, s, schema, false, types, extra, &zorvane_reader_th_access::note);
    zorvane_reader_th_access::finish(*this, s, types, extra, false);
}

void zorvane_reader_th_10::skip_field_description(std::istream& stream, udb_schema& schema) {
    zvn_input s(stream, file_size(stream));
    ZVN_TK_TRACE(2, "zorvane_reader_th_10::skip_field_description");
    std::vector<uint16_t> types;
    bool extra = false;
    read_v9_block(*this, s, schema, true, types, extra, &zorvane_reader_th_access::note);
    zorvane_reader_th_access::finish(*this, s, types, extra, true);
}

// ---- the classic row ---------------------------------------------------------------

bool zorvane_reader_th::check_for_eof(std::istream& s) {
    ZVN_TK_TRACE(1, "zorvane_reader_th::check_for_eof");
    s.clear();
    // A first byte other than 0xFF decides without moving the stream (no seek, so
    // the stream keeps its buffer); only FF needs the second byte.
    const int first = s.peek();
    if (first == std::char_traits<char>::eof()) {
        s.clear();
        ZVN_TK_TRACE(1, "b_eof=%d", 1);
        return true;
    }
    if (first != 0xFF) {
        ZVN_TK_TRACE(1, "b_eof=%d", 0);
        return false;
    }
    const int64_t p = tell(s);
    ZVN_TK_TRACE(1, "streampos_start=%lld", LL(p));
    if (p < 0) {
        s.clear();
        return true;
    }
    uint8_t b[2] = {0, 0};
    s.read(reinterpret_cast<char*>(b), 2);
    const bool short_read = s.gcount() != 2;
    seek(s, p);
    const bool eof = short_read || b[1] == 0xFF;
    ZVN_TK_TRACE(1, "b_eof=%d", eof ? 1 : 0);
    return eof;
}

const std::vector<int>& zorvane_reader_th::map_fields(udb_schema& schema) {
    // The mapping from INSERT names to schema columns is kept while the names and the
    // schema's descriptors (objects and names) stay the same: tables come and go, and
    // a new table's descriptors may reuse a gone one's addresses.
    bool same = m_mapped_names == m_arr_fields && m_mapped_columns.size() == schema.size();
    for (std::size_t i = 0; same && i < schema.size(); ++i)
        same = m_mapped_columns[i] == schema[i] && schema[i] && m_mapped_column_names[i] == schema[i]->name;
    if (!same) {
        m_mapped_names = m_arr_fields;
        m_mapped_columns.assign(schema.begin(), schema.end());
        m_mapped_column_names.clear();
        for (const t_ftd* f : schema) m_mapped_column_names.push_back(f ? f->name : std::u16string());
        m_mapped_index.clear();
        for (const auto& name : m_arr_fields) m_mapped_index.push_back(schema.get_field_idx(name));
        m_columns.assign(schema.size(), nullptr);
        for (std::size_t i = 0; i < schema.size(); ++i)
            m_columns[i] = dynamic_cast<t_orcale_ftd*>(schema[i]);
    }
    return m_mapped_index;
}

udb_record* zorvane_reader_th::get_record(std::istream* stream, udb_schema* schema, int64_t end_pos,
                                          int64_t& last_pos) {
    if (!stream) throw tk_mail_assertion(k_src, __LINE__);
    if (!schema) throw tk_mail_assertion(k_src, __LINE__);
    try {
        zvn_input in(*stream, file_size(*stream));
        return read_classic_row(in, *schema, end_pos, last_pos);
    } catch (const tk_exception&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        // A text conversion's own exception (invalid UTF-8 in a value) fails this
        // record only.
        stream->clear();
        throw tk_exception(std::string("Can't read record. ") + e.what(), 0);
    }
}

udb_record* zorvane_reader_th::read_classic_row(zvn_input& s, udb_schema& schema_ref, int64_t end_pos,
                                                int64_t& last_pos) {
    udb_schema* schema = &schema_ref;
    ZVN_TK_TRACE(1, "zorvane_reader_th::get_record");
    ZVN_TK_TRACE(1, "end_pos=%lld", LL(end_pos));
    ZVN_TK_TRACE(1, "Reading at position: %lld", LL(tell(s)));
    const int64_t fsize = file_size(s);

    const std::vector<int>& index = map_fields(*schema);
    const std::size_t ncols = schema->size();
    std::unique_ptr<udb_record> rec(m_spare != nullptr ? m_spare : new udb_record());
    m_spare = nullptr;
    rec->resize(ncols);
    m_filled.assign(ncols, 0);
    std::vector<std::size_t> lobs;
    std::unique_ptr<tk_exception> deferred;
    m_row_consumed = false;

    auto column = [&](std::size_t i) -> t_orcale_ftd* {
        const int idx = index[i];
        if (idx < 0) {
            s.stream.clear();
            throw tk_exception(std::string("Unknown field name has been found in INSERT statement: ") +
                                   to_ansi(m_arr_fields[i]),
                               1);
        }
        t_orcale_ftd* f = m_columns[static_cast<std::size_t>(idx)];
        if (!f) throw tk_mail_assertion(k_src, __LINE__);
        return f;
    };
    // A slot's first value of the row goes into the field a given-back record left
    // there (a plain udb_field); any other slot gets a new field.
    auto place = [&](std::size_t idx, const std::u16string& name, int32_t size, ole_variant&& v) {
        udb_field* old = (*rec)[idx];
        if (old != nullptr && !m_filled[idx] && typeid(*old) == typeid(udb_field)) {
            old->name = name;
            old->size = size;
            old->not_null = false;
            old->identity = false;
            static_cast<ole_variant&>(*old) = std::move(v);
        } else {
            rec->set(idx, std::make_unique<udb_field>(name, size, std::move(v), false, false));
        }
        m_filled[idx] = 1;
    };
    auto put = [&](std::size_t idx, const t_orcale_ftd& f, int32_t size, ole_variant&& v) {
        place(idx, f.name, size, std::move(v));
    };
    auto fill_nulls = [&]() {
        for (std::size_t i = 0; i < ncols; ++i) {
            if (!m_filled[i]) {
                const t_ftd* f = (*schema)[i];
                place(i, f ? f->name : std::u16string(), f ? f->size : 0, ole_variant());
            }
        }
    };

    for (std::size_t i = 0; i < m_arr_fields.size(); ++i) {
        t_orcale_ftd* f = column(i);
        const std::size_t idx = static_cast<std::size_t>(index[i]);
        m_current_column = f->name;
        const int64_t p = tell(s);
        ZVN_TK_TRACE(1, "pos=%lld, filesize=%lld", LL(p), LL(fsize));
        if (p <= 0 || p + 2 > fsize) fail_eof(s);
        const uint16_t L = rd_u16le(s);
        ZVN_TK_TRACE(1, "GOT FIELD SIZE: %d", static_cast<int>(L));

        if (L == 0xFFFF) {
            ZVN_TK_TRACE(3, "WARNING: unexpected EOR(1) at position %lld", LL(p));
            return nullptr;
        }
        if (L == 0x0000) {
            ZVN_TK_TRACE(3, "WARNING: unexpected EOR(2) at position %lld", LL(p));
            for (std::size_t j = i; j < m_arr_fields.size(); ++j) {
                t_orcale_ftd* g = column(j);
                const std::size_t gi = static_cast<std::size_t>(index[j]);
                if (!m_filled[gi]) put(gi, *g, g->size, ole_variant());
            }
            fill_nulls();
            last_pos = tell(s);
            if (deferred) {
                m_row_consumed = true;
                throw *deferred;
            }
            return rec.release();
        }

        ole_variant value;
        const int32_t ora = f->ora_type;
        m_declared_size = (ora == ora_raw || ora == ora_rowid) && f->size > 0 ? static_cast<uint32_t>(f->size) : 0;
        try {
        if (L == 0xFFFA) {
            const uint32_t M = rd_u32le(s);
            ZVN_TK_TRACE(1, "Got 4-bytes size: %d", static_cast<int>(M));
            if (tell(s) + int64_t(M) > fsize) fail_eof(s);
            // The long lengths of the types whose readers take a length of their own.
            if (ora == ora_long) get_long_value(value, s, M, f->charset_id);
            else if (ora == ora_xmltype) get_xmltype_value(value, s, M, f->charset_id);
            else if (ora == ora_sdo_geometry) {
                if (read_sdo_geometry(s, M)) value = ole_variant(m_sdo.to_wkt_str());
            } else value = get_ole_value(f->vartype, ora, s, M);
        } else if (ora == ora_varchar2 && L > f->size && (L & 0xFF00) == 0x8000) {
            ZVN_TK_TRACE(2, "Got meta-size, refine it: fld_size=%d", static_cast<int>(L & 0xFF));
            value = get_multi_string_value(s, L & 0xFF);
        } else if (L == 0xFFFE) {
            ZVN_TK_TRACE(1, "Got NULL-value");
        } else {
            if (L != 0xFFFD && p + 2 + L > fsize) {
                ZVN_TK_TRACE(2, "ERROR: unexpected EOR(1) at position %lld", LL(p));
                fail_eof(s);
            }
            switch (ora) {
                case ora_blob:
                case ora_bfile:
                case ora_clob:
                    ZVN_TK_TRACE(1, "Got BLOB/CLOB (p_field->ora_type=%d)", ora);
                    if (L != 0xFFFD) {
                        // The in-row part is the LOB's locator; its data follows the row.
                        ZVN_TK_TRACE(1, "Store blob description");
                        lobs.push_back(idx);
                        skip(s, L, fsize);
                    } else {
                        value = get_ole_value(f->vartype, ora, s, L);
                    }
                    break;
                case ora_long:
                    ZVN_TK_TRACE(1, "Got LONG");
                    get_long_value(value, s, L, f->charset_id);
                    break;
                case ora_xmltype:
                    ZVN_TK_TRACE(1, "Got XMLTYPE");
                    get_xmltype_value(value, s, L, f->charset_id);
                    break;
                case ora_sdo_geometry: {
                    ZVN_TK_TRACE(1, "Got SDO_GEOMETRY");
                    if (read_sdo_geometry(s, L)) value = ole_variant(m_sdo.to_wkt_str());
                    break;
                }
                default:
                    value = get_ole_value(f->vartype, ora, s, L);
                    break;
            }
        }
        } catch (const zvn_eof_error&) {
            throw;
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& ex) {
            const tk_exception* tk = dynamic_cast<const tk_exception*>(&ex);
            if (tk && tk->level != 0) throw;
            // A value that was read whole but cannot be taken fails the record once
            // the rest of the row has been read, so that the next row can be found.
            if (!deferred)
                deferred = tk ? std::make_unique<tk_exception>(*tk)
                              : std::make_unique<tk_exception>(std::string("Can't read record. ") + ex.what(), 0);
            value = ole_variant();
        }
        m_declared_size = 0;
        put(idx, *f, f->size, std::move(value));
    }
    m_current_column.clear();

    ZVN_TK_TRACE(1, ">>> iterate through possible blobs (1)");
    ZVN_TK_TRACE(1, "BLOBs count (blbs_count)=%d, m_skip_blob_flag=%d", static_cast<int>(lobs.size()),
             static_cast<int>(m_skip_blob_flag));
    if (m_skip_blob_flag == 0) {
        ZVN_TK_TRACE(1, "!m_skip_blob_flag");
        if (has_blob_separator()) {
            ZVN_TK_TRACE(1, "Skip 2 bytes...");
            skip(s, 2, fsize);
        }
        for (std::size_t k = 0; k < lobs.size(); ++k) {
            ZVN_TK_TRACE(1, "Processing LOB #%d", static_cast<int>(k));
            const std::size_t idx = lobs[k];
            t_orcale_ftd* f = m_columns[idx];
            m_current_column = f->name;
            int64_t count = 0;
            ole_variant v;
            try {
                v = get_blob_value(s, count, f->vartype == VT_BSTR ? VT_BSTR : VT_BLOB, f->charset_id);
            } catch (const zvn_eof_error&) {
                throw;
            } catch (const tk_exception& e) {
                if (e.level != 0) throw;
                if (!deferred) deferred = std::make_unique<tk_exception>(e);
            }
            const int32_t sz = count > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                                           : static_cast<int32_t>(count);
            put(idx, *f, sz, std::move(v));
        }
        m_current_column.clear();
    }
    fill_nulls();

    last_pos = tell(s);
    if (last_pos + 2 < fsize) {
        // The word 00 00 ends the row; any other word is the next row's first length
        // and stays unread. Peeking keeps the stream's buffer, which a seek back drops.
        // Straight from the stream's buffer, as peek and get would on a good stream.
        std::streambuf* sb = s.stream.rdbuf();
        if (sb != nullptr && s.stream.good() && sb->sgetc() == 0) {
            sb->sbumpc();
            ++s.pos;
            if (sb->sgetc() == 0) {
                sb->sbumpc();
                ++s.pos;
                ZVN_TK_TRACE(2, "Found 00 00, skip it");
                last_pos += 2;
            } else if (!std::streambuf::traits_type::eq_int_type(sb->sungetc(),
                                                                 std::streambuf::traits_type::eof())) {
                --s.pos;
            } else {
                seek(s, last_pos);
            }
        }
        s.stream.clear();
    }
    if (deferred) {
        m_row_consumed = true;
        throw *deferred;
    }
    return rec.release();
}

// ---- scalar values -----------------------------------------------------------------

ole_variant zorvane_reader_th::get_ole_value(VARTYPE vt, int32_t ora_type, std::istream* stream,
                                             uint32_t length, uint32_t code_page) {
    if (!stream) throw tk_mail_assertion(k_src, __LINE__);
    zvn_input in(*stream, file_size(*stream));
    return get_ole_value(vt, ora_type, in, length, code_page);
}

ole_variant zorvane_reader_th::get_ole_value(VARTYPE vt, int32_t ora_type, zvn_input& s, uint32_t length,
                                             uint32_t code_page) {
    (void)code_page;
    ZVN_TK_TRACE(2, "zorvane_reader_th::get_ole_value(vartype=%d,oratype=%d,size=%d)", static_cast<int>(vt),
             ora_type, static_cast<int>(length));
    switch (vt) {
        case VT_I1:
        case VT_I2:
        case VT_I4:
        case VT_I8: {
            return zvn_rowval::to_integer_type(get_floating_value1(s, length), vt);
        }
        case VT_R8:
        case VT_DECIMAL:
            if (ora_type == ora_float) {
                ZVN_TK_TRACE(1, "Processing VT_DECIMAL or VT_R8");
                return get_IEEE754_value(s, length);
            }
            return get_floating_value1(s, length);
        case VT_DATE:
            if (ora_type == ora_date) {
                ZVN_TK_TRACE(1, "Process VT_DATE, a_oracle_type=%d", ora_type);
                return get_datetime_value(s, length);
            }
            if (ora_type == ora_timestamp) return get_timestamp_value(s, length);
            [[fallthrough]];
        case VT_BLOB:
        case VT_ARRAY | VT_UI1:
            switch (ora_type) {
                case ora_blob:
                    if (length != 0xFFFD) {
                        skip(s, length, file_size(s));
                        return ole_variant();
                    }
                    [[fallthrough]];
                case ora_bfile:
                case ora_raw:
                case ora_long_raw:
                case ora_rowid:
                case ora_nested_table:
                case ora_varray: {
                    ZVN_TK_TRACE(1, "Process VT_BLOB, a_oracle_type=%d", ora_type);
                    ZVN_TK_TRACE(1, "Process as LONG_RAW");
                    ole_variant v;
                    get_longraw_value(v, s, length);
                    return v;
                }
                case ora_long:
                    ZVN_TK_TRACE(1, "Got __LONG!");
                    return get_string_value(s, length, ora_type);
                default:
                    if (length == 0xFFFD) {
                        std::vector<uint8_t> ignored;
                        read_equal_chunks(s, ignored, true);
                    } else {
                        skip(s, length, file_size(s));
                    }
                    return ole_variant();
            }
        case VT_BSTR:
            if (length == 0xFFFD) {
                // Text of any kind in the chunked form.
                ole_variant v;
                get_long_value(v, s, length, 0);
                return v;
            }
            if (ora_type == ora_interval) return get_interval_value(s, length);
            return get_string_value(s, length, ora_type);
        default:
            throw tk_mail_assertion(k_src, __LINE__);
    }
}

ole_variant zorvane_reader_th::get_floating_value1(zvn_input& s, uint32_t length) {
    ZVN_TK_TRACE(1, "zorvane_reader_th::get_floating_value1(%d)", static_cast<int>(length));
    if (length > 22) {
        skip(s, length, file_size(s));
        throw tk_exception("Can't read record. Number error.", 0);
    }
    uint8_t b[22];
    read_exact(s, b, length);
    return get_floating_value2(b, length);
}

ole_variant zorvane_reader_th::get_floating_value2(const uint8_t* bytes, std::size_t n) {
    ZVN_TK_TRACE(1, "zorvane_reader_th::get_floating_value2(%d)", static_cast<int>(n));
    zvn_scalar::ora_number num;
    if (zvn_scalar::decode_number(bytes, n, num) != zvn_scalar::decode_status::ok)
        throw tk_exception("Can't read record. Number error.", 0);
    return zvn_rowval::from_number(num);
}

ole_variant zorvane_reader_th::get_IEEE754_value(zvn_input& s, uint32_t length) {
    ZVN_TK_TRACE(1, "zorvane_reader_th::get_IEEE754_value(%d)", static_cast<int>(length));
    if (length != 4 && length != 8) {
        skip(s, length, file_size(s));
        throw tk_exception("Can't read record. Number error.", 0);
    }
    uint8_t b[8];
    read_exact(s, b, length);
    zvn_scalar::ora_ieee v;
    zvn_scalar::decode_ieee754(b, length, v);
    if (v.kind == zvn_scalar::ieee_kind::zero) return ole_variant(static_cast<int32_t>(0));
    return ole_variant(v.real);
}

void zorvane_reader_th::count_notice(value_notice kind) {
    for (notice_count& n : m_notices)
        if (n.kind == kind && n.column == m_current_column) {
            ++n.count;
            return;
        }
    m_notices.push_back({m_current_column, kind, 1});
}

std::vector<std::u16string> zorvane_reader_th::take_notices() {
    std::vector<std::u16string> out;
    for (const notice_count& n : m_notices) {
        const char* what = n.kind == value_notice::two_digit_year
                               ? "years below 100 read as two-digit years (0-29 as 2000-2029, 30-99 as 1930-1999)"
                           : n.kind == value_notice::date_past_9999 ? "years above 9999 stored as NULL"
                                                                    : "SDO_GEOMETRY that could not be read stored as NULL";
        const std::string count = " in " + std::to_string(n.count) + (n.count == 1 ? " value." : " values.");
        out.push_back(u"Column " + n.column + u": " + tk_utf8_to_wstring(what + count));
    }
    m_notices.clear();
    return out;
}

namespace {

void note_date(zorvane_reader_th& th, zvn_rowval::date_note note) {
    if (note == zvn_rowval::date_note::two_digit_year) th.count_notice(zorvane_reader_th::value_notice::two_digit_year);
    else if (note == zvn_rowval::date_note::past_9999) th.count_notice(zorvane_reader_th::value_notice::date_past_9999);
}

}  // namespace

ole_variant zorvane_reader_th::get_datetime_value(zvn_input& s, uint32_t length) {
    ZVN_TK_TRACE(1, "zorvane_reader_th::get_datetime_value (size=%d)", static_cast<int>(length));
    if (length != 7 && length != 4) {
        ZVN_TK_TRACE(3, "Date reading error, pos: %lld", LL(tell(s)));
        skip(s, length, file_size(s));
        throw tk_exception("Can't read record. Date error.", 0);
    }
    uint8_t b[7];
    read_exact(s, b, length);
    zvn_scalar::ora_datetime d;
    zvn_rowval::date_note note;
    ole_variant v = zvn_rowval::from_date(zvn_scalar::decode_date(b, length, d), d, note);
    note_date(*this, note);
    return v;
}

ole_variant zorvane_reader_th::get_timestamp_value(zvn_input& s, uint32_t length) {
    ZVN_TK_TRACE(1, "zorvane_reader_th::get_timestamp_value(a_fld_size=%d)", static_cast<int>(length));
    if (length < 7 || length > 254) {
        ZVN_TK_TRACE(3, "Date reading error, pos: %lld", LL(tell(s)));
        skip(s, length == 0xFFFD ? 0 : length, file_size(s));
        throw tk_exception("Can't read record. Date error.", 0);
    }
    uint8_t b[254];
    read_exact(s, b, length);
    zvn_scalar::ora_datetime d;
    zvn_rowval::date_note note;
    ole_variant v = zvn_rowval::from_date(zvn_scalar::decode_timestamp(b, length, d), d, note);
    note_date(*this, note);
    return v;
}

ole_variant zorvane_reader_th::get_interval_value(zvn_input& s, uint32_t length) {
    ZVN_TK_TRACE(1, "zorvane_reader_th::get_interval_value(%d)", static_cast<int>(length));
    std::vector<uint8_t> b;
    read_bytes(s, b, length);
    const std::string text = zvn_scalar::decode_interval(b.data(), b.size());
    return ole_variant(text);
}

ole_variant zorvane_reader_th::get_string_value(zvn_input& s, uint32_t length, int32_t ora_type) {
    ZVN_TK_TRACE(1, "zorvane_reader_th::get_string_value(a_fld_size=%d)", static_cast<int>(length));
    // Short texts are read into a buffer on the stack.
    uint8_t small[256];
    std::vector<uint8_t> big;
    const uint8_t* b = small;
    if (length <= sizeof small) {
        read_exact(s, small, length);
    } else {
        read_bytes(s, big, length);
        b = big.data();
    }
    const bool national = ora_type == ora_nchar || ora_type == ora_nvarchar2;
    zorvane_reader* reader = zorvane_reader::try_instance();
    std::u16string text;
    if (reader) text = reader->get_wstring(b, length, national, m_lossy_text);
    else text = tk_ansi_to_ucs2(std::string(b, b + zvn_scalar::until_nul(b, length)), 0);
    return ole_variant(text);
}

ole_variant zorvane_reader_th::get_multi_string_value(zvn_input& s, uint32_t first) {
    ZVN_TK_TRACE(1, "zorvane_reader_th::get_multi_string_value(a_fld_size=%d)", static_cast<int>(first));
    std::vector<uint8_t> b;
    ZVN_TK_TRACE(1, "us_chunk_size=%d", static_cast<int>(first));
    read_bytes(s, b, first);
    const uint16_t m = rd_u16le(s);
    ZVN_TK_TRACE(1, "us_chunk_size=%d", static_cast<int>(m));
    read_bytes(s, b, m);
    const std::size_t len = zvn_scalar::until_nul(b.data(), b.size());
    return ole_variant(charset_text(b.data(), len, 0));
}

// ---- LONG, LONG RAW, XMLTYPE, LOB --------------------------------------------------

void zorvane_reader_th::get_long_value(ole_variant& value, zvn_input& s, uint32_t L,
                                       uint16_t charset_id) {
    ZVN_TK_TRACE(1, "zorvane_reader_th::get_long_value(%d,%d)", static_cast<int>(L), static_cast<int>(charset_id));
    value = ole_variant();
    if (L == 0) return;
    std::vector<uint8_t> b;
    if (L == 0xFFFD) read_equal_chunks(s, b, true);
    else read_bytes(s, b, L);
    ZVN_TK_TRACE(1, "After get_long_value: pos=%lld", LL(tell(s)));
    value = ole_variant(charset_text(b.data(), b.size(), charset_id));
}

void zorvane_reader_th::get_longraw_value(ole_variant& value, zvn_input& s, uint32_t L) {
    ZVN_TK_TRACE(1, "zorvane_reader_th::get_longraw_value(%d)", static_cast<int>(L));
    std::vector<uint8_t> b;
    if (L == 0xFFFD) {
        ZVN_TK_TRACE(1, "LONGRAW contains multiple chunks");
        read_equal_chunks(s, b, true);
        skip(s, 2, file_size(s));
    } else {
        ZVN_TK_TRACE(1, "LONGRAW contains 1 chunk");
        read_bytes(s, b, L);
    }
    value = zvn_rowval::from_bytes(b);
    ZVN_TK_TRACE(1, "zorvane_reader_th::get_longraw_value - END");
}

void zorvane_reader_th_8::get_longraw_value(ole_variant& value, zvn_input& s, uint32_t L) {
    ZVN_TK_TRACE(1, "zorvane_reader_th_8::get_longraw_value(%d)", static_cast<int>(L));
    std::vector<uint8_t> b;
    if (L == 0xFFFD) {
        const uint16_t last = read_equal_chunks(s, b, false);
        if (last != 0) {
            read_bytes(s, b, last);
            skip(s, 2, file_size(s));
        }
    } else {
        read_bytes(s, b, L);
    }
    ZVN_TK_TRACE(1, "Just before constructing ole_variant");
    value = zvn_rowval::from_bytes(b);
}

void zorvane_reader_th_9::get_longraw_value(ole_variant& value, zvn_input& s, uint32_t L) {
    ZVN_TK_TRACE(1, "zorvane_reader_th_9::get_longraw_value(%d)", static_cast<int>(L));
    const int64_t size = file_size(s);
    std::vector<uint8_t> b;
    if (L == 0xFFFD) {
        ZVN_TK_TRACE(1, "oracle_tokens::__LONG_RAW_DATA == a_length");
        const uint16_t last = read_equal_chunks(s, b, true);
        if (last != 0) {
            ZVN_TK_TRACE(1, "Skip 2 bytes after LONG_RAW");
            skip(s, 2, size);
            ZVN_TK_TRACE(1, "Position after reading LONG RAW=%lld", LL(tell(s)));
        }
    } else {
        ZVN_TK_TRACE(1, "oracle_tokens::__LONG_RAW_DATA != a_length");
        uint32_t n = L;
        for (;;) {
            ZVN_TK_TRACE(1, "chunk_size=%d", static_cast<int>(n));
            read_bytes(s, b, n);
            const int64_t p = tell(s);
            ZVN_TK_TRACE(1, "After reading chunk, pos: %lld", LL(p));
            if (p + 2 >= size) {
                ZVN_TK_TRACE(2, "EOF reached");
                break;
            }
            const uint16_t m = rd_u16be(s);
            ZVN_TK_TRACE(1, "Chunk marker=%04X", static_cast<int>(m));
            if (m == 0x0301 || m == 0x0601 || m == 0x09F1) {
                n = rd_u8(s);
                if (n == 0xFE) n = rd_u16be(s);
                // A value that its column's size leaves no room to continue ends here:
                // the marker is the next column's length (03 01 is 259 little-endian).
                if (m_declared_size == 0 || b.size() + n <= m_declared_size) continue;
                ZVN_TK_TRACE(1, "No room for a continuation in a column of size %d", static_cast<int>(m_declared_size));
            }
            ZVN_TK_TRACE(1, "No more chunks to read");
            seek(s, p);
            break;
        }
    }
    value = zvn_rowval::from_bytes(b);
    ZVN_TK_TRACE(1, "zorvane_reader_th_9::get_longraw_value - END");
}

void zorvane_reader_th::get_xmltype_value(ole_variant& value, zvn_input& s, uint32_t length,
                                          uint16_t charset_id) {
    ZVN_TK_TRACE(1, "zorvane_reader_th::get_xmltype_value");
    std::vector<uint8_t> b;
    if (length == 0xFFFD) read_equal_chunks(s, b, true);
    else read_bytes(s, b, length);
    if (b.size() <= 8) {
        value = ole_variant(std::u16string());
        return;
    }
    const uint8_t* text = b.data() + 8;
    const std::size_t len = zvn_scalar::until_nul(text, b.size() - 8);
    if (charset_id == 0) {
        value = ole_variant(charset_text(text, len, 0));
    } else {
        value = ole_variant(tk_ansi_to_ucs2(std::string(reinterpret_cast<const char*>(text), len), charset_id));
    }
}

ole_variant zorvane_reader_th::get_blob_value(zvn_input& s, int64_t& byte_count, VARTYPE vt,
                                              uint16_t charset_id) {
    ZVN_TK_TRACE(2, "zorvane_reader_th::get_blob_value");
    ZVN_TK_TRACE(2, "cur_pos=%lld", LL(tell(s)));
    byte_count = 0;
    const uint16_t T = rd_u16le(s);
    ZVN_TK_TRACE(1, "chunk_type=%d", static_cast<int>(T));
    if (T == 0) return ole_variant();
    std::vector<uint8_t> b;
    if (T != 0xFFFA && T != 0xFFFC) {
        read_bytes(s, b, T);
    } else {
        uint64_t total = 0;
        if (T == 0xFFFC) {
            total = rd_u64le(s);
            ZVN_TK_TRACE(2, "Got blob_length(1)=%lld", LL(total));
        } else {
            const uint16_t t = rd_u16le(s);
            if (t == 0xFFFA) {
                total = rd_u32le(s);
                ZVN_TK_TRACE(1, "Got blob_length(2)=%d", static_cast<int>(total));
            } else {
                total = t;
                ZVN_TK_TRACE(1, "Got blob_length(3)=%d", static_cast<int>(total));
            }
        }
        uint16_t c = rd_u16le(s);
        ZVN_TK_TRACE(1, "chunk_size=%d", static_cast<int>(c));
        for (;;) {
            read_bytes(s, b, c);
            byte_count += c;
            if (T == 0xFFFA) {
                const uint16_t c2 = rd_u16le(s);
                ZVN_TK_TRACE(1, "chunk_size(2)=%d", static_cast<int>(c2));
                if (c2 == c) continue;
                read_bytes(s, b, c2);
                break;
            }
            if (static_cast<uint64_t>(byte_count) < total) {
                c = rd_u16le(s);
                ZVN_TK_TRACE(1, "chunk_size(3)=%d", static_cast<int>(c));
                continue;
            }
            if (static_cast<uint64_t>(byte_count) > total) read_bytes(s, b, c);
            break;
        }
    }
    if (vt == VT_BSTR) {
        ZVN_TK_TRACE(1, "type == VT_BSTR, cp=%04X", static_cast<int>(charset_id));
        return ole_variant(charset_text(b.data(), b.size(), charset_id, is_utf8_lob_swapped()));
    }
    ZVN_TK_TRACE(1, "Just before constructing ole_variant");
    return zvn_rowval::from_bytes(b);
}

// ---- SDO_GEOMETRY ------------------------------------------------------------------

bool zorvane_reader_th::read_sdo_geometry(zvn_input& s, uint32_t length) {
    ZVN_TK_TRACE(1, "zorvane_reader_th::read_sdo_geometry(%d)", static_cast<int>(length));
    ZVN_TK_TRACE(1, "Reading sdo_geometry at position: %lld", LL(tell(s)));
    std::vector<uint8_t> b;
    if (length == 0xFFFD) read_equal_chunks(s, b, true);
    else read_bytes(s, b, length);
    if (!zvn_sdo::read_classic_image(b.data(), b.size(), m_sdo)) {
        // The image was read whole, so the row goes on; the value alone is lost, and told.
        m_sdo.clean();
        count_notice(value_notice::bad_geometry);
        return false;
    }
    ZVN_TK_TRACE(1, "SDO_GTYPE=%d", static_cast<int>(m_sdo.gtype));
    return true;
}

// ---- Data Pump LOB and long text ---------------------------------------------------

namespace {

// True when at least n more bytes stand in the file.
bool have(zvn_input& s, int64_t size, int64_t n) {
    const int64_t p = tell(s);
    return p >= 0 && p + n <= size;
}

}  // namespace

ole_variant zorvane_reader_th::get_clob_value(zvn_input& s, int64_t& byte_count, uint16_t charset_id) {
    ZVN_TK_TRACE(2, "zorvane_reader_th::get_clob_value(cp=%d)", static_cast<int>(charset_id));
    const int64_t size = file_size(s);
    byte_count = 0;
    std::vector<uint8_t> b;
    for (;;) {
        uint32_t n = rd_u8(s);
        if (n == 0) n = rd_u8(s);
        if (n == 0xFF) {
            ZVN_TK_TRACE(2, "Empty CLOB/chunk found");
            break;
        }
        if (n == 0xFE) {
            ZVN_TK_TRACE(1, "2-bytes chunk");
            n = rd_u16be(s);
        }
        ZVN_TK_TRACE(1, "chunk_size=%d", static_cast<int>(n));
        read_bytes(s, b, n);
        byte_count += n;
        const int64_t p = tell(s);
        ZVN_TK_TRACE(1, "cur_pos=%lld", LL(p));
        if (!have(s, size, 2)) break;
        const uint8_t a = rd_u8(s);
        const uint8_t c = rd_u8(s);
        if ((a == 2 || a == 3 || a == 6) && (c == 1 || c == 2 || c == 20 || c == 28)) continue;
        ZVN_TK_TRACE(2, "No more CLOB-chunks to read, break");
        seek(s, p);
        break;
    }
    if (b.empty()) return ole_variant();
    const std::size_t len = zvn_scalar::until_nul(b.data(), b.size());
    return ole_variant(tk_utf8_to_wstring(std::string_view(reinterpret_cast<const char*>(b.data()), len)));
}

ole_variant zorvane_reader_th::get_xml_clob_value(zvn_input& s, uint16_t charset_id, bool& is_last) {
    const int64_t size = file_size(s);
    std::vector<uint8_t> b;
    bool any = false;
    for (;;) {
        const int64_t p = tell(s);
        if (any) {
            if (!have(s, size, 2)) break;
            const uint8_t a = rd_u8(s);
            rd_u8(s);
            ZVN_TK_TRACE(1, "is_blob_record(%d)", static_cast<int>(a));
            if (a == 8 || a == 9 || a == 12) {
                seek(s, p);
                is_last = true;
                break;
            }
            if (a != 3 && a != 6) {
                seek(s, p);
                break;
            }
        }
        uint32_t n = rd_u8(s);
        bool more = false;
        if (n == 0xFE) {
            n = rd_u16be(s);
            more = true;
        } else {
            if (any) {
                seek(s, p);
                break;
            }
            if (n == 0xFF) return ole_variant();
        }
        read_bytes(s, b, n);
        any = true;
        if (!more) break;
    }
    if (charset_id == 0) return zvn_rowval::from_bytes(b);
    return ole_variant(charset_text(b.data(), b.size(), charset_id));
}

ole_variant zorvane_pump_reader_th::get_blob_value(zvn_input& s, int64_t& byte_count, VARTYPE vt,
                                                   uint16_t charset_id, uint8_t marker, bool& is_last) {
    ZVN_TK_TRACE(1, "zorvane_pump_reader_th::get_blob_value(%d)", static_cast<int>(vt));
    ZVN_TK_TRACE(1, "cur_pos=%lld", LL(tell(s)));
    const int64_t size = file_size(s);
    byte_count = 0;
    uint32_t n = rd_u8(s);
    if (n == 0xFE) {
        ZVN_TK_TRACE(1, "2-bytes chunk");
        n = rd_u16be(s);
        ZVN_TK_TRACE(2, "blb_size=%d", static_cast<int>(n));
    }
    if (n == 0) return ole_variant();
    ZVN_TK_TRACE(1, "Processing BLOB with chunks");
    std::vector<uint8_t> b;
    bool last_chunk = false;
    for (;;) {
        ZVN_TK_TRACE(1, "blb_size(2)=%d", static_cast<int>(n));
        read_bytes(s, b, n);
        const int64_t p = tell(s);
        if (last_chunk) {
            ZVN_TK_TRACE(1, "This is last chunk, break");
            break;
        }
        if (!have(s, size, 1)) break;
        const uint8_t c = rd_u8(s);
        ZVN_TK_TRACE(1, "BLOB: c=%d at %lld", static_cast<int>(c), LL(p));
        const bool continuation = c == 2 || c == 3 || c == 4 || c == 6;
        if (c == 0 || c == 8 || c == 9 || c == 12 || c == 0xFE || (continuation && c == marker)) {
            seek(s, p);
            if (c == 12) is_last = true;
            break;
        }
        if (!continuation) {
            ZVN_TK_TRACE(1, "Abort LOB reading, pos: %lld", LL(p));
            seek(s, p);
            break;
        }
        if (!have(s, size, 2)) {
            seek(s, p);
            break;
        }
        const uint8_t x = rd_u8(s);
        const uint8_t y = rd_u8(s);
        if (c == 4) {
            if (x != 3) {
                seek(s, p);
                break;
            }
            n = y;
        } else if (y == 0xFE) {
            if (c == 6 && x == 1) is_last = true;
            n = rd_u16be(s);
        } else {
            if (c == 6 && x == 1) is_last = true;
            n = y;
        }
        last_chunk = c != 3;
    }
    byte_count = static_cast<int64_t>(b.size());
    if (vt == VT_BSTR) return ole_variant(charset_text(b.data(), b.size(), charset_id));
    ZVN_TK_TRACE(1, "Just before constructing BLOB's ole_variant");
    return zvn_rowval::from_bytes(b);
}

// The Data Pump rows (get_record, check_for_eof) are read in zorvane_pump_th.cpp.

// ---- stream entry points -----------------------------------------------------------

void zorvane_reader_th::get_longraw_value(ole_variant& value, std::istream& stream, uint32_t length) {
    zvn_input in(stream, file_size(stream));
    get_longraw_value(value, in, length);
}

ole_variant zorvane_reader_th::get_blob_value(std::istream& stream, int64_t& byte_count, VARTYPE vt,
                                              uint16_t charset_id) {
    zvn_input in(stream, file_size(stream));
    return get_blob_value(in, byte_count, vt, charset_id);
}

ole_variant zorvane_reader_th::get_clob_value(std::istream& stream, int64_t& byte_count, uint16_t charset_id) {
    zvn_input in(stream, file_size(stream));
    return get_clob_value(in, byte_count, charset_id);
}

ole_variant zorvane_reader_th::get_xml_clob_value(std::istream& stream, uint16_t charset_id, bool& is_last) {
    zvn_input in(stream, file_size(stream));
    return get_xml_clob_value(in, charset_id, is_last);
}

ole_variant zorvane_pump_reader_th::get_blob_value(std::istream& stream, int64_t& byte_count, VARTYPE vt,
                                                   uint16_t charset_id, uint8_t marker, bool& is_last) {
    zvn_input in(stream, file_size(stream));
    return get_blob_value(in, byte_count, vt, charset_id, marker, is_last);
}
