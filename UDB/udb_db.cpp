// Shared behaviour of the generic database model: descriptors, schemas, fields,
// records, databases, recordsets and the engine's file helpers.
#include "UDB/udb_db.h"

#include <cstring>

#include "OLE/ole_trace.h"
#include "TK/tk_log.h"
#include "TK/tk_utils.h"
#include "UDB/udb_name.h"
#include "platform/win/win_file.h"

using udb_detail::same_name;

namespace {

// change_type on a value's way into its column, with the two changes that nearly every row
// of a dump asks for made in place: a NUMBER read as a 64-bit integer into a Long or a
// Double column, and a NUMBER with a fraction (a decimal) into a Double column. Each leaves
// the value exactly as change_type would (the integer's low 32 bits, or its nearest double;
// the decimal's nearest double),
// without its steps through every other case. While the value layer's own trace lines may
// be written, change_type itself runs, so that they are.
void change_to_column_type(ole_variant& v, VARTYPE to) {
    if (!ole_tracing(1)) {
        if (v.src.vt == VT_I8 && (to == VT_I4 || to == VT_R8)) {
            VARIANT out;
            std::memset(&out, 0, sizeof out);  // as VariantInit leaves it
            if (to == VT_I4) out.ulVal = static_cast<ULONG>(static_cast<uint64_t>(v.hyper_value));
            else out.dblVal = static_cast<double>(v.hyper_value);
            out.vt = to;
            std::memcpy(&v.src, &out, sizeof out);
            return;
        }
        double d = 0;
        if (v.src.vt == VT_DECIMAL && to == VT_R8 && SUCCEEDED(VarR8FromDec(&v.src.decVal, &d))) {
            VARIANT out;
            std::memset(&out, 0, sizeof out);
            out.dblVal = d;
            out.vt = VT_R8;
            std::memcpy(&v.src, &out, sizeof out);
            return;
        }
    }
    v.change_type(to);
}

// Equal texts, compared eight bytes at a time.
bool same_units(const std::u16string& a, const std::u16string& b) {
    std::size_t n = a.size();
    if (n != b.size()) return false;
    const char16_t* x = a.data();
    const char16_t* y = b.data();
    for (; n >= 4; n -= 4, x += 4, y += 4) {
        uint64_t p, q;
        std::memcpy(&p, x, sizeof p);
        std::memcpy(&q, y, sizeof q);
        if (p != q) return false;
    }
    // The last one to three units: two at once, then one.
    if (n >= 2) {
        uint32_t p, q;
        std::memcpy(&p, x, sizeof p);
        std::memcpy(&q, y, sizeof q);
        if (p != q) return false;
        x += 2;
        y += 2;
        n -= 2;
    }
    return n == 0 || *x == *y;
}

}  // namespace

// ---------------------------------------------------------------- t_ftd

namespace {
void trace_descriptor(const t_ftd& d) {
    tk_wtrace(1, u"\tfield name='%s', vartype=%d, size=%d, b_not_null=%d, reserved=%d", d.name.c_str(),
              int(d.vartype), int(d.size), int(d.b_not_null), int(d.dw_reserved));
}
}  // namespace

t_ftd::t_ftd(int32_t size_, const std::u16string& name_, VARTYPE vartype_, bool b_not_null_,
             bool identity_, const ole_variant& default_value_, int32_t dw_reserved_)
    : size(size_), name(name_), vartype(vartype_), identity(identity_), b_not_null(b_not_null_),
      default_value(default_value_), dw_reserved(dw_reserved_) {
    tk_trace(1, "t_ftd::ctor2");
    trace_descriptor(*this);
}

t_ftd::t_ftd(const udb_field& field, const ole_variant& default_value_, int32_t dw_reserved_)
    : size(field.get_size()), name(field.name), vartype(field.get_type()), identity(field.identity),
      b_not_null(field.not_null), default_value(default_value_), dw_reserved(dw_reserved_) {
    tk_trace(1, "t_ftd::ctor1");
    trace_descriptor(*this);
}

t_ftd::~t_ftd() = default;

// ---------------------------------------------------------------- udb_schema

udb_schema::udb_schema(int flag_) : flag(flag_) { tk_trace(1, "udb_schema::ctor"); }

udb_schema::~udb_schema() {
    tk_trace(1, "udb_schema::dtor");
    clear();  // the descriptors belong to whoever made them
    tk_trace(1, "udb_schema::dtor - at the end");
}

const t_ftd& udb_schema::default_descriptor() {
    static const t_ftd empty(0, std::u16string(), VT_EMPTY, false, false, ole_variant(), 0);
    return empty;
}

bool udb_schema::find_field(const std::u16string& name) const {
    tk_wtrace(1, u"udb_schema::find_field(%s)", name.c_str());
    tk_trace(1, "Schema size=%d", int(size()));
    for (std::size_t i = 0; i < size(); ++i) {
        const t_ftd* d = (*this)[i];
        tk_trace(1, "Iterating field #%d", int(i));
        if (!d) continue;
        tk_wtrace(1, u"Compare with field: '%s'", d->name.c_str());
        if (same_name(d->name, name)) {
            tk_trace(1, "Field found!!!");
            return true;
        }
    }
    tk_trace(1, "Field NOT found!!!");
    return false;
}

int udb_schema::get_field_idx(const std::u16string& name) const {
    tk_wtrace(1, u"udb_schema::get_field_idx(%s)", name.c_str());
    for (std::size_t i = 0; i < size(); ++i) {
        const t_ftd* d = (*this)[i];
        if (d && same_name(d->name, name)) return int(i);
    }
    return -1;
}

const t_ftd& udb_schema::lookup(const std::u16string& name) const {
    for (const t_ftd* d : *this)
        if (d && same_name(d->name, name)) return *d;
    tk_wtrace(2, u"Field '%s' not found", name.c_str());
    return default_descriptor();
}

const t_ftd& udb_schema::get_field1(const std::u16string& name) const {
    tk_wtrace(1, u"udb_schema::get_field1(%s)", name.c_str());
    return lookup(name);
}

const t_ftd& udb_schema::get_field2(const std::u16string& name) const {
    tk_wtrace(1, u"udb_schema::get_field2(%s)", name.c_str());
    return lookup(name);
}

// ---------------------------------------------------------------- udb_field

udb_field::udb_field() { tk_trace(1, "udb_field::empty ctor"); }

udb_field::udb_field(const udb_field& that)
    : ole_variant(that), size(that.size), name(that.name), not_null(that.not_null),
      identity(that.identity) {
    tk_trace(1, "udb_field::copy ctor");
}

udb_field::udb_field(const std::u16string& name_, int32_t size_, const ole_variant& value,
                     bool not_null_, bool identity_)
    : ole_variant(value), size(size_), name(name_), not_null(not_null_), identity(identity_) {
    tk_trace(1, "udb_field::ctor #2");
    tk_wtrace(1, u"name=%s, size=%d", name.c_str(), int(size));
}

udb_field::udb_field(const std::u16string& name_, int32_t size_, ole_variant&& value, bool not_null_,
                     bool identity_)
    : ole_variant(std::move(value)), size(size_), name(name_), not_null(not_null_), identity(identity_) {
    tk_trace(1, "udb_field::ctor #2");
    tk_wtrace(1, u"name=%s, size=%d", name.c_str(), int(size));
}

udb_field& udb_field::operator=(const udb_field& that) {
    if (this != &that) {
        ole_variant::operator=(that);
        size = that.size;
        name = that.name;
        not_null = that.not_null;
        identity = that.identity;
    }
    return *this;
}

udb_field::~udb_field() = default;

VARTYPE udb_field::get_type() const {
    tk_trace(1, "ole_variant::get_type");
    return src.vt;
}

int32_t udb_field::get_size() const {
    VARTYPE vt = src.vt;
    if (vt == (VT_ARRAY | VT_UI1) || vt == VT_BLOB || vt == VT_SAFEARRAY) {
        if (src.parray && src.parray->cDims == 1) return int32_t(get_safe_array_size(src.parray));
    }
    // A side may report text for a value that holds none (a NULL of a text column):
    // only a held string is measured.
    if (get_type() == VT_BSTR) return vt == VT_BSTR ? int32_t(SysStringLen(src.bstrVal)) : 0;
    return size;
}

// ---------------------------------------------------------------- udb_record

udb_record::~udb_record() {
    tk_trace(1, "udb_record::dtor");
    reset();
}

void udb_record::reset() {
    tk_trace(1, "udb_record::reset");
    m_fields.clear();
}

void udb_record::push_back(std::unique_ptr<udb_field> field) { m_fields.push_back(std::move(field)); }

void udb_record::set(std::size_t i, std::unique_ptr<udb_field> field) {
    if (i >= m_fields.size()) m_fields.resize(i + 1);
    m_fields[i] = std::move(field);
}

void udb_record::resize(std::size_t n) { m_fields.resize(n); }

udb_field* udb_record::get_field(const std::u16string& name) const {
    for (const auto& f : m_fields)
        if (f && same_name(f->name, name)) return f.get();
    return nullptr;
}

// ---------------------------------------------------------------- udb_database

udb_database::udb_database(const std::u16string& name_, uint32_t mode_, bool case_sensitive_)
    : mode(mode_), name(name_), case_sensitive(case_sensitive_) {
    tk_wtrace(2, u"udb_database::ctor(%s,%d)", name.c_str(), int(mode));
}

udb_database::~udb_database() { tk_trace(2, "udb_database::dtor"); }

bool udb_database::same_table_name(const std::u16string& a, const std::u16string& b) const {
    return case_sensitive ? udb_detail::exact_name(a, b) : same_name(a, b);
}

bool udb_database::is_table_exist(const std::u16string& table) const {
    tk_wtrace(2, u"udb_database::is_table_exist(%s,case_sensitive=%d)", table.c_str(),
              int(case_sensitive));
    if (tables.empty()) tk_trace(2, "Tables list is EMPTY!");
    for (const std::u16string& t : tables) {
        tk_wtrace(2, u"Compare with %s", t.c_str());
        if (same_table_name(t, table)) {
            tk_trace(1, "table exists");
            return true;
        }
    }
    tk_trace(1, "table not found");
    return false;
}

bool udb_database::delete_tab(const std::u16string& table) {
    tk_wtrace(2, u"udb_database::delete_tab(%s)", table.c_str());
    for (auto it = tables.begin(); it != tables.end(); ++it) {
        if (same_table_name(*it, table)) {
            tables.erase(it);
            return true;
        }
    }
    tk_trace(2, "Table not found!");
    return false;
}

void udb_database::create_relationships(const udb_relationships&) {}

const std::vector<std::u16string>& udb_database::get_tables() const { return tables; }

void udb_database::create_index(const std::u16string&, const udb_index&) {}

void udb_database::empty_table(const std::u16string& table) {
    // The name is data: it is quoted and a name that could end the quote is refused.
    if (table.find(u']') != std::u16string::npos)
        throw tk_exception(u"The table name cannot be used in an SQL statement.", 1);
    execute_sql(u"delete from [" + table + u"]");
}

void udb_database::execute_sql(const std::u16string&) { throw tk_mail_assertion("udb_db", 412); }

void udb_database::add_relationships(const udb_relationships& list) {
    relationships.insert(relationships.end(), list.begin(), list.end());
}

// ---------------------------------------------------------------- udb_recordset

udb_recordset::udb_recordset(udb_database* owner_, const std::u16string& name_)
    : name(name_), owner(owner_) {}

udb_recordset::udb_recordset(udb_database* owner_, const std::u16string& name_,
                             const std::u16string& sql_, uint32_t option_)
    : name(name_), owner(owner_), sql(sql_), option(option_) {}

udb_recordset::udb_recordset(const std::u16string& name_) : name(name_) {
    tk_trace(2, "udb_recordset::ctor(default)");
}

udb_recordset::~udb_recordset() { tk_trace(1, "udb_recordset::dtor"); }

void udb_recordset::update_record(udb_record&) {}
udb_record* udb_recordset::get_item() { return nullptr; }
bool udb_recordset::is_eof() { return true; }
bool udb_recordset::is_query() const { return !sql.empty(); }
void udb_recordset::next() {}
void udb_recordset::prev() {}
void udb_recordset::reset() {}
int64_t udb_recordset::get_records_count() const { return records_count; }
std::vector<std::u16string> udb_recordset::take_notices() { return {}; }

void udb_recordset::move(int64_t n) {
    for (; n > 0 && !is_eof(); --n) next();
    for (; n < 0; ++n) prev();
}

void udb_recordset::add_column(t_ftd* d) {
    if (!d) throw tk_mail_assertion("udb_db", 521);
    tk_wtrace(1, u"udb_recordset::add_column (%s)", d->name.c_str());
    std::u16string candidate = d->name;
    // Each round makes the name longer, so it ends after at most size()+1 rounds.
    for (std::size_t k = 0; schema.find_field(candidate); ++k) candidate += udb_detail::suffix_piece(k);
    if (candidate != d->name) d->name = candidate;
    schema.push_back(d);
    tk_trace(1, "udb_recordset::add_column - END");
}

void udb_recordset::add_index(const udb_index& index) {
    tk_wtrace(2, u"udb_recordset::add_index(%s, %d)", index.name.c_str(), int(indexes.size()));
    tk_wtrace(1, u"udb_indexes::is_acceptable_name(%s)", index.name.c_str());
    if (indexes.find(index.name) >= 0) {
        tk_wtrace(2, u"Index '%s' cannot be processed", index.name.c_str());
        return;
    }
    indexes.push_back(index);
}

void udb_recordset::convert_record(udb_record& record) {
    const uint64_t generation = owner ? owner->names_map.generation() : 0;
    if (generation != m_convert_generation || schema.size() != m_convert_schema_size) {
        m_convert_cache.clear();
        m_convert_generation = generation;
        m_convert_schema_size = schema.size();
    }
    if (m_convert_cache.size() < record.size()) m_convert_cache.resize(record.size());

    // Read once: the loop below runs for every value of every row.
    const std::size_t count = record.size();
    convert_slot* const slots = m_convert_cache.data();
    t_ftd* const* const columns = schema.data();  // the schema does not change in the loop
    const std::size_t column_count = schema.size();
    const bool tracing = tk_trace_possible();
    for (std::size_t i = 0; i < count; ++i) {
        udb_field* field = record[i];
        convert_slot& slot = slots[i];
        if (!field) {
            // A value without a field has no name to match: the record pairs by position.
            if (slot.descriptor) m_convert_checked_size = std::size_t(-1);
            slot.descriptor = nullptr;
            continue;
        }
        const bool known = slot.descriptor && same_units(slot.field_name, field->name) &&
                           slot.idx < column_count && columns[slot.idx] == slot.descriptor;
        if (!known) {
            slot.descriptor = nullptr;
            slot.mapped = owner ? owner->names_map.get_fn_mapped_name(name, field->name, true)
                                : field->name;
        }
        if (tracing) tk_wtrace(1, u"Got mapped field name: %s", slot.mapped.c_str());
        if (!known) {
            int idx = schema.get_field_idx(slot.mapped);
            if (idx < 0) {
                tk_wtrace(1, u"Field '%s' not found in schema", slot.mapped.c_str());
                throw tk_exception(
                    u"The structure of data source does not conform to the destination table.", 1);
            }
            slot.field_name = field->name;
            slot.idx = std::size_t(idx);
            slot.descriptor = schema[slot.idx];
            m_convert_checked_size = std::size_t(-1);
        }
        const VARTYPE to = slot.descriptor->vartype;
        if (tracing)
            tk_wtrace(1, u"field '%s': from=%d, to=%d", slot.mapped.c_str(),
                      int(field->ole_variant::get_type()), int(to));
        // A value already of the column's type, or empty, is left as it is (change_type would
        // leave it too): the call is made only when it converts or traces.
        const VARTYPE vt = field->src.vt;
        if (!(vt == to || vt == VT_EMPTY || vt == VT_NULL) || (tracing && tk_tracing(1)))
            change_to_column_type(*field, to);
    }
    // Checked again only when a match changed (also in a call that failed half-way): each
    // value must have a column of its own, or the values are stored by position.
    if (record.size() != m_convert_checked_size) {
        m_convert_checked_size = record.size();
        std::vector<bool> taken(schema.size(), false);
        bool by_name = true, in_place = true;
        for (std::size_t i = 0; i < record.size() && by_name; ++i) {
            const convert_slot& slot = m_convert_cache[i];
            if (!slot.descriptor || slot.idx >= taken.size() || taken[slot.idx]) by_name = false;
            else taken[slot.idx] = true;
            if (slot.idx != i) in_place = false;
        }
        // Each value at its column's own place, as nearly always: the names give the positions.
        m_convert_by_name = by_name && !in_place;
    }
}

// ---------------------------------------------------------------- udb_engine

udb_engine::~udb_engine() = default;

void udb_engine::delete_file(const std::u16string& path) {
    if (!DeleteFileW(path.c_str())) throw tk_exception_ex();
}

bool udb_engine::is_file_exist(const std::u16string& path) {
    // The name is looked up as the ANSI code page carries it (unmappable characters
    // become the default character); a path that cannot be converted does not exist.
    std::string ansi;
    if (!tk_unicode_to_ansi(path, ansi)) return false;
    return tk_is_file_exist1(ansi.c_str(), 0x4000);
}
