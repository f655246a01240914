// Row decoders: the classic row (the values by their length words, the LOB data after
// the row, the word that ends it) and the end mark of a table's rows. See
// zorvane_reader_th.h.
#include "ZVN/zorvane_reader_th.h"

#include <cstdio>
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
#include "ZVN/zorvane_trace.h"
#include "ZVN/zorvane_types.h"

using namespace zvn_th;

// ---- the classic row ---------------------------------------------------------------

bool zorvane_reader_th::check_for_eof(std::istream& s) {
    ZVN_TRACE(1, "zorvane_reader_th::check_for_eof");
    if (s.rdstate() != std::ios::goodbit) s.clear();
    // A first byte other than 0xFF decides without moving the stream (no seek, so
    // the stream keeps its buffer); only FF needs the second byte. On a good stream the
    // byte comes from its buffer as peek() would take it, without peek's sentry.
    std::streambuf* sb = s.rdbuf();
    int first;
    if (sb != nullptr && s.good() && s.tie() == nullptr) {
        first = sb->sgetc();
        if (std::char_traits<char>::eq_int_type(first, std::char_traits<char>::eof()))
            s.setstate(std::ios::eofbit);
    } else {
        first = s.peek();
    }
    if (first == std::char_traits<char>::eof()) {
        s.clear();
        ZVN_TRACE(1, "b_eof=%d", 1);
        return true;
    }
    if (first != 0xFF) {
        ZVN_TRACE(1, "b_eof=%d", 0);
        return false;
    }
    const int64_t p = tell(s);
    ZVN_TRACE(1, "streampos_start=%lld", LL(p));
    if (p < 0) {
        s.clear();
        return true;
    }
    uint8_t b[2] = {0, 0};
    s.read(reinterpret_cast<char*>(b), 2);
    const bool short_read = s.gcount() != 2;
    seek(s, p);
    const bool eof = short_read || b[1] == 0xFF;
    ZVN_TRACE(1, "b_eof=%d", eof ? 1 : 0);
    return eof;
}

const std::vector<int>& zorvane_reader_th::map_fields(udb_schema& schema) {
    // The mapping from INSERT names to schema columns is kept while the names and the
    // schema's descriptors (objects and names) stay the same: tables come and go, and
    // a new table's descriptors may reuse a gone one's addresses. Between two calls of
    // set_fields the same schema with the same descriptors keeps it without a look at
    // the names (a table sets its INSERT's names whenever it starts a partition).
    if (m_mapped_generation == m_fields_generation && m_mapped_schema == &schema &&
        m_mapped_columns.size() == schema.size() &&
        std::equal(m_mapped_columns.begin(), m_mapped_columns.end(), schema.begin()))
        return m_mapped_index;
    bool same = m_mapped_names == m_arr_fields && m_mapped_columns.size() == schema.size();
    for (std::size_t i = 0; same && i < schema.size(); ++i)
        same = m_mapped_columns[i] == schema[i] && schema[i] &&
               m_mapped_column_names[i] == schema[i]->name;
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
    m_mapped_generation = m_fields_generation;
    m_mapped_schema = &schema;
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

udb_record* zorvane_reader_th::read_classic_row(zvn_input& s, udb_schema& schema, int64_t end_pos,
                                                int64_t& last_pos) {
    ZVN_TRACE(1, "zorvane_reader_th::get_record");
    ZVN_TRACE(1, "end_pos=%lld", LL(end_pos));
    ZVN_TRACE(1, "Reading at position: %lld", LL(tell(s)));
    const int64_t fsize = s.size;

    const std::vector<int>& index = map_fields(schema);
    const std::size_t ncols = schema.size();
    std::unique_ptr<udb_record> rec(m_spare != nullptr ? std::move(m_spare)
                                                       : std::make_unique<udb_record>());
    rec->resize(ncols);
    m_filled.assign(ncols, 0);
    m_row_lobs.clear();
    zvn_value_failure failure;
    m_row_consumed = false;

    for (std::size_t i = 0; i < m_arr_fields.size(); ++i) {
        t_orcale_ftd* f = insert_column(s, i);
        const std::size_t idx = static_cast<std::size_t>(index[i]);
        m_current_column = &f->name;
        const int64_t p = tell(s);
        ZVN_TRACE(1, "pos=%lld, filesize=%lld", LL(p), LL(fsize));
        if (p <= 0 || p + 2 > fsize) s.fail_eof();
        const uint16_t L = s.u16le();
        ZVN_TRACE(1, "GOT FIELD SIZE: %d", static_cast<int>(L));

        if (L == k_len_end_of_rows) {
            ZVN_TRACE(3, "WARNING: unexpected EOR(1) at position %lld", LL(p));
            return nullptr;
        }
        if (L == k_len_end_of_row) {
            // The row ends before its last columns: they are NULL.
            ZVN_TRACE(3, "WARNING: unexpected EOR(2) at position %lld", LL(p));
            // No LOB data follows: the LOB columns before the end stay NULL.
            for (std::size_t lob : m_row_lobs) (*rec)[lob]->set_empty();
            for (std::size_t j = i; j < m_arr_fields.size(); ++j) {
                t_orcale_ftd* g = insert_column(s, j);
                const std::size_t gi = static_cast<std::size_t>(index[j]);
                if (!m_filled[gi]) place(*rec, gi, g->name, g->size, ole_variant());
            }
            fill_nulls(*rec, schema);
            last_pos = tell(s);
            return finish_classic_row(rec, failure);
        }

        // The value is decoded straight into its field.
        ole_variant& value = slot_value(*rec, idx, f->name, f->size);
        m_declared_size = (f->ora_type == ora_raw || f->ora_type == ora_rowid) && f->size > 0
                              ? static_cast<uint32_t>(f->size)
                              : 0;
        try {
            read_classic_value(s, *f, idx, L, p, value);
        } catch (const std::exception& ex) {
            failure.keep(ex);
            value = ole_variant();
        }
        m_declared_size = 0;
    }
    m_current_column = nullptr;

    ZVN_TRACE(1, ">>> iterate through possible blobs (1)");
    ZVN_TRACE(1, "BLOBs count (blbs_count)=%d, m_skip_blob_flag=%d", static_cast<int>(m_row_lobs.size()),
              static_cast<int>(m_skip_blob_flag));
    if (m_skip_blob_flag == 0) read_classic_lobs(s, *rec, failure);
    fill_nulls(*rec, schema);

    last_pos = tell(s);
    pass_row_end(s, last_pos);
    return finish_classic_row(rec, failure);
}

t_orcale_ftd* zorvane_reader_th::insert_column(zvn_input& s, std::size_t i) {
    const int idx = m_mapped_index[i];
    if (idx < 0) {
        s.stream.clear();
        throw tk_exception(std::string("Unknown field name has been found in INSERT statement: ") +
                               to_ansi(m_arr_fields[i]),
                           1);
    }
    t_orcale_ftd* f = m_columns[static_cast<std::size_t>(idx)];
    if (!f) throw tk_mail_assertion(k_src, __LINE__);
    return f;
}

ole_variant& zorvane_reader_th::slot_value(udb_record& rec, std::size_t idx, const std::u16string& name,
                                           int32_t size) {
    // A slot's first value of the row goes into the field a given-back record left
    // there (a plain udb_field); any other slot gets a new field.
    udb_field* old = rec[idx];
    if (old != nullptr && !m_filled[idx] && typeid(*old) == typeid(udb_field)) {
        if (!zvn_same_text(old->name, name)) old->name = name;
        old->size = size;
        old->not_null = false;
        old->identity = false;
    } else {
        auto field = std::make_unique<udb_field>(name, size, ole_variant(), false, false);
        old = field.get();
        rec.set(idx, std::move(field));
    }
    m_filled[idx] = 1;
    return *old;
}

void zorvane_reader_th::place(udb_record& rec, std::size_t idx, const std::u16string& name, int32_t size,
                              ole_variant&& v) {
    slot_value(rec, idx, name, size) = std::move(v);
}

void zorvane_reader_th::fill_nulls(udb_record& rec, const udb_schema& schema) {
    for (std::size_t i = 0; i < schema.size(); ++i) {
        if (!m_filled[i]) {
            const t_ftd* f = schema[i];
            place(rec, i, f ? f->name : std::u16string(), f ? f->size : 0, ole_variant());
        }
    }
}

udb_record* zorvane_reader_th::finish_classic_row(std::unique_ptr<udb_record>& rec,
                                                  zvn_value_failure& failure) {
    if (failure.pending()) {
        m_row_consumed = true;
        failure.raise();
    }
    return rec.release();
}

void zorvane_reader_th::read_classic_value(zvn_input& s, const t_orcale_ftd& f, std::size_t idx,
                                           uint16_t L, int64_t p, ole_variant& value) {
    // The field still holds the value of the row before, which every path replaces.
    const int64_t fsize = s.size;
    const int32_t ora = f.ora_type;
    if (L == k_len_null) {
        ZVN_TRACE(1, "Got NULL-value");
        value = ole_variant();
        return;
    }
    if (L == k_len_long) {
        const uint32_t M = s.u32le();
        ZVN_TRACE(1, "Got 4-bytes size: %d", static_cast<int>(M));
        if (tell(s) + int64_t(M) > fsize) s.fail_eof();
        // The long lengths of the types whose readers take a length of their own.
        if (ora == ora_long) get_long_value(value, s, M, f.charset_id);
        else if (ora == ora_xmltype) get_xmltype_value(value, s, M, f.charset_id);
        else if (ora == ora_sdo_geometry) {
            if (read_sdo_geometry(s, M)) value = ole_variant(m_sdo.to_wkt_str());
            else value = ole_variant();
        } else value = get_ole_value(f.vartype, ora, s, M);
        return;
    }
    if (ora == ora_varchar2 && L > f.size && (L & 0xFF00) == k_len_two_chunks) {
        ZVN_TRACE(2, "Got meta-size, refine it: fld_size=%d", static_cast<int>(L & 0xFF));
        value = get_multi_string_value(s, L & 0xFF);
        return;
    }
    if (L != k_len_chunked && p + 2 + L > fsize) {
        ZVN_TRACE(2, "ERROR: unexpected EOR(1) at position %lld", LL(p));
        s.fail_eof();
    }
    switch (ora) {
    case ora_blob:
    case ora_bfile:
    case ora_clob:
        ZVN_TRACE(1, "Got BLOB/CLOB (p_field->ora_type=%d)", ora);
        if (L != k_len_chunked) {
            // The in-row part is the LOB's locator; its data follows the row.
            ZVN_TRACE(1, "Store blob description");
            m_row_lobs.push_back(idx);
            s.skip(L);
            // The LOB data after the row sets the value; until then it keeps the row
            // before's, whose string the LOB's text may fill again.
            if (m_skip_blob_flag != 0) value = ole_variant();
        } else {
            value = get_ole_value(f.vartype, ora, s, L);
        }
        break;
    case ora_long:
        ZVN_TRACE(1, "Got LONG");
        get_long_value(value, s, L, f.charset_id);
        break;
    case ora_xmltype:
        ZVN_TRACE(1, "Got XMLTYPE");
        get_xmltype_value(value, s, L, f.charset_id);
        break;
    case ora_sdo_geometry:
        ZVN_TRACE(1, "Got SDO_GEOMETRY");
        if (read_sdo_geometry(s, L)) value = ole_variant(m_sdo.to_wkt_str());
        else value = ole_variant();
        break;
    default:
        get_ole_value(value, f.vartype, ora, s, L);
        break;
    }
}

void zorvane_reader_th::read_classic_lobs(zvn_input& s, udb_record& rec, zvn_value_failure& failure) {
    ZVN_TRACE(1, "!m_skip_blob_flag");
    if (has_blob_separator()) {
        ZVN_TRACE(1, "Skip 2 bytes...");
        s.skip(2);
    }
    for (std::size_t k = 0; k < m_row_lobs.size(); ++k) {
        ZVN_TRACE(1, "Processing LOB #%d", static_cast<int>(k));
        const std::size_t idx = m_row_lobs[k];
        t_orcale_ftd* f = m_columns[idx];
        m_current_column = &f->name;
        int64_t count = 0;
        // The slot's field was given its place with the row's other values; the LOB's
        // value is decoded into it.
        udb_field* field = rec[idx];
        ole_variant& value = *field;
        try {
            get_blob_value(value, s, count, f->vartype == VT_BSTR ? VT_BSTR : VT_BLOB, f->charset_id);
        } catch (const tk_exception& e) {
            failure.keep(e);
            value.set_empty();
        } catch (...) {
            value.set_empty();
            throw;
        }
        const int32_t sz = count > std::numeric_limits<int32_t>::max()
                               ? std::numeric_limits<int32_t>::max()
                               : static_cast<int32_t>(count);
        field->size = sz;
    }
    m_current_column = nullptr;
}

void zorvane_reader_th::pass_row_end(zvn_input& s, int64_t& last_pos) {
    if (last_pos + 2 >= s.size) return;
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
            ZVN_TRACE(2, "Found 00 00, skip it");
            last_pos += 2;
        } else if (!std::streambuf::traits_type::eq_int_type(sb->sungetc(),
                                                             std::streambuf::traits_type::eof())) {
            --s.pos;
        } else {
            s.seek(last_pos);
        }
    }
    if (s.stream.rdstate() != std::ios::goodbit) s.stream.clear();
}
