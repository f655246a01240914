// The classic export object scan: one pass over a classic dump from its header to its
// end that records, for every table, where its CREATE TABLE, INSERT, CREATE INDEX and
// ALTER TABLE statements lie, and collects the sequences. Column definitions, keys and
// index columns are parsed later by the source table from these positions.
#include <climits>
#include <cstdio>
#include <map>

#include "ZVN/zorvane_base.h"
#include "ZVN/zorvane_reader.h"
#include "ZVN/zorvane_stream.h"

// What one scan carries from statement to statement. CREATE TABLE opens a section and registers
// its name; INSERT, CREATE INDEX and ALTER TABLE use key_for to find the table they belong to; a
// TABLE line closes the section. The fields L and line_start tell the main loop and the parsers
// where the current line began and whether the next one has already been reached.
struct zorvane_reader::scan_state {
    // Plain table name to table key, for names met once so far. At the second meeting the name
    // moves to map_non_unique_names and does not come back, so a name is in one of the two maps at
    // most.
    std::map<std::u16string, std::u16string> map_unique_names;
    std::map<std::u16string, std::u16string> map_non_unique_names;
    std::u16string prev_key;    // key of the table whose section is open
    std::u16string prev_plain;  // its name as written in its CREATE TABLE
    std::u16string owner;       // the schema of the CREATE TABLEs that follow (CONNECT)
    // Offset of the start of the line being read; the parsers store it as the position of their
    // statement.
    int64_t L = 0;
    bool line_start = false;

    // The table key a later statement naming `u` belongs to: the open section when it
    // is that table's (so a name met in two tablespaces still finds its rows), else
    // the one table of that name.
    const std::u16string* key_for(const std::u16string& u) const {
        // The pointer returned leads into this state, so it has to be used before the next CREATE
        // TABLE or TABLE line changes the state.
        if (!prev_key.empty() && prev_plain == u) return &prev_key;
        auto it = map_unique_names.find(u);
        // A name that has become ambiguous is no longer in this map, so outside its own section
        // the statement finds no table.
        return it == map_unique_names.end() ? nullptr : &it->second;
    }
};

namespace {

// Reported for standard exceptions; a tk_exception is passed to report itself.
const char k_generic_message[] =
    "The program cannot read Oracle dump file. It may be corrupted or does not comply with "
    "Oracle dump file format.";

// Reads an optional sign and the leading digits, stops at the first other character and gives 0
// when there are no digits. Values that do not fit are clamped, so a MAXVALUE of 28 nines becomes
// 2147483647.
int32_t read_int32(const std::string& w) {
    std::size_t i = 0;
    bool neg = false;
    if (i < w.size() && (w[i] == '-' || w[i] == '+')) {
        neg = w[i] == '-';
        ++i;
    }
    int64_t v = 0;
    for (; i < w.size() && w[i] >= '0' && w[i] <= '9'; ++i) {
        v = v * 10 + (w[i] - '0');
        // The cap is one above INT32_MAX so that -2147483648 can still be reached after the sign
        // is applied. It also keeps v small enough for the next multiplication by ten.
        if (v > static_cast<int64_t>(INT32_MAX) + 1) v = static_cast<int64_t>(INT32_MAX) + 1;
    }
    if (neg) v = -v;
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    return static_cast<int32_t>(v);
}

}  // namespace

// Looks at the first word of each line and hands known statements to their parsers, which note
// positions in the table map. Stop requests and exceptions leave the loop but not the method: the
// closing steps still run, so the tables found up to then get their end positions and final names.
void zorvane_reader::find_ora_objects(zorvane_stream& s, zorvane_file::context& ctx) {
    ZVN_TRACE(2, "zorvane_reader::find_ora_objects");
    zorvane_table_map& tables = *ctx.m_pmap_tables;
    scan_state st;
    // The exporting user owns the tables until a CONNECT names another schema.
    st.owner = get_wstring(ctx.m_str_username, false);
    try {
        while (!s.eof()) {
            if (m_stop.load()) {
                // The progress value is set to -1 under the same lock on a stop and on both error
                // paths.
                std::lock_guard<std::mutex> lock(m_cs_progress);
                m_ui_progress = -1;
                break;
            }
            if (!st.line_start) {
                int64_t p = 0;
                // Moves behind the next line feed, so p is where the new line begins. When there
                // is no further line feed the scan ends.
                if (!seek_to_symbols(s, "\n", 1, p)) break;
                st.L = p;
            } else {
                // A statement parser left the stream at the start of this line.
                st.L = zorvane_tell(s);
                if (st.L < 0) break;
            }
            set_progress(st.L, m_file_size);
            std::string w = zorvane_read_word(s);
            if (!st.line_start) {
                const int64_t after = zorvane_tell(s);
                // A statement counts only when its word starts in the first column. With L = 100,
                // INSERT must end at 106; leading blanks make the distance larger than the word
                // and the line is passed over. This also drops many chance matches inside row
                // data.
                if (after < 0 || after - st.L != static_cast<int64_t>(w.size())) {
                    st.line_start = false;
                    // Reading the word may have hit the end of the file. The flags are cleared so
                    // that the next search for a line feed decides whether the scan is over.
                    s.clear();
                    continue;
                }
            }
            // Reset before the parsers run, so that it is true in the next round only if a branch
            // below sets it.
            st.line_start = false;
            if (w.empty()) continue;

            if (w == "BEGINSYNONYM4TYPE") {
                int64_t p = 0;
                // Jumps over the whole block, so that the statements inside it are not recorded.
                seek_to_symbols(s, "ENDSYNONYM4TYPE", 15, p);
            } else if (w == "CREATE") {
                std::string w2 = zorvane_read_word(s);
                if (w2 == "TABLE") {
                    parse_table_description(s, ctx, st);
                } else {
                    bool unique = false;
                    if (w2 == "UNIQUE") {
                        w2 = zorvane_read_word(s);
                        unique = true;
                    }
                    if (w2 == "INDEX") {
                        parse_index(s, ctx, st, unique);
                        st.line_start = true;
                    } else if (w2 == "SEQUENCE") {
                        parse_sequence(s, ctx);
                    }
                }
            } else if (w == "TABLE") {
                // A section header is the word TABLE, one more word and directly a line feed.
                // Anything else is treated as ordinary text, and reading resumes behind the first
                // word.
                const int64_t behind = zorvane_tell(s);
                zorvane_read_word(s);
                char c = 0;
                const bool got = zorvane_read_bytes(s, &c, 1) == 1;
                if (got && c == '\n') {
                    // Steps back onto the line feed. Otherwise the next search would run to the
                    // end of the following line and that line would be missed.
                    zorvane_seek(s, zorvane_tell(s) - 1);
                    if (!st.prev_key.empty()) {
                        auto it = tables.find(st.prev_key);
                        if (it != tables.end()) {
                            // The previous table's section ends where this header line starts.
                            it->second.end_pos = st.L;
                            ZVN_TRACE(1, u"Store end pos. for previous table '%s': %I64d",
                                      st.prev_key.c_str(), st.L);
                        }
                    }
                    // No section is open until the next CREATE TABLE, so statements in between are
                    // matched by unique name only.
                    st.prev_key.clear();
                    st.prev_plain.clear();
                } else {
                    zorvane_seek(s, behind);
                }
            } else if (w == "ALTER") {
                if (zorvane_read_word(s) == "TABLE" && parse_alter(s, ctx, st)) st.line_start = true;
            } else if (w == "INSERT") {
                parse_insert(s, ctx, st);
            } else if (w == "CONNECT") {
                const std::string owner = embellish_name(zorvane_read_word(s), '"');
                // An empty name keeps the previous schema instead of leaving the following tables
                // without one.
                if (!owner.empty()) st.owner = get_wstring(owner, false);
            }
        }
    } catch (const tk_exception& e) {
        ZVN_TRACE(3, "Couldn't read dump file");
        {
            std::lock_guard<std::mutex> lock(m_cs_progress);
            m_ui_progress = -1;
        }
        // What has been found stays in the map; this flag tells that the scan did not reach the
        // end.
        ctx.m_complete = false;
        report(e);
    } catch (const std::exception&) {
        ZVN_TRACE(3, "Couldn't read dump file");
        {
            std::lock_guard<std::mutex> lock(m_cs_progress);
            m_ui_progress = -1;
        }
        ctx.m_complete = false;
        report(k_generic_message);
    }

    // Closing: the last open section ends at the end of the file.
    if (!tables.empty()) {
        auto it = st.prev_key.empty() ? tables.end() : tables.find(st.prev_key);
        if (it != tables.end()) {
            it->second.end_pos = m_file_size;
        } else {
            auto last = std::prev(tables.end());
            if (last->second.end_pos == 0) last->second.end_pos = m_file_size;
        }
    }
    // seekg does nothing on a stream whose fail flag is set, so the flags must be cleared first.
    s.clear();
    s.seekg(0, std::ios::beg);

    // Tables whose name was met once are keyed by that plain name.
    for (const auto& [name, key] : st.map_unique_names) {
        // Gives a table such as HR.EMP the plain key EMP when no other schema has an EMP. If two
        // have one, neither is in map_unique_names and both keep their qualified keys.
        if (name == key) continue;
        auto it = tables.find(key);
        // If the plain name is already a key, the emplace below would not insert and the moved-out
        // entry would be lost, so the table keeps its long key.
        if (it == tables.end() || tables.count(name)) continue;
        // The entry is moved out before the erase, which destroys it.
        table_pos pos = std::move(it->second);
        tables.erase(it);
        tables.emplace(name, std::move(pos));
    }
}

void zorvane_reader::parse_table_description(zorvane_stream& s, zorvane_file::context& ctx,
                                             scan_state& st) {
    zorvane_table_map& tables = *ctx.m_pmap_tables;
    const int64_t L = st.L;
    ZVN_TRACE(1, "zorvane_reader::parse_table_description(%I64d)", L);
    // The text up to the parenthesis holds the table name, and for other kinds of statement the
    // words by which they are recognised below. Those early returns come before any state is
    // changed, so a section that is open stays open.
    std::string t = read_to_paren(s);
    if (t.find(" OF XMLTYPE ") != std::string::npos) {
        ZVN_TRACE(3, "Table of XML TYPE found at position %I64d, skip it", L);
        return;
    }
    t = embellish_name(t, '"');
    if (t.find("SELECT ") != std::string::npos || t.find("select ") != std::string::npos) {
        ZVN_TRACE(3, "View found at position %I64d, skip it", L);
        return;
    }
    zorvane_status("Read table '%s' at position %I64d\r\n", t.c_str(), L);

    int64_t E = 0;
    if (!seek_to_symbols(s, "\n", 1, E)) {
        ZVN_TRACE(1, "seek_to_symbols failed, return");
        return;
    }
    // The search above only makes sure that the line has an end. Going back to its start lets the
    // main loop find that same line feed and continue with the next line.
    zorvane_seek(s, L);

    // Tables are keyed by owner and name; a name met once gets its plain name at the
    // end of the scan. The same owner and name twice (one schema exported twice) get
    // a number, so that no table is lost.
    const std::u16string U = get_wstring(t, false);
    const std::u16string qualified = st.owner.empty() ? U : st.owner + u"." + U;
    std::u16string K = qualified;
    // A second HR.EMP gets the key HR.EMP00000, a third HR.EMP00001. The limit keeps the number at
    // five digits, which is what the fixed copy of five characters expects.
    for (int n = 0; tables.count(K) && n <= 99999; ++n) {
        char num[8];
        std::snprintf(num, sizeof num, "%05d", n);
        K = qualified + std::u16string(num, num + 5);
    }

    // The first table of a name is registered as unique. The second takes the name out of that
    // map, and later ones just replace the key kept in the other.
    if (!st.map_non_unique_names.count(U)) {
        auto it = st.map_unique_names.find(U);
        if (it == st.map_unique_names.end()) {
            st.map_unique_names.emplace(U, K);
            ZVN_TRACE(1, u"inserted into map_unique_names:%s->%s", U.c_str(), K.c_str());
        } else {
            st.map_non_unique_names[U] = K;
            ZVN_TRACE(1, u"inserted into map_non_unique_names:%s->%s", U.c_str(), K.c_str());
            st.map_unique_names.erase(it);
        }
    } else {
        st.map_non_unique_names[U] = K;
    }

    if (!st.prev_key.empty()) {
        auto it = tables.find(st.prev_key);
        // A CREATE TABLE closes the section before it even when no TABLE line came between.
        if (it != tables.end()) it->second.end_pos = L;
    }
    // True only if every numbered key was taken as well. The existing entry is left alone, and
    // with no section open the rows that follow are not added to it by mistake.
    if (tables.count(K)) {
        ZVN_TRACE(3, u"Database contians 2 or more tables with the same name %s", K.c_str());
        st.prev_key.clear();
        st.prev_plain.clear();
        return;
    }
    // Creates the entry, and from here on prev_key leads the INSERT, INDEX and ALTER statements to
    // it.
    table_pos& pos = tables[K];
    pos.start_pos = L;
    st.prev_key = K;
    st.prev_plain = U;
    set_progress(L, m_file_size);
    ZVN_TRACE(1, u"Table: %s", K.c_str());
}

void zorvane_reader::parse_insert(zorvane_stream& s, zorvane_file::context& ctx, scan_state& st) {
    ZVN_TRACE(1, "zorvane_reader::parse_insert(%I64d)", st.L);
    if (zorvane_read_word(s) != "INTO") return;
    const std::string name = embellish_name(read_to_paren(s), '"');
    ZVN_TRACE(1, "Table name='%s'", name.c_str());
    const std::u16string U = get_wstring(name, false);
    const std::u16string* key = st.key_for(U);
    if (!key) {
        ZVN_TRACE(1, "Table '%s' was not found!", name.c_str());
        return;
    }
    auto it = ctx.m_pmap_tables->find(*key);
    if (it == ctx.m_pmap_tables->end()) return;
    ZVN_TRACE(1, u"Got pair: '%s'->'%s'", U.c_str(), key->c_str());
    // A table can have several INSERT statements; their start positions are kept in file order.
    // The position is that of the line, not of the table name.
    it->second.v_data_start_pos.push_back(st.L);
    ZVN_TRACE(1, "Got v_data_start_pos=%I64d", st.L);
}

void zorvane_reader::parse_index(zorvane_stream& s, zorvane_file::context& ctx, scan_state& st,
                                 bool unique) {
    // Taken behind the word INDEX, so the stored range starts with the index name. Whoever reads
    // it later does not see UNIQUE, which is why that is stored as a flag.
    const int64_t S = zorvane_tell(s);
    const std::string index_name = zorvane_read_word(s);
    ZVN_TRACE(1, "zorvane_reader::parse_index(%I64d,'%s',b_unique=%d)", st.L, index_name.c_str(),
              unique ? 1 : 0);
    if (s.eof() || S < 0) return;
    const std::string on = zorvane_read_word(s);
    if (on.size() != 2 || (on[0] != 'O' && on[0] != 'o') || (on[1] != 'N' && on[1] != 'n')) return;
    std::string table = zorvane_read_word(s);
    // The table name has to be in double quotes with at least one character between them, so three
    // characters is the least.
    if (s.eof() || table.size() < 3 || table.front() != '"' || table.back() != '"') return;
    table = table.substr(1, table.size() - 2);
    const std::u16string U = get_wstring(table, false);
    const std::u16string* key = st.key_for(U);
    if (!key) {
        ZVN_TRACE(1, "%s is not found in map_unique_names", table.c_str());
        return;
    }
    ZVN_TRACE(1, "Read CREATE INDEX section at position: %I64d", st.L);
    auto it = ctx.m_pmap_tables->find(*key);
    if (it != ctx.m_pmap_tables->end()) {
        int64_t E = 0;
        if (seek_to_symbols(s, "\n", 1, E)) {
            ZVN_TRACE(1, "end_pos=%I64d\n", E);
            index_record r;
            r.start = S;
            r.end = E;
            r.b_unique = unique;
            it->second.index_records.push_back(r);
            // Leaves the stream at the start of the next line. The main loop sets line_start after
            // this call and then reads a word without looking for a line feed.
            zorvane_seek(s, E);
        }
    }
    ZVN_TRACE(1, "zorvane_reader::parse_index - END");
}

bool zorvane_reader::parse_alter(zorvane_stream& s, zorvane_file::context& ctx, scan_state& st) {
    ZVN_TRACE(1, "zorvane_reader::parse_alter");
    const std::string word = zorvane_read_word(s);
    ZVN_TRACE(1, "str_buffer=%s", word.c_str());
    const std::string name = embellish_name(word, '"');
    const std::u16string U = get_wstring(name, false);
    const std::u16string* key = st.key_for(U);
    // With false the main loop looks for the next line feed itself, starting behind the words read
    // here.
    if (!key) return false;
    auto it = ctx.m_pmap_tables->find(*key);
    if (it != ctx.m_pmap_tables->end()) {
        // Taken behind the table name, so the stored range holds just the clause to be parsed
        // later.
        const int64_t S = zorvane_tell(s);
        if (S < 0) return false;
        ZVN_TRACE(1, u"Read ALTER section for table '%s' at position: %I64d\r\n", key->c_str(), S);
        int64_t E = 0;
        if (seek_to_symbols(s, "\n", 1, E)) {
            ZVN_TRACE(1, "CR/LF found, pos_end=%I64d", E);
            it->second.alters.emplace_back(S, E);
        } else {
            ZVN_TRACE(1, "CR/LF NOT found");
            zorvane_seek(s, S);
            // A last statement without a line feed ends at a zero byte instead. The length of 1 is
            // what makes the zero character the thing searched for, since as a string the text is
            // empty.
            if (seek_to_symbols(s, "\0", 1, E)) it->second.alters.emplace_back(S, E);
        }
    }
    return true;
}

void zorvane_reader::parse_sequence(zorvane_stream& s, zorvane_file::context& ctx) {
    ZVN_TRACE(1, "zorvane_reader::parse_sequence(%I64d)", zorvane_tell(s));
    const std::string name = zorvane_read_word(s);
    ZVN_TRACE(1, "str_buffer1=%s", name.c_str());
    // The clauses are read by word count, not by keyword: MINVALUE and MAXVALUE are one word
    // before their number, INCREMENT BY and START WITH two. The calls below must stay in the order
    // of the statement, as each continues where the last one stopped.
    auto skip_then_read = [&](int skip) {
        for (int i = 0; i < skip; ++i) zorvane_read_word(s);
        return read_int32(zorvane_read_word(s));
    };
    const int32_t min_value = skip_then_read(1);
    const int32_t max_value = skip_then_read(1);
    const int32_t increment = skip_then_read(2);
    const int32_t start_with = skip_then_read(2);
    ZVN_TRACE(1, "MINVALUE=%d", min_value);
    ZVN_TRACE(1, "MAXVALUE=%d", max_value);
    ZVN_TRACE(1, "INCREMENT=%d", increment);
    ZVN_TRACE(1, "START_WITH=%d", start_with);
    const std::string w1 = zorvane_read_word(s);
    const std::string w2 = zorvane_read_word(s);
    const std::string w3 = zorvane_read_word(s);
    ZVN_TRACE(1, "str_buffer1=%s", w1.c_str());
    ZVN_TRACE(1, "str_buffer2=%s", w2.c_str());
    ZVN_TRACE(1, "str_buffer3=%s", w3.c_str());
    // NOCYCLE/CYCLE is the third word; with "CACHE n" it moves one word on, so any of
    // the three words marks a cycling sequence.
    const bool cycle = w1 == "CYCLE" || w2 == "CYCLE" || w3 == "CYCLE";
    ctx.m_sequences.emplace_back(get_wstring(name, false), static_cast<uint32_t>(start_with), increment,
                                 min_value, max_value, cycle);
}
