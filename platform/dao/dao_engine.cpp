// The DAO engine stand-in: DBEngine, Database, TableDefs, Fields, Indexes, Relations, QueryDefs,
// Recordset, Properties and Errors over a dao_store.
//
// Every object is reference counted; children hold their parents' state (the database, the
// engine's error list) alive. A failing call refills the engine's Errors collection with one
// entry and returns 0x800A0000 + DAO's number. Definition fields answer Value with VT_EMPTY;
// missing properties fail with 3270; collections take VT_UI2 (and the other integer types) or a
// name. The SQL is limited to the forms of dao_sql.h.
#include "platform/dao/dao_engine.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>

#include "platform/com/com_runtime.h"
#include "platform/dao/dao_sql.h"
#include "platform/dao/dao_values.h"
#include "platform/unicode/uni_case.h"

// Keeps the engine classes in every program that links this library (see CMakeLists.txt).
extern "C" int zv_dao_stand_in_anchor;
int zv_dao_stand_in_anchor = 0;

namespace {

using dao_store::column;
using dao_store::value;
using dao_values::bstr_text;
using dao_values::widen;

std::atomic<long> g_live{0};
std::atomic<bool> g_fail_create{false};
std::atomic<dao_store::factory*> g_factory{nullptr};

dao_store::factory& current_factory() {
  dao_store::factory* f = g_factory.load();
  return f ? *f : dao_store::jet_factory();
}

// ---- small helpers ----------------------------------------------------------------------------

template <class T>
class ref {
 public:
  ref() = default;
  explicit ref(T* p) : m_p(p) {}  // takes over one reference
  ref(const ref& o) : m_p(o.m_p) { if (m_p) m_p->AddRef(); }
  ref& operator=(const ref& o) {
    if (o.m_p) o.m_p->AddRef();
    if (m_p) m_p->Release();
    m_p = o.m_p;
    return *this;
  }
  ~ref() { if (m_p) m_p->Release(); }
  T* get() const { return m_p; }
  T* operator->() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }
  // Hands out a new reference.
  T* add() const { if (m_p) m_p->AddRef(); return m_p; }
 private:
  T* m_p = nullptr;
};

template <class T>
ref<T> share(T* p) {
  p->AddRef();
  return ref<T>(p);
}

BSTR make_bstr(const std::u16string& s) { return SysAllocStringLen(s.data(), UINT(s.size())); }

std::string utf8(const std::u16string& s) { return dao_values::narrow_utf8(s); }

// DAO's English texts; "|" is the subject (a table, field or file name).
std::string dao_text(int number, const std::string& subject) {
  const char* t;
  switch (number) {
    case 3001: t = "Invalid argument."; break;
    case 3010: t = "Table '|' already exists."; break;
    case 3012: t = "Object '|' already exists."; break;
    case 3020: t = "Update or CancelUpdate without AddNew or Edit."; break;
    case 3021: t = "No current record."; break;
    case 3024: t = "Could not find file '|'."; break;
    case 3027: t = "Cannot update. Database or object is read-only."; break;
    case 3043: t = "Disk or network error."; break;
    case 3026: t = "Not enough space on disk."; break;
    case 3047: t = "Record is too large."; break;
    case 3055: t = "Not a valid file name."; break;
    case 3078: t = "The Microsoft Jet database engine cannot find the input table or query '|'. Make sure it exists and that its name is spelled correctly."; break;
    case 3125: t = "'|' is not a valid name. Make sure that it does not include invalid characters or punctuation and that it is not too long."; break;
    case 3131: t = "Syntax error in FROM clause."; break;
    case 3151: t = "ODBC--connection to '|' failed."; break;
    case 3163: t = "The field is too small to accept the amount of data you attempted to add. Try inserting or pasting less data."; break;
    case 3173: t = "No unique index found for the referenced field of the primary table."; break;
    case 3190: t = "Too many fields defined."; break;
    case 3191: t = "Cannot define field more than once."; break;
    case 3211: t = "The database engine could not lock table '|' because it is already in use by another person or process."; break;
    case 3219: t = "Invalid operation."; break;
    case 3251: t = "Operation is not supported for this type of object."; break;
    case 3259: t = "Invalid field data type."; break;
    case 3264: t = "No field defined--cannot append TableDef or Index."; break;
    case 3265: t = "Item not found in this collection."; break;
    case 3270: t = "Property not found."; break;
    case 3283: t = "Primary key already exists."; break;
    case 3284: t = "Index already exists."; break;
    case 3314: t = "The field '|' cannot contain a Null value because the Required property for this field is set to True. Enter a value in this field."; break;
    case 3315: t = "Field '|' cannot be a zero-length string."; break;
    case 3343: t = "Unrecognized database format '|'."; break;
    case 3367: t = "Cannot append. An object with that name already exists in the collection."; break;
    case 3368: t = "Relationship must be on the same number of fields with the same data types."; break;
    case 3420: t = "Object invalid or no longer set."; break;
    case 3421: t = "Data type conversion error."; break;
    case 3633: t = "Cannot load a library of the database engine."; break;
    default: return "Database engine error " + std::to_string(number) + ".";
  }
  std::string s(t);
  size_t bar = s.find('|');
  if (bar != std::string::npos) s.replace(bar, 1, subject);
  return s;
}

// The engine's error list, shared by every object made through one DBEngine.
struct engine_state {
  std::mutex lock;
  std::vector<std::pair<LONG, std::u16string>> errors;
  HRESULT fail(int number, const std::string& text) {
    std::lock_guard<std::mutex> g(lock);
    errors.clear();
    errors.push_back({LONG(number), widen(text)});
    return HRESULT(0x800A0000u | (uint32_t(number) & 0xFFFFu));
  }
};
using engine_ptr = std::shared_ptr<engine_state>;

// Valid object names: 1 to 64 characters, no leading blank, none of . ! ` [ ] and no control
// characters.
bool valid_name(const std::u16string& n) {
  if (n.empty() || n.size() > 64 || n[0] == u' ') return false;
  for (char16_t c : n)
    if (c < 32 || c == u'.' || c == u'!' || c == u'`' || c == u'[' || c == u']') return false;
  return true;
}

// The state of one open database, shared by every object made from it.
struct db_state {
  engine_ptr eng;
  std::unique_ptr<dao_store::store> store;
  std::u16string path;
  bool read_only = false;
  bool closed = false;
  std::vector<dao_store::table> catalog;
  std::map<std::u16string, int> open_tables;  // folded name -> open recordsets

  ~db_state() {
    if (!closed && store) {
      try { store->close(); } catch (...) {}
    }
  }
  void refresh() { catalog = store->tables(); }
  dao_store::table* find(const std::u16string& name) {
    for (auto& t : catalog)
      if (uni_equal_no_case(t.name, name)) return &t;
    return nullptr;
  }
};
using db_ptr = std::shared_ptr<db_state>;

template <class I>
class dao_obj : public com_object<I> {
 public:
  explicit dao_obj(engine_ptr e) : m_eng(std::move(e)) { ++g_live; }
  ~dao_obj() override { --g_live; }

 protected:
  HRESULT fail(int number, const std::string& subject = std::string()) {
    return m_eng->fail(number, dao_text(number, subject));
  }
  HRESULT fail(const jet::error& e) { return m_eng->fail(e.number(), e.what()); }
  // Runs f, turning the store's refusals into failures.
  template <class F>
  HRESULT guarded(F&& f) {
    try {
      return f();
    } catch (const jet::error& e) {
      return fail(e);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (const std::exception& e) {
      return m_eng->fail(3043, e.what());
    }
  }
  engine_ptr m_eng;
};

// An object of the model that also answers to IDispatch (fields, indexes, definitions,
// recordsets, the database and the engine; the collections do not).
template <class I>
class dispatch_obj : public dao_obj<I> {
 public:
  using dao_obj<I>::dao_obj;

 private:
  void* query_other(REFIID riid) override {
    return riid == IID_IDispatch ? static_cast<IDispatch*>(this) : nullptr;
  }
};

#define DAO_OUT(p) do { if (!(p)) return E_POINTER; } while (0)

// ---- Errors ---------------------------------------------------------------------------------

class error_impl : public dao_obj<DAOError> {
 public:
  error_impl(engine_ptr e, LONG n, std::u16string d) : dao_obj(std::move(e)), m_n(n), m_d(std::move(d)) {}
  HRESULT get_Number(LONG* out) override { DAO_OUT(out); *out = m_n; return S_OK; }
  HRESULT get_Description(BSTR* out) override { DAO_OUT(out); *out = make_bstr(m_d); return S_OK; }
 private:
  LONG m_n;
  std::u16string m_d;
};

class errors_impl : public dao_obj<DAOErrors> {
 public:
  explicit errors_impl(engine_ptr e) : dao_obj(std::move(e)) {}
  HRESULT get_Count(short* out) override {
    DAO_OUT(out);
    std::lock_guard<std::mutex> g(m_eng->lock);
    *out = short(m_eng->errors.size());
    return S_OK;
  }
  HRESULT get_Item(VARIANT index, DAOError** out) override {
    DAO_OUT(out);
    *out = nullptr;
    long i;
    std::pair<LONG, std::u16string> item;
    {
      std::lock_guard<std::mutex> g(m_eng->lock);
      if (!dao_values::variant_index(index, i) || i < 0 || size_t(i) >= m_eng->errors.size())
        return DISP_E_BADINDEX;  // the list itself is left as it is
      item = m_eng->errors[size_t(i)];
    }
    *out = new error_impl(m_eng, item.first, item.second);
    return S_OK;
  }
};

// ---- Properties -----------------------------------------------------------------------------

class property_impl : public dao_obj<DAOProperty> {
 public:
  property_impl(engine_ptr e, std::u16string n, VARIANT v) : dao_obj(std::move(e)), m_name(std::move(n)) {
    VariantInit(&m_v);
    VariantCopy(&m_v, &v);
  }
  ~property_impl() override { VariantClear(&m_v); }
  HRESULT get_Name(BSTR* out) override { DAO_OUT(out); *out = make_bstr(m_name); return S_OK; }
  HRESULT get_Value(VARIANT* out) override { DAO_OUT(out); VariantInit(out); return VariantCopy(out, &m_v); }
 private:
  std::u16string m_name;
  VARIANT m_v;
};

// The properties of one field: those the column has, by name without regard to case.
class properties_impl : public dao_obj<DAOProperties> {
 public:
  properties_impl(engine_ptr e, const column& c) : dao_obj(std::move(e)) {
    add_text(u"Name", c.name);
    add_long(u"Type", c.type);
    add_long(u"Size", c.size);
    add_bool(u"Required", c.required);
    if (c.type == dao_store::ft_text || c.type == dao_store::ft_memo) add_bool(u"AllowZeroLength", c.allow_zero_length);
    add_text(u"DefaultValue", c.default_value.value_or(u""));
    if (c.format) add_text(u"Format", *c.format);
    if (c.description) add_text(u"Description", *c.description);
  }
  ~properties_impl() override {
    for (auto& p : m_items) VariantClear(&p.second);
  }
  HRESULT get_Count(short* out) override { DAO_OUT(out); *out = short(m_items.size()); return S_OK; }
  HRESULT get_Item(VARIANT index, DAOProperty** out) override {
    DAO_OUT(out);
    *out = nullptr;
    long i;
    std::u16string name;
    if (dao_values::variant_index(index, i)) {
      if (i < 0 || size_t(i) >= m_items.size()) return fail(3265);
      *out = new property_impl(m_eng, m_items[size_t(i)].first, m_items[size_t(i)].second);
      return S_OK;
    }
    if (!dao_values::variant_text(index, name)) return fail(3265);
    for (auto& p : m_items)
      if (uni_equal_no_case(p.first, name)) {
        *out = new property_impl(m_eng, p.first, p.second);
        return S_OK;
      }
    return fail(3270);
  }
 private:
  void add_text(const char16_t* n, const std::u16string& v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_BSTR;
    x.bstrVal = make_bstr(v);
    m_items.push_back({n, x});
  }
  void add_long(const char16_t* n, long v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_I4;
    x.lVal = LONG(v);
    m_items.push_back({n, x});
  }
  void add_bool(const char16_t* n, bool v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_BOOL;
    x.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
    m_items.push_back({n, x});
  }
  std::vector<std::pair<std::u16string, VARIANT>> m_items;
};

// ---- Field ----------------------------------------------------------------------------------

bool known_type(long t) {
  return (t >= 1 && t <= 12) || (t >= 15 && t <= 22);
}

// The fixed size of a type, or -1 for the types whose size is chosen (text, binary).
int32_t fixed_size(int t) {
  switch (t) {
    case 1: case 2: return 1;
    case 3: return 2;
    case 4: case 6: return 4;
    case 5: case 7: case 8: case 16: case 21: case 22: return 8;
    case 15: return 16;
    case 19: case 20: return 17;
    case 11: case 12: return 0;
    default: return -1;
  }
}

class field_impl : public dispatch_obj<_DAOField> {
 public:
  enum kind_t { definition, new_definition, row_value, index_field, relation_field };
  field_impl(engine_ptr e, column c, kind_t k) : dispatch_obj(std::move(e)), m_col(std::move(c)), m_kind(k) {}
  field_impl(engine_ptr e, column c, const value& v, bool has_value)
      : dispatch_obj(std::move(e)), m_col(std::move(c)), m_kind(row_value), m_value(v), m_has_value(has_value) {}

  const column& col() const { return m_col; }
  kind_t kind() const { return m_kind; }
  void set_kind(kind_t k) { m_kind = k; }
  const std::u16string& foreign_name() const { return m_foreign; }

  HRESULT get_Name(BSTR* out) override { DAO_OUT(out); *out = make_bstr(m_col.name); return S_OK; }
  HRESULT get_Type(short* out) override { DAO_OUT(out); *out = short(m_col.type); return S_OK; }
  HRESULT get_Size(LONG* out) override { DAO_OUT(out); *out = m_col.size; return S_OK; }
  HRESULT get_Required(VARIANT_BOOL* out) override {
    DAO_OUT(out);
    *out = m_col.required ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT put_Required(VARIANT_BOOL v) override {
    if (m_kind != new_definition) return fail(3219);
    m_col.required = v != 0;
    return S_OK;
  }
  HRESULT get_AllowZeroLength(VARIANT_BOOL* out) override {
    DAO_OUT(out);
    *out = m_col.allow_zero_length ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT put_AllowZeroLength(VARIANT_BOOL v) override {
    if (m_kind != new_definition) return fail(3219);
    if (m_col.type != dao_store::ft_text && m_col.type != dao_store::ft_memo) return fail(3219);
    m_col.allow_zero_length = v != 0;
    return S_OK;
  }
  HRESULT get_Attributes(LONG* out) override {
    DAO_OUT(out);
    bool variable = m_col.type == dao_store::ft_text || m_col.type == dao_store::ft_memo ||
                    m_col.type == dao_store::ft_binary || m_col.type == dao_store::ft_long_binary;
    *out = (variable ? dbVariableField : dbFixedField) | (m_col.auto_increment ? dbAutoIncrField : 0);
    return S_OK;
  }
  HRESULT put_Attributes(LONG v) override {
    if (m_kind != new_definition) return fail(3219);
    bool ai = (v & dbAutoIncrField) != 0;
    if (ai && m_col.type != dao_store::ft_long) return fail(3259);
    m_col.auto_increment = ai;
    return S_OK;
  }
  HRESULT get_DefaultValue(VARIANT* out) override {
    DAO_OUT(out);
    VariantInit(out);
    out->vt = VT_BSTR;
    out->bstrVal = make_bstr(m_col.default_value.value_or(u""));
    return S_OK;
  }
  HRESULT put_DefaultValue(VARIANT v) override {
    if (m_kind != new_definition) return fail(3219);
    std::u16string t;
    if (!dao_values::default_text(v, t)) return fail(3421);
    if (t.size() > 255) return fail(3163);
    if (t.empty()) m_col.default_value.reset();
    else m_col.default_value = t;
    return S_OK;
  }
  HRESULT get_Value(VARIANT* out) override {
    DAO_OUT(out);
    VariantInit(out);
    if (m_kind != row_value) return S_OK;  // a definition has no value: VT_EMPTY
    if (!m_has_value) return fail(3021);
    dao_values::to_variant(m_value, out);
    return S_OK;
  }
  HRESULT get_ForeignName(BSTR* out) override { DAO_OUT(out); *out = make_bstr(m_foreign); return S_OK; }
  HRESULT put_ForeignName(BSTR v) override {
    if (m_kind != relation_field) return fail(3219);
    m_foreign = bstr_text(v);
    return S_OK;
  }
  HRESULT get_Properties(DAOProperties** out) override {
    DAO_OUT(out);
    *out = new properties_impl(m_eng, m_col);
    return S_OK;
  }

 private:
  column m_col;
  kind_t m_kind;
  value m_value;
  bool m_has_value = false;
  std::u16string m_foreign;
};

// The column of a field that CreateField of an index or a relation makes: a name is needed,
// the type and size are kept as given (they only name a field of the table).
bool member_column(const VARIANT& name, const VARIANT& type, const VARIANT& size, column& c) {
  if (!dao_values::variant_text(name, c.name)) return false;
  long t = 0, s = 0;
  if (dao_values::variant_long(type, t)) c.type = int(t);
  if (dao_values::variant_long(size, s)) c.size = int32_t(s);
  return true;
}

field_impl* as_field(IDispatch* d) {
  if (!d) return nullptr;
  return dynamic_cast<field_impl*>(static_cast<IUnknown*>(d));
}

// A shared list of fields with the rule for appending to it.
struct field_list {
  std::vector<ref<field_impl>> items;
  // Appending: null means the collection is read-only (3219).
  std::function<HRESULT(field_impl*)> append;
};
using field_list_ptr = std::shared_ptr<field_list>;

HRESULT find_field(const field_list& l, const VARIANT& index, field_impl*& out) {
  long i;
  std::u16string name;
  out = nullptr;
  if (dao_values::variant_index(index, i)) {
    if (i < 0 || size_t(i) >= l.items.size()) return S_FALSE;
    out = l.items[size_t(i)].get();
    return S_OK;
  }
  if (!dao_values::variant_text(index, name)) return S_FALSE;
  for (auto& f : l.items)
    if (uni_equal_no_case(f->col().name, name)) {
      out = f.get();
      return S_OK;
    }
  return S_FALSE;
}

// Fields and IndexFields: one list of fields under either interface.
template <class I, class Item>
class field_collection : public dao_obj<I> {
 public:
  field_collection(engine_ptr e, field_list_ptr l, ref<IUnknown> owner)
      : dao_obj<I>(std::move(e)), m_list(std::move(l)), m_owner(std::move(owner)) {}
  HRESULT get_Count(short* out) override { DAO_OUT(out); *out = short(m_list->items.size()); return S_OK; }
  HRESULT get_Item(VARIANT index, Item** out) override {
    DAO_OUT(out);
    *out = nullptr;
    field_impl* f;
    if (find_field(*m_list, index, f) != S_OK) return this->fail(3265);
    f->AddRef();
    *out = f;
    return S_OK;
  }
  HRESULT Append(IDispatch* object) override {
    field_impl* f = as_field(object);
    if (!f) return this->fail(3420);
    if (!m_list->append) return this->fail(3219);
    return m_list->append(f);
  }
 private:
  field_list_ptr m_list;
  ref<IUnknown> m_owner;  // keeps the object the fields belong to alive
};
using fields_impl = field_collection<DAOFields, _DAOField>;
using index_fields_impl = field_collection<DAOIndexFields, IDispatch>;

// ---- Index ----------------------------------------------------------------------------------

class index_impl : public dispatch_obj<_DAOIndex> {
 public:
  index_impl(engine_ptr e, dao_store::index ix, bool is_new) : dispatch_obj(std::move(e)), m_ix(std::move(ix)), m_new(is_new) {
    m_fields = std::make_shared<field_list>();
    for (auto& c : m_ix.columns) {
      column col;
      col.name = c;
      m_fields->items.push_back(ref<field_impl>(new field_impl(m_eng, col, field_impl::index_field)));
    }
    if (m_new) {
      auto* list = m_fields.get();
      m_fields->append = [this, list](field_impl* f) -> HRESULT {
        if (!m_new) return fail(3219);
        for (auto& x : list->items)
          if (uni_equal_no_case(x->col().name, f->col().name)) return fail(3191);
        if (list->items.size() >= 10) return fail(3190);
        list->items.push_back(share(f));
        return S_OK;
      };
    }
  }
  // The index as it is now, with the names of its fields.
  dao_store::index definition() const {
    dao_store::index ix = m_ix;
    ix.columns.clear();
    for (auto& f : m_fields->items) ix.columns.push_back(f->col().name);
    return ix;
  }
  bool is_new() const { return m_new; }
  void set_attached() { m_new = false; }

  HRESULT get_Name(BSTR* out) override { DAO_OUT(out); *out = make_bstr(m_ix.name); return S_OK; }
  HRESULT get_Foreign(VARIANT_BOOL* out) override { DAO_OUT(out); *out = m_ix.foreign ? VARIANT_TRUE : VARIANT_FALSE; return S_OK; }
  HRESULT get_Primary(VARIANT_BOOL* out) override { DAO_OUT(out); *out = m_ix.primary ? VARIANT_TRUE : VARIANT_FALSE; return S_OK; }
  HRESULT put_Primary(VARIANT_BOOL v) override {
    if (!m_new) return fail(3219);
    m_ix.primary = v != 0;
    return S_OK;
  }
  HRESULT get_Unique(VARIANT_BOOL* out) override { DAO_OUT(out); *out = m_ix.unique ? VARIANT_TRUE : VARIANT_FALSE; return S_OK; }
  HRESULT put_Unique(VARIANT_BOOL v) override {
    if (!m_new) return fail(3219);
    m_ix.unique = v != 0;
    return S_OK;
  }
  HRESULT get_Fields(VARIANT* out) override {
    DAO_OUT(out);
    VariantInit(out);
    out->vt = VT_DISPATCH;
    out->pdispVal = new index_fields_impl(m_eng, m_fields, share<IUnknown>(this));
    return S_OK;
  }
  HRESULT CreateField(VARIANT name, VARIANT type, VARIANT size, _DAOField** out) override {
    DAO_OUT(out);
    *out = nullptr;
    column c;
    if (!member_column(name, type, size, c)) return fail(3265);
    *out = new field_impl(m_eng, c, field_impl::index_field);
    return S_OK;
  }
 private:
  dao_store::index m_ix;
  bool m_new;
  field_list_ptr m_fields;
};

index_impl* as_index(IDispatch* d) {
  return d ? dynamic_cast<index_impl*>(static_cast<IUnknown*>(d)) : nullptr;
}

struct index_list {
  std::vector<ref<index_impl>> items;
  std::function<HRESULT(index_impl*)> append;
};
using index_list_ptr = std::shared_ptr<index_list>;

class indexes_impl : public dao_obj<DAOIndexes> {
 public:
  indexes_impl(engine_ptr e, index_list_ptr l, ref<IUnknown> owner) : dao_obj(std::move(e)), m_list(std::move(l)), m_owner(std::move(owner)) {}
  HRESULT get_Count(short* out) override { DAO_OUT(out); *out = short(m_list->items.size()); return S_OK; }
  HRESULT get_Item(VARIANT index, _DAOIndex** out) override {
    DAO_OUT(out);
    *out = nullptr;
    long i;
    std::u16string name;
    if (dao_values::variant_index(index, i)) {
      if (i < 0 || size_t(i) >= m_list->items.size()) return fail(3265);
      *out = m_list->items[size_t(i)].add();
      return S_OK;
    }
    if (dao_values::variant_text(index, name))
      for (auto& x : m_list->items) {
        BSTR b = nullptr;
        x->get_Name(&b);
        bool same = uni_equal_no_case(bstr_text(b), name);
        SysFreeString(b);
        if (same) {
          *out = x.add();
          return S_OK;
        }
      }
    return fail(3265);
  }
  HRESULT Append(IDispatch* object) override {
    index_impl* ix = as_index(object);
    if (!ix) return fail(3420);
    if (!ix->is_new()) return fail(3367);
    if (!m_list->append) return fail(3219);
    return m_list->append(ix);
  }
 private:
  index_list_ptr m_list;
  ref<IUnknown> m_owner;
};

// Checks a new index against the table's columns and indexes; 0 or DAO's number.
int check_index(const dao_store::index& ix, const std::vector<column>& cols,
                const std::vector<dao_store::index>& existing) {
  if (!valid_name(ix.name)) return 3125;
  if (ix.columns.empty()) return 3264;
  if (ix.columns.size() > 10) return 3190;
  for (auto& c : ix.columns) {
    bool found = false;
    for (auto& col : cols)
      if (uni_equal_no_case(col.name, c)) {
        found = true;
        if (col.type == dao_store::ft_memo || col.type == dao_store::ft_long_binary) return 3219;
      }
    if (!found) return 3265;
  }
  for (auto& x : existing) {
    if (uni_equal_no_case(x.name, ix.name)) return 3284;
    if (ix.primary && x.primary) return 3283;
  }
  if (existing.size() >= 32) return 3190;
  return 0;
}

// ---- TableDef -------------------------------------------------------------------------------

class tabledef_impl : public dispatch_obj<_DAOTableDef> {
 public:
  // A new, detached definition.
  tabledef_impl(engine_ptr e, db_ptr db, std::u16string name) : dispatch_obj(std::move(e)), m_db(std::move(db)), m_name(std::move(name)), m_new(true) {
    m_fields = std::make_shared<field_list>();
    auto* list = m_fields.get();
    m_fields->append = [this, list](field_impl* f) -> HRESULT {
      if (!m_new) return fail(3219);
      if (f->kind() != field_impl::new_definition) return fail(3367);
      if (!valid_name(f->col().name)) return fail(3125, utf8(f->col().name));
      for (auto& x : list->items)
        if (uni_equal_no_case(x->col().name, f->col().name)) return fail(3191);
      if (list->items.size() >= 255) return fail(3190);
      list->items.push_back(share(f));
      return S_OK;
    };
    m_indexes = std::make_shared<index_list>();
    auto* ilist = m_indexes.get();
    m_indexes->append = [this, ilist](index_impl* ix) -> HRESULT {
      for (auto& x : ilist->items) {
        dao_store::index d = x->definition();
        if (uni_equal_no_case(d.name, ix->definition().name)) return fail(3284);
      }
      ilist->items.push_back(share(ix));
      return S_OK;
    };
  }
  // A definition of a table of the catalog.
  tabledef_impl(engine_ptr e, db_ptr db, const dao_store::table& t) : dispatch_obj(std::move(e)), m_db(std::move(db)), m_name(t.name), m_new(false) {
    m_attributes = t.attributes;
    load(t);
  }

  bool is_new() const { return m_new; }
  const std::u16string& name() const { return m_name; }

  // Builds the table from the fields and indexes appended so far; 0 or DAO's number.
  int definition(dao_store::table& t) {
    t.name = m_name;
    t.attributes = 0;
    for (auto& f : m_fields->items) t.columns.push_back(f->col());
    for (auto& x : m_indexes->items) {
      dao_store::index ix = x->definition();
      int n = check_index(ix, t.columns, t.indexes);
      if (n) return n;
      t.indexes.push_back(ix);
    }
    return 0;
  }
  // After TableDefs.Append: the definition now names a table of the catalog.
  void attach(const dao_store::table& t) {
    m_new = false;
    for (auto& x : m_indexes->items) x->set_attached();
    load(t);
  }

  HRESULT get_Name(BSTR* out) override { DAO_OUT(out); *out = make_bstr(m_name); return S_OK; }
  HRESULT get_Attributes(LONG* out) override { DAO_OUT(out); *out = LONG(m_attributes); return S_OK; }
  HRESULT get_RecordCount(LONG* out) override {
    DAO_OUT(out);
    *out = 0;
    if (m_new) return S_OK;
    if (m_db->closed) return fail(3420);
    return guarded([&] {
      int64_t n = m_db->store->row_count(m_name);
      *out = LONG(std::min<int64_t>(n, INT32_MAX));
      return S_OK;
    });
  }
  HRESULT get_Fields(DAOFields** out) override {
    DAO_OUT(out);
    *out = new fields_impl(m_eng, m_fields, share<IUnknown>(this));
    return S_OK;
  }
  HRESULT get_Indexes(DAOIndexes** out) override {
    DAO_OUT(out);
    *out = new indexes_impl(m_eng, m_indexes, share<IUnknown>(this));
    return S_OK;
  }
  HRESULT CreateField(VARIANT name, VARIANT type, VARIANT size, _DAOField** out) override {
    DAO_OUT(out);
    *out = nullptr;
    column c;
    if (!dao_values::variant_text(name, c.name)) return fail(3265);
    long t = 0, s = 0;
    if (!dao_values::variant_long(type, t) || !known_type(t)) return fail(3259);
    c.type = int(t);
    int32_t fixed = fixed_size(c.type);
    if (fixed >= 0) {
      c.size = fixed;
    } else {
      if (!dao_values::variant_long(size, s)) s = c.type == dao_store::ft_text ? 50 : 255;
      if (s < 1 || s > 255) return fail(3259);
      c.size = int32_t(s);
    }
    *out = new field_impl(m_eng, c, field_impl::new_definition);
    return S_OK;
  }
  HRESULT CreateIndex(VARIANT name, _DAOIndex** out) override {
    DAO_OUT(out);
    *out = nullptr;
    dao_store::index ix;
    if (!dao_values::variant_text(name, ix.name)) return fail(3265);
    *out = new index_impl(m_eng, ix, true);
    return S_OK;
  }

 private:
  void load(const dao_store::table& t) {
    m_fields = std::make_shared<field_list>();
    for (auto& c : t.columns) m_fields->items.push_back(ref<field_impl>(new field_impl(m_eng, c, field_impl::definition)));
    m_indexes = std::make_shared<index_list>();
    for (auto& ix : t.indexes) m_indexes->items.push_back(ref<index_impl>(new index_impl(m_eng, ix, false)));
    // An index appended to an existing table is built at once.
    db_ptr db = m_db;
    std::u16string tname = m_name;
    auto* ilist = m_indexes.get();
    m_indexes->append = [this, db, tname, ilist](index_impl* x) -> HRESULT {
      if (db->closed) return fail(3420);
      if (db->read_only) return fail(3027);
      dao_store::table* t = db->find(tname);
      if (!t) return fail(3265);
      if (db->open_tables.count(uni_fold_string(tname))) return fail(3211, utf8(tname));
      dao_store::index ix = x->definition();
      int n = check_index(ix, t->columns, t->indexes);
      if (n) return fail(n);
      return guarded([&] {
        db->store->create_index(tname, ix);
        db->refresh();
        x->set_attached();
        ilist->items.push_back(share(x));
        return S_OK;
      });
    };
  }
  db_ptr m_db;
  std::u16string m_name;
  bool m_new;
  uint32_t m_attributes = 0;
  field_list_ptr m_fields;
  index_list_ptr m_indexes;
};

tabledef_impl* as_tabledef(IDispatch* d) {
  return d ? dynamic_cast<tabledef_impl*>(static_cast<IUnknown*>(d)) : nullptr;
}

class tabledefs_impl : public dao_obj<DAOTableDefs> {
 public:
  tabledefs_impl(engine_ptr e, db_ptr db) : dao_obj(std::move(e)), m_db(std::move(db)) {}
  HRESULT get_Count(short* out) override {
    DAO_OUT(out);
    if (m_db->closed) return fail(3420);
    *out = short(m_db->catalog.size());
    return S_OK;
  }
  HRESULT get_Item(VARIANT index, _DAOTableDef** out) override {
    DAO_OUT(out);
    *out = nullptr;
    if (m_db->closed) return fail(3420);
    long i;
    std::u16string name;
    if (dao_values::variant_index(index, i)) {
      if (i < 0 || size_t(i) >= m_db->catalog.size()) return fail(3265);
      *out = new tabledef_impl(m_eng, m_db, m_db->catalog[size_t(i)]);
      return S_OK;
    }
    if (!dao_values::variant_text(index, name)) return fail(3265);
    dao_store::table* t = m_db->find(name);
    if (!t) return fail(3265);
    *out = new tabledef_impl(m_eng, m_db, *t);
    return S_OK;
  }
  HRESULT Append(IDispatch* object) override {
    if (m_db->closed) return fail(3420);
    tabledef_impl* td = as_tabledef(object);
    if (!td) return fail(3420);
    if (!td->is_new()) return fail(3367);
    if (m_db->read_only) return fail(3027);
    if (!valid_name(td->name())) return fail(3125, utf8(td->name()));
    if (m_db->find(td->name())) return fail(3010, utf8(td->name()));
    dao_store::table t;
    int n = td->definition(t);
    if (n) return fail(n);
    if (t.columns.empty()) return fail(3264);
    return guarded([&] {
      m_db->store->create_table(t);
      m_db->refresh();
      dao_store::table* made = m_db->find(t.name);
      td->attach(made ? *made : t);
      return S_OK;
    });
  }
  HRESULT Delete(BSTR name) override {
    if (m_db->closed) return fail(3420);
    std::u16string n = bstr_text(name);
    dao_store::table* t = m_db->find(n);
    if (!t) return fail(3265);
    if (m_db->read_only) return fail(3027);
    if (m_db->open_tables.count(uni_fold_string(n))) return fail(3211, utf8(n));
    std::u16string real = t->name;
    return guarded([&] {
      m_db->store->delete_table(real);
      m_db->refresh();
      return S_OK;
    });
  }
 private:
  db_ptr m_db;
};

// ---- Recordset ------------------------------------------------------------------------------

class recordset_impl : public dispatch_obj<DAORecordset> {
 public:
  recordset_impl(engine_ptr e, db_ptr db, std::u16string table, std::vector<column> cols,
                 std::vector<std::vector<value>> rows, bool append_only, bool read_only, ref<IUnknown> query)
      : dispatch_obj(std::move(e)), m_db(std::move(db)), m_table(std::move(table)), m_cols(std::move(cols)),
        m_rows(std::move(rows)), m_append_only(append_only), m_read_only(read_only), m_query(std::move(query)) {
    if (!m_table.empty()) m_db->open_tables[uni_fold_string(m_table)]++;
    m_pos = 0;
    m_bof = m_eof = m_rows.empty();
  }
  ~recordset_impl() override {
    drop_pending();
    release_table();
  }

  HRESULT get_BOF(VARIANT_BOOL* out) override {
    DAO_OUT(out);
    if (m_closed) return fail(3420);
    *out = m_bof ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT get_EOF(VARIANT_BOOL* out) override {
    DAO_OUT(out);
    if (m_closed) return fail(3420);
    *out = m_eof ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT get_RecordCount(LONG* out) override {
    DAO_OUT(out);
    if (m_closed) return fail(3420);
    *out = LONG(m_append_only ? m_added : int64_t(m_rows.size()));
    return S_OK;
  }
  HRESULT get_Fields(DAOFields** out) override {
    DAO_OUT(out);
    *out = nullptr;
    if (m_closed) return fail(3420);
    auto list = std::make_shared<field_list>();
    bool current = !m_bof && !m_eof && m_pos < m_rows.size();
    for (size_t i = 0; i < m_cols.size(); ++i) {
      value v = current ? m_rows[m_pos][i] : (m_pending ? (*m_pending)[i] : value());
      list->items.push_back(ref<field_impl>(new field_impl(m_eng, m_cols[i], v, current || m_pending.has_value())));
    }
    *out = new fields_impl(m_eng, list, share<IUnknown>(this));
    return S_OK;
  }
  HRESULT get_Collect(VARIANT item, VARIANT* out) override {
    DAO_OUT(out);
    VariantInit(out);
    if (m_closed) return fail(3420);
    size_t i;
    if (!column_of(item, i)) return fail(3265);
    if (m_pending) { dao_values::to_variant((*m_pending)[i], out); return S_OK; }
    if (m_bof || m_eof || m_pos >= m_rows.size()) return fail(3021);
    dao_values::to_variant(m_rows[m_pos][i], out);
    return S_OK;
  }
  HRESULT put_Collect(VARIANT item, VARIANT v) override {
    if (m_closed) return fail(3420);
    if (!m_pending) return fail(3020);
    size_t i;
    if (!column_of(item, i)) return fail(3265);
    value nv;
    int n = dao_values::to_column(v, m_cols[i], nv);
    if (n) return fail(n);
    return guarded([&] {
      try {
        m_db->store->set(m_table, i, nv);
      } catch (const jet::error& e) {
        if (e.number() == 3047) (*m_pending)[i] = value();  // the field stays null
        throw;
      }
      (*m_pending)[i] = std::move(nv);  // the store has its own copy: the text moves, not copied
      return S_OK;
    });
  }
  HRESULT AddNew() override {
    if (m_closed) return fail(3420);
    if (m_read_only || m_table.empty() || m_db->read_only) return fail(3027);
    if (m_db->closed) return fail(3420);
    return guarded([&] {
      m_db->store->begin_row(m_table);
      m_pending.emplace(m_cols.size());  // always a clean row
      m_guess = 0;
      return S_OK;
    });
  }
  HRESULT Update(LONG, VARIANT_BOOL) override {
    if (m_closed) return fail(3420);
    if (!m_pending) return fail(3020);
    if (m_db->closed) return fail(3420);
    for (size_t i = 0; i < m_cols.size(); ++i) {
      const column& c = m_cols[i];
      const value& v = (*m_pending)[i];
      if (v.is_null() && c.required && !c.auto_increment) return fail(3314, utf8(m_table + u"." + c.name));
      if (v.kind() == jet::value_kind::text && v.as_text().empty() && !c.allow_zero_length &&
          (c.type == dao_store::ft_text || c.type == dao_store::ft_memo))
        return fail(3315, utf8(m_table + u"." + c.name));
    }
    return guarded([&] {
      m_db->store->commit(m_table);
      if (!m_append_only) {
        m_rows.push_back(std::move(*m_pending));
        if (m_bof && m_eof) { m_bof = m_eof = false; m_pos = 0; }
      }
      m_pending.reset();
      ++m_added;
      return S_OK;
    });
  }
  HRESULT CancelUpdate(LONG) override {
    if (m_closed) return fail(3420);
    if (!m_pending) return fail(3020);
    m_pending.reset();
    return guarded([&] {
      m_db->store->cancel(m_table);
      return S_OK;
    });
  }
  HRESULT MoveFirst() override {
    if (m_closed) return fail(3420);
    drop_pending();
    if (m_rows.empty()) return fail(3021);
    m_pos = 0;
    m_bof = m_eof = false;
    return S_OK;
  }
  HRESULT MoveNext() override {
    if (m_closed) return fail(3420);
    drop_pending();
    if (m_eof) return fail(3021);
    if (m_bof) { m_bof = false; m_pos = 0; }
    else ++m_pos;
    if (m_pos >= m_rows.size()) { m_pos = m_rows.size(); m_eof = true; }
    return S_OK;
  }
  HRESULT MovePrevious() override {
    if (m_closed) return fail(3420);
    drop_pending();
    if (m_bof) return fail(3021);
    if (m_eof) { m_eof = false; m_pos = m_rows.size(); }
    if (m_pos == 0) { m_bof = true; return S_OK; }
    --m_pos;
    return S_OK;
  }
  HRESULT Close() override {
    if (m_closed) return fail(3420);
    m_closed = true;
    drop_pending();
    release_table();
    return S_OK;
  }
  // The text its appended rows lost to the file's code page, since last asked.
  std::vector<std::pair<std::u16string, uint64_t>> text_losses() {
    if (m_closed || m_table.empty() || m_db->closed) return {};
    return m_db->store->take_text_losses(m_table);
  }

 private:
  void drop_pending() {
    if (!m_pending) return;
    m_pending.reset();
    if (!m_db->closed) {
      try { m_db->store->cancel(m_table); } catch (...) {}
    }
  }
  // Equal texts, compared by bytes (the name lookup runs for every value set).
  static bool same_text(const std::u16string& a, std::u16string_view b) {
    return a.size() == b.size() && (b.empty() || std::memcmp(a.data(), b.data(), b.size() * sizeof(char16_t)) == 0);
  }
  bool column_of(const VARIANT& item, size_t& i) {
    long idx;
    // A name (the usual case) is never an index: the index test is skipped for it.
    if (item.vt != VT_BSTR && dao_values::variant_index(item, idx)) {
      if (idx < 0 || size_t(idx) >= m_cols.size()) return false;
      i = size_t(idx);
      return true;
    }
    if (item.vt != VT_BSTR) return false;
    std::u16string_view key(item.bstrVal ? item.bstrVal : u"", item.bstrVal ? SysStringLen(item.bstrVal) : 0);
    // Writers set the fields in column order: try the column after the last one first.
    // The same text is the same name; the case-insensitive comparison only for others.
    if (m_guess < m_cols.size() && (same_text(m_cols[m_guess].name, key) || uni_equal_no_case(m_cols[m_guess].name, key))) {
      i = m_guess++;
      return true;
    }
    for (i = 0; i < m_cols.size(); ++i)
      if (uni_equal_no_case(m_cols[i].name, key)) {
        m_guess = i + 1;
        return true;
      }
    return false;
  }
  void release_table() {
    if (m_table.empty() || m_released) return;
    m_released = true;
    auto it = m_db->open_tables.find(uni_fold_string(m_table));
    if (it != m_db->open_tables.end() && --it->second <= 0) m_db->open_tables.erase(it);
  }
  db_ptr m_db;
  std::u16string m_table;
  std::vector<column> m_cols;
  std::vector<std::vector<value>> m_rows;
  bool m_append_only, m_read_only;
  ref<IUnknown> m_query;  // a recordset keeps its query definition alive
  size_t m_pos = 0;
  bool m_bof = true, m_eof = true;
  bool m_closed = false, m_released = false;
  std::optional<std::vector<value>> m_pending;
  int64_t m_added = 0;
  size_t m_guess = 0;
};

// ---- QueryDef -------------------------------------------------------------------------------

class querydef_impl : public dispatch_obj<_DAOQueryDef> {
 public:
  querydef_impl(engine_ptr e, db_ptr db, std::u16string name, std::u16string sql)
      : dispatch_obj(std::move(e)), m_db(std::move(db)), m_name(std::move(name)), m_sql(std::move(sql)) {}
  HRESULT get_Name(BSTR* out) override { DAO_OUT(out); *out = make_bstr(m_name); return S_OK; }
  HRESULT get_SQL(BSTR* out) override { DAO_OUT(out); *out = make_bstr(m_sql); return S_OK; }
  HRESULT get_Fields(DAOFields** out) override {
    DAO_OUT(out);
    *out = nullptr;
    if (m_db->closed) return fail(3420);
    auto list = std::make_shared<field_list>();
    std::vector<column> cols;
    if (auto st = dao_sql::parse(m_sql)) columns_of(*st, cols);
    for (auto& c : cols) list->items.push_back(ref<field_impl>(new field_impl(m_eng, c, field_impl::definition)));
    *out = new fields_impl(m_eng, list, share<IUnknown>(this));
    return S_OK;
  }
  HRESULT OpenRecordset(VARIANT type, VARIANT options, VARIANT, DAORecordset** out) override {
    DAO_OUT(out);
    *out = nullptr;
    if (m_db->closed) return fail(3420);
    long t = dbOpenDynaset, opt = 0;
    if (type.vt != VT_EMPTY && (!dao_values::variant_long(type, t) || t != dbOpenDynaset)) return fail(3251);
    if (options.vt != VT_EMPTY && !dao_values::variant_long(options, opt)) return fail(3001);
    auto st = dao_sql::parse(m_sql);
    if (!st) return fail(3131);
    bool append_only = (opt & dbAppendOnly) != 0;
    bool read_only = (opt & dbReadOnly) != 0 || m_db->read_only || st->what != dao_sql::kind::select_table;
    return guarded([&]() -> HRESULT {
      std::vector<column> cols;
      HRESULT hr = columns_of(*st, cols);
      if (hr != S_OK) return hr;
      std::vector<std::vector<value>> rows;
      if (!append_only) rows = rows_of(*st);
      std::u16string table;
      if (st->what == dao_sql::kind::select_table) table = m_db->find(st->table)->name;
      *out = new recordset_impl(m_eng, m_db, table, cols, std::move(rows),
                                append_only, read_only, share<IUnknown>(this));
      return S_OK;
    });
  }

 private:
  HRESULT columns_of(const dao_sql::statement& st, std::vector<column>& cols) {
    switch (st.what) {
      case dao_sql::kind::select_table: {
        dao_store::table* t = m_db->find(st.table);
        if (!t) return fail(3078, utf8(st.table));
        cols = t->columns;
        return S_OK;
      }
      case dao_sql::kind::select_relationships:
        for (int i = 0; i < 6; ++i) {
          column c;
          c.name = dao_sql::relationship_columns[i];
          c.type = i == 5 ? dao_store::ft_long : dao_store::ft_text;
          c.size = i == 5 ? 4 : 64;
          cols.push_back(c);
        }
        return S_OK;
      case dao_sql::kind::count: {
        std::vector<column> inner;
        HRESULT hr = columns_of(*st.inner, inner);
        if (hr != S_OK) return hr;
        column c;
        c.name = u"Expr1000";
        c.type = dao_store::ft_long;
        c.size = 4;
        cols.push_back(c);
        return S_OK;
      }
    }
    return fail(3131);
  }
  std::vector<std::vector<value>> rows_of(const dao_sql::statement& st) {
    std::vector<std::vector<value>> rows;
    switch (st.what) {
      case dao_sql::kind::select_table: {
        auto cur = m_db->store->scan(m_db->find(st.table)->name);
        std::vector<value> row;
        while (cur->next(row)) rows.push_back(row);
        break;
      }
      case dao_sql::kind::select_relationships: {
        auto rels = m_db->store->relationships();
        std::stable_sort(rels.begin(), rels.end(), [](const auto& a, const auto& b) {
          return uni_compare_no_case(a.name, b.name) < 0;
        });
        for (auto& r : rels)
          rows.push_back({value::from_text(r.name), value::from_text(r.column), value::from_text(r.object),
                          value::from_text(r.referenced_object), value::from_text(r.referenced_column),
                          value::from_int32(r.grbit)});
        break;
      }
      case dao_sql::kind::count: {
        int64_t n = 0;
        if (st.inner->what == dao_sql::kind::select_table)
          n = m_db->store->row_count(m_db->find(st.inner->table)->name);
        else
          n = int64_t(rows_of(*st.inner).size());
        rows.push_back({value::from_int32(int32_t(std::min<int64_t>(n, INT32_MAX)))});
        break;
      }
    }
    return rows;
  }
  db_ptr m_db;
  std::u16string m_name, m_sql;
};

class querydefs_impl : public dao_obj<DAOQueryDefs> {
 public:
  querydefs_impl(engine_ptr e, db_ptr db, std::vector<dao_store::query> q) : dao_obj(std::move(e)), m_db(std::move(db)), m_q(std::move(q)) {}
  HRESULT get_Count(short* out) override { DAO_OUT(out); *out = short(m_q.size()); return S_OK; }
  HRESULT get_Item(VARIANT index, _DAOQueryDef** out) override {
    DAO_OUT(out);
    *out = nullptr;
    long i;
    std::u16string name;
    if (dao_values::variant_index(index, i)) {
      if (i < 0 || size_t(i) >= m_q.size()) return fail(3265);
      *out = new querydef_impl(m_eng, m_db, m_q[size_t(i)].name, m_q[size_t(i)].sql);
      return S_OK;
    }
    if (dao_values::variant_text(index, name))
      for (auto& q : m_q)
        if (uni_equal_no_case(q.name, name)) {
          *out = new querydef_impl(m_eng, m_db, q.name, q.sql);
          return S_OK;
        }
    return fail(3265);
  }
 private:
  db_ptr m_db;
  std::vector<dao_store::query> m_q;
};

// ---- Relations ------------------------------------------------------------------------------

class relation_impl : public dispatch_obj<_DAORelation> {
 public:
  relation_impl(engine_ptr e, dao_store::relation r, bool is_new) : dispatch_obj(std::move(e)), m_rel(std::move(r)), m_new(is_new) {
    m_fields = std::make_shared<field_list>();
    for (auto& c : m_rel.columns) {
      column col;
      col.name = c.first;
      auto* f = new field_impl(m_eng, col, field_impl::relation_field);
      BSTR b = SysAllocStringLen(c.second.data(), UINT(c.second.size()));
      f->put_ForeignName(b);
      SysFreeString(b);
      m_fields->items.push_back(ref<field_impl>(f));
    }
    if (m_new) {
      auto* list = m_fields.get();
      m_fields->append = [this, list](field_impl* f) -> HRESULT {
        if (!m_new) return fail(3219);
        if (f->kind() != field_impl::relation_field) return fail(3367);
        for (auto& x : list->items)
          if (uni_equal_no_case(x->col().name, f->col().name)) return fail(3191);
        list->items.push_back(share(f));
        return S_OK;
      };
    }
  }
  bool is_new() const { return m_new; }
  void set_attached() { m_new = false; }
  dao_store::relation definition() const {
    dao_store::relation r = m_rel;
    r.columns.clear();
    for (auto& f : m_fields->items) r.columns.push_back({f->col().name, f->foreign_name()});
    return r;
  }
  HRESULT get_Name(BSTR* out) override { DAO_OUT(out); *out = make_bstr(m_rel.name); return S_OK; }
  HRESULT get_Fields(DAOFields** out) override {
    DAO_OUT(out);
    *out = new fields_impl(m_eng, m_fields, share<IUnknown>(this));
    return S_OK;
  }
  HRESULT CreateField(VARIANT name, VARIANT type, VARIANT size, _DAOField** out) override {
    DAO_OUT(out);
    *out = nullptr;
    column c;
    if (!member_column(name, type, size, c)) return fail(3265);
    *out = new field_impl(m_eng, c, field_impl::relation_field);
    return S_OK;
  }
 private:
  dao_store::relation m_rel;
  bool m_new;
  field_list_ptr m_fields;
};

class relations_impl : public dao_obj<DAORelations> {
 public:
  relations_impl(engine_ptr e, db_ptr db) : dao_obj(std::move(e)), m_db(std::move(db)) { load(); }
  HRESULT get_Count(short* out) override { DAO_OUT(out); *out = short(m_items.size()); return S_OK; }
  HRESULT get_Item(VARIANT index, _DAORelation** out) override {
    DAO_OUT(out);
    *out = nullptr;
    long i;
    std::u16string name;
    if (dao_values::variant_index(index, i)) {
      if (i < 0 || size_t(i) >= m_items.size()) return fail(3265);
      *out = m_items[size_t(i)].add();
      return S_OK;
    }
    if (dao_values::variant_text(index, name))
      for (auto& r : m_items)
        if (uni_equal_no_case(r->definition().name, name)) {
          *out = r.add();
          return S_OK;
        }
    return fail(3265);
  }
  HRESULT Append(IDispatch* object) override {
    if (m_db->closed) return fail(3420);
    auto* r = object ? dynamic_cast<relation_impl*>(static_cast<IUnknown*>(object)) : nullptr;
    if (!r) return fail(3420);
    if (!r->is_new()) return fail(3367);
    if (m_db->read_only) return fail(3027);
    dao_store::relation rel = r->definition();
    if (!valid_name(rel.name)) return fail(3125, utf8(rel.name));
    for (auto& x : m_items)
      if (uni_equal_no_case(x->definition().name, rel.name)) return fail(3012, utf8(rel.name));
    dao_store::table* pk = m_db->find(rel.table);
    dao_store::table* fk = m_db->find(rel.foreign_table);
    if (!pk) return fail(3265);
    if (!fk) return fail(3265);
    if (rel.columns.empty()) return fail(3368);
    // Columns on both sides with matching types.
    for (auto& c : rel.columns) {
      const column* a = nullptr;
      const column* b = nullptr;
      for (auto& x : pk->columns) if (uni_equal_no_case(x.name, c.first)) a = &x;
      for (auto& x : fk->columns) if (uni_equal_no_case(x.name, c.second)) b = &x;
      if (!a || !b) return fail(3265);
      if (a->type != b->type && !(a->auto_increment && b->type == dao_store::ft_long)) return fail(3368);
    }
    // The referenced columns need a unique index (the primary key counts).
    bool unique = false;
    for (auto& ix : pk->indexes) {
      if (!(ix.unique || ix.primary) || ix.columns.size() != rel.columns.size()) continue;
      bool all = true;
      for (auto& c : rel.columns) {
        bool in = false;
        for (auto& ic : ix.columns) in = in || uni_equal_no_case(ic, c.first);
        all = all && in;
      }
      unique = unique || all;
    }
    if (!unique) return fail(3173);
    return guarded([&] {
      m_db->store->create_relation(rel);
      m_db->refresh();
      r->set_attached();
      m_items.push_back(share(r));
      return S_OK;
    });
  }
 private:
  void load() {
    std::vector<dao_store::relationship_row> rows;
    try { rows = m_db->store->relationships(); } catch (...) {}
    std::map<std::u16string, dao_store::relation> by_name;
    std::vector<std::u16string> order;
    for (auto& row : rows) {
      std::u16string key = uni_fold_string(row.name);
      auto it = by_name.find(key);
      if (it == by_name.end()) {
        dao_store::relation r;
        r.name = row.name;
        r.table = row.referenced_object;
        r.foreign_table = row.object;
        r.attributes = row.grbit;
        it = by_name.emplace(key, r).first;
        order.push_back(key);
      }
      it->second.columns.push_back({row.referenced_column, row.column});
    }
    for (auto& k : order) m_items.push_back(ref<relation_impl>(new relation_impl(m_eng, by_name[k], false)));
  }
  db_ptr m_db;
  std::vector<ref<relation_impl>> m_items;
};

// ---- Database -------------------------------------------------------------------------------

class database_impl : public dispatch_obj<DAODatabase> {
 public:
  database_impl(engine_ptr e, db_ptr db) : dispatch_obj(std::move(e)), m_db(std::move(db)) {}
  HRESULT get_Name(BSTR* out) override { DAO_OUT(out); *out = make_bstr(m_db->path); return S_OK; }
  HRESULT get_TableDefs(DAOTableDefs** out) override {
    DAO_OUT(out);
    *out = nullptr;
    if (m_db->closed) return fail(3420);
    *out = new tabledefs_impl(m_eng, m_db);
    return S_OK;
  }
  HRESULT get_QueryDefs(DAOQueryDefs** out) override {
    DAO_OUT(out);
    *out = nullptr;
    if (m_db->closed) return fail(3420);
    return guarded([&] {
      *out = new querydefs_impl(m_eng, m_db, m_db->store->queries());
      return S_OK;
    });
  }
  HRESULT get_Relations(DAORelations** out) override {
    DAO_OUT(out);
    *out = nullptr;
    if (m_db->closed) return fail(3420);
    *out = new relations_impl(m_eng, m_db);
    return S_OK;
  }
  HRESULT CreateTableDef(VARIANT name, VARIANT attributes, VARIANT, VARIANT, _DAOTableDef** out) override {
    DAO_OUT(out);
    *out = nullptr;
    if (m_db->closed) return fail(3420);
    std::u16string n;
    if (name.vt != VT_EMPTY && !dao_values::variant_text(name, n)) return fail(3265);
    long a = 0;
    if (attributes.vt != VT_EMPTY && dao_values::variant_long(attributes, a) && a != 0) return fail(3251);
    *out = new tabledef_impl(m_eng, m_db, n);
    return S_OK;
  }
  HRESULT CreateQueryDef(VARIANT name, VARIANT sql, _DAOQueryDef** out) override {
    DAO_OUT(out);
    *out = nullptr;
    if (m_db->closed) return fail(3420);
    std::u16string n, s;
    if (name.vt != VT_EMPTY && !dao_values::variant_text(name, n)) return fail(3265);
    if (!n.empty()) return fail(3251);  // only temporary queries: nothing is stored
    if (sql.vt != VT_EMPTY && !dao_values::variant_text(sql, s)) return fail(3421);
    *out = new querydef_impl(m_eng, m_db, n, s);
    return S_OK;
  }
  HRESULT CreateRelation(VARIANT name, VARIANT table, VARIANT foreign_table, VARIANT attributes, _DAORelation** out) override {
    DAO_OUT(out);
    *out = nullptr;
    if (m_db->closed) return fail(3420);
    dao_store::relation r;
    if (!dao_values::variant_text(name, r.name) || !dao_values::variant_text(table, r.table) ||
        !dao_values::variant_text(foreign_table, r.foreign_table))
      return fail(3265);
    long a = 0;
    if (attributes.vt != VT_EMPTY) dao_values::variant_long(attributes, a);
    r.attributes = int32_t(a);
    *out = new relation_impl(m_eng, r, true);
    return S_OK;
  }
  HRESULT Close() override {
    if (m_db->closed) return fail(3420);
    m_db->closed = true;
    return guarded([&] {
      m_db->store->close();
      return S_OK;
    });
  }
 private:
  db_ptr m_db;
};

// ---- DBEngine -------------------------------------------------------------------------------

enum class engine_class { dao36, ace };

// The version byte of an existing file, or -1.
int version_byte(const std::u16string& path) {
  std::ifstream f(utf8(path), std::ios::binary);
  if (!f) return -1;
  char buf[21];
  if (!f.read(buf, 21)) return -1;
  return static_cast<unsigned char>(buf[20]);
}

class dbengine_impl : public dispatch_obj<_DAODBEngine> {
 public:
  explicit dbengine_impl(engine_class k) : dispatch_obj(std::make_shared<engine_state>()), m_class(k) {}
  HRESULT get_Errors(DAOErrors** out) override {
    DAO_OUT(out);
    *out = new errors_impl(m_eng);
    return S_OK;
  }
  HRESULT CreateDatabase(BSTR name, BSTR, VARIANT option, DAODatabase** out) override {
    DAO_OUT(out);
    *out = nullptr;
    if (g_fail_create.load() || fail_create_by_environment()) return fail(3633);
    std::u16string path = bstr_text(name);
    if (path.empty()) return fail(3055);
    long opt = 0;
    if (option.vt != VT_EMPTY) dao_values::variant_long(option, opt);
    dao_store::format fmt = dao_store::format::ace;
    if (m_class == engine_class::dao36) {
      fmt = (opt & dbVersion30) ? dao_store::format::jet3 : dao_store::format::jet4;
    }
    return guarded([&] {
      auto db = std::make_shared<db_state>();
      db->eng = m_eng;
      db->path = path;
      db->store = current_factory().create(path, fmt);
      db->refresh();
      *out = new database_impl(m_eng, db);
      return S_OK;
    });
  }
  HRESULT OpenDatabase(BSTR name, VARIANT options, VARIANT read_only, VARIANT connect, DAODatabase** out) override {
    DAO_OUT(out);
    *out = nullptr;
    std::u16string path = bstr_text(name);
    if (path.empty()) return fail(3055);
    bool exclusive = false, ro = false;
    if (options.vt != VT_EMPTY) dao_values::variant_bool(options, exclusive);
    if (read_only.vt != VT_EMPTY) dao_values::variant_bool(read_only, ro);
    std::u16string conn, password;
    if (connect.vt != VT_EMPTY && !dao_values::variant_text(connect, conn)) return fail(3001);
    if (!parse_connect(conn, password)) return fail(3151);
    if (m_class == engine_class::dao36 && version_byte(path) >= 2) return fail(3343, utf8(path));
    return guarded([&] {
      auto db = std::make_shared<db_state>();
      db->eng = m_eng;
      db->path = path;
      db->read_only = ro;
      db->store = current_factory().open(path, exclusive, ro, password);
      db->refresh();
      *out = new database_impl(m_eng, db);
      return S_OK;
    });
  }

 private:
  static bool fail_create_by_environment() {
    const char* e = std::getenv("ZV_DAO_FAIL_CREATE");
    return e && e[0] == '1';
  }
  // The connect text: empty, or ";"-separated keys of which only PWD is read.
  static bool parse_connect(const std::u16string& conn, std::u16string& password) {
    size_t start = 0;
    while (start < conn.size()) {
      size_t end = conn.find(u';', start);
      if (end == std::u16string::npos) end = conn.size();
      std::u16string item = conn.substr(start, end - start);
      start = end + 1;
      if (item.empty()) continue;
      size_t eq = item.find(u'=');
      if (eq == std::u16string::npos) return false;
      if (uni_equal_no_case(item.substr(0, eq), u"pwd")) password = item.substr(eq + 1);
    }
    return true;
  }
  engine_class m_class;
};

// Whether ZV_COM_ABSENT_CLASSES names the class ("dao36", "ace" or its braced id).
bool absent_by_environment(const char* short_name, const CLSID& clsid) {
  const char* env = std::getenv("ZV_COM_ABSENT_CLASSES");
  if (env == nullptr || *env == 0) return false;
  auto lower = [](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return s;
  };
  std::string list = lower(env), id = lower(com_guid_to_string(clsid));
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(start, end - start);
    while (!item.empty() && item.front() == ' ') item.erase(item.begin());
    while (!item.empty() && item.back() == ' ') item.pop_back();
    if (item == short_name || item == id) return true;
    start = end + 1;
  }
  return false;
}

// A factory that answers null (the class cannot be made) while the environment removes it.
com_factory engine_factory(engine_class k, const char* short_name, const CLSID& clsid) {
  return [k, short_name, clsid]() -> IUnknown* {
    if (absent_by_environment(short_name, clsid)) return nullptr;
    return static_cast<_DAODBEngine*>(new dbengine_impl(k));
  };
}

struct registrar {
  registrar() { dao_stand_in::register_classes(); }
} g_registrar;

}  // namespace

namespace dao_stand_in {

std::vector<std::pair<std::u16string, uint64_t>> take_text_losses(DAORecordset* rs) {
  auto* r = dynamic_cast<recordset_impl*>(rs);
  if (!r) return {};
  return r->text_losses();
}

void register_classes() {
  static std::once_flag once;
  std::call_once(once, [] {
    com_register_class(CLSID_DAODBEngine36, engine_factory(engine_class::dao36, "dao36", CLSID_DAODBEngine36));
    com_register_class(CLSID_DAODBEngineACE, engine_factory(engine_class::ace, "ace", CLSID_DAODBEngineACE));
  });
}

void set_class_absent(const CLSID& clsid, bool absent) {
  register_classes();
  if (absent) {
    com_register_class(clsid, com_factory());
  } else if (clsid == CLSID_DAODBEngine36) {
    com_register_class(clsid, engine_factory(engine_class::dao36, "dao36", clsid));
  } else if (clsid == CLSID_DAODBEngineACE) {
    com_register_class(clsid, engine_factory(engine_class::ace, "ace", clsid));
  }
}

void set_store_factory(dao_store::factory* f) { g_factory.store(f); }

void set_fail_create(bool on) { g_fail_create.store(on); }

long live_objects() { return g_live.load(); }

}  // namespace dao_stand_in
