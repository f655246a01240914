// Classic constraints, indexes and defaults of a source table: CREATE INDEX statements
// become the table's indexes (and the database's index map), ALTER TABLE ... ADD
// clauses become primary keys, unique constraints and foreign keys, and the binary
// MODIFY DEFAULT statements become the columns' default values.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ZVN/zorvane_base.h"
#include "ZVN/zorvane_reader.h"
#include "ZVN/zorvane_stream.h"
#include "ZVN/zorvane_table.h"

namespace {

// A NUL byte counts as blank too, so zero padding at either end of a text goes away with the
// spaces and line ends.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; }

std::string strip(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && is_blank(s[b])) ++b;
    while (e > b && is_blank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// strchr also finds the terminating NUL of the set, so NUL bytes are dropped from the text
// whatever characters are listed.
std::string remove_chars(const std::string& s, const char* chars) {
    std::string out;
    out.reserve(s.size());
    for (char c : s)
        if (!std::strchr(chars, c)) out.push_back(c);
    return out;
}

// Empty pieces are kept: "A,,B" gives three pieces, and an empty text gives one empty piece rather
// than none. Callers that want no names from an empty list therefore test for it before they
// split.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::size_t b = 0;
    for (;;) {
        const std::size_t e = s.find(sep, b);
        out.push_back(s.substr(b, e == std::string::npos ? std::string::npos : e - b));
        if (e == std::string::npos) break;
        b = e + 1;
    }
    return out;
}

// Folds only the letters a to z, on both sides, so the result does not depend on the system
// locale.
bool equal_no_case_ascii(const std::string& a, const char* b) {
    const std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// A literal that stands for itself: a quoted text (its inner quotes doubled) or a
// plain decimal number. A sequence's NEXTVAL, a function call or any other expression
// is not, and has no value to store in the Access file.
bool is_constant_default(const std::string& v) {
    if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') {
        for (std::size_t i = 1; i + 1 < v.size(); ++i) {
            if (v[i] != '\'') continue;
            // An inner quote must be followed by a second one that is not the closing quote; the
            // test against i + 2 sees to that. 'it''s' passes, because the quote at 3 pairs with
            // the one at 4. 'a'' fails: at i = 2 the only quote left is the closing one.
            if (i + 2 < v.size() && v[i + 1] == '\'') ++i;
            else return false;
        }
        return true;
    }
    std::size_t i = 0;
    if (i < v.size() && (v[i] == '-' || v[i] == '+')) ++i;
    // Digits on both sides of the point are counted together, so "5." and ".5" are numbers while
    // "." and a lone sign are not.
    std::size_t digits = 0;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i, ++digits;
    if (i < v.size() && v[i] == '.') {
        ++i;
        while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < v.size() && (v[i] == 'e' || v[i] == 'E')) {
        ++i;
        if (i < v.size() && (v[i] == '-' || v[i] == '+')) ++i;
        std::size_t exp = 0;
        while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i, ++exp;
        if (exp == 0) return false;
    }
    // The whole text has to be used up: "1e5" passes, "1+1" stops at the second sign and fails.
    // Blanks fail as well, so the value has to be trimmed beforehand.
    return i == v.size();
}

// Longest column list an index or key clause may have.
constexpr std::size_t k_max_list = 65536;

// Text to a value of a column's type; empty when the text does not fit the type.
ole_variant zorvane_text_to_variant(const std::u16string& text, VARTYPE vartype) {
    try {
        return ole_variant::from_wstring(text, vartype);
    } catch (const ole_type_exception&) {
        return ole_variant();
    }
}

}  // namespace

// Returns the column list behind the stream position without its opening parenthesis but with the
// closing one: "(A,B)" gives "A,B)", and callers remove what is left. Without a parenthesis the
// next word alone is the list. An empty result means the stream ended or the list holds an
// expression.
std::string zorvane_table::get_index_fields(std::istream& s) {
    ZVN_TRACE(1, "zorvane_table::get_index_fields");
    char c = 0;
    bool got = false;
    while (zorvane_read_bytes(s, &c, 1) == 1) {
        if (c != ' ' && c != '\t') {
            got = true;
            break;
        }
    }
    std::string out;
    if (!got) return out;
    if (c != '(') {
        const int64_t p = zorvane_tell(s);
        // The byte just read is the first one of the word, so the stream steps back over it before
        // the word is read.
        if (p > 0) zorvane_seek(s, p - 1);
        out = zorvane_read_word(s);
        ZVN_TRACE(1, "str_fields=%s", out.c_str());
        return out;
    }
    int depth = 1;
    bool nested = false;
    while (zorvane_read_bytes(s, &c, 1) == 1) {
        if (c == '(') {
            ++depth;
            // Inner parentheses mean an expression such as UPPER(A), which is no plain column.
            // Reading still goes on to the matching parenthesis, so that the stream ends up behind
            // the list, and only then is the text thrown away.
            nested = true;
        } else if (c == ')') {
            --depth;
        }
        // Past the limit bytes are still read, to reach the end of the list, but no longer kept.
        if (out.size() < k_max_list) out.push_back(c);
        if (depth == 0) break;
        if (c == '\n') break;  // a list never spans lines
    }
    if (nested) out.clear();
    ZVN_TRACE(1, "str_fields=%s", out.c_str());
    return out;
}

// Parentheses and double quotes are removed before the split and each piece is trimmed after it,
// so ("A", "B") gives A and B. An empty list, or one that get_index_fields rejected as an
// expression, gives no names.
std::vector<std::u16string> zorvane_table::get_field_list(std::istream& s) {
    ZVN_TRACE(1, "zorvane_table::get_field_list");
    std::vector<std::u16string> names;
    const std::string text = remove_chars(strip(get_index_fields(s)), "()\"");
    if (strip(text).empty()) return names;
    for (const std::string& piece : split(text, ',')) {
        const std::string p = strip(piece);
        ZVN_TRACE(1, "Processing field '%s'", p.c_str());
        names.push_back(dump_text(p));
        ZVN_TRACE(1, "Stored field '%s'", p.c_str());
    }
    return names;
}

// Puts the stream back where it was on every way out, as the row decoder shares it. An index over
// an expression or over a column the schema does not have is skipped and does not make the result
// false. A bad span or an exception does, and the indexes added before it stay.
bool zorvane_table::parse_indexes(const std::vector<index_record>& spans) {
    ZVN_TRACE(2, "zorvane_table::parse_indexes");
    ZVN_TRACE(1, "a_index_poses.size=%d", static_cast<int>(spans.size()));
    zorvane_stream& s = *m_stream;
    s.clear();
    const int64_t saved = zorvane_tell(s);
    bool result = true;
    try {
        for (const index_record& r : spans) {
            // The length must be positive as a 32-bit number too, so a span of 2^31 bytes, which
            // turns negative, is refused. The first bad span ends the loop, and the spans after it
            // are not read.
            if (static_cast<int32_t>(r.end - r.start) <= 0 || r.end <= r.start) {
                result = false;
                break;
            }
            zorvane_seek(s, r.start);
            const std::string index_name = zorvane_read_word(s);
            ZVN_TRACE(1, "str_name=%s", index_name.c_str());
            // These two words serve only the trace; reading them moves the stream from the index
            // name to the column list.
            const std::string b1 = zorvane_read_word(s);
            const std::string b2 = zorvane_read_word(s);
            ZVN_TRACE(1, "str_buffer1=%s", b1.c_str());
            ZVN_TRACE(1, "str_buffer2=%s", b2.c_str());
            const std::string text = remove_chars(strip(get_index_fields(s)), "()\"");
            if (strip(text).empty()) continue;
            std::vector<std::u16string> fields;
            bool all_found = true;
            for (const std::string& piece : split(text, ',')) {
                const std::u16string f = dump_text(strip(piece));
                // The comparison is exact, case included, so the schema has to be filled before
                // the indexes are parsed.
                const bool found = std::any_of(schema.begin(), schema.end(),
                                               [&](const t_ftd* d) { return d && d->name == f; });
                if (!found) {
                    all_found = false;
                    break;
                }
                fields.push_back(f);
            }
            if (!all_found) continue;
            const udb_index index(dump_text(remove_chars(index_name, "\"")), r.b_unique, false, fields);
            indexes.push_back(index);
            ZVN_TRACE(1, "Right after indexes.push_back");
            if (m_database) m_database->add_global_idx(std::u16string(), name, index);
        }
    } catch (const std::exception&) {
        result = false;
    }
    zorvane_seek(s, saved < 0 ? 0 : saved);
    return result;
}

// Scans each span word by word and acts on ADD and MODIFY; other words are passed over. Foreign
// keys of all spans are collected first and handed to the database together at the end, so an
// exception on the way hands over none, while indexes and defaults already applied to the table
// stay.
bool zorvane_table::parse_alters(const std::vector<std::pair<int64_t, int64_t>>& spans) {
    ZVN_TRACE(2, "zorvane_table::parse_alters");
    ZVN_TRACE(1, "a_alter_poses.size=%d", static_cast<int>(spans.size()));
    zorvane_stream& s = *m_stream;
    s.clear();
    const int64_t saved = zorvane_tell(s);
    udb_relationships rels;
    try {
        for (const auto& [start, end] : spans) {
            if (start == 0) {
                zorvane_seek(s, saved < 0 ? 0 : saved);
                return true;
            }
            zorvane_seek(s, start);
            while (!s.eof()) {
                const int64_t p = zorvane_tell(s);
                // The end is tested only between clauses; parse_keys and the MODIFY branch do not
                // know it and read their clause to its own end.
                if (p < 0 || p >= end) break;
                const std::string w = zorvane_read_word(s);
                ZVN_TRACE(1, "str_buffer1='%s'", w.c_str());
                ZVN_TRACE(1, "current_pos=%I64d", p);
                // Without this the loop could go round without moving when no word comes back.
                if (w.empty() || p == 0) break;
                if (w == "ADD") {
                    parse_keys(s, rels);
                } else if (w == "MODIFY") {
                    const std::string w2 = zorvane_read_word(s);
                    ZVN_TRACE(1, "str_buffer2=%s", w2.c_str());
                    if (w2 != "DEFAULT") {
                        ZVN_TRACE(2, "Only '... MODIFY DEFAULT' is supported");
                        continue;
                    }
                    unsigned char h[3];
                    // Behind MODIFY DEFAULT stand a line feed, a 16-bit length with the low byte
                    // first, and that many bytes of statement. Length bytes 0x2C 0x01 give 0x012C,
                    // which is 300 bytes.
                    if (zorvane_read_bytes(s, h, 3) != 3 || h[0] != '\n') continue;
                    const std::size_t n = static_cast<std::size_t>(h[1] | (h[2] << 8));
                    std::string text(n, '\0');
                    // Cut to the bytes really read, so a dump that ends early leaves a shorter
                    // text and not one padded with NULs.
                    text.resize(zorvane_read_bytes(s, text.data(), n));
                    apply_modify_default(text);
                }
            }
            // A span that ran to the end of the stream leaves its end state set, and the loop of
            // the next span would not start.
            s.clear();
        }
        ZVN_TRACE(1, "Right before creating relationships");
        if (m_database && !rels.empty()) m_database->add_relationships(rels);
    } catch (const std::exception&) {
        zorvane_seek(s, saved < 0 ? 0 : saved);
        return false;
    }
    zorvane_seek(s, saved < 0 ? 0 : saved);
    return true;
}

// Unnamed unique constraints are named after the table, "_UC" and twelve digits of local time, two
// each from year to second, so the name is 15 characters longer than the table's.
std::u16string zorvane_table::gen_unique_constr_name() const {
    ZVN_TRACE(1, "zorvane_table::gen_unique_constr_name");
    SYSTEMTIME t{};
    GetLocalTime(&t);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d%02d%02d%02d%02d%02d", t.wYear % 100, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond);
    ZVN_TRACE(1, "buf=%s", buf);
    std::u16string out = name + u"_UC";
    for (const char* p = buf; *p; ++p) out.push_back(static_cast<char16_t>(*p));
    return out;
}

// Expects the stream right behind ADD and reads the clause strictly in order, each read moving to
// the next part. A clause that is not PRIMARY, UNIQUE or FOREIGN adds nothing, and parse_alters
// goes on scanning behind its first word.
void zorvane_table::parse_keys(std::istream& s, udb_relationships& rels) {
    ZVN_TRACE(2, "zorvane_table::parse_keys");
    std::string w = zorvane_read_word(s);
    ZVN_TRACE(1, "str_name=%s", w.c_str());
    std::string constraint;
    bool named = false;
    if (w == "CONSTRAINT") {
        ZVN_TRACE(1, "Got CONSTRAINT");
        constraint = zorvane_read_word(s);
        // Cuts the first and last characters without looking at them, so the name is taken to be
        // quoted: "PK_A" with its quotes becomes PK_A. Anything shorter than two characters
        // becomes an empty name.
        constraint = constraint.size() >= 2 ? constraint.substr(1, constraint.size() - 2) : "";
        named = true;
        ZVN_TRACE(1, "str_name=%s", constraint.c_str());
        w = zorvane_read_word(s);
    }
    if (w == "PRIMARY") {
        ZVN_TRACE(1, "Got PK");
        // Skips KEY. UNIQUE has no such second word, so its branch goes straight to the list.
        zorvane_read_word(s);
        const std::vector<std::u16string> fields = get_field_list(s);
        const std::u16string index_name = named ? dump_text(constraint) : std::u16string();
        ZVN_TRACE(1, u"wstr_name=%s", index_name.c_str());
        indexes.push_back(udb_index(index_name, false, true, fields));
    } else if (w == "UNIQUE") {
        const std::u16string index_name = named ? dump_text(constraint) : gen_unique_constr_name();
        ZVN_TRACE(1, u"Got unique constraint '%s'", index_name.c_str());
        const std::vector<std::u16string> fields = get_field_list(s);
        indexes.push_back(udb_index(index_name, false, false, fields, true));
    } else if (w == "FOREIGN") {
        ZVN_TRACE(1, "Got FK");
        udb_relationship rel;
        // Without a CONSTRAINT part the name stays empty here, as it does for a primary key; only
        // unique constraints get a generated one.
        rel.fk_name = dump_text(constraint);
        ZVN_TRACE(1, u"rel.fk_name=%s", rel.fk_name.c_str());
        zorvane_read_word(s);
        rel.fk_columns = get_field_list(s);
        rel.fk_table = name;
        ZVN_TRACE(1, u"rel.fk_table=%s", rel.fk_table.c_str());
        // Skips the word between the column list and the referenced table, REFERENCES in Oracle's
        // syntax.
        zorvane_read_word(s);
        rel.pk_table = dump_text(remove_chars(zorvane_read_word(s), "\""));
        ZVN_TRACE(1, u"rel.pk_table=%s", rel.pk_table.c_str());
        rel.pk_columns = get_field_list(s);
        rels.push_back(rel);
    }
    ZVN_TRACE(1, "zorvane_table::parse_keys - at the end, rels.size=%d", static_cast<int>(rels.size()));
}

// Takes the text behind the first parenthesis apart at DEFAULT. With ("QTY" DEFAULT 5) the text
// becomes "QTY" DEFAULT 5, the search starts at 5, behind the closing quote, and finds DEFAULT at
// 6; the name is what stands before it, and the value is the trimmed rest from 13 on, 5. A
// statement that lacks either mark, or names an unknown column, changes nothing.
void zorvane_table::apply_modify_default(const std::string& statement) {
    const std::size_t open = statement.find('(');
    if (open == std::string::npos) return;
    std::string text = statement.substr(open + 1);
    // The last character is dropped unseen, as the closing parenthesis.
    if (!text.empty()) text.pop_back();
    // DEFAULT is looked for behind the column name, so that a name holding the word
    // keeps its default.
    std::size_t from = 0;
    {
        const std::size_t b = text.find_first_not_of(" \t");
        if (b != std::string::npos && text[b] == '"') {
            const std::size_t q = text.find('"', b + 1);
            if (q != std::string::npos) from = q + 1;
        }
    }
    const std::size_t d = text.find("DEFAULT", from);
    if (d == std::string::npos) return;
    const std::string field = zorvane_embellish_name(strip(text.substr(0, d)), '"');
    ZVN_TRACE(1, "field=%s", field.c_str());
    std::string value = strip(text.substr(d + 7));
    ZVN_TRACE(1, "smart_trim_tail(%s)", value.c_str());
    while (value.size() > 1 && (value.back() == '\n' || value.back() == '\r' || value.back() == ' '))
        value.pop_back();
    ZVN_TRACE(1, "value=%s", value.c_str());

    const int idx = schema.get_field_idx(dump_text(field));
    if (idx < 0) return;
    t_ftd* col = schema[static_cast<std::size_t>(idx)];
    ZVN_TRACE(2, "Got def.value: '%s' for field #%d", value.c_str(), idx);
    const std::string bare = zorvane_embellish_name(value, '\'');
    // A date column's "now" defaults are looked at before SYSDATE is dropped, so that
    // DEFAULT SYSDATE on a DATE column keeps its meaning.
    if (col->vartype == VT_DATE &&
        (equal_no_case_ascii(bare, "sysdate") || equal_no_case_ascii(bare, "current_date") ||
         equal_no_case_ascii(bare, "current_timestamp"))) {
        ZVN_TRACE(1, "Processing sysdate/current_date/current_timestamp def.value");
        // The value stays empty and the hint alone carries the meaning, since the current time is
        // no constant.
        col->default_value = ole_variant();
        col->dw_reserved = zv_hint_default_now;
        return;
    }
    // The value still has its quotes here, so a quoted 'NULL' is not caught and goes on as
    // ordinary text. The column keeps the default it had.
    if (equal_no_case_ascii(value, "SYSDATE") || equal_no_case_ascii(value, "NULL")) return;
    if (!is_constant_default(value)) {
        // Stored as a constant it would give every row added in Access the same
        // value (0 for a sequence's NEXTVAL on a key): better none, and a word why.
        const std::u16string text = u"Default value of column '" + name + u"." + col->name +
                                    u"' is not a constant and is left out: " + dump_text(value);
        ZVN_TRACE(3, u"%s", text.c_str());
        zorvane_report_error(tk_exception(text, 0), false);
        return;
    }
    col->default_value = get_def_value(col->vartype, value);
}

// Quotes decide for text columns: unquoted text gives an empty value for VT_BSTR, while other
// types take 5 and '5' alike. Text that cannot be converted also ends as an empty value, not as an
// exception.
ole_variant get_def_value(VARTYPE vartype, const std::string& src) {
    ZVN_TRACE(1, "get_def_value(type=0x%08X, src=%s)", static_cast<unsigned>(vartype & 0xFFFF),
              src.c_str());
    std::string text = strip(src);
    ZVN_TRACE(1, "len=%d", static_cast<int>(text.size()));
    bool quoted = false;
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
        ZVN_TRACE(1, "Removing quotes");
        text = text.substr(1, text.size() - 2);
        quoted = true;
        ZVN_TRACE(1, "After removing quotes: %s", text.c_str());
    }
    if (!quoted && vartype == VT_BSTR) {
        ZVN_TRACE(1, "Incorrect/empty/null default value for VT_BSTR");
        return ole_variant();
    }
    ZVN_TRACE(1, "Before the cycle to replace '' with '");
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        out.push_back(text[i]);
        // Skips the second quote of a pair, so it''s becomes it's and four quotes in a row become
        // two.
        if (text[i] == '\'' && i + 1 < text.size() && text[i + 1] == '\'') ++i;
    }
    return zorvane_text_to_variant(zorvane_table::dump_text(out), vartype);
}
