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
#include <vector>

#include "TK/tk_log.h"
#include "UDB/udb_db.h"
#include "ZVN/zorvane_base.h"
#include "ZVN/zorvane_reader.h"
#include "ZVN/zorvane_reader_th.h"
#include "ZVN/zorvane_rowval.h"
#include "ZVN/zorvane_sdo.h"
#include "ZVN/zorvane_types.h"

namespace {

[[noreturn]] void eof(zvn_input& in) {
    in.stream.clear();
    throw zvn_eof_error();
}

void read_n(zvn_input& in, void* buf, std::size_t n) {
    if (n == 0) return;
    if (in.pos < 0 || in.pos > in.size || static_cast<uint64_t>(n) > static_cast<uint64_t>(in.size - in.pos))
        eof(in);
    in.stream.read(static_cast<char*>(buf), static_cast<std::streamsize>(n));
    if (static_cast<std::size_t>(in.stream.gcount()) != n) eof(in);
    in.pos += static_cast<int64_t>(n);
}

uint8_t u8(zvn_input& in) {
    uint8_t b;
    read_n(in, &b, 1);
    return b;
}

uint16_t u16be(zvn_input& in) {
    uint8_t b[2];
    read_n(in, b, 2);
    return static_cast<uint16_t>((b[0] << 8) | b[1]);
}

void go(zvn_input& in, int64_t pos) {
    if (pos < 0 || pos > in.size) eof(in);
    in.stream.clear();
    in.stream.seekg(static_cast<std::streamoff>(pos), std::ios::beg);
    in.pos = pos;
}

bool have(const zvn_input& in, int64_t n) { return in.pos >= 0 && in.pos + n <= in.size; }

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
        zv_trace(2, "pump_geom_reader::add_geom_object(%d)", static_cast<int>(index));
        geoms.emplace_back();
        columns.push_back(index);
        state = 1;
    }

    bool handle_if(zvn_input& in) {
        zv_trace(1, "pump_geom_reader::handle_if(%d)", state);
        if (state == 0 || state >= 8) return false;
        if (state == 6 || state == 7) {
            zv_trace(1, "Got SDO_ELEM_INFO/SDO_ORDINATES ref");
            ++state;
            return true;
        }
        const uint8_t n = u8(in);
        if (n == 0xFF) {
            zv_trace(1, "Got NULL-value");
        } else if (n == 0) {
            zv_trace(1, "Got zero-size");
        } else {
            std::vector<uint8_t> b(static_cast<std::size_t>(n) + 1);
            b[0] = n;
            read_n(in, b.data() + 1, n);
            std::size_t pos = 0;
            double v = 0;
            if (zvn_sdo::read_prefixed_number(b.data(), b.size(), pos, v) == zvn_sdo::num_result::value) {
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
        zv_trace(1, "pump_geom_reader::add_binary2(%d)", parts);
        if (geoms.empty()) {
            zv_trace(2, "Cannot process as SDO_GEOMETRY binary");
            return;
        }
        if (data.size() <= 6) {
            zv_trace(2, "Too small for SDO_GEOMETRY binary");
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
    zv_trace(1, "zorvane_reader_th::get_sdo_geometry_value");
    is_last = false;
    uint8_t h[3];
    do {
        read_n(in, h, 3);
    } while ((h[0] == 0 || h[0] == 4) && h[1] == 1 && h[2] == 0xFF);
    std::vector<uint8_t> out;
    auto take = [&](std::size_t n) {
        const std::size_t old = out.size();
        out.resize(old + n);
        read_n(in, out.data() + old, n);
    };
    if (h[0] == 1 && h[1] == 1 && h[2] == 0xFE) {
        zv_trace(2, "Reading multi-chunk value");
        for (;;) {
            take(u16be(in));
            read_n(in, h, 3);
            if (h[0] == 0 || h[0] == 4) break;
        }
        is_last = h[2] == 0;
        return out;
    }
    std::size_t len = 0;
    if (h[0] != 1 && h[0] != 0xFE && h[1] == 1 && h[2] == 0xFE) {
        is_last = h[0] == 4;
        len = u16be(in);
    } else if (h[0] == 4 && h[1] == 1) {
        len = h[2];
    } else if (h[0] == 0x11 && h[1] == 0x88 && h[2] == 1) {
        const int64_t q = in.pos;
        go(in, q + 15);
        uint32_t l1 = u8(in);
        uint32_t l2 = 0;
        if (l1 == 0xFE) {
            l1 = u16be(in);
            go(in, in.pos + 5);
            l2 = u16be(in);
            l2 = l2 >= 4 ? l2 - 4 : 0;
        } else {
            go(in, in.pos + 2);
            l2 = u8(in);
        }
        if (l2 == l1) {
            go(in, q);
            len = l1;
        } else {
            len = l2;
        }
    } else if (h[0] == 0xFE) {
        len = static_cast<std::size_t>((h[1] << 8) | h[2]);
    } else {
        len = h[0];
        go(in, in.pos - 2);
    }
    zv_trace(1, "SDO_GEOMETRY BLOB SIZE=%d", static_cast<int>(len));
    take(len);
    return out;
}

// Long text: chunks of a length byte (0xFE: a big-endian u16 length; 0xFF: none)
// that continue after the markers 02/03/06 + 01/02/14/1C. The text is decoded by the
// column's character set (0: the dump's).
ole_variant read_long_text(zvn_input& in, uint16_t charset_id) {
    std::vector<uint8_t> b;
    for (;;) {
        uint32_t n = u8(in);
        if (n == 0) n = u8(in);
        if (n == 0xFF) break;
        if (n == 0xFE) n = u16be(in);
        const std::size_t old = b.size();
        b.resize(old + n);
        read_n(in, b.data() + old, n);
        const int64_t p = in.pos;
        if (!have(in, 2)) break;
        const uint8_t a = u8(in);
        const uint8_t c = u8(in);
        if ((a == 2 || a == 3 || a == 6) && (c == 1 || c == 2 || c == 20 || c == 28)) continue;
        go(in, p);
        break;
    }
    if (b.empty()) return ole_variant();
    std::size_t len = 0;
    while (len < b.size() && b[len] != 0) ++len;
    const std::string bytes(reinterpret_cast<const char*>(b.data()), len);
    zorvane_reader* reader = zorvane_reader::try_instance();
    try {
        if (charset_id == 871 || charset_id == 873) return ole_variant(zorvane_utf8_to_utf16_lossy(bytes));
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

bool is_row_start(int c) { return c == 8 || c == 9 || c == 12 || c == 24 || c == 25 || c == 28 || c == 60; }

}  // namespace

bool zorvane_pump_reader_th::check_for_eof(std::istream& s) {
    tk_trace(1, "zorvane_pump_reader_th::check_for_eof");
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
        zv_trace(1, "2nd attempt of reading EOF: ch_eof=%d", c);
        const int64_t q = p + 1 + c;
        back(q);
        const int c2 = s.get();
        if (c2 == 28 || c2 == 60) {
            zv_trace(3, "2nd attempt of reading EOF succeeds");
            back(q);
            return false;
        }
    }
    back(p);
    return true;
}

udb_record* zorvane_pump_reader_th::get_record(std::istream* stream, udb_schema* schema, int64_t,
                                               int64_t& last_pos) {
    if (!stream || !schema) throw tk_mail_assertion("zorvane_reader_th", __LINE__);
    tk_trace(1, "zorvane_pump_reader_th::get_record");
    stream->clear();
    zvn_input in(*stream, file_size(*stream));
    m_row_consumed = false;
    udb_schema& sc = *schema;
    const std::size_t ncols = sc.size();
    std::unique_ptr<udb_record> rec(new udb_record());
    pump_geom_reader geo;
    // A value read whole that cannot be taken (a damaged number, a date out of range)
    // fails the record once the rest of the row has been read, so that the next row's
    // start is known and the rows after it are read.
    std::unique_ptr<tk_exception> deferred;
    auto guarded = [&](int64_t value_end, auto&& decode) -> ole_variant {
        try {
            return decode();
        } catch (const zvn_eof_error&) {
            throw;
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& ex) {
            const tk_exception* tk = dynamic_cast<const tk_exception*>(&ex);
            if (tk && tk->level != 0) throw;
            if (!deferred)
                deferred = tk ? std::make_unique<tk_exception>(*tk)
                              : std::make_unique<tk_exception>(std::string("Can't read record. ") + ex.what(), 0);
            go(in, value_end >= 0 ? value_end : in.pos);
            return ole_variant();
        }
    };
    auto finished = [&]() -> udb_record* {
        if (deferred) {
            m_row_consumed = true;
            throw *deferred;
        }
        return rec.release();
    };

    auto column = [&](std::size_t i) -> t_orcale_ftd* { return dynamic_cast<t_orcale_ftd*>(sc[i]); };
    auto null_field = [&](std::size_t i) {
        rec->push_back(std::make_unique<udb_field>(sc[i]->name, sc[i]->size, ole_variant(), false, false));
    };
    auto text_of = [](const udb_field* f) -> std::u16string {
        if (!f || f->get_type() == VT_EMPTY || f->get_type() == VT_NULL) return std::u16string();
        return f->to_wstring();
    };

    uint8_t marker = u8(in);
    int32_t rec_fields = 0;
    bool clob_file = false;
    if (marker == 8 || marker == 9 || marker == 12) {
        tk_trace(2, "The dump file contains LOBs");
        rec_fields = u8(in);
        clob_file = true;
    } else {
        if (marker != 0x3C)
            tk_trace(2, "Potential error: unexpected marker (%02X instead of 0x3C)", marker);
        u16be(in);
        rec_fields = u8(in);
    }
    int32_t fld_count = 0;
    bool xml_clob_file = false;
    std::vector<int32_t> vec_blobs;
    int32_t delta_rec_fields = 0;
    bool cont = false;
    bool extra = false;
    bool finish_record = false;
    bool is_last = false;

    // Appends NULLs for columns i.. and notes the LOB ones.
    auto finish_row = [&](std::size_t i, bool clear_flags) {
        for (; i < ncols; ++i) {
            null_field(i);
            const t_orcale_ftd* f = column(i);
            const int32_t t = f ? f->ora_type : 0;
            if (t == 6 || t == 7 || t == 8 || t == 18 || t == 19) vec_blobs.push_back(static_cast<int32_t>(i));
        }
        if (clear_flags) {
            clob_file = false;
            xml_clob_file = false;
        }
    };
    auto geometry_limit = [&]() {
        return fld_count > rec_fields || (fld_count == rec_fields && geo.state < 6);
    };

    std::size_t i = 0;
    bool aborted = false;
    while (i < ncols) {
        t_ftd* f = sc[i];
        const t_orcale_ftd* of = column(i);
        const int32_t ora = of ? of->ora_type : 0;
        if (marker == 12 && fld_count >= rec_fields) {
            null_field(i);
            ++i;
            continue;
        }
        if (geo.handle_if(in)) {
            if (geo.state == 7 || geo.state == 8) vec_blobs.push_back(255);
            else ++fld_count;
            if (geometry_limit()) {
                aborted = true;
                break;
            }
            continue;
        }
        if (of && of->is_lob_or_complex()) {
            if (ora == ora_xmltype) xml_clob_file = true;
            null_field(i);
            if (ora == ora_nested_table) {
                ++delta_rec_fields;
            } else if (ora == ora_sdo_geometry) {
                ++fld_count;
                const uint8_t d0 = u8(in);
                if (d0 == 0xFF) {
                    // A NULL geometry: one byte, no sub-fields, stays NULL.
                    zv_trace(1, "Got NULL SDO_GEOMETRY, do not skip 2nd byte");
                } else {
                    u8(in);
                    geo.add_geom_object(i);
                }
            } else {
                vec_blobs.push_back(static_cast<int32_t>(i));
            }
            ++i;
            continue;
        }
        ++fld_count;
        if (fld_count > rec_fields) {
            const int64_t p = in.pos;
            bool finish = false;
            if (marker == 0x18 || marker == 0x19) {
                uint8_t e[4];
                read_n(in, e, 4);
                if ((e[0] == 0x3C && e[1] <= 2) || e[0] == 0x18) {
                    go(in, p);
                    finish = true;
                } else {
                    cont = marker == 0x19 && of && of->is_long_text();
                    rec_fields += e[3];
                }
            } else if (marker == 9) {
                uint8_t e[3];
                read_n(in, e, 3);
                if (e[0] == 2 || e[0] == 3) {
                    tk_trace(2, "Got continue of splitted record");
                    rec_fields += e[1] - 1;
                    go(in, p + e[2] + 3);
                } else if (e[0] == 6) {
                    tk_trace(2, "Got continue of the last field ( marker == 0x09 )");
                    cont = true;
                    extra = true;
                    rec_fields += e[1] - 1;
                    go(in, p + 2);
                    --fld_count;
                } else if (e[0] == 12) {
                    tk_trace(2, "Got begin of new row, break");
                    go(in, p);
                    marker = 12;
                    continue;
                } else {
                    rec_fields = static_cast<int32_t>(ncols);
                    finish_record = true;
                    go(in, p);
                }
            } else if (marker == 8) {
                uint8_t e[2];
                read_n(in, e, 2);
                if (e[0] == 8 || e[0] == 12) {
                    go(in, p);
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
                finish_row(i, true);
                i = ncols;
                break;
            }
        }
        // The value.
        const int64_t p = in.pos;
        if (p + 2 > in.size) eof(in);
        uint32_t n = u8(in);
        if (n == 0) {
            bool end_of_row = true;
            if (clob_file) {
                const uint8_t b0 = u8(in);
                n = u8(in);
                end_of_row = b0 == 0 && n == 0;
            }
            if (end_of_row) {
                zv_trace(3, "Unexpected EOR at pos=%I64d", p);
                go(in, p);
                finish_row(i, false);
                i = ncols;
                break;
            }
        }
        if (finish_record && n == 12) {
            zv_trace(3, "Got NEW RECORD after refining");
            for (; i < ncols; ++i) null_field(i);
            go(in, p);
            last_pos = in.pos;
            return finished();
        }
        const VARTYPE vt = f->vartype;
        const uint16_t cs = of ? of->charset_id : 0;
        m_current_column = f->name;
        if (n == 0xFF) {
            null_field(i);
        } else if ((vt == VT_BSTR && n == 0xFE) || cont) {
            go(in, in.pos - 1);
            const ole_variant v = guarded(-1, [&] { return read_long_text(in, cs); });
            if (cont) {
                if (!rec->empty()) {
                    udb_field* last = (*rec)[rec->size() - 1];
                    const std::u16string joined = text_of(last) + (v.get_type() == VT_BSTR ? v.to_wstring() : u"");
                    rec->set(rec->size() - 1,
                             std::make_unique<udb_field>(last->name, 0, ole_variant(joined), false, false));
                } else {
                    zv_trace(3, "Failed to extract last field for append");
                }
                cont = false;
                continue;  // the same column again
            }
            rec->push_back(std::make_unique<udb_field>(f->name, 0, v, false, false));
        } else if (vt == VT_BSTR && f->size == 4000) {
            go(in, in.pos - 1);
            const ole_variant v = guarded(-1, [&] { return read_long_text(in, cs); });
            rec->push_back(std::make_unique<udb_field>(f->name, f->size, v, false, false));
        } else {
            // A 0xFE length is a 16-bit length in every column.
            if (n == 0xFE) n = u16be(in);
            // The chunked form (0xFFFD) has no known end; every other value ends n on.
            const int64_t value_end = n == 0xFFFD ? -1 : in.pos + static_cast<int64_t>(n);
            const ole_variant v = guarded(value_end, [&] { return get_ole_value(vt, ora, in, n, cs); });
            rec->push_back(std::make_unique<udb_field>(f->name, f->size, v, false, false));
        }
        ++i;
    }
    // Trailing geometry sub-fields.
    if (!aborted) {
        while (geo.handle_if(in)) {
            if (geo.state == 7 || geo.state == 8) vec_blobs.push_back(255);
            else ++fld_count;
            if (geometry_limit()) break;
        }
    }
    // Columns the row did not reach.
    while (rec->size() < ncols) null_field(rec->size());

    // LOB data.
    const int32_t n_blobs = static_cast<int32_t>(vec_blobs.size());
    int32_t blobs = 0;
    if (rec_fields + delta_rec_fields < fld_count) {
        blobs = 0;
    } else if (marker == 12 || extra) {
        blobs = std::min(n_blobs, rec_fields - fld_count + delta_rec_fields);
    } else {
        blobs = n_blobs;
    }
    if (blobs < 0) blobs = 0;
    auto put = [&](int32_t entry, int64_t count, const ole_variant& v) {
        if (entry < 0 || static_cast<std::size_t>(entry) >= ncols) return;
        rec->set(static_cast<std::size_t>(entry),
                 std::make_unique<udb_field>(sc[static_cast<std::size_t>(entry)]->name,
                                             static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX)),
                                             v, false, false));
    };
    if (xml_clob_file) {
        if (marker != 12 && marker != 9) {
            zv_trace(3, "Incorrect marker, pos: %I64d", in.pos);
            throw tk_exception("Can't read record. Date error.", 0);
        }
        if (marker == 12) blobs = rec_fields - static_cast<int32_t>(ncols) + n_blobs;
        blobs = std::max(0, std::min(blobs, n_blobs));
        for (int32_t k = 0; k < blobs && !is_last; ++k) {
            const int32_t entry = vec_blobs[static_cast<std::size_t>(k)];
            const uint16_t cs = entry != 255 && column(static_cast<std::size_t>(entry))
                                    ? column(static_cast<std::size_t>(entry))->charset_id : 0;
            const ole_variant v = guarded(-1, [&] { return get_xml_clob_value(in, cs, is_last); });
            if (entry == 255) geo.add_binary2(v.copy_bytes());
            else put(entry, 0, v);
        }
    } else if (clob_file && blobs > 0) {
        blobs += 2 * static_cast<int32_t>(geo.geoms.size());
        int32_t taken = 0;
        for (std::size_t k = 0; k < vec_blobs.size() && taken < blobs && !is_last;) {
            const int32_t entry = vec_blobs[k];
            const t_orcale_ftd* of = entry != 255 ? column(static_cast<std::size_t>(entry)) : nullptr;
            const int64_t p = in.pos;
            if (of && (of->ora_type == ora_clob || of->ora_type == ora_long) && marker == 12) {
                const uint8_t b = u8(in);
                if (b != 0) {
                    go(in, p);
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
            read_n(in, h, 3);
            if ((h[0] == 0 || h[0] == 1 || h[0] == 4) && h[1] != 0 && (h[2] == 0 || h[2] == 0xFF)) {
                // h1 NULL LOBs in a row.
                go(in, p + 2);
                uint32_t c = 0;
                while (c < h[1] && have(in, 1)) {
                    const int64_t q = in.pos;
                    const uint8_t m = u8(in);
                    if (m != 0 && m != 0xFF) {
                        go(in, q);
                        break;
                    }
                    ++c;
                }
                if (c == 0) c = 1;
                for (uint32_t j = 0; j < c && k < vec_blobs.size(); ++j, ++k, ++taken)
                    if (vec_blobs[k] == 255) geo.add_binary1();
                go(in, std::min(in.size, p + static_cast<int64_t>(c) + 2));
                if (h[0] == 4 && h[2] == 0) is_last = true;
                continue;
            }
            if (h[0] == 0xFF || (h[0] == 0 && h[1] != 1)) {
                go(in, p + 1);
                if (entry == 255) geo.add_binary1();
                ++k;
                ++taken;
                continue;
            }
            const VARTYPE vt = of ? of->vartype : static_cast<VARTYPE>(VT_BLOB);
            const uint16_t cs = of ? of->charset_id : 0;
            int64_t count = 0;
            ole_variant v;
            if ((h[0] == 0 && h[1] == 1) || ((h[0] == 1 || h[0] == 4 || h[0] == 6) && h[1] >= 1 && h[1] <= 3)) {
                go(in, p + 2);
                v = guarded(-1, [&] { return get_blob_value(in, count, vt, cs, marker, is_last); });
                if (h[0] == 4 && h[1] == 1) is_last = true;
            } else {
                go(in, p);
                v = guarded(-1, [&] { return get_blob_value(in, count, vt, cs, marker, is_last); });
            }
            if (entry == 255) geo.add_binary2(v.copy_bytes());
            else put(entry, count, v);
            ++k;
            ++taken;
        }
    }
    last_pos = in.pos;
    // The geometries' text.
    for (std::size_t g = 0; g < geo.geoms.size(); ++g) {
        const std::size_t c = geo.columns[g];
        if (c >= ncols) continue;
        const std::string wkt = geo.geoms[g].to_wkt_str();
        zv_trace(2, "SDO_GEOMETRY: %s", wkt.c_str());
        rec->set(c, std::make_unique<udb_field>(sc[c]->name, 0, ole_variant(tk_utf8_to_wstring(wkt)),
                                                false, false));
    }
    m_current_column.clear();
    tk_trace(1, "zorvane_pump_reader_th::get_record - END");
    return finished();
}
