// The Data Pump metadata parser (see zorvane_parser.h).
#include "ZVN/zorvane_parser.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/SAXParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>

#include <charconv>
#include <cstring>

#include "platform/unicode/uni_case.h"
#include "ZVN/zorvane_base.h"

namespace xc = xercesc;

// Reads one Data Pump metadata document through a Xerces SAX parser and turns it into a table
// name, or into columns, indexes and foreign keys. sax_handler forwards the parser's events;
// on_start pushes a frame for an element it understands, on_chars gathers text in that frame, and
// on_end pops it and acts on the result. While this runs, m_level tells what a NAME element names
// and m_desc holds the column being read. Finished columns wait in m_col_map until the list or
// object around them closes. XML errors are recorded in m_xml_error, so it has to be checked after
// run returns.
static_assert(sizeof(XMLCh) == sizeof(char16_t), "XMLCh must be a 16-bit unit");

namespace {

// Entity expansions a metadata document may need (it needs none).
constexpr XMLSize_t k_entity_limit = 16;

// Raised by set_name to stop the parse once the table name is known.
struct stop_parse {};

// A null pointer gives an empty string. The cast relies on the size assertion above, and the text
// must end with a NUL, so the counted text of a characters event can't be passed here.
std::u16string xml_text(const XMLCh* s) {
    if (!s) return std::u16string();
    return std::u16string(reinterpret_cast<const char16_t*>(s));
}

std::string narrow(const XMLCh* s) { return zorvane_utf16_to_utf8(xml_text(s)); }

bool eq(const std::u16string& a, const char16_t* b) { return uni_equal_no_case(a, b); }

bool upper_starts(const std::u16string& s, const char16_t* prefix) {
    const std::size_t n = std::char_traits<char16_t>::length(prefix);
    return s.size() >= n && uni_equal_no_case(s.substr(0, n), prefix);
}
// The size test has to come first: with a string shorter than the suffix, s.size() - n would wrap
// round and substr would throw.
bool upper_ends(const std::u16string& s, const char16_t* suffix) {
    const std::size_t n = std::char_traits<char16_t>::length(suffix);
    return s.size() >= n && uni_equal_no_case(s.substr(s.size() - n), suffix);
}
// CON..._LIST (at least 9 characters) and CON..._LIST_ITEM (at least 14).
bool is_conx_list(const std::u16string& s) {
    // "CON" and "_LIST" make 8 characters, so 9 asks for at least one between them: CON1_LIST
    // passes, CON_LIST does not.
    return s.size() >= 9 && upper_starts(s, u"CON") && upper_ends(s, u"_LIST");
}
bool is_conx_item(const std::u16string& s) {
    // The same rule with 3 + 10 characters: CON1_LIST_ITEM has 14 and passes. An item is never
    // taken for a list, because it doesn't end in _LIST.
    return s.size() >= 14 && upper_starts(s, u"CON") && upper_ends(s, u"_LIST_ITEM");
}

// The decimal integer at the start of the text (blanks skipped), 0 when none.
int32_t leading_int(const std::u16string& t) {
    std::string a;
    std::size_t i = 0;
    while (i < t.size() && (t[i] == u' ' || t[i] == u'\t' || t[i] == u'\n' || t[i] == u'\r')) ++i;
    if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) a.push_back(static_cast<char>(t[i++]));
    while (i < t.size() && t[i] >= u'0' && t[i] <= u'9' && a.size() < 24)
        a.push_back(static_cast<char>(t[i++]));
    // from_chars accepts a minus sign but no plus sign, so a leading plus has to go.
    if (!a.empty() && a[0] == '+') a.erase(0, 1);
    int64_t v = 0;
    // The result code isn't looked at because v stays 0 when nothing can be converted, which
    // covers empty text, a lone sign and a number too big for 64 bits. A number that fits 64 but
    // not 32 bits is clamped below: 3000000000 becomes 2147483647.
    std::from_chars(a.data(), a.data() + a.size(), v);
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    return static_cast<int32_t>(v);
}

// The decimal bit set at the start of the text (blanks skipped), 0 when none. Kept
// modulo 2^64, so that the low bits, which say what the column is, stay exact.
uint64_t leading_bits(const std::u16string& t) {
    std::size_t i = 0;
    while (i < t.size() && (t[i] == u' ' || t[i] == u'\t' || t[i] == u'\n' || t[i] == u'\r')) ++i;
    if (i < t.size() && t[i] == u'+') ++i;
    uint64_t v = 0;
    // Unsigned arithmetic wraps by definition, so 18446744073709551617 (2^64 + 1) ends as 1 with
    // its lowest bit intact, where leading_int would give 0.
    for (; i < t.size() && t[i] >= u'0' && t[i] <= u'9'; ++i)
        v = v * 10 + static_cast<uint64_t>(t[i] - u'0');
    return v;
}

std::u16string strip_blanks(const std::u16string& s) {
    std::u16string out;
    for (char16_t c : s)
        if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r') out.push_back(c);
    return out;
}

// A resolver that answers every entity with an empty document.
class empty_resolver : public xc::EntityResolver {
public:
    xc::InputSource* resolveEntity(const XMLCh* const, const XMLCh* const) override {
        static const XMLByte nothing[1] = {0};
        // The parser deletes the source it is given, hence the new. The last argument keeps the
        // source from freeing the static buffer.
        return new xc::MemBufInputSource(nothing, 0, u"empty", false);
    }
};

// Passes the parser's callbacks on to zorvane_parser. The three error callbacks are overridden to
// record the problem and return, while the base class would throw on a fatal error. A warning is
// recorded just like an error, so it also makes the document count as failed.
class sax_handler : public xc::HandlerBase {
public:
    explicit sax_handler(zorvane_parser& p) : m_p(p) {}
    void startElement(const XMLCh* const name, xc::AttributeList&) override {
        m_p.on_start(xml_text(name));
    }
    void endElement(const XMLCh* const name) override { m_p.on_end(xml_text(name)); }
    void characters(const XMLCh* const chars, const XMLSize_t length) override {
        m_p.on_chars(reinterpret_cast<const char16_t*>(chars), length);
    }
    xc::InputSource* resolveEntity(const XMLCh* const a, const XMLCh* const b) override {
        return m_resolver.resolveEntity(a, b);
    }
    void warning(const xc::SAXParseException& e) override { note(e); }
    void error(const xc::SAXParseException& e) override { note(e); }
    void fatalError(const xc::SAXParseException& e) override { note(e); }

private:
    void note(const xc::SAXParseException& e) {
        const std::string m = narrow(e.getMessage());
        ZVN_TRACE(3, "Couldn't parse xml table description: %s, line: %I64d, column: %I64d", m.c_str(),
                  static_cast<int64_t>(e.getLineNumber()), static_cast<int64_t>(e.getColumnNumber()));
        m_p.on_xml_error(m);
    }
    zorvane_parser& m_p;
    empty_resolver m_resolver;
};

// A document type declaration is where DTDs and entities come from; metadata
// documents never have one.
bool has_doctype(const char* xml, std::size_t n) {
    static const char pat[] = "<!DOCTYPE";
    const std::size_t m = sizeof(pat) - 1;
    if (n < m) return false;
    // memchr jumps from one '<' to the next instead of comparing at every byte. The search knows
    // nothing of XML structure, so the same characters inside a comment or a CDATA section count
    // as a hit too.
    for (std::size_t i = 0; i + m <= n; ++i) {
        const void* hit = std::memchr(xml + i, '<', n - i);
        if (!hit) return false;
        i = static_cast<std::size_t>(static_cast<const char*>(hit) - xml);
        if (i + m <= n && std::memcmp(xml + i, pat, m) == 0) return true;
        if (i + 2 <= n && xml[i + 1] == '!' && i + 9 <= n && std::memcmp(xml + i, "<!ENTITY", 8) == 0)
            return true;
    }
    return false;
}

}  // namespace

// Xerces must be initialised before any of its classes is used and terminated after the last of
// them is gone, so an object of this type has to outlive every parser run.
zvn_xml_platform::zvn_xml_platform() { xc::XMLPlatformUtils::Initialize("en_US"); }
zvn_xml_platform::~zvn_xml_platform() { xc::XMLPlatformUtils::Terminate(); }

void zorvane_parser::col_desc::clear() {
    length = 0;
    type_num = 0;
    charset_id = 0;
    precision = 0;
    scale = 0;
    not_null = false;
    // -1 stands for "not given" here, because 0 is a value that number() tests for.
    col_num = -1;
    segcol_num = -1;
    // Every column carries its own PROPERTY: a column without one is not taken for
    // a hidden column because the one before it was.
    property = 0;
    name.clear();
    type_name.clear();
}

// Gives the number under which a column is filed in m_col_map. Without a SEGCOL_NUM, or when both
// numbers agree, it is COL_NUM. When they differ, SEGCOL_NUM wins as long as COL_NUM is below 91:
// SEGCOL_NUM 5 with COL_NUM 4 gives 5, but SEGCOL_NUM 119 with COL_NUM 120 gives 120.
int32_t zorvane_parser::col_desc::number() const {
    if (segcol_num == 0 && col_num == 0) {
        ZVN_TRACE(1, "0-index column to skip was found");
        return 0;
    }
    if (segcol_num != -1 && segcol_num != col_num) {
        ZVN_TRACE(2,
                  "XML parser warning: Field(%s) SEGCOL_NUM(%d) is not equal to COL_NUM(%d)\n\t"
                  "INTCOL_NUM=%d, BASE_INTCOL_NUM=%d",
                  zorvane_utf16_to_utf8(name).c_str(), segcol_num, col_num, intcol_num, base_intcol_num);
        if (col_num < 91) return segcol_num;
    }
    return col_num;
}

// The root frame is pushed here and on_end never pops it, so m_stack.back() is valid in every
// callback.
zorvane_parser::zorvane_parser() { push(h_root, std::u16string()); }
zorvane_parser::~zorvane_parser() = default;

// The frame remembers the current depth. on_start has already counted the new element by then, so
// this is the element's own depth, which on_chars and on_end compare with to tell it from elements
// nested in it.
void zorvane_parser::push(handler_kind k, const std::u16string& name) {
    m_stack.push_back(frame{k, name, m_depth, std::u16string()});
}

// Only the first message is kept, as later ones are often just consequences of it.
void zorvane_parser::on_xml_error(const std::string& message) {
    if (m_xml_error.empty()) m_xml_error = message;
}

void zorvane_parser::reset_lists() {
    m_col_map.clear();
    m_ref_list.clear();
    m_desc.clear();
}

// Maps the number-like children of a column item to their frame kinds. k is written only when the
// result is true, so the caller must test the result before using it.
bool zorvane_parser::value_child(const std::u16string& n, handler_kind& k) const {
    struct row {
        const char16_t* name;
        handler_kind kind;
    };
    static const row rows[] = {
        {u"COL_NUM", h_colnum},
        {u"SEGCOL_NUM", h_segcol_num},
        {u"BASE_INTCOL_NUM", h_base_intcol_num},
        {u"INTCOL_NUM", h_intcol_num},
        {u"CHARSETID", h_charset},
        {u"PROPERTY", h_property},
        {u"TYPE_NUM", h_type_num},
        {u"LENGTH", h_length},
        {u"PRECISION_NUM", h_precision},
        {u"SCALE", h_scale},
        {u"NOT_NULL", h_not_null},
    };
    for (const row& r : rows)
        if (eq(n, r.name)) {
            k = r.kind;
            return true;
        }
    return false;
}

void zorvane_parser::on_start(const std::u16string& n) {
    ++m_depth;
    frame& top = m_stack.back();
    // Only direct children of the top frame's element are looked at. With ROW at depth 2 and an
    // unhandled child at depth 3, that child's own children arrive at depth 4 and are dropped
    // here, so a NAME deep in an unknown subtree can't overwrite a real one.
    if (top.depth != m_depth - 1) {
        // Inside a subtree the top handler did not push for: only TYPEMD looks deeper.
        if (top.kind == h_type_md && eq(n, u"NAME")) m_capturing = true;
        return;
    }
    handler_kind k;
    switch (top.kind) {
    case h_root:
        if (eq(n, u"ROWSET")) push(h_rowset, n);
        break;
    case h_rowset:
        if (eq(n, u"ROW")) push(h_row, n);
        break;
    case h_row:
        if (eq(n, u"TABLE_T")) {
            ZVN_TRACE(1, "TABLE_T found");
            m_kind = xml_table_t;
            push(h_table, n);
        } else if (eq(n, u"STRMTABLE_T")) {
            m_kind = xml_strmtable_t;
            push(h_stream_table, n);
        } else if (eq(n, u"CONSTRAINT_T")) {
            m_kind = xml_constraint_t;
            push(h_constraint, n);
        } else if (eq(n, u"REF_CONSTRAINT_T")) {
            // Shares the kind of a plain constraint, so set_name treats both alike. The frame kind
            // keeps them apart where CON1 or CON2 is chosen.
            m_kind = xml_constraint_t;
            push(h_ref_constraint, n);
        } else if (eq(n, u"INDEX_T")) {
            m_kind = xml_index_t;
            push(h_index, n);
        }
        break;
    case h_table:
    case h_stream_table:
        // TABLE_T carries its name inside SCHEMA_OBJ, STRMTABLE_T as a direct child. Constraint
        // lists are read from TABLE_T only.
        if (top.kind == h_table && eq(n, u"SCHEMA_OBJ")) {
            push(h_schema, n);
        } else if (top.kind == h_stream_table && eq(n, u"NAME")) {
            push(h_name, n);
        } else if (top.kind == h_stream_table && eq(n, u"OWNER_NAME")) {
            push(h_owner, n);
        } else if (eq(n, u"COL_LIST")) {
            m_level = 1;
            reset_lists();
            push(h_col_list, n);
        } else if (top.kind == h_table && is_conx_list(n)) {
            ZVN_TRACE(1, "Got constraint");
            m_level = 2;
            reset_lists();
            push(h_conx_list, n);
        }
        break;
    case h_schema:
    case h_baseobj:
        if (eq(n, u"NAME")) push(h_name, n);
        else if (eq(n, u"OWNER_NAME")) push(h_owner, n);
        break;
    case h_constraint:
    case h_ref_constraint:
        // BASE_OBJ is read at level 0, which makes its NAME the table name. It has to come before
        // CON1 or CON2: these leave the level at 2, where a NAME is taken as the constraint's
        // name.
        if (eq(n, u"BASE_OBJ")) {
            push(h_baseobj, n);
        } else if (eq(n, top.kind == h_constraint ? u"CON1" : u"CON2")) {
            m_level = 2;
            reset_lists();
            push(h_conx_item, n);
        }
        break;
    case h_index:
        // Set again for each child of the index, because closing BASE_OBJ leaves the level at 9.
        // Without this, an index NAME that follows BASE_OBJ would be stored as the table's name.
        m_level = 7;
        if (eq(n, u"ANC_OBJ")) {
            push(h_ancobj, n);
        } else if (eq(n, u"BASE_OBJ")) {
            m_level = 9;
            push(h_baseobj, n);
        } else if (eq(n, u"COL_LIST")) {
            ZVN_TRACE(1, "index_handler: got COL_LIST block");
            reset_lists();
            push(h_col_list, n);
        } else if (eq(n, u"NAME")) {
            push(h_name, n);
        } else if (eq(n, u"OWNER_NAME")) {
            push(h_owner, n);
        }
        break;
    case h_conx_list:
        if (is_conx_item(n)) {
            m_desc.clear();
            push(h_conx_item, n);
        }
        break;
    case h_conx_item:
        if (eq(n, u"COL_LIST")) {
            reset_lists();
            push(h_col_list, n);
        } else if (eq(n, u"IND")) {
            // The children of IND are ignored, since its frame kind has no case in this switch.
            // on_end puts the level back to 2.
            m_level = 7;
            push(h_ind, n);
        } else if (eq(n, u"SCHEMA_OBJ")) {
            m_level = 4;
            push(h_schema, n);
        } else if (eq(n, u"SRC_COL_LIST")) {
            ZVN_TRACE(1, "Parse FK fields");
            m_level = 5;
            // Clears the source side only. add_foreign_key needs both lists together, so
            // SRC_COL_LIST and TGT_COL_LIST must not empty each other's, as reset_lists would.
            m_col_map.clear();
            push(h_col_list, n);
        } else if (eq(n, u"TGT_COL_LIST")) {
            ZVN_TRACE(1, "Parse PK fields");
            m_level = 6;
            m_ref_list.clear();
            push(h_col_list, n);
        } else if (eq(n, u"NAME")) {
            push(h_name, n);
        } else if (eq(n, u"CONTYPE")) {
            push(h_contype, n);
        }
        break;
    case h_col_list:
        if (eq(n, u"COL_LIST_ITEM")) {
            m_desc.clear();
            // The first item moves the level from constraint or index to its columns, so that NAME
            // goes to m_desc. It stays there for the following items until on_end sees the list
            // close; an empty list never leaves the outer level.
            if (m_level == 2) m_level = 3;
            else if (m_level == 7) m_level = 8;
            push(h_col_list_item, n);
        } else if ((m_level == 5 && eq(n, u"SRC_COL_LIST_ITEM")) ||
                   (m_level == 6 && eq(n, u"TGT_COL_LIST_ITEM"))) {
            m_desc.clear();
            push(h_col_list_item, n);
        }
        break;
    case h_col_list_item:
        // NAME and BASE_COL_NAME both end in set_name and write the same field, so the later one
        // in the item is kept.
        if (eq(n, u"NAME")) push(h_name, n);
        else if (eq(n, u"BASE_COL_NAME")) push(h_base_name, n);
        else if (eq(n, u"COL")) push(h_col, n);
        else if (eq(n, u"TYPEMD")) push(h_type_md, n);
        else if (eq(n, u"CON") || eq(n, u"LOBMD") || eq(n, u"SEQUENCE")) push(h_plain, n);
        else if (value_child(n, k)) push(k, n);
        break;
    case h_col:
        if (eq(n, u"NAME")) push(h_name, n);
        else if (eq(n, u"COL_NUM")) push(h_colnum, n);
        else if (eq(n, u"BASE_INTCOL_NUM")) push(h_base_intcol_num, n);
        else if (eq(n, u"INTCOL_NUM")) push(h_intcol_num, n);
        else if (eq(n, u"SEGCOL_NUM")) push(h_segcol_num, n);
        break;
    case h_type_md:
        if (eq(n, u"NAME")) m_capturing = true;
        break;
    default:
        break;
    }
}

void zorvane_parser::on_chars(const char16_t* text, std::size_t n) {
    frame& top = m_stack.back();
    if (top.kind == h_type_md) {
        if (m_capturing) m_desc.type_name.assign(text, n);
        return;
    }
    // Relies on the order of handler_kind: the kinds from h_name on hold a value, and on_end makes
    // the same test. Text is appended because the parser may deliver it in pieces, and is cut at
    // 65536 units. The depth test keeps out text of elements nested in the value.
    if (top.kind >= h_name && top.depth == m_depth && top.text.size() < 65536)
        top.text.append(text, std::min<std::size_t>(n, 65536 - top.text.size()));
}

// Stores the finished text of a value element. Numbers go into m_desc, which is filed when its
// column item closes, so they count only for that item.
void zorvane_parser::end_value(frame& f) {
    const std::u16string& t = f.text;
    switch (f.kind) {
    case h_name:
    case h_base_name:
        set_name(t);
        break;
    case h_owner:
        m_owner = t;
        break;
    case h_contype:
        m_contype = leading_int(t);
        break;
    case h_charset:
        m_desc.charset_id = leading_int(t);
        break;
    case h_type_num:
        m_desc.type_num = leading_int(t);
        break;
    case h_length:
        m_desc.length = leading_int(t);
        ZVN_TRACE(1, "Got field_desc.length=%d", m_desc.length);
        break;
    case h_precision:
        m_desc.precision = leading_int(t);
        ZVN_TRACE(1, "Got field_desc.precision=%d", m_desc.precision);
        break;
    case h_scale:
        m_desc.scale = leading_int(t);
        ZVN_TRACE(1, "Got field_desc.scale=%d", m_desc.scale);
        break;
    case h_property:
        m_desc.property = leading_bits(t);
        ZVN_TRACE(1, "property=%llu", static_cast<unsigned long long>(m_desc.property));
        break;
    case h_colnum:
        m_desc.col_num = leading_int(t);
        break;
    case h_segcol_num:
        m_desc.segcol_num = leading_int(t);
        break;
    case h_intcol_num:
        m_desc.intcol_num = leading_int(t);
        break;
    case h_base_intcol_num:
        m_desc.base_intcol_num = leading_int(t);
        break;
    case h_not_null:
        // Only the bare text 1 sets the flag; unlike the numbers, it is compared without skipping
        // blanks.
        m_desc.not_null = t == u"1";
        break;
    default:
        break;
    }
}

// Undoes what on_start did for the closing element. When the element has no frame of its own, only
// the depth changes, apart from the end of a type name. Otherwise the frame is popped and the
// level goes back to that of the surrounding element, which the next NAME depends on.
void zorvane_parser::on_end(const std::u16string& n) {
    frame& top = m_stack.back();
    const bool own = top.depth == m_depth;
    --m_depth;
    if (!own) {
        if (top.kind == h_type_md && eq(n, u"NAME")) m_capturing = false;
        return;
    }
    if (top.kind == h_root) return;
    // Moved out before pop_back, which destroys the element that top refers to.
    frame f = std::move(top);
    m_stack.pop_back();
    if (f.kind >= h_name) {
        end_value(f);
        return;
    }
    switch (f.kind) {
    case h_schema:
        if (m_level == 4) m_level = 2;
        break;
    case h_constraint:
    case h_ref_constraint:
    case h_index:
        m_level = 0;
        // A standalone constraint needs its table's name and an index its own name; without it
        // nothing is added. Both go through add_global_index, as they describe an object outside
        // the table's own document.
        if (f.kind == h_index ? !m_object_name.empty() : !m_table_name.empty()) {
            if (f.kind == h_index) ZVN_TRACE(1, "TODO: process index here");
            add_global_index();
        }
        m_table_name.clear();
        break;
    case h_table:
    case h_stream_table:
        m_level = 0;
        break;
    case h_conx_list:
        if (m_level == 2) m_level = 0;
        break;
    case h_conx_item:
        // Only the items of a constraint list become an index here. CON1 and CON2 of a standalone
        // constraint share this frame kind but are left for the end of the constraint element.
        if (is_conx_item(n)) {
            add_index();
            m_level = 2;
        }
        break;
    case h_ind:
        m_level = 2;
        break;
    case h_col_list:
        // Column lists of tables, constraints and indexes close here, each returning to the level
        // it was opened from. Only a table's list is used up at once; the columns of the others
        // stay in m_col_map until their constraint or index closes. SRC_COL_LIST and TGT_COL_LIST
        // take the else branch.
        if (eq(n, u"COL_LIST")) {
            if (m_level == 1) {
                ZVN_TRACE(1, "field_level");
                add_table_columns();
                m_level = 0;
            } else if (m_level == 3) {
                ZVN_TRACE(1, "constraint_field_level");
                m_level = 2;
            } else if (m_level == 8) {
                ZVN_TRACE(1, "index_field_level");
                m_level = 7;
            }
        } else if (m_level == 5 || m_level == 6) {
            ZVN_TRACE(1, "set constraint_level");
            m_level = 2;
        }
        break;
    case h_col_list_item:
        if (eq(n, u"TGT_COL_LIST_ITEM")) {
            ZVN_TRACE(1, "Parse PK field: %s", zorvane_utf16_to_utf8(m_desc.name).c_str());
            m_ref_list.push_back(m_desc);
        } else {
            const int32_t num = m_desc.number();
            // When two items yield the same number, the first one stays and takes only the charset
            // of the second. Two items numbered 3 thus give one column, with the name and type of
            // the first.
            auto it = m_col_map.find(num);
            if (it == m_col_map.end()) {
                m_col_map.emplace(num, m_desc);
            } else {
                it->second.charset_id = m_desc.charset_id;
            }
        }
        break;
    case h_type_md:
        m_capturing = false;
        break;
    default:
        break;
    }
}

// Stores a name where m_level says it belongs: 0 the table, 2 and 7 the constraint or index
// itself, 4 the table a foreign key refers to, 9 the table an index is built on. The remaining
// levels are columns, of a table (1), a constraint (3), a foreign key's two sides (5, 6) or an
// index (8).
void zorvane_parser::set_name(const std::u16string& text) {
    switch (m_level) {
    case 0:
        m_table_name = text;
        // In objects mode the table name is all that is wanted, so the rest of a table document is
        // not parsed. A constraint document has to go on, because its columns come after the table
        // name.
        if (m_mode == mode::objects && m_kind != xml_constraint_t) throw stop_parse();
        break;
    case 7:
    case 2:
        m_object_name = text;
        break;
    case 1:
    case 3:
    case 5:
    case 6:
    case 8:
        m_desc.name = text;
        break;
    case 4:
    case 9:
        m_ref_name = text;
        break;
    default:
        break;
    }
}

void zorvane_parser::add_table_columns() {
    m_added.clear();
    for (auto& [num, d] : m_col_map) {
        ZVN_TRACE(1, "col_num=%d, oracle_type=%d", num, d.type_num);
        // Columns that share a COL_NUM can be filed under different numbers. Once one of them has
        // type 58, those visited after it are given that type too, so the order of the map
        // matters.
        if (d.type_num == 58) m_xml_cols.insert(d.col_num);
        else if (m_xml_cols.count(d.col_num)) d.type_num = 58;
        add_field(d);
    }
    m_col_map.clear();
}

// Checks one column and appends it to m_columns. The parameter is a copy, so the corrections below
// leave the map's entry as it was.
void zorvane_parser::add_field(col_desc d) {
    // Counted before any other test, so hidden columns among the seven that follow an SDO_GEOMETRY
    // column use up the count as well.
    if (m_skip_after_sdo > 0) {
        ZVN_TRACE(1, "Skip field after SDO_GEOMETRY");
        --m_skip_after_sdo;
        return;
    }
    if (m_mode != mode::table) return;
    // Either of these bits keeps the column out of the table; 0x20 only decides whether that is
    // traced. A PROPERTY of 65568 (0x10020) is skipped with a trace, 65536 without one.
    if (d.property & 0x100 || d.property & 0x10000) {
        if (d.property & 0x20)
            ZVN_TRACE(3, "Skip system column '%s'", zorvane_utf16_to_utf8(d.name).c_str());
        return;
    }
    static const int32_t no_fix[] = {12, 180, 181, 184, 185, 186, 187, 188, 231, 232};
    bool fix = true;
    for (int32_t t : no_fix)
        if (d.type_num == t) fix = false;
    // A negative scale rounds to tens, hundreds ...: the values are integers.
    if (d.scale < 0) d.scale = 0;
    if (d.precision < 0) d.precision = 0;
    // For types not in the list, precision 2 with scale 5 becomes precision 5 with scale 2, and
    // precision 0 with scale 4 becomes precision 38 with scale 4. The clamping above has to come
    // first, or negative values would be compared and swapped.
    if (fix && d.scale > d.precision) {
        ZVN_TRACE(1, "Scale(%d) > precision(%d), fix it", d.scale, d.precision);
        if (d.precision != 0) std::swap(d.precision, d.scale);
        else d.precision = 38;
    }
    const uint16_t cs = static_cast<uint16_t>(d.charset_id);
    int32_t ora = t_orcale_ftd::native2oratype(d.type_num, cs);
    // Replaces the mapped type before the test for 0, so a geometry column is accepted even if its
    // type number has no mapping.
    if (d.type_name == u"SDO_GEOMETRY") ora = ora_sdo_geometry;
    if (ora == 0) {
        ZVN_TRACE(3, "XML parser error, unknown field type: type %d, charset %d, precision %d, scale %d",
                  d.type_num, d.charset_id, d.precision, d.scale);
        // Leaves the parse through Xerces and reaches the caller of parse_table_description
        // unchanged.
        throw tk_exception("Unknown field type", 0);
    }
    const int32_t num = d.number();
    if (m_added.count(num)) {
        ZVN_TRACE(1, "Skip system fields, but update code page");
        if (num >= 1 && static_cast<std::size_t>(num) <= m_columns.size())
            m_columns[num - 1]->charset_id = cs;
        return;
    }
    int32_t size = d.length;
    // The size settled here goes into both the type mapping and the field. The listed types ignore
    // the declared LENGTH.
    switch (ora) {
    case 6:
    case 7:
    case 8:
    case 19:
    case 20:
    case 22:
        size = 0;
        break;
    default:
        if (d.type_num == 183) size = 20;
        break;
    }
    const VARTYPE vt = t_orcale_ftd::ora2oletype(ora, size, d.precision, d.scale, cs);
    auto f = std::make_unique<t_orcale_ftd>(size, ora, d.name, vt, d.not_null);
    f->precision = d.precision;
    f->scale = d.scale;
    f->charset_id = cs;
    if (vt == VT_DATE) f->dw_reserved = zv_hint_trusted_date;
    // Added to the date hint, so it must follow the line that assigns it. The geometry and
    // fixed-char hints below are assigned and replace whatever was set.
    if (d.type_num == 181) f->dw_reserved += zv_hint_with_time_zone;
    if (ora == ora_sdo_geometry) {
        f->dw_reserved = zv_hint_sdo_geometry;
        m_skip_after_sdo = 7;
    }
    if (ora == ora_char) f->dw_reserved = zv_hint_fixed_char;
    m_columns.push_back(std::move(f));
    m_added.insert(num);
}

// Fills the index from m_object_name, m_contype and m_col_map. When it returns false the index may
// be partly filled and must be dropped: that happens without a name, without columns, or for
// another constraint type. Type 0 counts only in an INDEX_T document.
bool zorvane_parser::build_index(udb_index& index, bool trace_columns) {
    index.name = m_object_name;
    index.primary = m_contype == 2;
    index.unique = m_contype == 3;
    for (const auto& [num, d] : m_col_map) {
        (void)num;
        std::u16string c = strip_blanks(d.name);
        if (trace_columns) ZVN_TRACE(1, "Got index col.name: %s", zorvane_utf16_to_utf8(c).c_str());
        if (!c.empty()) index.fields.push_back(c);
    }
    // Keys (2, 3) and plain indexes; NOT NULL and CHECK constraints index nothing.
    const bool keyed = m_contype == 2 || m_contype == 3 || (m_contype == 0 && m_kind == xml_index_t);
    return keyed && !index.fields.empty() && !index.name.empty();
}

void zorvane_parser::add_index() {
    ZVN_TRACE(1, "zorvane_parser::add_index(contype=%d)", m_contype);
    if (m_contype == 4) {
        add_foreign_key();
        return;
    }
    udb_index index;
    const bool ok = build_index(index, false);
    // Reset only after build_index has read it. A type left over would turn the next constraint
    // without a CONTYPE into a key.
    m_contype = 0;
    if (ok && m_mode == mode::table) m_indexes.push_back(index);
    m_desc.clear();
    m_col_map.clear();
}

// Files a standalone index or key in the shared map under its owner and table. Unlike add_index it
// doesn't look at m_mode, so either kind of parse fills the map when one is set.
void zorvane_parser::add_global_index() {
    ZVN_TRACE(1, "zorvane_parser::add_global_index(contype=%d)", m_contype);
    if (m_contype == 4) {
        add_foreign_key();
        return;
    }
    if (!m_index_map) {
        ZVN_TRACE(1, "p_global_indices is not set");
    } else {
        udb_index index;
        if (build_index(index, true)) {
            // An index names its table at level 9, which fills m_ref_name, while a constraint
            // names it at level 0, which fills m_table_name.
            const std::u16string& table = m_ref_name.empty() ? m_table_name : m_ref_name;
            (*m_index_map)[zorvane_owner_table(m_owner, table)].push_back(index);
        }
    }
    m_contype = 0;
    m_desc.clear();
    m_col_map.clear();
}

void zorvane_parser::add_foreign_key() {
    udb_relationship r;
    r.fk_name = m_object_name;
    r.fk_table = m_table_name;
    r.pk_table = m_ref_name;
    for (const auto& [num, d] : m_col_map) {
        (void)num;
        r.fk_columns.push_back(strip_blanks(d.name));
    }
    for (const col_desc& d : m_ref_list) r.pk_columns.push_back(strip_blanks(d.name));
    // Columns are paired by position, so lists of different length can't be used. Such a key is
    // dropped without an error, as is one with no columns or no referenced table.
    if (!r.fk_columns.empty() && r.fk_columns.size() == r.pk_columns.size() && !r.pk_table.empty())
        m_rels.push_back(r);
    m_contype = 0;
    m_desc.clear();
    m_col_map.clear();
    m_ref_list.clear();
    // add_global_index prefers m_ref_name when it is set, so a name left here would file the next
    // constraint's key under the referenced table.
    m_ref_name.clear();
}

// Parses one document with this object as the receiver. A refused document type declaration and
// errors reported to the handler don't throw; they only set m_xml_error. Exceptions of Xerces and
// of the callbacks pass through to the caller.
void zorvane_parser::run(const char* xml, std::size_t length) {
    // The buffer may carry its terminating NUL.
    while (length > 0 && xml[length - 1] == '\0') --length;
    if (has_doctype(xml, length)) {
        ZVN_TRACE(3, "Couldn't parse xml table description: %s", "document type declaration refused");
        on_xml_error("document type declaration refused");
        return;
    }
    xc::SAXParser parser;
    sax_handler handler(*this);
    xc::SecurityManager security;
    security.setEntityExpansionLimit(k_entity_limit);
    parser.setValidationScheme(xc::SAXParser::Val_Never);
    parser.setDoNamespaces(false);
    parser.setDoSchema(false);
    parser.setLoadExternalDTD(false);
    // Together with empty_resolver this keeps the parser from fetching anything outside the
    // buffer.
    parser.setDisableDefaultEntityResolution(true);
    parser.setSecurityManager(&security);
    parser.setDocumentHandler(&handler);
    parser.setErrorHandler(&handler);
    parser.setEntityResolver(&handler);
    // The buffer isn't copied or taken over, so the caller must keep it until parse returns.
    xc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(xml), length, u"metadata", false);
    // Takes precedence over an encoding named in the document's XML declaration.
    source.setEncoding(u"UTF-8");
    parser.parse(source);
}

// Returns the table's name, or an empty string on failure or when the document describes something
// else. It throws nothing for a bad document. stop_parse is the normal way out for a table and
// needs its own handler, or catch (...) would report it as an error.
std::u16string zorvane_parser::parse_database_objects(const char* xml, std::size_t length) {
    ZVN_TRACE(2, "zorvane_parser::parse_database_objects");
    m_mode = mode::objects;
    try {
        run(xml, length);
    } catch (const stop_parse&) {
        ZVN_TRACE(1, "Got table name: %s", zorvane_utf16_to_utf8(m_table_name).c_str());
        return m_table_name;
    } catch (const xc::XMLException& e) {
        ZVN_TRACE(3, "Couldn't parse xml table description: %s", narrow(e.getMessage()).c_str());
        on_xml_error(narrow(e.getMessage()));
        return std::u16string();
    } catch (...) {
        ZVN_TRACE(3, "Couldn't parse xml table description. Unknown error");
        on_xml_error("unknown error");
        return std::u16string();
    }
    if (!m_xml_error.empty()) return std::u16string();
    // Constraint and index documents run to their end and get here. Their keys have already been
    // filed by add_global_index, so there is no name to return.
    if (m_kind != xml_table_t && m_kind != xml_strmtable_t) return std::u16string();
    return m_table_name;
}

// Reads a whole table description into m_columns, m_indexes and m_rels. Unlike
// parse_database_objects it reports failure by throwing: zorvane_metadata_error for broken XML,
// the original tk_exception for an unknown column type. The lists may be partly filled then and
// must not be used.
void zorvane_parser::parse_table_description(const char* xml, std::size_t length) {
    ZVN_TRACE(2, "zorvane_parser::parse_table_description");
    m_mode = mode::table;
    try {
        run(xml, length);
    } catch (const xc::XMLException& e) {
        ZVN_TRACE(3, "Couldn't parse xml table description: %s", narrow(e.getMessage()).c_str());
        throw zorvane_metadata_error();
    } catch (const tk_exception& e) {
        ZVN_TRACE(3, "%s", e.what());
        // An unknown column type makes the table unreadable.
        throw;
    } catch (...) {
        ZVN_TRACE(3, "Couldn't parse xml table description. Unknown error");
        throw zorvane_metadata_error();
    }
    // Columns read before the parser stopped would make a table of the wrong shape.
    if (!m_xml_error.empty()) {
        ZVN_TRACE(3, "Couldn't parse xml table description: %s", m_xml_error.c_str());
        throw zorvane_metadata_error();
    }
}
