// Row decoders: the factory and construction, and the value decoders that every
// version and both dump kinds share (scalars, LONG, LONG RAW, XMLTYPE, the LOB data
// after a classic row, the classic SDO_GEOMETRY image). The classic column
// descriptions, the classic row and the Data Pump LOB readers have files of their own
// (zorvane_classic_desc.cpp, zorvane_classic_row.cpp, zorvane_pump_lob.cpp). See
// zorvane_reader_th.h.
#include "ZVN/zorvane_reader_th.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <typeinfo>

#include "TK/tk_utils.h"
#include "UDB/udb_db.h"
#include "ZVN/zorvane_reader.h"
#include "ZVN/zorvane_reader_th_local.h"
#include "ZVN/zorvane_rowval.h"
#include "ZVN/zorvane_scalar.h"
#include "ZVN/zorvane_stream.h"
#include "ZVN/zorvane_trace.h"
#include "ZVN/zorvane_types.h"

using namespace zvn_th;

namespace {

// The most room the LOB scratch keeps from one value to the next (bytes, or characters).
constexpr std::size_t k_scratch_kept = 64 * 1024;

}  // namespace

// ---- construction and the factory ----------------------------------------------------

zorvane_reader_th::zorvane_reader_th() { ZVN_TRACE(2, "zorvane_reader_th::ctor"); }

zorvane_reader_th::~zorvane_reader_th() {
    ZVN_TRACE(2, "zorvane_reader_th::dtor");
    // The spare record goes first, while the other members still stand. Left to the members' own
    // destruction, it would go at the place its declaration gives it.
    m_spare.reset();
}

// Gives the schema's fields cast to t_orcale_ftd, index for index. The casts are kept between
// calls, so a row of the same schema costs a comparison of pointers and no dynamic_cast. The sizes
// are compared before std::equal, which would otherwise run past the end of the shorter list. The
// reference points at the decoder's own list, which changes when a call brings another schema or a
// new generation.
const std::vector<t_orcale_ftd*>& zorvane_reader_th::oracle_columns(const udb_schema& schema) {
    // A table sets its fields whenever it starts a partition, so that a new table's
    // descriptors at a gone one's addresses are cast anew.
    if (m_cast_generation != m_fields_generation || m_cast_from.size() != schema.size() ||
        !std::equal(m_cast_from.begin(), m_cast_from.end(), schema.begin())) {
        m_cast_generation = m_fields_generation;
        m_cast_from.assign(schema.begin(), schema.end());
        m_cast_columns.resize(schema.size());
        // A field of another type leaves a null at its index, so whoever walks the list has to
        // test each entry.
        for (std::size_t i = 0; i < schema.size(); ++i)
            m_cast_columns[i] = dynamic_cast<t_orcale_ftd*>(schema[i]);
    }
    return m_cast_columns;
}

// Takes over a record that its user has finished with. There is room for one spare, so a record
// already kept is deleted when another comes in. Giving back the spare itself must do nothing:
// reset() with the pointer it already holds would delete the record and keep its dead address.
void zorvane_reader_th::give_back(udb_record* record) {
    if (record == nullptr || record == m_spare.get()) return;
    m_spare.reset(record);
}

// Decides whether a failed value may be put aside so that reading goes on. The bare throw passes
// on the exception being handled, so this may be called from inside a catch block only; elsewhere
// it ends the program. End of file, lack of memory and a tk_exception with a level other than 0 go
// on to the caller.
void zvn_value_failure::keep(const std::exception& ex) {
    if (dynamic_cast<const zvn_eof_error*>(&ex) != nullptr ||
        dynamic_cast<const std::bad_alloc*>(&ex) != nullptr)
        throw;
    const tk_exception* tk = dynamic_cast<const tk_exception*>(&ex);
    if (tk && tk->level != 0) throw;
    // The first failure is the one kept, and later ones are dropped. A tk_exception is copied as
    // it is; another exception has its text put behind "Can't read record. " so that it can be
    // told in the same form.
    if (!m_first)
        m_first = tk ? std::make_unique<tk_exception>(*tk)
                     : std::make_unique<tk_exception>(std::string("Can't read record. ") + ex.what(), 0);
}

zorvane_reader_th_7::zorvane_reader_th_7() { m_skip_blob_flag = 1; }

// Takes the export version from the dump's header text: "EXPORT:V08.01.07" gives 8, 1 and 7, and a
// header that stops after "V10.02" gives 10, 2 and 0. With an empty header, or one that starts
// otherwise, the three members keep the values they were declared with.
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

zorvane_reader_th_10::zorvane_reader_th_10(const std::string& header) : zorvane_reader_th_9(header) {}

zorvane_pump_reader_th::zorvane_pump_reader_th(uint32_t version) : ui_version(version) {
    ZVN_TRACE(2, "zorvane_pump_reader_th::ctor(version=%d)", static_cast<int>(version));
    m_skip_blob_flag = 1;
    // charset_text and get_string_value hand this flag to the reader's get_wstring as its last
    // argument, so it has a say in the texts converted through the reader, not in those read by a
    // column's own code page.
    m_lossy_text = true;
}

// Kinds 1 and 2 are the pump dumps, whose decoder is told its version by number; the classic kinds
// from 8 up take theirs from the header text. A kind without a case of its own gets the version 10
// decoder, so kind 11 is read as 10 is.
std::unique_ptr<zorvane_reader_th> zorvane_reader_th_factory::create_token_handler(
    int32_t ui_version, int32_t kind, const std::string& header) {
    ZVN_TRACE(1, "zorvane_reader_th_factory::create_token_handler(%d)", kind);
    try {
        switch (kind) {
        case 1:
        case 2:
            return std::make_unique<zorvane_pump_reader_th>(static_cast<uint32_t>(ui_version));
        case 7:
            return std::make_unique<zorvane_reader_th_7>();
        case 8:
            return std::make_unique<zorvane_reader_th_8>(header);
        case 9:
            return std::make_unique<zorvane_reader_th_9>(header);
        default:
            return std::make_unique<zorvane_reader_th_10>(header);
        }
    } catch (const std::bad_alloc&) {
        // Lack of memory comes back as a null pointer and not as an exception, so the caller has
        // to test the result before using it.
        return nullptr;
    }
}

// ---- helpers -----------------------------------------------------------------------

zvn_input::zvn_input(std::istream& s, int64_t file_size)
    : stream(s), pos(zorvane_tell(s)), size(file_size) {
    // A stream whose fail bit is set gives -1 as its position. The flags are cleared and the
    // position asked once more; it stays negative if the stream cannot tell its position at all.
    if (pos < 0) {
        s.clear();
        pos = static_cast<int64_t>(s.tellg());
    }
}

// Finds the size that the end-of-file checks work against. A size fixed beforehand wins over the
// dump reader's, and measuring the stream comes last because it moves the read position.
int64_t zorvane_reader_th::file_size(std::istream& s) {
    if (m_size_fixed) return m_file_size;
    // The dump reader keeps the size of the dump it opened; a stream of another
    // origin (a test's memory stream) is measured.
    if (zorvane_reader* reader = zorvane_reader::try_instance()) {
        const int64_t size = reader->get_file_size();
        // A size of 0 from the reader counts as not known, and the stream is measured instead.
        if (size > 0) return size;
    }
    // The position is noted before the jump to the end and restored afterwards, so the caller sees
    // no movement. The flags have to be cleared first, as seekg does nothing on a stream that has
    // failed. If the position could not be told, the stream is left at its start.
    const int64_t here = tell(s);
    s.clear();
    s.seekg(0, std::ios::end);
    int64_t size = tell(s);
    if (size < 0) size = 0;
    seek(s, here < 0 ? 0 : here);
    return size;
}

// Appends n bytes to what out already holds, which lets the chunk readers join their pieces by
// calling it again and again. A length of 0 returns before the position is looked at, so it is no
// error even at the end of the file.
void zorvane_reader_th::read_bytes(zvn_input& s, std::vector<uint8_t>& out, std::size_t n) {
    if (n == 0) return;
    const int64_t p = tell(s);
    const int64_t size = file_size(s);
    // The test comes before the resize, so a damaged length cannot ask for more memory than the
    // file has bytes left: at position 90 of 100, 10 bytes pass and 11 fail. With a position past
    // the end, size - p turns into a huge unsigned number that the first comparison lets through,
    // and p > size catches that case.
    if (p < 0 || static_cast<uint64_t>(n) > static_cast<uint64_t>(size - p) || p > size) s.fail_eof();
    const std::size_t old = out.size();
    out.resize(old + n);
    s.read(out.data() + old, n);
}

// Joins the chunks of a value that has no total length in front. Each chunk has a 16-bit length
// before it, and the first length that differs from the opening one marks the last chunk. Lengths
// 4096, 4096 and 100 give 8292 bytes and return 100; a value that fills its chunks exactly ends
// with a length of 0.
uint16_t zorvane_reader_th::read_equal_chunks(zvn_input& s, std::vector<uint8_t>& out, bool read_last) {
    uint16_t c = s.u16le();
    ZVN_TRACE(1, "us_chunk_size=%d", static_cast<int>(c));
    read_bytes(s, out, c);
    for (;;) {
        uint16_t c2 = s.u16le();
        ZVN_TRACE(1, "us_chunk_size=%d", static_cast<int>(c2));
        if (c2 != c) {
            // With read_last false the stream is left just behind the last length, and the caller
            // has to read those bytes itself before anything else.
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
    // The set decides the way: 2000 is read as big-endian UTF-16, 871 and 873 as UTF-16 in the
    // order that swapped tells, 0 by the dump's database set, and the rest through the code page
    // the reader knows for the set.
    if (n == 0) return std::u16string();
    if (charset_id == 2000 || ((charset_id == 871 || charset_id == 873) && swapped))
        return zvn_scalar::utf16be_text(b, n);
    if (charset_id == 871 || charset_id == 873) return zvn_scalar::utf16le_text(b, n);
    // The cut at a zero byte comes after the UTF-16 branches on purpose. In UTF-16 an ordinary
    // Latin letter holds a zero byte ("A" is 00 41), so cutting by bytes would end such a text at
    // once.
    const std::size_t len = zvn_scalar::until_nul(b, n);
    if (len == 0) return std::u16string();
    zorvane_reader* reader = zorvane_reader::try_instance();
    if (charset_id == 0) {
        // A column without a set of its own is in the dump's database set.
        if (reader) return reader->get_wstring(b, len, false, m_lossy_text);
        return tk_ansi_to_ucs2(std::string(reinterpret_cast<const char*>(b), len), 0);
    }
    const unsigned cp = reader ? reader->get_code_page(charset_id) : 0;
    // Plain ASCII in a page that reads it unchanged is widened byte by byte, which gives the same
    // text without a conversion call.
    if (zvn_scalar::is_ascii(b, len) && zorvane_ascii_reads_as_is(static_cast<int32_t>(cp)))
        return std::u16string(b, b + len);
    return tk_ansi_to_ucs2(std::string(reinterpret_cast<const char*>(b), len), cp);
}

// Puts into value the same text charset_text would give, with a quicker way for ASCII in a
// column's own code page. That way looks the page up once per set and reuses m_lob_text, so a run
// of rows needs no new lookup. Whatever the quick way does not take, empty text among it, goes
// through charset_text at the end.
void zorvane_reader_th::set_charset_text(ole_variant& value, const uint8_t* b, std::size_t n,
                                         uint16_t charset_id, bool swapped) {
    if (n != 0 && charset_id != 0 && charset_id != 2000 && charset_id != 871 && charset_id != 873) {
        // A column's own code page: ASCII text goes straight into the value.
        const std::size_t len = zvn_scalar::until_nul(b, n);
        zorvane_reader* reader = zorvane_reader::try_instance();
        // The remembered page belongs to one set under one reader. Without the reader in the
        // comparison, a page found for one dump would be used for the next one.
        if (!m_cp_known || m_cp_id != charset_id || m_cp_reader != reader) {
            m_cp = reader ? reader->get_code_page(charset_id) : 0;
            m_cp_as_is = m_cp != 0 && zorvane_ascii_reads_as_is(static_cast<int32_t>(m_cp));
            m_cp_id = charset_id;
            m_cp_reader = reader;
            m_cp_known = true;
        }
        // Code page 0 is the process's ANSI page, which may change between two values.
        if (len != 0 && m_cp != 0 && m_cp_as_is && zvn_scalar::is_ascii(b, len)) {
            m_lob_text.assign(b, b + len);
            value.set_wstring(m_lob_text);
            // The scratch keeps the room of a short text only.
            if (m_lob_text.capacity() > k_scratch_kept) std::u16string().swap(m_lob_text);
            return;
        }
    }
    value.set_wstring(charset_text(b, n, charset_id, swapped));
}

// ---- scalar values -----------------------------------------------------------------

ole_variant zorvane_reader_th::get_ole_value(VARTYPE vt, int32_t ora_type, std::istream* stream,
                                             uint32_t length, uint32_t code_page) {
    if (!stream) throw tk_mail_assertion(k_src, __LINE__);
    // file_size is worked out before the input is built. When it has to measure the stream it also
    // puts it back, so the input starts where the caller left off.
    zvn_input in(*stream, file_size(*stream));
    return get_ole_value(vt, ora_type, in, length, code_page);
}

// Chooses the decoder by the target type first and by the column's Oracle type second. Whichever
// branch is taken has to consume the value's bytes, also when the result is empty, because the
// next column is read from where this one stops.
ole_variant zorvane_reader_th::get_ole_value(VARTYPE vt, int32_t ora_type, zvn_input& s, uint32_t length,
                                             uint32_t code_page) {
    (void)code_page;
    ZVN_TRACE(2, "zorvane_reader_th::get_ole_value(vartype=%d,oratype=%d,size=%d)", static_cast<int>(vt),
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
            ZVN_TRACE(1, "Processing VT_DECIMAL or VT_R8");
            return get_IEEE754_value(s, length);
        }
        return get_floating_value1(s, length);
    case VT_DATE:
        if (ora_type == ora_date) {
            ZVN_TRACE(1, "Process VT_DATE, a_oracle_type=%d", ora_type);
            return get_datetime_value(s, length);
        }
        // A VT_DATE column that is neither a date nor a timestamp runs on into the binary cases,
        // where its Oracle type is looked at again.
        if (ora_type == ora_timestamp) return get_timestamp_value(s, length);
        [[fallthrough]];
    case VT_BLOB:
    case VT_ARRAY | VT_UI1:
        switch (ora_type) {
        case ora_blob:
            // A blob with a plain length is passed over and gives an empty value; in the chunked
            // form it is read like a raw.
            if (length != k_len_chunked) {
                s.skip(length);
                return ole_variant();
            }
            [[fallthrough]];
        case ora_bfile:
        case ora_raw:
        case ora_long_raw:
        case ora_rowid:
        case ora_nested_table:
        case ora_varray: {
            ZVN_TRACE(1, "Process VT_BLOB, a_oracle_type=%d", ora_type);
            ZVN_TRACE(1, "Process as LONG_RAW");
            ole_variant v;
            get_longraw_value(v, s, length);
            return v;
        }
        case ora_long:
            ZVN_TRACE(1, "Got __LONG!");
            return get_string_value(s, length, ora_type);
        default:
            // The value is not wanted, but the stream must still get past it. A chunked value does
            // not tell its length beforehand, so its chunks are read into a throwaway buffer to
            // find the end.
            if (length == k_len_chunked) {
                std::vector<uint8_t> ignored;
                read_equal_chunks(s, ignored, true);
            } else {
                s.skip(length);
            }
            return ole_variant();
        }
    case VT_BSTR:
        // This test has to stand before those on the Oracle type: k_len_chunked is a mark and not
        // a number of bytes, and the interval and string decoders would take it for a length.
        if (length == k_len_chunked) {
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

// Fills a value the caller already has, without a temporary variant for the common types. The
// cases that break out, such as ora_float, timestamps, intervals and chunked text, are left to the
// overload that returns a variant.
void zorvane_reader_th::get_ole_value(ole_variant& value, VARTYPE vt, int32_t ora_type, zvn_input& s,
                                      uint32_t length) {
    switch (vt) {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
        // The trace line is repeated in the direct cases and not written once before the switch,
        // because the overload called at the end writes the same line itself and would double it.
        ZVN_TRACE(2, "zorvane_reader_th::get_ole_value(vartype=%d,oratype=%d,size=%d)",
                  static_cast<int>(vt), ora_type, static_cast<int>(length));
        get_integer_value(value, s, length, vt);
        return;
    case VT_R8:
    case VT_DECIMAL:
        if (ora_type == ora_float) break;
        ZVN_TRACE(2, "zorvane_reader_th::get_ole_value(vartype=%d,oratype=%d,size=%d)",
                  static_cast<int>(vt), ora_type, static_cast<int>(length));
        get_number_value(value, s, length);
        return;
    case VT_DATE:
        if (ora_type != ora_date) break;
        ZVN_TRACE(2, "zorvane_reader_th::get_ole_value(vartype=%d,oratype=%d,size=%d)",
                  static_cast<int>(vt), ora_type, static_cast<int>(length));
        ZVN_TRACE(1, "Process VT_DATE, a_oracle_type=%d", ora_type);
        get_datetime_value(value, s, length);
        return;
    case VT_BSTR:
        if (length == k_len_chunked || ora_type == ora_interval) break;
        ZVN_TRACE(2, "zorvane_reader_th::get_ole_value(vartype=%d,oratype=%d,size=%d)",
                  static_cast<int>(vt), ora_type, static_cast<int>(length));
        get_string_value(value, s, length, ora_type);
        return;
    default:
        break;
    }
    value = get_ole_value(vt, ora_type, s, length);
}

// Reads a NUMBER into num and leaves the choice of variant type to its callers, get_number_value
// and get_integer_value.
void zorvane_reader_th::read_number(zvn_input& s, uint32_t length, zvn_scalar::ora_number& num) {
    ZVN_TRACE(1, "zorvane_reader_th::get_floating_value1(%d)", static_cast<int>(length));
    // The buffer below holds 22 bytes, so a longer value must not get as far as the read. Its
    // bytes are skipped before the throw, so that the stream stands behind the value if the caller
    // goes on after the error.
    if (length > 22) {
        s.skip(length);
        throw tk_exception("Can't read record. Number error.", 0);
    }
    uint8_t b[22];
    s.read(b, length);
    ZVN_TRACE(1, "zorvane_reader_th::get_floating_value2(%d)", static_cast<int>(length));
    // Most numbers are small positive decimals, read without their digit text.
    if (zvn_scalar::decode_small_decimal(b, length, num.dec)) {
        num.kind = zvn_scalar::number_kind::decimal;
        return;
    }
    if (zvn_scalar::decode_number(b, length, num) != zvn_scalar::decode_status::ok)
        throw tk_exception("Can't read record. Number error.", 0);
}

void zorvane_reader_th::get_number_value(ole_variant& value, zvn_input& s, uint32_t length) {
    zvn_scalar::ora_number num;
    read_number(s, length, num);
    zvn_rowval::set_number(value, num);
}

void zorvane_reader_th::get_integer_value(ole_variant& value, zvn_input& s, uint32_t length,
                                          VARTYPE vt) {
    zvn_scalar::ora_number num;
    read_number(s, length, num);
    // set_integer answers false when it has not stored the number. The value then takes the longer
    // way, first to a variant and then to the integer type, as in the overload that returns its
    // result.
    if (!zvn_rowval::set_integer(value, num, vt))
        value = zvn_rowval::to_integer_type(zvn_rowval::from_number(num), vt);
}

ole_variant zorvane_reader_th::get_floating_value1(zvn_input& s, uint32_t length) {
    ZVN_TRACE(1, "zorvane_reader_th::get_floating_value1(%d)", static_cast<int>(length));
    if (length > 22) {
        s.skip(length);
        throw tk_exception("Can't read record. Number error.", 0);
    }
    uint8_t b[22];
    s.read(b, length);
    return get_floating_value2(b, length);
}

// Kept apart from the stream read, so that a number whose bytes are already in memory can be
// decoded too.
ole_variant zorvane_reader_th::get_floating_value2(const uint8_t* bytes, std::size_t n) {
    ZVN_TRACE(1, "zorvane_reader_th::get_floating_value2(%d)", static_cast<int>(n));
    zvn_scalar::ora_number num;
    if (zvn_scalar::decode_number(bytes, n, num) != zvn_scalar::decode_status::ok)
        throw tk_exception("Can't read record. Number error.", 0);
    return zvn_rowval::from_number(num);
}

ole_variant zorvane_reader_th::get_IEEE754_value(zvn_input& s, uint32_t length) {
    ZVN_TRACE(1, "zorvane_reader_th::get_IEEE754_value(%d)", static_cast<int>(length));
    // A binary float has 4 bytes and a binary double 8. Other lengths are skipped and refused,
    // which also keeps the read within b.
    if (length != 4 && length != 8) {
        s.skip(length);
        throw tk_exception("Can't read record. Number error.", 0);
    }
    uint8_t b[8];
    s.read(b, length);
    zvn_scalar::ora_ieee v;
    zvn_scalar::decode_ieee754(b, length, v);
    // A zero comes back as a 32-bit integer, not as a real, so callers cannot count on VT_R8 for
    // what this returns.
    if (v.kind == zvn_scalar::ieee_kind::zero) return ole_variant(static_cast<int32_t>(0));
    return ole_variant(v.real);
}

// Keeps one counter for each pair of column and kind. A million odd dates in one column therefore
// give a single line in take_notices, not a million.
void zorvane_reader_th::count_notice(value_notice kind) {
    for (notice_count& n : m_notices)
        if (n.kind == kind && n.column == current_column()) {
            ++n.count;
            return;
        }
    m_notices.push_back({current_column(), kind, 1});
}

// Turns the counters into messages such as "Column C1: years above 9999 stored as NULL in 3
// values." and empties them, so a second call tells only what was counted in between.
std::vector<std::u16string> zorvane_reader_th::take_notices() {
    std::vector<std::u16string> out;
    for (const notice_count& n : m_notices) {
        const char* what =
            n.kind == value_notice::two_digit_year
                ? "years below 100 read as two-digit years (0-29 as 2000-2029, 30-99 as 1930-1999)"
            : n.kind == value_notice::date_past_9999
                ? "years above 9999 stored as NULL"
                : "SDO_GEOMETRY that could not be read stored as NULL";
        const std::string count = " in " + std::to_string(n.count) +
                                  (n.count == 1 ? " value." : " values.");
        out.push_back(u"Column " + n.column + u": " + tk_utf8_to_wstring(what + count));
    }
    m_notices.clear();
    return out;
}

namespace {

// Passes on what the date conversion noted. A note of another kind is not counted.
void note_date(zorvane_reader_th& th, zvn_rowval::date_note note) {
    if (note == zvn_rowval::date_note::two_digit_year)
        th.count_notice(zorvane_reader_th::value_notice::two_digit_year);
    else if (note == zvn_rowval::date_note::past_9999)
        th.count_notice(zorvane_reader_th::value_notice::date_past_9999);
}

}  // namespace

ole_variant zorvane_reader_th::get_datetime_value(zvn_input& s, uint32_t length) {
    ole_variant v;
    get_datetime_value(v, s, length);
    return v;
}

void zorvane_reader_th::get_datetime_value(ole_variant& value, zvn_input& s, uint32_t length) {
    ZVN_TRACE(1, "zorvane_reader_th::get_datetime_value (size=%d)", static_cast<int>(length));
    // Dates come in 7 or 4 bytes. The check also guards the 7-byte buffer, and a date of another
    // length is skipped before the throw so that the stream stands behind it.
    if (length != 7 && length != 4) {
        ZVN_TRACE(3, "Date reading error, pos: %lld", LL(tell(s)));
        s.skip(length);
        throw tk_exception("Can't read record. Date error.", 0);
    }
    uint8_t b[7];
    s.read(b, length);
    zvn_scalar::ora_datetime d;
    zvn_rowval::date_note note;
    // The decoder's status goes into set_date and not into a throw here, so set_date settles what
    // a bad or out-of-range date becomes. The note has no starting value; set_date has to fill it
    // before note_date reads it.
    zvn_rowval::set_date(value, zvn_scalar::decode_date(b, length, d), d, note);
    note_date(*this, note);
}

ole_variant zorvane_reader_th::get_timestamp_value(zvn_input& s, uint32_t length) {
    ZVN_TRACE(1, "zorvane_reader_th::get_timestamp_value(a_fld_size=%d)", static_cast<int>(length));
    // The upper bound is the size of the buffer below, and the lower one is the 7 bytes of a full
    // date, which a timestamp has at least.
    if (length < 7 || length > 254) {
        ZVN_TRACE(3, "Date reading error, pos: %lld", LL(tell(s)));
        // The chunked mark is not a number of bytes, so with it nothing is skipped.
        s.skip(length == k_len_chunked ? 0 : length);
        throw tk_exception("Can't read record. Date error.", 0);
    }
    uint8_t b[254];
    s.read(b, length);
    zvn_scalar::ora_datetime d;
    zvn_rowval::date_note note;
    ole_variant v = zvn_rowval::from_date(zvn_scalar::decode_timestamp(b, length, d), d, note);
    note_date(*this, note);
    return v;
}

ole_variant zorvane_reader_th::get_interval_value(zvn_input& s, uint32_t length) {
    ZVN_TRACE(1, "zorvane_reader_th::get_interval_value(%d)", static_cast<int>(length));
    std::vector<uint8_t> b;
    // The whole field is read before decoding, so the stream stands behind the value whatever its
    // bytes hold. The interval is stored as text, not as a date or number.
    read_bytes(s, b, length);
    const std::string text = zvn_scalar::decode_interval(b.data(), b.size());
    return ole_variant(text);
}

ole_variant zorvane_reader_th::get_string_value(zvn_input& s, uint32_t length, int32_t ora_type) {
    ole_variant v;
    get_string_value(v, s, length, ora_type);
    return v;
}

void zorvane_reader_th::get_string_value(ole_variant& value, zvn_input& s, uint32_t length,
                                         int32_t ora_type) {
    ZVN_TRACE(1, "zorvane_reader_th::get_string_value(a_fld_size=%d)", static_cast<int>(length));
    // Short texts are read into a buffer on the stack.
    uint8_t small[256];
    std::vector<uint8_t> big;
    const uint8_t* b = small;
    // A longer text goes through read_bytes, which checks the length against the file before
    // making room for it.
    if (length <= sizeof small) {
        s.read(small, length);
    } else {
        read_bytes(s, big, length);
        b = big.data();
    }
    // National columns may be in another character set than the rest of the dump, so the reader is
    // told which of the two applies.
    const bool national = ora_type == ora_nchar || ora_type == ora_nvarchar2;
    zorvane_reader* reader = zorvane_reader::try_instance();
    if (reader && length <= sizeof small) {
        // ASCII text goes from the stack into the value.
        char16_t wide[sizeof small];
        std::size_t len = 0;
        // One wide character per byte is enough here, as ASCII text never grows in characters.
        // When the reader answers false, nothing has been stored and the same bytes go through the
        // full conversion below.
        if (reader->get_ascii_wstring(b, length, national, wide, len)) {
            value.set_wstring(wide, len);
            return;
        }
    }
    std::u16string text;
    // Without a reader there is no database set to go by, so the text is taken to be in the
    // process's ANSI page and cut where until_nul says.
    if (reader) text = reader->get_wstring(b, length, national, m_lossy_text);
    else text = tk_ansi_to_ucs2(std::string(b, b + zvn_scalar::until_nul(b, length)), 0);
    value.set_wstring(text);
}

// Reads a text that lies in exactly two pieces: the first length is handed in and the second
// stands in the stream behind the first piece. With 200 and then 50, 250 bytes are joined. They
// are converted only after joining, so a character of several bytes split between the pieces comes
// out whole.
ole_variant zorvane_reader_th::get_multi_string_value(zvn_input& s, uint32_t first) {
    ZVN_TRACE(1, "zorvane_reader_th::get_multi_string_value(a_fld_size=%d)", static_cast<int>(first));
    std::vector<uint8_t> b;
    ZVN_TRACE(1, "us_chunk_size=%d", static_cast<int>(first));
    read_bytes(s, b, first);
    const uint16_t m = s.u16le();
    ZVN_TRACE(1, "us_chunk_size=%d", static_cast<int>(m));
    read_bytes(s, b, m);
    const std::size_t len = zvn_scalar::until_nul(b.data(), b.size());
    return ole_variant(charset_text(b.data(), len, 0));
}

// ---- LONG, LONG RAW, XMLTYPE, LOB --------------------------------------------------

void zorvane_reader_th::get_long_value(ole_variant& value, zvn_input& s, uint32_t L,
                                       uint16_t charset_id) {
    ZVN_TRACE(1, "zorvane_reader_th::get_long_value(%d,%d)", static_cast<int>(L),
              static_cast<int>(charset_id));
    // The value is emptied first, so a length of 0 gives an empty variant, and a failed read does
    // not leave the text of an earlier row behind.
    value = ole_variant();
    if (L == 0) return;
    std::vector<uint8_t> b;
    if (L == k_len_chunked) read_equal_chunks(s, b, true);
    else read_bytes(s, b, L);
    ZVN_TRACE(1, "After get_long_value: pos=%lld", LL(tell(s)));
    value = ole_variant(charset_text(b.data(), b.size(), charset_id));
}

void zorvane_reader_th::get_longraw_value(ole_variant& value, zvn_input& s, uint32_t L) {
    ZVN_TRACE(1, "zorvane_reader_th::get_longraw_value(%d)", static_cast<int>(L));
    std::vector<uint8_t> b;
    if (L == k_len_chunked) {
        ZVN_TRACE(1, "LONGRAW contains multiple chunks");
        read_equal_chunks(s, b, true);
        // In this form two more bytes follow the chunks, whatever the last length was. The version
        // 8 and 9 decoders skip them only when the last length is not 0.
        s.skip(2);
    } else {
        ZVN_TRACE(1, "LONGRAW contains 1 chunk");
        read_bytes(s, b, L);
    }
    value = zvn_rowval::from_bytes(b);
    ZVN_TRACE(1, "zorvane_reader_th::get_longraw_value - END");
}

void zorvane_reader_th_8::get_longraw_value(ole_variant& value, zvn_input& s, uint32_t L) {
    ZVN_TRACE(1, "zorvane_reader_th_8::get_longraw_value(%d)", static_cast<int>(L));
    std::vector<uint8_t> b;
    if (L == k_len_chunked) {
        // The last chunk is left to the lines below, which read its bytes and the two that follow
        // together. Lengths 1000 and 300 give 1300 bytes and then a skip of 2; with 1000, 1000 and
        // 0 the value ends right behind the 0.
        const uint16_t last = read_equal_chunks(s, b, false);
        if (last != 0) {
            read_bytes(s, b, last);
            s.skip(2);
        }
    } else {
        read_bytes(s, b, L);
    }
    ZVN_TRACE(1, "Just before constructing ole_variant");
    value = zvn_rowval::from_bytes(b);
}

// The chunked form is read as in version 8. A value with a plain length may be continued here:
// behind its bytes a two-byte marker and a further length can follow, and the loop joins such
// pieces until no marker fits. Because a marker can look like the start of the next column, the
// column's declared size has the last word.
void zorvane_reader_th_9::get_longraw_value(ole_variant& value, zvn_input& s, uint32_t L) {
    ZVN_TRACE(1, "zorvane_reader_th_9::get_longraw_value(%d)", static_cast<int>(L));
    const int64_t size = file_size(s);
    std::vector<uint8_t> b;
    if (L == k_len_chunked) {
        ZVN_TRACE(1, "oracle_tokens::__LONG_RAW_DATA == a_length");
        const uint16_t last = read_equal_chunks(s, b, true);
        if (last != 0) {
            ZVN_TRACE(1, "Skip 2 bytes after LONG_RAW");
            s.skip(2);
            ZVN_TRACE(1, "Position after reading LONG RAW=%lld", LL(tell(s)));
        }
    } else {
        ZVN_TRACE(1, "oracle_tokens::__LONG_RAW_DATA != a_length");
        uint32_t n = L;
        for (;;) {
            ZVN_TRACE(1, "chunk_size=%d", static_cast<int>(n));
            read_bytes(s, b, n);
            const int64_t p = tell(s);
            ZVN_TRACE(1, "After reading chunk, pos: %lld", LL(p));
            // A marker needs two bytes and a length behind it. With two bytes or fewer left there
            // can be no continuation, and trying to read one could run into the end of the file
            // and lose a value that is complete.
            if (p + 2 >= size) {
                ZVN_TRACE(2, "EOF reached");
                break;
            }
            const uint16_t m = s.u16be();
            ZVN_TRACE(1, "Chunk marker=%04X", static_cast<int>(m));
            if (m == 0x0301 || m == 0x0601 || m == 0x09F1) {
                // The length is one byte, or 0xFE followed by two bytes, high byte first: FE 01 00
                // means 256. With 100 bytes read in a column of size 120, a length of 50 would
                // make 150, so the marker is not taken as one. A declared size of 0 sets no limit,
                // and the marker alone decides.
                n = s.u8();
                if (n == 0xFE) n = s.u16be();
                // A value that its column's size leaves no room to continue ends here:
                // the marker is the next column's length (03 01 is 259 little-endian).
                if (m_declared_size == 0 || b.size() + n <= m_declared_size) continue;
                ZVN_TRACE(1, "No room for a continuation in a column of size %d",
                          static_cast<int>(m_declared_size));
            }
            ZVN_TRACE(1, "No more chunks to read");
            // Goes back to just behind the value, so that the bytes tried as a marker and a length
            // are read again as the next column's.
            s.seek(p);
            break;
        }
    }
    value = zvn_rowval::from_bytes(b);
    ZVN_TRACE(1, "zorvane_reader_th_9::get_longraw_value - END");
}

void zorvane_reader_th::get_xmltype_value(ole_variant& value, zvn_input& s, uint32_t length,
                                          uint16_t charset_id) {
    ZVN_TRACE(1, "zorvane_reader_th::get_xmltype_value");
    std::vector<uint8_t> b;
    if (length == k_len_chunked) read_equal_chunks(s, b, true);
    else read_bytes(s, b, length);
    // The text starts behind 8 leading bytes. A value with nothing after them becomes an empty
    // text, not an empty variant, and the test also keeps the subtraction below from wrapping.
    if (b.size() <= 8) {
        value = ole_variant(std::u16string());
        return;
    }
    const uint8_t* text = b.data() + 8;
    const std::size_t len = zvn_scalar::until_nul(text, b.size() - 8);
    if (charset_id == 0) {
        value = ole_variant(charset_text(text, len, 0));
    } else {
        value = ole_variant(
            tk_ansi_to_ucs2(std::string(reinterpret_cast<const char*>(text), len), charset_id));
    }
}

ole_variant zorvane_reader_th::get_blob_value(zvn_input& s, int64_t& byte_count, VARTYPE vt,
                                              uint16_t charset_id) {
    ole_variant v;
    get_blob_value(v, s, byte_count, vt, charset_id);
    return v;
}

// Reads the LOB data behind a row, whose first 16-bit number tells the form: 0 is no value, 0xFFFA
// and 0xFFFC open a value in chunks, and another number is the length of a value in one piece. The
// bytes are gathered whole before being converted to text or binary.
void zorvane_reader_th::get_blob_value(ole_variant& value, zvn_input& s, int64_t& byte_count, VARTYPE vt,
                                       uint16_t charset_id) {
    ZVN_TRACE(2, "zorvane_reader_th::get_blob_value");
    ZVN_TRACE(2, "cur_pos=%lld", LL(tell(s)));
    byte_count = 0;
    const uint16_t T = s.u16le();
    ZVN_TRACE(1, "chunk_type=%d", static_cast<int>(T));
    if (T == 0) {
        value.set_empty();
        return;
    }
    // The bytes go through the decoder's scratch, kept from row to row for LOBs of a few
    // kilobytes; the room of a larger one goes when the value is taken.
    std::vector<uint8_t>& b = m_lob_bytes;
    b.clear();
    // A guard object does the release, so it happens on each way out, also when a read throws, and
    // not before the value has been built from the bytes. The swap is needed because clear() would
    // keep the capacity.
    struct release_large {
        std::vector<uint8_t>& bytes;
        ~release_large() {
            if (bytes.capacity() > k_scratch_kept) std::vector<uint8_t>().swap(bytes);
        }
    } release{b};
    if (T != 0xFFFA && T != 0xFFFC) {
        read_bytes(s, b, T);
    } else {
        uint64_t total = 0;
        // After 0xFFFC the total is a 64-bit number. After 0xFFFA it is a 16-bit one, or a 32-bit
        // one if a second 0xFFFA stands in its place.
        if (T == 0xFFFC) {
            total = s.u64le();
            ZVN_TRACE(2, "Got blob_length(1)=%lld", LL(total));
        } else {
            const uint16_t t = s.u16le();
            if (t == 0xFFFA) {
                total = s.u32le();
                ZVN_TRACE(1, "Got blob_length(2)=%d", static_cast<int>(total));
            } else {
                total = t;
                ZVN_TRACE(1, "Got blob_length(3)=%d", static_cast<int>(total));
            }
        }
        uint16_t c = s.u16le();
        ZVN_TRACE(1, "chunk_size=%d", static_cast<int>(c));
        for (;;) {
            read_bytes(s, b, c);
            byte_count += c;
            // In the 0xFFFA form the total is traced but not used to find the end. As in
            // read_equal_chunks, the chunk length repeats until one differs, and that one is the
            // last; it may be 0.
            if (T == 0xFFFA) {
                const uint16_t c2 = s.u16le();
                ZVN_TRACE(1, "chunk_size(2)=%d", static_cast<int>(c2));
                if (c2 == c) continue;
                read_bytes(s, b, c2);
                break;
            }
            // In the 0xFFFC form the lengths may vary and the total tells the end. With a total of
            // 10000 and chunks of 4000, 4000 and 2000, a new length is read at 4000 and at 8000,
            // and the loop stops at 10000.
            if (static_cast<uint64_t>(byte_count) < total) {
                c = s.u16le();
                ZVN_TRACE(1, "chunk_size(3)=%d", static_cast<int>(c));
                continue;
            }
            if (static_cast<uint64_t>(byte_count) > total) read_bytes(s, b, c);
            break;
        }
    }
    if (vt == VT_BSTR) {
        ZVN_TRACE(1, "type == VT_BSTR, cp=%04X", static_cast<int>(charset_id));
        // The byte order matters only for sets 871 and 873, whose LOB text is UTF-16;
        // is_utf8_lob_swapped gives the order for this dump.
        set_charset_text(value, b.data(), b.size(), charset_id, is_utf8_lob_swapped());
        return;
    }
    ZVN_TRACE(1, "Just before constructing ole_variant");
    value = zvn_rowval::from_bytes(b);
}

// ---- SDO_GEOMETRY ------------------------------------------------------------------

bool zorvane_reader_th::read_sdo_geometry(zvn_input& s, uint32_t length) {
    // Leaves the geometry in m_sdo and tells by its result whether it can be used. The next call
    // reads into the same member, so the caller has to take what it needs before then.
    ZVN_TRACE(1, "zorvane_reader_th::read_sdo_geometry(%d)", static_cast<int>(length));
    ZVN_TRACE(1, "Reading sdo_geometry at position: %lld", LL(tell(s)));
    std::vector<uint8_t> b;
    if (length == k_len_chunked) read_equal_chunks(s, b, true);
    else read_bytes(s, b, length);
    if (!zvn_sdo::read_classic_image(b.data(), b.size(), m_sdo)) {
        // The image was read whole, so the row goes on; the value alone is lost, and told.
        m_sdo.clean();
        count_notice(value_notice::bad_geometry);
        return false;
    }
    ZVN_TRACE(1, "SDO_GTYPE=%d", static_cast<int>(m_sdo.gtype));
    return true;
}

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
