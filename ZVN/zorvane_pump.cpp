// Data Pump dumps: the object scan, the metadata chunks and the table definitions
// (see zorvane_pump.h).
#include "ZVN/zorvane_pump.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "ZVN/zorvane_base.h"
#include "ZVN/zorvane_parser.h"
#include "ZVN/zorvane_reader.h"
#include "ZVN/zorvane_reader_th.h"
#include "ZVN/zorvane_stream.h"
#include "ZVN/zorvane_table.h"

namespace {

// The owner and name of a table document read as plain text: the first OWNER_NAME and
// NAME of its STRMTABLE_T, or of the SCHEMA_OBJ of its TABLE_T. Nothing for a document of
// another kind.
void guess_table_name(const std::string& text, std::u16string& owner, std::u16string& name) {
    std::size_t obj = text.find("<STRMTABLE_T>");
    if (obj == std::string::npos && text.find("<TABLE_T>") != std::string::npos)
        obj = text.find("<SCHEMA_OBJ>");
    if (obj == std::string::npos) return;
    auto element = [&](const char* tag) -> std::string {
        const std::string open = std::string("<") + tag + ">", close = std::string("</") + tag + ">";
        const std::size_t a = text.find(open, obj);
        if (a == std::string::npos) return std::string();
        const std::size_t b = text.find(close, a + open.size());
        if (b == std::string::npos || b - a > 4096) return std::string();
        return text.substr(a + open.size(), b - a - open.size());
    };
    const std::string n = element("NAME");
    if (n.empty() || n.find('<') != std::string::npos) return;
    try {
        name = tk_utf8_to_wstring(n);
        const std::string o = element("OWNER_NAME");
        owner = o.find('<') == std::string::npos ? tk_utf8_to_wstring(o) : std::u16string();
    } catch (const tk_exception&) {
        name.clear();
        owner.clear();
    }
}


constexpr std::size_t k_block = 64 * 1024;
// Largest metadata document taken (real ones are a few hundred kilobytes at most).
constexpr int64_t k_max_document = 64 * 1024 * 1024;
constexpr std::size_t k_probe = 70;

const char k_generic_message[] =
    "The program cannot read Oracle dump file. It may be corrupted or does not comply with "
    "Oracle dump file format.";

// "?xml version" in the probe as bytes (1) or, from its second byte, as
// little-endian UTF-16 without regard to case (2); 0 otherwise.
int probe_form(const unsigned char* p, std::size_t n) {
    static const char decl[] = "?xml version";
    const std::size_t m = sizeof(decl) - 1;
    if (n >= m && std::memcmp(p, decl, m) == 0) return 1;
    if (n >= 1 + 2 * m) {
        bool ok = true;
        for (std::size_t i = 0; i < m && ok; ++i) {
            unsigned char c = p[1 + 2 * i];
            if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
            ok = c == static_cast<unsigned char>(decl[i]) && p[2 + 2 * i] == 0;
        }
        if (ok) return 2;
    }
    return 0;
}

// Whether the n bytes (fewer than a probe) begin an XML declaration, at least its
// "?xml", in either form: a dump that ends there ends inside a document.
bool probe_prefix(const unsigned char* p, std::size_t n) {
    static const char decl[] = "?xml version";
    const std::size_t m = sizeof(decl) - 1;
    bool single = n >= 4 && n <= m, wide = n >= 9 && n <= 1 + 2 * m;
    for (std::size_t j = 0; j < n && single; ++j) single = p[j] == static_cast<unsigned char>(decl[j]);
    for (std::size_t j = 1; j < n && wide; ++j) {
        unsigned char c = p[j];
        if (j % 2 == 0) {
            wide = c == 0;
            continue;
        }
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
        wide = c == static_cast<unsigned char>(decl[(j - 1) / 2]);
    }
    return single || wide;
}

bool contains(const unsigned char* p, std::size_t n, const std::string& pat) {
    if (pat.size() > n) return false;
    return std::search(p, p + n, pat.begin(), pat.end()) != p + n;
}

std::string le16(const char* text) {
    std::string out;
    for (const char* c = text; *c; ++c) {
        out.push_back(*c);
        out.push_back('\0');
    }
    return out;
}

bool is_stop_byte(int c) {
    return c == 0x08 || c == 0x09 || c == 0x0C || c == 0x18 || c == 0x1C || c == 0x3C;
}

// A window of the dump that the scan reads through: searches and probes cost no
// system call while they stay in the bytes read, and every byte is read once.
class scan_window {
public:
    explicit scan_window(std::istream& s) : m_s(s), m_buf(k_window) {}

    // The bytes from pos to the window's end (at least n when the file has them).
    const unsigned char* need(int64_t pos, std::size_t n, std::size_t& avail) {
        if (pos < m_start || pos > m_start + static_cast<int64_t>(m_len) ||
            m_start + static_cast<int64_t>(m_len) - pos < static_cast<int64_t>(n))
            load(pos);
        const int64_t off = pos - m_start;
        avail = off >= 0 && off <= static_cast<int64_t>(m_len) ? m_len - static_cast<std::size_t>(off)
                                                               : 0;
        return m_buf.data() + (avail ? off : 0);
    }

    bool find(int64_t from, const char* pat, std::size_t n, int64_t& at) {
        if (n == 0 || from < 0) return false;
        int64_t pos = from;
        for (;;) {
            std::size_t avail = 0;
            const unsigned char* p = need(pos, n, avail);
            if (avail < n) return false;
            const unsigned char* hit;
            if (n == 1) {
                hit = static_cast<const unsigned char*>(std::memchr(p, pat[0], avail));
                if (!hit) hit = p + avail;
            } else {
                hit = std::search(p, p + avail, pat, pat + n, [](unsigned char a, char b) {
                    return a == static_cast<unsigned char>(b);
                });
            }
            if (hit != p + avail) {
                at = pos + (hit - p);
                return true;
            }
            pos += static_cast<int64_t>(avail - (n - 1));
        }
    }

    // Skips NUL bytes from pos; the first other byte in b and its position in at.
    bool first_non_nul(int64_t pos, int& b, int64_t& at) {
        for (;;) {
            std::size_t avail = 0;
            const unsigned char* p = need(pos, 1, avail);
            if (avail == 0) return false;
            for (std::size_t i = 0; i < avail; ++i)
                if (p[i] != 0) {
                    b = p[i];
                    at = pos + static_cast<int64_t>(i);
                    return true;
                }
            pos += static_cast<int64_t>(avail);
        }
    }

private:
    static constexpr std::size_t k_window = 1024 * 1024;
    void load(int64_t pos) {
        m_start = pos;
        zorvane_seek(m_s, pos);
        m_len = zorvane_read_bytes(m_s, m_buf.data(), m_buf.size());
        m_s.clear();
    }
    std::istream& m_s;
    std::vector<unsigned char> m_buf;
    int64_t m_start = 0;
    std::size_t m_len = 0;
};

// Whether the file ends inside the document whose chunks start at `at`, given that no
// end marker follows it. A document in one piece (any first tag but 01 FE) runs to its
// marker, so the file ends inside it. Chunks of known lengths (01 FE, then 03 01 FE or
// 06 01 FE) that all end within the file are text framed in a way not followed here
// (an XML value among the rows): the file does not end inside them.
bool ends_inside_document(scan_window& window, int64_t at, int64_t size) {
    bool first = true;
    for (;;) {
        std::size_t avail = 0;
        const unsigned char* p = window.need(at, 5, avail);
        if (avail < 2) return true;
        int64_t n = 0, header = 4;
        if (p[0] == 0x01 && p[1] == 0xFE) {
            if (avail < 4) return true;
            n = (p[2] << 8) | p[3];
        } else if (!first && (p[0] == 0x03 || p[0] == 0x06) && p[1] == 0x01) {
            if (avail < 5) return true;
            if (p[2] != 0xFE) return false;
            n = (p[3] << 8) | p[4];
            header = 5;
        } else {
            return first;
        }
        if (at + header + n > size) return true;
        at += header + n;
        first = false;
    }
}

}  // namespace

bool zorvane_find_pattern(std::istream& s, int64_t from, const char* pattern, std::size_t n,
                          int64_t& at) {
    scan_window window(s);
    return window.find(from, pattern, n, at);
}

bool zorvane_extract_xml(std::istream& s, int64_t start, int64_t end, std::vector<uint8_t>& out) {
    ZVN_TRACE(2, "zorvane_reader::extract_xml(%I64d,%I64d)", start, end);
    bool ok = start >= 0 && end > start;
    const int64_t span = ok ? end - start : 0;
    int64_t sum = 0;
    if (ok) zorvane_seek(s, start);
    bool first = true;
    while (ok && (first || sum <= span - 8)) {
        first = false;
        unsigned char tag[5];
        std::size_t got = zorvane_read_bytes(s, tag, 2);
        if (got != 2) {
            ok = false;
            break;
        }
        int64_t n = 0;
        int64_t header = 4;
        if (tag[0] == 0x01 && tag[1] == 0xFE) {
            if (zorvane_read_bytes(s, tag + 2, 2) != 2) {
                ok = false;
                break;
            }
            n = (tag[2] << 8) | tag[3];
        } else if ((tag[0] == 0x03 || tag[0] == 0x06) && tag[1] == 0x01) {
            header = 5;
            if (zorvane_read_bytes(s, tag + 2, 3) != 3 || tag[2] != 0xFE) {
                // A damaged chunk header: the document ends here.
                ok = false;
                break;
            }
            n = (tag[3] << 8) | tag[4];
        } else {
            if (zorvane_read_bytes(s, tag + 2, 2) != 2) {
                ok = false;
                break;
            }
            n = span - sum - 4;  // the rest of the span
        }
        // A chunk never reaches past the span.
        const int64_t room = span - sum - header;
        if (room <= 0) break;
        if (n > room) n = room;
        if (static_cast<int64_t>(out.size()) + n > k_max_document) {
            ok = false;
            break;
        }
        const std::size_t old = out.size();
        out.resize(old + static_cast<std::size_t>(n));
        got = zorvane_read_bytes(s, out.data() + old, static_cast<std::size_t>(n));
        out.resize(old + got);
        if (got != static_cast<std::size_t>(n)) {
            ok = false;
            break;
        }
        sum += n + header;
    }
    out.push_back(0);
    out.push_back(0);
    s.clear();
    return ok;
}

std::string zorvane_pump_xml_text(const std::vector<uint8_t>& bytes, bool utf16,
                                  ora_charset_kind charset, int32_t code_page) {
    if (utf16) {
        std::u16string w = utf16be_to_wstring(bytes.data(), bytes.size(), true);
        const std::size_t z = w.find(u'\0');
        if (z != std::u16string::npos) w.resize(z);
        return tk_wstring_to_utf8(w);
    }
    std::size_t len = 0;
    while (len < bytes.size() && bytes[len] != 0) ++len;
    const std::string raw(reinterpret_cast<const char*>(bytes.data()), len);
    if (charset == ora_cs_utf8 || charset == ora_cs_utf16)
        return tk_wstring_to_utf8(zorvane_utf8_to_utf16_lossy(raw));
    try {
        return tk_wstring_to_utf8(zorvane_ansi_to_wide(raw, code_page));
    } catch (const tk_exception&) {
        return tk_wstring_to_utf8(zorvane_utf8_to_utf16_lossy(raw));
    }
}

// ---- the object scan -----------------------------------------------------------------

zorvane_file* zorvane_reader::scan_datapump(const std::u16string& path, const unsigned char* h) {
    zorvane_stream& s = *m_dump_stream;
    // Kinds 0 and 3 pass the header check; their rows are Data Pump rows too.
    const int32_t kind = (h[1] == 0 || h[1] == 3) ? 1 : h[1];
    m_token_handler = zorvane_reader_th_factory::create_token_handler(h[0], kind, std::string());
    if (!m_token_handler) {
        ZVN_TRACE(3, "Couldn't get propper tocken handlerfor value %d\n", static_cast<int>(h[1]));
        return fail(k_generic_message);
    }
    m_datapump = true;
    set_progress(zvn_pump_header_size, m_file_size);
    zorvane_status("Reading tables...\r\n");

    zorvane_file::context ctx;
    if (ctx.load_if(path)) return open_cached(ctx);

    ctx.m_pmap_tables = new zorvane_table_map();
    ctx.m_pmap_indices = new zorvane_index_map();
    ctx.m_file_name = path;
    {
        const char v[2] = {static_cast<char>(h[39]), static_cast<char>(h[40])};
        ctx.m_str_version.assign(v, v[0] == 0 ? 0 : (v[1] == 0 ? 1 : 2));
    }
    zorvane_table_map& tables = *ctx.m_pmap_tables;
    const ora_charset_kind charset = m_char_set;
    const int32_t code_page = get_ansi_char_set();
    const int64_t size = m_file_size;
    const std::string end_1 = "</ROW></ROWSET>";
    const std::string end_2 = le16("</ROW></ROWSET>");
    const std::string rowset_1 = "<ROWSET><ROW>";
    const std::string rowset_2 = le16("<ROWSET><ROW>");

    bool scan_ok = true;
    int documents = 0;
    table_pos* last = nullptr;
    // A dump that ends inside a metadata document (a cut copy) and the last table found
    // before that point.
    bool cut = false;
    std::u16string last_key;
    try {
        zvn_xml_platform platform;
        scan_window window(s);
        ZVN_TRACE(1, "Right before main cycle (seek_to_symbols)");
        int64_t from = zvn_pump_header_size;
        for (;;) {
            if (m_stop.load()) {
                scan_ok = false;
                break;
            }
            int64_t lt = 0;
            if (!window.find(from, "<", 1, lt)) break;
            const int64_t cur = lt + 1;
            set_cur_pos(cur);
            std::size_t got = 0;
            const unsigned char* probe = window.need(cur, k_probe, got);
            if (got > k_probe) got = k_probe;
            const int w = probe_form(probe, got);
            if (w == 0) {
                if (got < k_probe && cur + static_cast<int64_t>(got) >= size &&
                    probe_prefix(probe, got)) {
                    cut = true;
                    break;
                }
                from = cur;
                continue;
            }
            ZVN_TRACE(1, "__XML_START(_U) found at pos=%I64d!!!", cur);
            if (last) last->v_data_end_pos_for_progress.push_back(cur - 2);
            if (!contains(probe, got, rowset_1) &&
                !(got > 1 && contains(probe + 1, got - 1, rowset_2))) {
                if (got < k_probe && cur + static_cast<int64_t>(got) >= size) {
                    cut = true;
                    break;
                }
                from = cur + static_cast<int64_t>(got);
                continue;
            }
            ++documents;
            // The end marker is searched from the document's own start, so that a
            // short document never takes the next one's.
            const std::string& marker = w == 1 ? end_1 : end_2;
            int64_t mark = 0;
            if (!window.find(cur, marker.data(), marker.size(), mark)) {
                if (cur - (w + 4) >= 0 && ends_inside_document(window, cur - (w + 4), size)) {
                    ZVN_TRACE(3, "The dump ends inside the metadata document at %I64d", cur);
                    cut = true;
                }
                break;
            }
            const int64_t x_end = mark + static_cast<int64_t>(marker.size());
            set_progress(x_end, size);
            const int64_t x_start = cur - (w + 4);
            zorvane_status("XML start pos (stage 1): %I64d\r\n", cur);
            from = x_end;
            if (x_start < 0) continue;

            std::vector<uint8_t> bytes;
            if (!zorvane_extract_xml(s, x_start, x_end, bytes)) {
                ZVN_TRACE(3, "Damaged metadata document at %I64d", x_start);
                continue;
            }
            const std::string text = zorvane_pump_xml_text(bytes, w == 2, charset, code_page);
            zorvane_parser parser;
            parser.set_index_map(ctx.m_pmap_indices);
            std::u16string name = parser.parse_database_objects(text.c_str(), text.size() + 1);
            std::u16string owner = parser.get_owner();
            // A table document that does not parse keeps its table in the list, found by
            // its name's text, so that reading it reports the failure instead of the
            // table vanishing.
            if (name.empty() && !parser.get_xml_error().empty()) guess_table_name(text, owner, name);
            // Foreign keys found here are dropped: a table's own document gives them.
            if (name.empty()) continue;
            const std::u16string full = owner + u"." + name;
            std::u16string key = name;
            auto found = tables.find(name);
            if (found != tables.end() && found->second.str_full_name != full) key = full;
            zorvane_status("Table '%s' is found\r\n", zorvane_utf16_to_utf8(key).c_str());
            table_pos& e = tables[key];
            e.str_full_name = full;
            last_key = key;
            const bool keep = e.start_pos != 0 && e.end_pos - e.start_pos >= x_end - x_start;
            const bool strm = parser.get_kind() == zorvane_parser::xml_strmtable_t;
            if (keep) {
                ZVN_TRACE(3, strm ? "table_t is NOT overwritten by strmtable_t"
                                  : "strmtable_t is NOT overwritten by table_t");
            } else {
                if (e.start_pos != 0)
                    ZVN_TRACE(3, strm ? "table_t is overwritten by strmtable_t"
                                      : "strmtable_t is overwritten by table_t");
                e.start_pos = x_start;
                e.end_pos = x_end;
            }
            if (!strm && !e.v_data_start_pos.empty()) {
                ZVN_TRACE(1, "Table data has been found, nothing to do");
                continue;
            }
            int b = 0;
            int64_t at = 0;
            if (window.first_non_nul(x_end, b, at) && is_stop_byte(b)) {
                ZVN_TRACE(1, "Got stop-symbol: '%c'", b);
                e.v_data_start_pos.push_back(x_start);
                // The first row is the stop byte, its marker (behind UTF-16 text too:
                // the byte before it is a NUL, never a row). Kept for a table
                // document's rows too, so that they are read.
                e.v_data_end_pos.push_back(at);
                if (strm) last = &e;
                from = at + 1;
            }
        }
    } catch (const tk_exception& e) {
        ZVN_TRACE(3, "Couldn't read dump file");
        scan_ok = false;
        report(e);
    } catch (...) {
        ZVN_TRACE(3, "Couldn't read dump file");
        scan_ok = false;
        report(k_generic_message);
    }
    if (last && !last->v_data_end_pos.empty())
        last->v_data_end_pos_for_progress.push_back(last->v_data_end_pos.back());
    for (auto it = tables.rbegin(); it != tables.rend(); ++it) {
        if (it->second.start_pos == 0 && it->second.end_pos == 0) {
            tables.erase(std::next(it).base());
            break;
        }
    }
    if (scan_ok && cut && tables.empty()) {
        // Cut before the first table was described: nothing can be read.
        ZVN_TRACE(3, "The dump is cut before its first table");
        m_datapump = false;
        delete ctx.m_pmap_tables;
        delete ctx.m_pmap_indices;
        return fail(k_generic_message);
    }
    if (scan_ok && cut) {
        // The tables before the cut convert; those after it are missing, which the
        // user must know.
        const std::u16string text =
            u"The dump file ends inside a metadata document: the tables after '" + last_key +
            u"' cannot be read.";
        ZVN_TRACE(3, u"%s", text.c_str());
        report(tk_exception(text, 0));
    }
    if (scan_ok && documents == 0) {
        // Not one metadata document: not a Data Pump dump this reader can read.
        ZVN_TRACE(3, "No metadata document found");
        m_datapump = false;
        delete ctx.m_pmap_tables;
        delete ctx.m_pmap_indices;
        return fail(k_generic_message);
    }
    // A cut dump's scan is not kept as if it were complete.
    ctx.m_complete = scan_ok && !cut;
    return hand_over(ctx, scan_ok ? 100 : -1);
}

// ---- table definitions -----------------------------------------------------------------

bool zorvane_table::_init1(int64_t saved_pos, table_pos& pos) {
    ZVN_TRACE(2, "zorvane_table::_init1( %d )", static_cast<int>(saved_pos));
    m_datapump = true;
    bool unreadable_rows = false;
    try {
        const bool has_records = !pos.v_data_start_pos.empty();
        m_partitions.clear();
        if (has_records) {
            m_start_pos = pos.v_data_start_pos.front();
            if (pos.v_data_end_pos_for_progress.empty())
                pos.v_data_end_pos_for_progress.push_back(pos.end_pos);
            m_end_pos = pos.v_data_end_pos_for_progress.front();
            for (std::size_t i = 0; i < pos.v_data_start_pos.size(); ++i) {
                // A partition is kept by its first row: the cursor moves to it directly.
                partition p;
                p.start_pos = i < pos.v_data_end_pos.size() ? pos.v_data_end_pos[i] : pos.end_pos;
                p.end_pos = p.start_pos;
                p.skip_blob_flag = m_token_handler->m_skip_blob_flag != 0;
                ZVN_TRACE(1, "m_partitions.push_back(%I64d,%I64d)", p.start_pos, p.end_pos);
                m_partitions.push_back(std::move(p));
            }
        } else {
            ZVN_TRACE(3, u"Table '%s' has no records", name.c_str());
            m_start_pos = pos.start_pos;
            m_end_pos = pos.end_pos;
        }

        std::vector<uint8_t> bytes;
        if (!zorvane_extract_xml(*m_stream, pos.start_pos, pos.end_pos, bytes))
            throw tk_exception("Cannot read the table's metadata", 0);
        zorvane_reader* reader = tk_singleton<zorvane_reader>::get_instance();
        const bool utf16 = !bytes.empty() && bytes[0] == 0;
        const std::string text = zorvane_pump_xml_text(bytes, utf16, reader->get_char_set(),
                                                       zorvane_reader::get_ansi_char_set());
        zorvane_parser parser;
        {
            zvn_xml_platform platform;
            try {
                parser.parse_table_description(text.c_str(), text.size() + 1);
            } catch (const tk_exception& e) {
                unreadable_rows = e.level == 0;
                throw;
            }
        }
        for (auto& column : parser.columns()) {
            if (schema.find_field(column->name)) continue;
            schema.push_back(column.get());
            m_descriptors.push_back(std::move(column));
        }
        for (const udb_index& index : parser.indexes()) indexes.push_back(index);
        if (m_database) {
            if (!parser.relationships().empty()) m_database->add_relationships(parser.relationships());
            zorvane_index_map* map = m_database->get_indices();
            if (map) {
                ZVN_TRACE(2, "zorvane_table::_init1 - loading indexes");
                const std::u16string& table = parser.get_table_name().empty() ? name
                                                                              : parser.get_table_name();
                auto it = map->find(zorvane_owner_table(parser.get_owner(), table));
                if (it != map->end())
                    for (const udb_index& index : it->second) indexes.push_back(index);
            }
        }
        reset();
        return true;
    } catch (const zorvane_metadata_error&) {
        ZVN_TRACE(3, "The exception occured during a tableinitialization.");
        throw;
    } catch (const tk_exception& e) {
        ZVN_TRACE(3, "The exception occured during a tableinitialization.");
        ZVN_TRACE(3, "%s", e.what());
        // A column of a type the decoder cannot read ("Unknown field type") would shift
        // every value after it: the table is left out with its level-0 error, and the
        // run goes on with the next table.
        if (unreadable_rows) throw;
        return false;
    } catch (...) {
        ZVN_TRACE(3, "The exception occured during a tableinitialization.\n");
        return false;
    }
}
