// Source tables: the classic table definition (columns from CREATE TABLE, partitions
// from the INSERT statements) and the row cursor (see zorvane_table.h). Constraints,
// indexes and defaults are in zorvane_tdef.cpp.
#include "ZVN/zorvane_table.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <string>

#include "ZVN/zorvane_base.h"
#include "ZVN/zorvane_reader.h"
#include "ZVN/zorvane_reader_th.h"
#include "ZVN/zorvane_stream.h"
#include "ZVN/zorvane_trace.h"

namespace {

// Longest statement text the definition reader takes from the dump.
constexpr int64_t k_max_statement = 16 * 1024 * 1024;

// Narrower than the separators of the stream's word reading: NUL, VT and FF are not blank here and
// stay in the text.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A text of nothing but blanks gives an empty string, because the second loop stops where the
// first one ended.
std::string strip(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && is_blank(s[b])) ++b;
    while (e > b && is_blank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Works on ASCII letters alone and does not ask the locale. Other bytes keep their value and the
// length stays the same, so lengths and offsets found in the result also fit the source text.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Reads the half-open range [from, to), so equal offsets give an empty text and success. A
// reversed range or one above k_max_statement is refused before memory is taken for it.
bool read_span(std::istream& s, int64_t from, int64_t to, std::string& out) {
    if (to < from || to - from > k_max_statement) return false;
    out.assign(static_cast<std::size_t>(to - from), '\0');
    zorvane_seek(s, from);
    const std::size_t got = zorvane_read_bytes(s, out.data(), out.size());
    out.resize(got);
    // At a premature end of the file `out` holds the bytes that were there, but the call still
    // fails, so a caller does not parse half a statement.
    return got == static_cast<std::size_t>(to - from);
}

}  // namespace

// Turns dump bytes into UTF-16 through the reader's character conversion. The toolkit's own
// exceptions go on to the caller; other standard exceptions lead to the lossy UTF-8 reading
// instead.
std::u16string zorvane_table::dump_text(const std::string& bytes) {
    if (bytes.empty()) return std::u16string();
    try {
        return tk_singleton<zorvane_reader>::get_instance()->get_wstring(bytes, false);
    } catch (const tk_exception&) {
        throw;
    } catch (const std::exception&) {
        // A name that is not valid in the dump's charset keeps its readable part.
        return zorvane_utf8_to_utf16_lossy(bytes);
    }
}

zorvane_table::zorvane_table(zorvane_file* database, const std::u16string& table_name)
    : udb_recordset(table_name), m_database(database) {
    ZVN_TRACE(2, u"zorvane_table::ctor(%s)", table_name.c_str());
    ZVN_TRACE(1, "p_database=%p", static_cast<void*>(database));
    // The cursor at the end of the empty list makes is_eof() true until the table has been read.
    m_cursor = m_lst_records.end();
}

zorvane_table::~zorvane_table() {
    ZVN_TRACE(2, "zorvane_table::dtor");
    m_record.reset();
    // The schema holds plain pointers to descriptors owned by m_descriptors, so it is emptied
    // before that member is destroyed.
    schema.clear();
}

// Does nothing: the rows of this recordset are decoded from the dump, not added by a caller.
void zorvane_table::append_record(udb_record&) {}

// Binds the table to the dump's stream, its positions and the row decoder, then reads the
// definition in the way the header calls for. The stream, the positions and the decoder are kept
// as plain pointers, so they must outlive their use by this table. The stream's position is put
// back whether or not the definition could be read.
bool zorvane_table::init(zorvane_stream* stream, table_pos* pos, zorvane_reader_th* th,
                         const std::string& header) {
    ZVN_TRACE(2, "zorvane_table::init(%s)", header.c_str());
    if (!stream) throw tk_mail_assertion("zorvane_table", 300);
    if (!th) throw tk_mail_assertion("zorvane_table", 301);
    if (!pos) throw tk_mail_assertion("zorvane_table", 302);
    m_stream = stream;
    m_token_handler = th;
    m_table_pos = pos;
    m_record_counter = pos->record_count;
    th->init_skip_blob_flag();
    // An end-of-file state left by earlier reading would make the position come back as -1, so it
    // is cleared before the position is saved.
    stream->clear();
    const int64_t saved = zorvane_tell(*stream);
    bool ok;
    // Seven characters are the length of "EXPORT:". A shorter header gives a shorter string, which
    // does not match and so takes the _init1 path.
    std::string head = upper(header.substr(0, 7));
    if (head == "EXPORT:") ok = _init2(saved, *pos);
    else ok = _init1(saved, *pos);
    zorvane_seek(*stream, saved < 0 ? 0 : saved);
    return ok;
}

// Data Pump table definitions (_init1) are read in zorvane_pump.cpp.

bool zorvane_table::find_delimeter(std::istream& s, char delimiter, int64_t& pos) {
    ZVN_TRACE(1, "zorvane_table::find_delimeter('%c')", delimiter);
    const int64_t here = zorvane_tell(s);
    int64_t p = 0;
    const bool found = here >= 0 && seek_to_symbols(s, "\n", 1, p);
    if (found) pos = p;
    // The search leaves the stream behind the match, so the position is put back. The caller gets
    // the place through `pos` and decides itself whether to go there.
    zorvane_seek(s, here < 0 ? 0 : here);
    return found;
}

// Reads the definition in three stages: the columns from CREATE TABLE, then one partition for each
// INSERT statement that has rows, and last the indexes and alterations. Rows are not decoded here;
// their start positions are recorded for the cursor. A missing column list, INTO or VALUES makes
// the whole table fail.
bool zorvane_table::_init2(int64_t, table_pos& pos) {
    zorvane_stream& s = *m_stream;
    ZVN_TRACE(2, "zorvane_table::_init2");
    m_start_pos = pos.start_pos;
    m_end_pos = pos.end_pos;
    ZVN_TRACE(1, "m_start_pos=%I64d, m_end_pos=%I64d", m_start_pos, m_end_pos);
    zorvane_seek(s, m_start_pos);
    ZVN_TRACE(2, "Reading table. Start pos: %I64d", m_start_pos);

    // Up to the "(" of the column list.
    bool failed = true;
    for (;;) {
        // An empty word means the end of the file, so the loop ends even when the keyword is
        // missing; the eof test below then leaves `failed` set.
        std::string w = zorvane_read_word(s);
        if (w.empty() || w == "TABLE") break;
    }
    int64_t paren = 0;
    if (!s.eof() && seek_to_symbols(s, "(", 1, paren)) {
        // The search returns the offset behind its match. One step back makes the text start with
        // the parenthesis that process_table_desc looks for.
        --paren;
        zorvane_seek(s, paren);
        int64_t eol = 0;
        std::string text;
        // The definition is taken up to and including the next line feed, so the column list has
        // to close on the line it starts on.
        if (find_delimeter(s, '\n', eol) && read_span(s, paren, eol, text))
            failed = !process_table_desc(text);
    }
    m_lst_records.clear();
    m_cursor = m_lst_records.end();
    if (failed) {
        ZVN_TRACE(2, "process_table_desc FAILED");
        return false;
    }

    std::string fields_text;
    bool have_fields = false;
    // Each start position leads to one INSERT statement. The three searches depend on their order,
    // since each goes on from where the one before stopped.
    for (const int64_t start : pos.v_data_start_pos) {
        ZVN_TRACE(1, "Right before safe_seekg(%I64d)", start);
        zorvane_seek(s, start);
        int64_t p = 0;
        if (!seek_to_symbols(s, "INTO", 4, p)) {
            ZVN_TRACE(2, "FAILED to seek 'INTO' token");
            return false;
        }
        ZVN_TRACE(1, "'INTO' token found at position %I64d", p);
        int64_t start_fields = 0;
        if (!seek_to_symbols(s, "(", 1, start_fields)) {
            ZVN_TRACE(1, "FAILED to seek '(' pattern");
            return false;
        }
        ZVN_TRACE(1, "start_fields=%I64d", start_fields);
        int64_t end_fields = 0;
        if (!seek_to_symbols(s, "VALUES (", 8, end_fields)) {
            ZVN_TRACE(1, "FAILED to seek 'VALUES' token");
            return false;
        }
        ZVN_TRACE(1, "end_fields=%I64d", end_fields);
        // The 9 taken off is "VALUES (" with the space before it. For `"A") VALUES (` the offsets
        // differ by 13, and the 4 bytes `"A")` are read; the closing parenthesis does no harm
        // because names are taken from between quotes. When the difference is 10 or less, the list
        // of an earlier statement stays in force.
        if (end_fields - start_fields > 10) {
            std::string text;
            if (!read_span(s, start_fields, end_fields - 9, text)) return false;
            fields_text = text;
            have_fields = true;
            ZVN_TRACE(1, "Fields '%s' found at position %I64d", fields_text.c_str(), start_fields);
        }
        zorvane_seek(s, end_fields);
        int64_t eol = 0;
        if (!find_delimeter(s, '\n', eol)) continue;
        zorvane_seek(s, eol);
        ZVN_TRACE(1, "Moving at streampos_delim=%I64d", eol);
        // The column descriptions stand between the statement's line and the first row. They have
        // to be passed first, or the end check and the row start below would look at the wrong
        // bytes.
        m_token_handler->skip_field_description(s, schema);
        s.clear();
        // A statement without rows adds no partition, so the cursor has no empty partitions to
        // step over.
        if (m_token_handler->check_for_eof(s)) {
            ZVN_TRACE(2, ">> EndOfTable <<");
            continue;
        }
        const int64_t first_row = zorvane_tell(s);
        if (first_row < 0) continue;
        // The first statement with rows supplies the first cursor position and the start from
        // which progress is measured. Later partitions are just noted here; next() puts their
        // first row into the list when it gets to them.
        if (m_partitions.empty()) {
            m_lst_records.clear();
            m_lst_records.push_back(first_row);
            m_start_pos = first_row;
            ZVN_TRACE(1, "m_lst_records.push_back(%I64d)", first_row);
        }
        ZVN_TRACE(1, "m_partitions.push_back(%I64d)", first_row);
        partition part;
        part.start_pos = first_row;
        part.skip_blob_flag = m_token_handler->m_skip_blob_flag != 0;
        // With no field list found so far, the null pointer makes get_fields_names throw, so a
        // partition is not stored without its column order.
        part.m_arr_fields = get_fields_names(have_fields ? &fields_text : nullptr);
        m_partitions.push_back(std::move(part));
    }
    s.clear();
    // If no statement had rows, the list is empty and begin() equals end(): the table is read
    // successfully and is_eof() is true at once.
    m_cursor = m_lst_records.begin();

    if (m_database) {
        zorvane_index_map* map = m_database->get_indices();
        if (map && !map->empty()) {
            ZVN_TRACE(2, "Load indexes from m_pmap_indices");
            auto it = map->find(zorvane_owner_table(std::u16string(), name));
            if (it != map->end()) {
                // The indexes gathered for the database are copied. A table without an entry there
                // is no error, and reading goes on with the statements stored in its own
                // positions.
                indexes = it->second;
                ZVN_TRACE(1, "indexes.size=%d", static_cast<int>(indexes.size()));
            } else {
                ZVN_TRACE(2, u"Indexes for table '%s' are not found", name.c_str());
            }
        }
    }
    parse_indexes(pos.index_records);
    parse_alters(pos.alters);
    s.clear();
    return true;
}

// Finds the parenthesis that closes the column list, cuts the list into pieces and gives each to
// add_field. Returns false when the list does not close, but throws, naming the table and the
// piece, when a single column cannot be understood.
bool zorvane_table::process_table_desc(const std::string& text) {
    ZVN_TRACE(2, "zorvane_table::process_table_desc(%s)", text.c_str());
    const std::size_t open = text.find('(');
    std::size_t close = std::string::npos;
    if (open != std::string::npos) {
        int depth = 1;
        bool dq = false, sq = false;
        for (std::size_t i = open + 1; i < text.size(); ++i) {
            const char c = text[i];
            // A quote of one kind inside the other kind is plain text, and parentheses inside
            // quotes do not count. In `("A" NUMBER(10,2), "B)" DATE)` the ")" after the 2 brings
            // the depth from 2 to 1, the one in the name is passed over, and the last one ends the
            // list.
            if (c == '"' && !sq) dq = !dq;
            else if (c == '\'' && !dq) sq = !sq;
            else if (!dq && !sq && c == '(') ++depth;
            else if (!dq && !sq && c == ')' && --depth == 0) {
                close = i;
                break;
            }
        }
    }
    if (close == std::string::npos) {
        ZVN_TRACE(2, "Incorrect field format.\n");
        return false;
    }
    // Split at commas outside parentheses, double-quoted names and quoted literals.
    std::vector<std::string> pieces;
    std::string cur;
    int depth = 0;
    bool dq = false, sq = false;
    for (std::size_t i = open + 1; i < close; ++i) {
        const char c = text[i];
        if (c == '"' && !sq) dq = !dq;
        else if (c == '\'' && !dq) sq = !sq;
        else if (!dq && !sq && c == '(') ++depth;
        else if (!dq && !sq && c == ')' && depth > 0) --depth;
        // The comma in NUMBER(10,2) is met at depth 1 and stays in its piece; the one after it, at
        // depth 0, ends the piece.
        if (c == ',' && depth == 0 && !dq && !sq) {
            pieces.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    std::string last = strip(cur);
    // A PRIMARY KEY clause at the end of the list is not a column and would fail in add_field, so
    // it is dropped here. An empty last piece is dropped too.
    if (!last.empty() && last.compare(0, 11, "PRIMARY KEY") != 0) pieces.push_back(last);

    for (const std::string& piece : pieces) {
        if (!add_field(piece)) {
            std::u16string msg = u"Cannot parse table decription, [TABLE] " + name + u": " +
                                 dump_text(piece);
            throw tk_exception(msg, 0);
        }
    }
    return true;
}

// Turns one piece of the list into a field descriptor: name, type, size and decoding hints. True
// also covers pieces that add no field, namely a constraint and a name already in the schema;
// false makes the caller throw.
bool zorvane_table::add_field(const std::string& piece_in) {
    ZVN_TRACE(2, "zorvane_table::add_field(%s)", piece_in.c_str());
    const std::string piece = strip(piece_in);
    if (piece.size() >= 10 && upper(piece.substr(0, 10)) == "CONSTRAINT") return true;

    std::vector<std::string> tokens;
    std::string cur;
    int depth = 0;
    bool dq = false, sq = false;
    for (std::size_t i = 0; i < piece.size(); ++i) {
        const char c = piece[i];
        if (c == ' ' && depth == 0 && !dq && !sq) {
            // A space before "(" is left out so that the size stays with its type: `"A" NUMBER
            // (10, 2) NOT NULL` gives the tokens `"A"`, `NUMBER(10, 2)`, `NOT` and `NULL`. The
            // space after the comma is kept because it stands at depth 1.
            if (i + 1 < piece.size() && piece[i + 1] == '(') {
                ZVN_TRACE(1, "Next symbol is '(', skip space");
                continue;
            }
            if (!cur.empty()) tokens.push_back(cur);
            cur.clear();
            continue;
        }
        if (c == '"' && !sq) dq = !dq;
        else if (c == '\'' && !dq) sq = !sq;
        else if (!dq && !sq && c == '(') ++depth;
        else if (!dq && !sq && c == ')' && depth > 0) --depth;
        cur.push_back(c);
    }
    cur = strip(cur);
    if (!cur.empty()) tokens.push_back(cur);
    if (tokens.size() < 2) {
        ZVN_TRACE(2, "Missing required tokens <field name>or/and <type>\n");
        return false;
    }
    std::string raw_name = tokens[0];
    // The first and last characters are cut off without a look at them, which relies on the name
    // standing in double quotes.
    if (raw_name.size() >= 2) raw_name = raw_name.substr(1, raw_name.size() - 2);
    else raw_name.clear();
    const std::u16string field_name = dump_text(raw_name);

    bool not_null = false;
    // The search starts behind the name and the type, and looks for the two words side by side, as
    // other clauses such as a default may come before them.
    for (std::size_t i = 2; i + 1 < tokens.size(); ++i)
        if (tokens[i] == "NOT" && tokens[i + 1] == "NULL") not_null = true;

    // LONG RAW is one type written as two words, which the split above has separated, so it is put
    // together again before the type is looked up.
    std::string type_text = tokens[1];
    if (tokens.size() >= 3 && upper(tokens[1]).find("LONG") != std::string::npos &&
        upper(tokens[2]).find("RAW") != std::string::npos)
        type_text = "LONG RAW";

    int32_t size = 0;
    VARTYPE vt = VT_EMPTY;
    uint32_t scale = 0, precision = 0;
    int32_t ora_type = 0;
    if (!get_type(type_text, size, vt, scale, precision, ora_type)) {
        ZVN_TRACE(2, "Failed to get field type.\n");
        return false;
    }
    auto d = std::make_unique<t_orcale_ftd>(size, ora_type, field_name, vt, not_null);
    if (precision < scale) {
        ZVN_TRACE(2, "Scale(%d) > precision(%d), fix it", static_cast<int>(scale),
                  static_cast<int>(precision));
        // A scale above the precision is not kept: precision 3 with scale 5 becomes precision 5
        // with scale 3. A precision of 0 becomes 38 and keeps its scale.
        if (precision != 0) std::swap(precision, scale);
        else precision = 38;
    }
    // Both values are unsigned here; without the limit, one above INT32_MAX would turn negative in
    // the signed member.
    d->precision = static_cast<int32_t>(std::min<uint32_t>(precision, INT32_MAX));
    d->scale = static_cast<int32_t>(std::min<uint32_t>(scale, INT32_MAX));

    if (vt == VT_DATE) {
        d->dw_reserved = zv_hint_trusted_date;
        ZVN_TRACE(1, "Set 'trusted date' flag");
    }
    if (ora_type == ora_sdo_geometry) {
        d->dw_reserved = zv_hint_sdo_geometry;
        ZVN_TRACE(1, ">> Tuning SDO_GEOMETRY");
    } else if (ora_type == ora_char) {
        d->dw_reserved = zv_hint_fixed_char;
        ZVN_TRACE(1, ">>> Got FIXED WIDTH CHAR");
    } else if (ora_type == ora_timestamp) {
        ZVN_TRACE(1, ">> Tuning timestamp column (%s): precision=%d", piece.c_str(), d->precision);
        // The time zone words are separate tokens after the type, so the whole piece is searched.
        // The flag is added with |= so that a date flag set above survives.
        if (upper(piece).find("WITH TIME ZONE") != std::string::npos) {
            d->dw_reserved |= zv_hint_with_time_zone;
            ZVN_TRACE(1, "Set 'with time zone' flag");
        }
    }
    // The first column of a name wins; a repeated one is dropped together with its descriptor and
    // still counts as success.
    if (schema.find_field(field_name)) return true;
    // The schema gets the plain pointer and m_descriptors the ownership. Moving the unique_ptr
    // afterwards leaves the descriptor at the same address, so the pointer stays good.
    schema.push_back(d.get());
    m_descriptors.push_back(std::move(d));
    return true;
}

// Collects what stands between pairs of double quotes and passes over commas, spaces and
// parentheses: `"A", "B C")` gives A and B C, in the order of the statement. A quote that is not
// closed adds no name.
std::vector<std::u16string> zorvane_table::get_fields_names(const std::string* text) {
    if (!text) throw tk_exception("Cannot parse the list of fields in the INSERT statement", 1);
    ZVN_TRACE(2, "zorvane_table::get_fields_names(%s)", text->c_str());
    std::vector<std::u16string> names;
    bool quoted = false;
    std::string cur;
    for (char c : *text) {
        if (c == '"') {
            if (quoted) names.push_back(dump_text(cur));
            cur.clear();
            quoted = !quoted;
        } else if (quoted) {
            cur.push_back(c);
        }
    }
    ZVN_TRACE(1, "Got %d fields", static_cast<int>(names.size()));
    return names;
}

// ---- the cursor ---------------------------------------------------------------------

void zorvane_table::use_partition(const partition& p) {
    // The decoder keeps these two settings between rows, while they can differ from one partition
    // to the next, so they must be set before the partition's first row is decoded.
    m_token_handler->m_skip_blob_flag = p.skip_blob_flag ? 1 : 0;
    m_token_handler->set_fields(p.m_arr_fields);
}

void zorvane_table::set_progress() {
    ZVN_TRACE(1, "zorvane_table::set_progress");
    if (!m_stream) return;
    if (zorvane_reader* r = tk_singleton<zorvane_reader>::try_instance()) {
        // Progress is taken from where the stream stands now, so callers must call this before
        // they put the stream back. While progress is held, the value is kept in m_held_progress
        // instead of being reported.
        const int32_t p = m_progress.at(m_start_pos, m_end_pos, zorvane_tell(*m_stream));
        if (m_hold_progress) m_held_progress = p;
        else r->store_local_progress(p);
    }
}

int32_t zvn_progress_cache::at(int64_t start, int64_t end, int64_t pos) {
    // The value only grows with the position (for a table that ends after it starts): it is
    // computed again only when the position leaves the positions known to give the last one.
    if (start == m_start && end == m_end && pos >= m_from && pos < m_to) return m_value;
    auto value = [&](int64_t at) { return zorvane_reader::local_progress_value(start, end, at); };
    const int32_t v = value(pos);
    m_start = start;
    m_end = end;
    m_value = v;
    // Until a longer range is proven, the value is remembered for this single position.
    m_from = pos;
    m_to = pos + 1;
    if (end <= start || pos >= end || v < 0 || v >= 100) {
        // No table span (always -1) or the last value (100 from here on): it stays.
        if (end == start || (end > start && v == 100)) m_to = INT64_MAX;
        return v;
    }
    // The first position of the next value, near where the division puts it.
    int64_t c = start +
                static_cast<int64_t>(std::ceil((v + 1) * (static_cast<double>(end - start) / 100.0)));
    // Keeps the candidate behind `pos` and no further than the end. With start 0, end 1000,
    // position 25 and value 2, the formula gives ceil(3 * 10) = 30, so positions 25 to 29 can be
    // answered without computing again.
    if (c <= pos) c = pos + 1;
    if (c > end) c = end;
    // Floating-point rounding may put the candidate slightly off, so it is moved by up to 8
    // positions, first back and then forward. If the position before it still has a higher value,
    // the range is not widened, which costs speed but not correctness.
    for (int i = 0; i < 8 && c - 1 > pos && value(c - 1) > v; ++i) --c;
    if (c - 1 == pos || value(c - 1) <= v) {
        for (int i = 0; i < 8 && c < end && value(c) <= v; ++i) ++c;
        m_to = c;
    }
    return v;
}

// Hands a record back to the decoder for reuse, or deletes it when there is no decoder to take it.
void zorvane_table::recycle(udb_record* record) {
    if (m_token_handler != nullptr) m_token_handler->give_back(record);
    else delete record;
}

bool zorvane_table::is_eof() {
    ZVN_TRACE(1, "zorvane_table::is_eof");
    ZVN_TRACE(1, "m_lst_records.size=%d", static_cast<int>(m_lst_records.size()));
    return m_lst_records.empty() || m_cursor == m_lst_records.end();
}

void zorvane_table::learn_next_row() {
    zorvane_stream& s = *m_stream;
    if (s.rdstate() != std::ios::goodbit) s.clear();
    // Needs the stream right behind the row just read. At an end mark nothing is added, which
    // tells next() to go on to the following partition.
    if (!m_token_handler->check_for_eof(s)) {
        const int64_t next_row = zorvane_tell(s);
        ZVN_TRACE(1, ">>> last_pos=%I64d", next_row);
        m_known_row = next_row;
        // The next row's start is learnt once; a row read again adds nothing.
        if (next_row > *m_cursor && std::next(m_cursor) == m_lst_records.end()) {
            // A node of a position dropped before, so that a row costs no allocation.
            if (!m_spare_positions.empty()) {
                m_spare_positions.front() = next_row;
                m_lst_records.splice(m_lst_records.end(), m_spare_positions, m_spare_positions.begin());
            } else {
                m_lst_records.push_back(next_row);
            }
        }
    }
}

// Splicing moves list nodes without copying them, so m_cursor stays valid, and the loop stops at
// the cursor's own node. With 7 positions and the cursor on the last, two are moved and 5 remain.
void zorvane_table::drop_old_positions() {
    // The last few positions are kept for prev(); the older ones' nodes are kept for reuse.
    while (m_lst_records.size() > 5 && m_lst_records.begin() != m_cursor)
        m_spare_positions.splice(m_spare_positions.end(), m_lst_records, m_lst_records.begin());
}

// Decodes the row under the cursor without moving the cursor, and puts the stream back where it
// was. The returned record belongs to the table and is good until the next call, which hands it to
// the decoder for reuse.
udb_record* zorvane_table::get_item() {
    ZVN_TRACE(1, "zorvane_table::get_item1()");
    ZVN_TRACE(1, "zorvane_table::internal_get_item");
    if (is_eof()) throw tk_exception("Out of recordset range.", 1);
    zorvane_stream& s = *m_stream;
    if (s.rdstate() != std::ios::goodbit) s.clear();
    const int64_t saved = zorvane_tell(s);
    ZVN_TRACE(1, "stream_start(1)=%d", static_cast<int>(saved));
    // The previous record is done with: the decoder may fill the next row into it.
    m_token_handler->give_back(m_record.release());
    zorvane_seek(s, *m_cursor);
    ZVN_TRACE(1, "after safe_seekg: pos=%I64d", *m_cursor);
    int64_t last_pos = 0;
    try {
        m_record.reset(m_token_handler->get_record(&s, &schema, m_end_pos, last_pos));
    } catch (...) {
        // A record the decoder read to its end but could not take fails alone: the
        // next row's start is learnt all the same, so that reading goes on after it.
        try {
            // If the decoder did not get to the end of the row, no next start is learnt here.
            // Unless one is already in the list, next() then leaves this partition.
            if (m_token_handler->last_row_consumed()) learn_next_row();
            set_progress();
        } catch (...) {
            // The decoder's own error is the one to report.
        }
        s.clear();
        zorvane_seek(s, saved < 0 ? 0 : saved);
        // Whatever failed in the decoder fails this record as a record error, never
        // the run: the caller's record handling sees only the toolkit's exceptions.
        try {
            // Throws the decoder's error again just to sort it by type. Toolkit exceptions and a
            // lack of memory pass unchanged; other standard exceptions become a tk_exception that
            // carries their text.
            throw;
        } catch (const tk_exception&) {
            throw;
        } catch (const tk_final_exception&) {
            throw;
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& e) {
            throw tk_exception(std::string("Can't read record. ") + e.what(), 0);
        }
    }
    // Must come straight after decoding, while the stream still stands behind the row; the
    // progress, too, is measured there before the old position is restored.
    learn_next_row();
    set_progress();
    zorvane_seek(s, saved < 0 ? 0 : saved);
    ZVN_TRACE(1, "stream_start(2)=%d", static_cast<int>(saved));
    return m_record.get();
}

// Moves the cursor by one row: to a start already in the list if there is one, otherwise to the
// next partition's first row, otherwise to the end. Within a partition, the next start comes from
// get_item(), so a row has to be read before it is left.
void zorvane_table::next() {
    ZVN_TRACE(1, "zorvane_table::next");
    if (is_eof()) {
        ZVN_TRACE(2, "ERROR: EOF has been reached");
        throw tk_exception("Out of recordset range.", 1);
    }
    // The row the cursor already stands on is counted first, so a counter of 0 becomes 1 here and
    // 2 once the step succeeds.
    if (m_record_counter == 0) m_record_counter = 1;
    zorvane_stream& s = *m_stream;
    if (s.rdstate() != std::ios::goodbit) s.clear();
    auto following = std::next(m_cursor);
    // A row start that reading the row before it found to be no end mark needs no
    // second look: the bytes there do not change.
    if (following != m_lst_records.end() && *following == m_known_row) {
        ZVN_TRACE(1, "Iterate previously loaded data...");
        m_cursor = following;
        ++m_record_counter;
        drop_old_positions();
        return;
    }
    const int64_t stored = zorvane_tell(s);
    // This start was not the one learnt last, for example after going back with prev(), so the
    // bytes there are checked for an end mark again.
    if (following != m_lst_records.end()) {
        zorvane_seek(s, *following);
        const bool end_mark = m_token_handler->check_for_eof(s);
        zorvane_seek(s, stored < 0 ? 0 : stored);
        if (!end_mark) {
            ZVN_TRACE(1, "Iterate previously loaded data...");
            m_cursor = following;
            ++m_record_counter;
            drop_old_positions();
            return;
        }
    }
    ZVN_TRACE(1, "Load new data...");
    ZVN_TRACE(1, "STORE FILE POINTER: %I64d", stored);
    bool moved = false;
    try {
        ++m_current_partition;
        ZVN_TRACE(2, "Processing the last record of table");
        if (m_current_partition < m_partitions.size()) {
            const partition& p = m_partitions[m_current_partition];
            ZVN_TRACE(2, "m_current_partition->start_pos=%I64d", p.start_pos);
            // The new partition's settings are applied before its start is appended. The start has
            // to be in the list before the cursor is advanced; otherwise the cursor would stop at
            // the end and is_eof() would be true.
            use_partition(p);
            zorvane_seek(s, p.start_pos);
            m_lst_records.push_back(p.start_pos);
            moved = true;
        } else {
            // Behind the last partition the index is held at the count. No position is appended,
            // so the step below puts the cursor at the end and the record counter stays as it is.
            m_current_partition = m_partitions.size();
        }
    } catch (...) {
        ZVN_TRACE(3, "Failed to move next %I64d %I64d %I64d", stored, *m_cursor,
                  m_current_partition < m_partitions.size() ? m_partitions[m_current_partition].start_pos
                                                            : int64_t(-1));
        zorvane_seek(s, stored < 0 ? 0 : stored);
        throw tk_exception("Failed to move next.", 1);
    }
    ++m_cursor;
    if (moved) ++m_record_counter;
    drop_old_positions();
    ZVN_TRACE(1, "RESTORE FILE POINTER: %d", static_cast<int>(stored));
    zorvane_seek(s, stored < 0 ? 0 : stored);
}

// Goes back over the positions still kept, so just a few rows can be retraced. From the end of the
// table it leads to the last row. Unlike next(), it leaves the stream at the row, where the
// progress is then measured.
void zorvane_table::prev() {
    ZVN_TRACE(1, "zorvane_table::prev");
    if (m_lst_records.empty() || m_cursor == m_lst_records.begin())
        throw tk_exception("Out of recordset range.", 1);
    --m_cursor;
    zorvane_seek(*m_stream, *m_cursor);
    set_progress();
}

std::vector<std::u16string> zorvane_table::take_notices() {
    return m_token_handler ? m_token_handler->take_notices() : std::vector<std::u16string>();
}

void zorvane_table::reset() {
    ZVN_TRACE(1, "zorvane_table::reset");
    // The decoder serves every table of the dump: what it counted before is not this table's.
    if (m_token_handler) m_token_handler->take_notices();
    // Start over from the first row of the first partition, whatever positions the
    // list still keeps, so that the rows and their column order agree.
    if (!m_partitions.empty()) {
        // Clearing the list invalidates m_cursor, which is why it is set anew below before it is
        // used.
        m_lst_records.clear();
        m_lst_records.push_back(m_partitions.front().start_pos);
        m_current_partition = 0;
        use_partition(m_partitions.front());
    } else if (m_token_handler) {
        // Without partitions there is no column order to apply, so the one left in the decoder by
        // another table is removed.
        m_token_handler->set_fields({});
    }
    m_cursor = m_lst_records.begin();
    // With an empty list the cursor is at the end and must not be dereferenced, so the table's
    // start position is used instead.
    if (m_stream) zorvane_seek(*m_stream, m_lst_records.empty() ? m_start_pos : *m_cursor);
    set_progress();
}
