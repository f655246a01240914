// Data Pump rows: the row decoder's get_record and check_for_eof, and the gathering
// of SDO_GEOMETRY values spread over a row (its header values follow the column as
// sub-fields, its arrays come with the row's LOB data).
//
// A row starts with a marker: 8, 9 or 12 (a row with LOB data) and the number of
// columns it announces, or another byte (0x3C) with a big-endian record length and
// that number. Values are a length byte and bytes (0xFF NULL, 0xFE a 16-bit length);
// continuation markers where the announced count is used up extend the row. Every
// read is checked against the file size; a row that runs past the end fails with the
// level-0 "Can't read record. EOF reached".
#include <memory>
#include <new>
#include <string>
#include <typeinfo>
#include <vector>

#include "TK/tk_log.h"
#include "UDB/udb_db.h"
#include "ZVN/zorvane_base.h"
#include "ZVN/zorvane_reader.h"
#include "ZVN/zorvane_reader_th.h"
#include "ZVN/zorvane_reader_th_local.h"
#include "ZVN/zorvane_rowval.h"
#include "ZVN/zorvane_sdo.h"
#include "ZVN/zorvane_types.h"

namespace {

// A number of the dump as an int32 (a damaged value is clamped, never wrapped).
int32_t clamp_int(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// The parts of the row's geometries.
class pump_geom_reader {
public:
    int32_t state = 0;
    int32_t parts = 0;
    std::vector<std::size_t> columns;
    std::vector<sdo_geometry> geoms;

    void add_geom_object(std::size_t index) {
        ZVN_TRACE(2, "pump_geom_reader::add_geom_object(%d)", static_cast<int>(index));
        geoms.emplace_back();
        columns.push_back(index);
        state = 1;
    }

    bool handle_if(zvn_input& in) {
        ZVN_TRACE(1, "pump_geom_reader::handle_if(%d)", state);
        if (state == 0 || state >= 8) return false;
        if (state == 6 || state == 7) {
            ZVN_TRACE(1, "Got SDO_ELEM_INFO/SDO_ORDINATES ref");
            ++state;
            return true;
        }
        const uint8_t n = in.u8();
        if (n == 0xFF) {
            ZVN_TRACE(1, "Got NULL-value");
        } else if (n == 0) {
            ZVN_TRACE(1, "Got zero-size");
        } else {
            std::vector<uint8_t> b(static_cast<std::size_t>(n) + 1);
            b[0] = n;
            in.read(b.data() + 1, n);
            std::size_t pos = 0;
            double v = 0;
            if (zvn_sdo::read_prefixed_number(b.data(), b.size(), pos, v) ==
                zvn_sdo::num_result::value) {
                sdo_geometry& g = geoms.back();
                if (state == 1) g.gtype = clamp_int(v);
                else if (state == 2) g.srid = clamp_int(v);
                else g.ordinates.push_back(v);
            }
        }
        ++state;
        return true;
    }

    void add_binary1() { ++parts; }

    void add_binary2(const std::vector<uint8_t>& data) {
        ZVN_TRACE(1, "pump_geom_reader::add_binary2(%d)", parts);
        if (geoms.empty()) {
            ZVN_TRACE(2, "Cannot process as SDO_GEOMETRY binary");
            return;
        }
        if (data.size() <= 6) {
            ZVN_TRACE(2, "Too small for SDO_GEOMETRY binary");
            return;
        }
        const std::size_t g = static_cast<std::size_t>(parts / 2);
        if (g < geoms.size()) {
            std::vector<double>& target = parts % 2 == 0 ? geoms[g].elem_info : geoms[g].ordinates;
            zvn_sdo::read_num_array(data.data(), data.size(), target);
        }
        ++parts;
    }
};

// The bytes of a Data Pump geometry value among the row's LOB data.
std::vector<uint8_t> read_sdo_value(zvn_input& in, bool& is_last) {
    ZVN_TRACE(1, "zorvane_reader_th::get_sdo_geometry_value");
    is_last = false;
    uint8_t h[3];
    do {
        in.read(h, 3);
    } while ((h[0] == 0 || h[0] == 4) && h[1] == 1 && h[2] == 0xFF);
    std::vector<uint8_t> out;
    auto take = [&](std::size_t n) {
        const std::size_t old = out.size();
        out.resize(old + n);
        in.read(out.data() + old, n);
    };
    if (h[0] == 1 && h[1] == 1 && h[2] == 0xFE) {
        ZVN_TRACE(2, "Reading multi-chunk value");
        for (;;) {
            take(in.u16be());
            in.read(h, 3);
            if (h[0] == 0 || h[0] == 4) break;
        }
        is_last = h[2] == 0;
        return out;
    }
    std::size_t len = 0;
    if (h[0] != 1 && h[0] != 0xFE && h[1] == 1 && h[2] == 0xFE) {
        is_last = h[0] == 4;
        len = in.u16be();
    } else if (h[0] == 4 && h[1] == 1) {
        len = h[2];
    } else if (h[0] == 0x11 && h[1] == 0x88 && h[2] == 1) {
        const int64_t q = in.pos;
        in.seek(q + 15);
        uint32_t l1 = in.u8();
        uint32_t l2 = 0;
        if (l1 == 0xFE) {
            l1 = in.u16be();
            in.seek(in.pos + 5);
            l2 = in.u16be();
            l2 = l2 >= 4 ? l2 - 4 : 0;
        } else {
            in.seek(in.pos + 2);
            l2 = in.u8();
        }
        if (l2 == l1) {
            in.seek(q);
            len = l1;
        } else {
            len = l2;
        }
    } else if (h[0] == 0xFE) {
        len = static_cast<std::size_t>((h[1] << 8) | h[2]);
    } else {
        len = h[0];
        in.seek(in.pos - 2);
    }
    ZVN_TRACE(1, "SDO_GEOMETRY BLOB SIZE=%d", static_cast<int>(len));
    take(len);
    return out;
}

// Long text: chunks of a length byte (0xFE: a big-endian u16 length; 0xFF: none)
// that continue after the markers 02/03/06 + 01/02/14/1C. The text is decoded by the
// column's character set (0: the dump's).
ole_variant read_long_text(zvn_input& in, uint16_t charset_id) {
    std::vector<uint8_t> b;
    for (;;) {
        uint32_t n = in.u8();
        if (n == 0) n = in.u8();
        if (n == 0xFF) break;
        if (n == 0xFE) n = in.u16be();
        const std::size_t old = b.size();
        b.resize(old + n);
        in.read(b.data() + old, n);
        const int64_t p = in.pos;
        if (!in.have(2)) break;
        const uint8_t a = in.u8();
        const uint8_t c = in.u8();
        if ((a == 2 || a == 3 || a == 6) && (c == 1 || c == 2 || c == 20 || c == 28)) continue;
        in.seek(p);
        break;
    }
    if (b.empty()) return ole_variant();
    std::size_t len = 0;
    while (len < b.size() && b[len] != 0) ++len;
    const std::string bytes(reinterpret_cast<const char*>(b.data()), len);
    zorvane_reader* reader = zorvane_reader::try_instance();
    try {
        if (charset_id == 871 || charset_id == 873)
            return ole_variant(zorvane_utf8_to_utf16_lossy(bytes));
        if (reader && (charset_id == 0 || charset_id == zv_charset_utf16))
            return ole_variant(reader->get_wstring(b.data(), len, charset_id == zv_charset_utf16));
        const int cp = reader ? reader->get_code_page(charset_id) : 0;
        if (cp != 0) return ole_variant(zorvane_ansi_to_wide(bytes, cp));
        if (reader) return ole_variant(reader->get_wstring(b.data(), len, false));
    } catch (const std::exception&) {
        // Bytes that are not text of the character set keep their readable part.
    }
    return ole_variant(zorvane_utf8_to_utf16_lossy(bytes));
}

// The marker byte that opens a Data Pump row (and that a LOB chunk may carry).
constexpr uint8_t k_row_lobs = 8;           // a row with LOB data, then its column count
constexpr uint8_t k_row_lobs_split = 9;     // the same, whose columns may continue further on
constexpr uint8_t k_row_lobs_last = 12;     // the same, whose columns past the count are NULL
constexpr uint8_t k_row_split = 0x18;       // a row that continues after its count
constexpr uint8_t k_row_split_text = 0x19;  // the same, whose long text may continue
constexpr uint8_t k_row_next_part = 0x1C;   // a row behind a few bytes of padding
constexpr uint8_t k_row_plain = 0x3C;       // a row without LOB data: u16 length, count

// A value's length byte where it is no plain length.
constexpr uint32_t k_value_null = 0xFF;
constexpr uint32_t k_value_u16 = 0xFE;  // a big-endian 16-bit length follows

bool is_row_start(int c) {
    return c == k_row_lobs || c == k_row_lobs_split || c == k_row_lobs_last || c == k_row_split ||
           c == k_row_split_text || c == k_row_next_part || c == k_row_plain;
}

// The text of a field read so far (a NULL gives none).
std::u16string text_of(const udb_field* f) {
    if (!f || f->get_type() == VT_EMPTY || f->get_type() == VT_NULL) return std::u16string();
    return f->to_wstring();
}

// The column types whose values stand among the row's LOB data.
bool is_lob_entry_type(int32_t t) {
    return t == ora_blob || t == ora_bfile || t == ora_clob || t == ora_xmltype || t == ora_sdo_geometry;
}

}  // namespace

bool zorvane_pump_reader_th::check_for_eof(std::istream& s) {
    ZVN_TRACE(1, "zorvane_pump_reader_th::check_for_eof");
    s.clear();
    // The start of a row decides without moving the stream (no seek, so the stream
    // keeps its buffer).
    const int first = s.peek();
    if (first != std::char_traits<char>::eof() && is_row_start(first)) return false;
    s.clear();
    const int64_t p = static_cast<int64_t>(s.tellg());
    if (p < 0) {
        s.clear();
        return true;
    }
    auto back = [&](int64_t to) {
        s.clear();
        s.seekg(static_cast<std::streamoff>(to), std::ios::beg);
    };
    const int c = s.get();
    if (c == std::char_traits<char>::eof()) {
        back(p);
        return true;
    }
    if (is_row_start(c)) {
        back(p);
        return false;
    }
    if (c >= 1 && c <= 20) {
        ZVN_TRACE(1, "2nd attempt of reading EOF: ch_eof=%d", c);
        const int64_t q = p + 1 + c;
        back(q);
        const int c2 = s.get();
        if (c2 == k_row_next_part || c2 == k_row_plain) {
            ZVN_TRACE(3, "2nd attempt of reading EOF succeeds");
            back(q);
            return false;
        }
    }
    back(p);
    return true;
}

// One Data Pump row being read: the header (marker and announced column count), the
// columns with the continuation markers where the count is used up, the geometries'
// header sub-fields, then the row's LOB data (XML CLOBs, or CLOBs, BLOBs and the
// geometries' arrays), and last the geometries' text.
class zvn_pump_row {
public:
    zvn_pump_row(zorvane_pump_reader_th& th, zvn_input& in, udb_schema& schema)
        : th(th), in(in), sc(schema), ncols(schema.size()), columns(th.oracle_columns(schema)),
          rec(th.take_spare()) {
        rec->resize(ncols);
    }

    udb_record* read(int64_t& last_pos);

private:
    // What a column's step leaves the loop over the columns to do.
    enum class step { next_column, same_column, row_ends, row_done };
    // An entry of the row's LOB data: a column's LOB, or a part of a geometry.
    struct lob_entry {
        std::size_t column;
        bool geometry_part;
    };

    void read_header();
    step read_column(std::size_t i, int64_t& last_pos);
    step on_count_used_up(std::size_t i, const t_orcale_ftd* of);
    step read_value(std::size_t i, t_ftd* f, const t_orcale_ftd* of, int64_t& last_pos);
    // A geometry's header sub-field where one is due; false when none is.
    bool geometry_subfield();
    bool geometry_limit() const {
        return fld_count > rec_fields || (fld_count == rec_fields && geo.state < 6);
    }
    int32_t lob_count() const;
    void read_xml_lobs(int32_t blobs);
    void read_lobs(int32_t blobs);
    void put_geometries();
    udb_record* finished();

    t_orcale_ftd* column(std::size_t i) const { return columns[i]; }
    // The field of the next column in order, to decode into: the one a given-back record
    // left in that slot (a plain udb_field), or a new one.
    ole_variant& next_field(const std::u16string& name, int32_t size);
    void null_field(std::size_t i) { next_field(sc[i]->name, sc[i]->size) = ole_variant(); }
    void put(const lob_entry& entry, int64_t count, const ole_variant& v);
    // NULLs for columns i.. and the LOB entries of those columns.
    void finish_columns(std::size_t i, bool clear_flags);
    // A value's decoder under the row's value failure: a value read whole that cannot be
    // taken is NULL, and the stream goes on at value_end (-1: where the decoder stopped).
    template <class F>
    ole_variant guarded(int64_t value_end, F&& decode);

    zorvane_pump_reader_th& th;
    zvn_input& in;
    udb_schema& sc;
    const std::size_t ncols;
    const std::vector<t_orcale_ftd*>& columns;
    std::unique_ptr<udb_record> rec;
    std::size_t pushed = 0;  // the record's slots given their column's value so far
    pump_geom_reader geo;
    zvn_value_failure failure;

    uint8_t marker = 0;
    int32_t rec_fields = 0;        // the columns the row announces (grown by continuations)
    int32_t fld_count = 0;         // the columns read against that count
    int32_t delta_rec_fields = 0;  // nested tables, which take no place in the count
    bool clob_file = false;        // the row carries LOB data
    bool xml_clob_file = false;    // ... of XML CLOB columns
    bool cont = false;             // the next value continues the last column's text
    bool extra = false;
    bool finish_record = false;  // a row start ends the row at the next value
    bool is_last = false;        // the row's last LOB was read
    std::vector<lob_entry> lobs;
};

template <class F>
ole_variant zvn_pump_row::guarded(int64_t value_end, F&& decode) {
    try {
        return decode();
    } catch (const std::exception& ex) {
        failure.keep(ex);
        in.seek(value_end >= 0 ? value_end : in.pos);
        return ole_variant();
    }
}

ole_variant& zvn_pump_row::next_field(const std::u16string& name, int32_t size) {
    udb_field* f = (*rec)[pushed];
    if (f != nullptr && typeid(*f) == typeid(udb_field)) {
        if (!zvn_same_text(f->name, name)) f->name = name;
        f->size = size;
        f->not_null = false;
        f->identity = false;
    } else {
        auto field = std::make_unique<udb_field>(name, size, ole_variant(), false, false);
        f = field.get();
        rec->set(pushed, std::move(field));
    }
    ++pushed;
    return *f;
}

udb_record* zvn_pump_row::finished() {
    if (failure.pending()) {
        th.m_row_consumed = true;
        failure.raise();
    }
    return rec.release();
}

void zvn_pump_row::finish_columns(std::size_t i, bool clear_flags) {
    for (; i < ncols; ++i) {
        null_field(i);
        const t_orcale_ftd* f = column(i);
        if (is_lob_entry_type(f ? f->ora_type : 0)) lobs.push_back({i, false});
    }
    if (clear_flags) {
        clob_file = false;
        xml_clob_file = false;
    }
}

void zvn_pump_row::read_header() {
    marker = in.u8();
    if (marker == k_row_lobs || marker == k_row_lobs_split || marker == k_row_lobs_last) {
        ZVN_TRACE(2, "The dump file contains LOBs");
        rec_fields = in.u8();
        clob_file = true;
    } else {
        if (marker != k_row_plain)
            ZVN_TRACE(2, "Potential error: unexpected marker (%02X instead of 0x3C)", marker);
        in.u16be();
        rec_fields = in.u8();
    }
}

bool zvn_pump_row::geometry_subfield() {
    if (!geo.handle_if(in)) return false;
    if (geo.state == 7 || geo.state == 8) lobs.push_back({0, true});
    else ++fld_count;
    return true;
}

udb_record* zvn_pump_row::read(int64_t& last_pos) {
    read_header();
    std::size_t i = 0;
    bool aborted = false;
    while (i < ncols) {
        if (marker == k_row_lobs_last && fld_count >= rec_fields) {
            null_field(i);
            ++i;
            continue;
        }
        if (geometry_subfield()) {
            if (geometry_limit()) {
                aborted = true;
                break;
            }
            continue;
        }
        const step next = read_column(i, last_pos);
        if (next == step::row_done) return finished();
        if (next == step::row_ends) break;
        if (next == step::next_column) ++i;
    }
    // Trailing geometry sub-fields.
    if (!aborted) {
        while (geometry_subfield())
            if (geometry_limit()) break;
    }
    // Columns the row did not reach.
    while (pushed < ncols) null_field(pushed);

    const int32_t blobs = lob_count();
    if (xml_clob_file) read_xml_lobs(blobs);
    else if (clob_file && blobs > 0) read_lobs(blobs);
    last_pos = in.pos;
    put_geometries();
    th.m_current_column = nullptr;
    ZVN_TRACE(1, "zorvane_pump_reader_th::get_record - END");
    return finished();
}

zvn_pump_row::step zvn_pump_row::read_column(std::size_t i, int64_t& last_pos) {
    t_ftd* f = sc[i];
    const t_orcale_ftd* of = column(i);
    const int32_t ora = of ? of->ora_type : 0;
    if (of && of->is_lob_or_complex()) {
        // The value stands among the row's LOB data; a geometry's header values follow.
        if (ora == ora_xmltype) xml_clob_file = true;
        null_field(i);
        if (ora == ora_nested_table) {
            ++delta_rec_fields;
        } else if (ora == ora_sdo_geometry) {
            ++fld_count;
            const uint8_t d0 = in.u8();
            if (d0 == k_value_null) {
                // A NULL geometry: one byte, no sub-fields, stays NULL.
                ZVN_TRACE(1, "Got NULL SDO_GEOMETRY, do not skip 2nd byte");
            } else {
                in.u8();
                geo.add_geom_object(i);
            }
        } else {
            lobs.push_back({i, false});
        }
        return step::next_column;
    }
    ++fld_count;
    if (fld_count > rec_fields) {
        const step s = on_count_used_up(i, of);
        if (s != step::next_column) return s;
    }
    return read_value(i, f, of, last_pos);
}

// The announced columns are read: a continuation marker extends the row, anything
// else ends it. next_column: the value follows.
zvn_pump_row::step zvn_pump_row::on_count_used_up(std::size_t i, const t_orcale_ftd* of) {
    const int64_t p = in.pos;
    bool finish = false;
    if (marker == k_row_split || marker == k_row_split_text) {
        uint8_t e[4];
        in.read(e, 4);
        if ((e[0] == k_row_plain && e[1] <= 2) || e[0] == k_row_split) {
            in.seek(p);
            finish = true;
        } else {
            cont = marker == k_row_split_text && of && of->is_long_text();
            rec_fields += e[3];
        }
    } else if (marker == k_row_lobs_split) {
        uint8_t e[3];
        in.read(e, 3);
        if (e[0] == 2 || e[0] == 3) {
            ZVN_TRACE(2, "Got continue of splitted record");
            rec_fields += e[1] - 1;
            in.seek(p + e[2] + 3);
        } else if (e[0] == 6) {
            ZVN_TRACE(2, "Got continue of the last field ( marker == 0x09 )");
            cont = true;
            extra = true;
            rec_fields += e[1] - 1;
            in.seek(p + 2);
            --fld_count;
        } else if (e[0] == k_row_lobs_last) {
            ZVN_TRACE(2, "Got begin of new row, break");
            in.seek(p);
            marker = k_row_lobs_last;
            return step::same_column;
        } else {
            rec_fields = static_cast<int32_t>(ncols);
            finish_record = true;
            in.seek(p);
        }
    } else if (marker == k_row_lobs) {
        uint8_t e[2];
        in.read(e, 2);
        if (e[0] == k_row_lobs || e[0] == k_row_lobs_last) {
            in.seek(p);
            finish = true;
        } else if (e[0] == 6) {
            cont = true;
            rec_fields += e[1];
        } else {
            rec_fields += e[1];
            if (e[0] != 0) extra = true;
        }
    } else if (rec_fields != 255) {
        finish = true;
    }
    if (finish) {
        finish_columns(i, true);
        return step::row_ends;
    }
    return step::next_column;
}

zvn_pump_row::step zvn_pump_row::read_value(std::size_t i, t_ftd* f, const t_orcale_ftd* of,
                                            int64_t& last_pos) {
    const int32_t ora = of ? of->ora_type : 0;
    const int64_t p = in.pos;
    if (p + 2 > in.size) in.fail_eof();
    uint32_t n = in.u8();
    if (n == 0) {
        bool end_of_row = true;
        if (clob_file) {
            const uint8_t b0 = in.u8();
            n = in.u8();
            end_of_row = b0 == 0 && n == 0;
        }
        if (end_of_row) {
            ZVN_TRACE(3, "Unexpected EOR at pos=%I64d", p);
            in.seek(p);
            finish_columns(i, false);
            return step::row_ends;
        }
    }
    if (finish_record && n == k_row_lobs_last) {
        ZVN_TRACE(3, "Got NEW RECORD after refining");
        for (; i < ncols; ++i) null_field(i);
        in.seek(p);
        last_pos = in.pos;
        return step::row_done;
    }
    const VARTYPE vt = f->vartype;
    const uint16_t cs = of ? of->charset_id : 0;
    th.m_current_column = &f->name;
    if (n == k_value_null) {
        null_field(i);
    } else if ((vt == VT_BSTR && n == k_value_u16) || cont) {
        in.seek(in.pos - 1);
        ole_variant v = guarded(-1, [&] { return read_long_text(in, cs); });
        if (cont) {
            // The text continues the last column read.
            if (pushed != 0) {
                udb_field* last = (*rec)[pushed - 1];
                const std::u16string joined = text_of(last) +
                                              (v.get_type() == VT_BSTR ? v.to_wstring() : u"");
                rec->set(pushed - 1,
                         std::make_unique<udb_field>(last->name, 0, ole_variant(joined), false, false));
            } else {
                ZVN_TRACE(3, "Failed to extract last field for append");
            }
            cont = false;
            return step::same_column;
        }
        next_field(f->name, 0) = std::move(v);
    } else if (vt == VT_BSTR && f->size == 4000) {
        in.seek(in.pos - 1);
        next_field(f->name, f->size) = guarded(-1, [&] { return read_long_text(in, cs); });
    } else {
        // A 0xFE length is a 16-bit length in every column.
        if (n == k_value_u16) n = in.u16be();
        // The chunked form has no known end; every other value ends n on.
        const int64_t value_end = n == k_len_chunked ? -1 : in.pos + static_cast<int64_t>(n);
        // The value is decoded straight into its field (a text into the string it holds).
        ole_variant& value = next_field(f->name, f->size);
        try {
            th.get_ole_value(value, vt, ora, in, n);
        } catch (const std::exception& ex) {
            failure.keep(ex);
            in.seek(value_end >= 0 ? value_end : in.pos);
            value.set_empty();
        }
    }
    return step::next_column;
}

int32_t zvn_pump_row::lob_count() const {
    const int32_t n_blobs = static_cast<int32_t>(lobs.size());
    int32_t blobs = 0;
    if (rec_fields + delta_rec_fields < fld_count) blobs = 0;
    else if (marker == k_row_lobs_last || extra)
        blobs = std::min(n_blobs, rec_fields - fld_count + delta_rec_fields);
    else blobs = n_blobs;
    return blobs < 0 ? 0 : blobs;
}

void zvn_pump_row::put(const lob_entry& entry, int64_t count, const ole_variant& v) {
    if (entry.geometry_part || entry.column >= ncols) return;
    rec->set(entry.column,
             std::make_unique<udb_field>(sc[entry.column]->name,
                                         static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX)), v,
                                         false, false));
}

void zvn_pump_row::read_xml_lobs(int32_t blobs) {
    if (marker != k_row_lobs_last && marker != k_row_lobs_split) {
        ZVN_TRACE(3, "Incorrect marker, pos: %I64d", in.pos);
        throw tk_exception("Can't read record. Date error.", 0);
    }
    const int32_t n_blobs = static_cast<int32_t>(lobs.size());
    if (marker == k_row_lobs_last) blobs = rec_fields - static_cast<int32_t>(ncols) + n_blobs;
    blobs = std::max(0, std::min(blobs, n_blobs));
    for (int32_t k = 0; k < blobs && !is_last; ++k) {
        const lob_entry& entry = lobs[static_cast<std::size_t>(k)];
        const t_orcale_ftd* of = entry.geometry_part ? nullptr : column(entry.column);
        const uint16_t cs = of ? of->charset_id : 0;
        const ole_variant v = guarded(-1, [&] { return th.get_xml_clob_value(in, cs, is_last); });
        if (entry.geometry_part) geo.add_binary2(v.copy_bytes());
        else put(entry, 0, v);
    }
}

void zvn_pump_row::read_lobs(int32_t blobs) {
    blobs += 2 * static_cast<int32_t>(geo.geoms.size());
    int32_t taken = 0;
    for (std::size_t k = 0; k < lobs.size() && taken < blobs && !is_last;) {
        const lob_entry& entry = lobs[k];
        const t_orcale_ftd* of = entry.geometry_part ? nullptr : column(entry.column);
        const int64_t p = in.pos;
        if (of && (of->ora_type == ora_clob || of->ora_type == ora_long) && marker == k_row_lobs_last) {
            const uint8_t b = in.u8();
            if (b != 0) {
                in.seek(p);
                const ole_variant v = guarded(-1, [&] { return read_long_text(in, of->charset_id); });
                put(entry, 0, v);
            }
            ++k;
            ++taken;
            continue;
        }
        if (of && of->ora_type == ora_sdo_geometry) {
            bool last = false;
            const std::vector<uint8_t> bytes = read_sdo_value(in, last);
            is_last = is_last || last;
            put(entry, static_cast<int64_t>(bytes.size()), zvn_rowval::from_bytes(bytes));
            ++k;
            ++taken;
            continue;
        }
        uint8_t h[3];
        in.read(h, 3);
        if ((h[0] == 0 || h[0] == 1 || h[0] == 4) && h[1] != 0 && (h[2] == 0 || h[2] == 0xFF)) {
            // h1 NULL LOBs in a row.
            in.seek(p + 2);
            uint32_t c = 0;
            while (c < h[1] && in.have(1)) {
                const int64_t q = in.pos;
                const uint8_t m = in.u8();
                if (m != 0 && m != 0xFF) {
                    in.seek(q);
                    break;
                }
                ++c;
            }
            if (c == 0) c = 1;
            for (uint32_t j = 0; j < c && k < lobs.size(); ++j, ++k, ++taken)
                if (lobs[k].geometry_part) geo.add_binary1();
            in.seek(std::min(in.size, p + static_cast<int64_t>(c) + 2));
            if (h[0] == 4 && h[2] == 0) is_last = true;
            continue;
        }
        if (h[0] == 0xFF || (h[0] == 0 && h[1] != 1)) {
            in.seek(p + 1);
            if (entry.geometry_part) geo.add_binary1();
            ++k;
            ++taken;
            continue;
        }
        const VARTYPE vt = of ? of->vartype : static_cast<VARTYPE>(VT_BLOB);
        const uint16_t cs = of ? of->charset_id : 0;
        int64_t count = 0;
        ole_variant v;
        if ((h[0] == 0 && h[1] == 1) ||
            ((h[0] == 1 || h[0] == 4 || h[0] == 6) && h[1] >= 1 && h[1] <= 3)) {
            in.seek(p + 2);
            v = guarded(-1, [&] { return th.get_blob_value(in, count, vt, cs, marker, is_last); });
            if (h[0] == 4 && h[1] == 1) is_last = true;
        } else {
            in.seek(p);
            v = guarded(-1, [&] { return th.get_blob_value(in, count, vt, cs, marker, is_last); });
        }
        if (entry.geometry_part) geo.add_binary2(v.copy_bytes());
        else put(entry, count, v);
        ++k;
        ++taken;
    }
}

void zvn_pump_row::put_geometries() {
    for (std::size_t g = 0; g < geo.geoms.size(); ++g) {
        const std::size_t c = geo.columns[g];
        if (c >= ncols) continue;
        const std::string wkt = geo.geoms[g].to_wkt_str();
        ZVN_TRACE(2, "SDO_GEOMETRY: %s", wkt.c_str());
        rec->set(c, std::make_unique<udb_field>(sc[c]->name, 0, ole_variant(tk_utf8_to_wstring(wkt)),
                                                false, false));
    }
}

udb_record* zorvane_pump_reader_th::get_record(std::istream* stream, udb_schema* schema, int64_t,
                                               int64_t& last_pos) {
    if (!stream || !schema) throw tk_mail_assertion("zorvane_reader_th", __LINE__);
    ZVN_TRACE(1, "zorvane_pump_reader_th::get_record");
    stream->clear();
    zvn_input in(*stream, file_size(*stream));
    m_row_consumed = false;
    zvn_pump_row row(*this, in, *schema);
    return row.read(last_pos);
}
