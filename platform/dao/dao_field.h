// The Field objects of the stand-in (definition fields, new ones, a row's values, the
// members of an index or a relation) and the Fields and IndexFields collections over one
// shared list of them. Tables, indexes, relations, queries and recordsets make them.
#pragma once

#include "platform/dao/dao_object.h"

namespace dao_model {

// Whether t is a DAO field type the engine knows.
bool known_type(long t);
// The fixed size of a type, or -1 for the types whose size is chosen (text, binary).
int32_t fixed_size(int t);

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

  HRESULT get_Name(BSTR* out) override {
    DAO_OUT(out);
    *out = make_bstr(m_col.name);
    return S_OK;
  }
  HRESULT get_Type(short* out) override {
    DAO_OUT(out);
    *out = short(m_col.type);
    return S_OK;
  }
  HRESULT get_Size(LONG* out) override {
    DAO_OUT(out);
    *out = m_col.size;
    return S_OK;
  }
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
  HRESULT get_ForeignName(BSTR* out) override {
    DAO_OUT(out);
    *out = make_bstr(m_foreign);
    return S_OK;
  }
  HRESULT put_ForeignName(BSTR v) override {
    if (m_kind != relation_field) return fail(3219);
    m_foreign = bstr_text(v);
    return S_OK;
  }
  HRESULT get_Properties(DAOProperties** out) override {
    DAO_OUT(out);
    *out = new_properties(m_eng, m_col);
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
bool member_column(const VARIANT& name, const VARIANT& type, const VARIANT& size, column& c);

field_impl* as_field(IDispatch* d);

// A shared list of fields with the rule for appending to it.
struct field_list {
  std::vector<ref<field_impl>> items;
  // Appending: null means the collection is read-only (3219).
  std::function<HRESULT(field_impl*)> append;
};

// The field at index (a number or a name without regard to case): S_OK, or S_FALSE when none.
HRESULT find_field(const field_list& l, const VARIANT& index, field_impl*& out);

// Fields and IndexFields: one list of fields under either interface.
template <class I, class Item>
class field_collection : public dao_obj<I> {
 public:
  field_collection(engine_ptr e, field_list_ptr l, ref<IUnknown> owner)
      : dao_obj<I>(std::move(e)), m_list(std::move(l)), m_owner(std::move(owner)) {}
  HRESULT get_Count(short* out) override {
    DAO_OUT(out);
    *out = short(m_list->items.size());
    return S_OK;
  }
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

}  // namespace dao_model
