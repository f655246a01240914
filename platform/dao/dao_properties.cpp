// The Properties of a field: those its column has, each a Property object of name and value.
#include "platform/dao/dao_object.h"

namespace dao_model {

// Builds a column's property list once, as pairs of name and VARIANT, and answers each lookup with
// a new property object holding its own copy. The order in which the collection's constructor adds
// the pairs fixes their numeric indexes, and the list does not change afterwards. Each stored
// VARIANT has one owner, which clears it in its destructor, so a property stays usable after its
// collection is gone.
class property_impl : public dao_obj<DAOProperty> {
 public:
  property_impl(engine_ptr e, std::u16string n, VARIANT v) : dao_obj(std::move(e)), m_name(std::move(n)) {
    // VariantCopy first clears its target, so the target must be initialized. The copy duplicates
    // any string, leaving the caller's VARIANT its own.
    VariantInit(&m_v);
    VariantCopy(&m_v, &v);
  }
  ~property_impl() override { VariantClear(&m_v); }
  HRESULT get_Name(BSTR* out) override {
    DAO_OUT(out);
    *out = make_bstr(m_name);
    return S_OK;
  }
  HRESULT get_Value(VARIANT* out) override {
    DAO_OUT(out);
    // Overwrites what the caller's VARIANT held without freeing it, so the caller must pass one
    // that owns nothing.
    VariantInit(out);
    return VariantCopy(out, &m_v);
  }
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
    // An optional entry shifts those after it: DefaultValue has index 5 for a text or memo column
    // but 4 for the other types.
    if (c.type == dao_store::ft_text || c.type == dao_store::ft_memo) add_bool(u"AllowZeroLength", c.allow_zero_length);
    add_text(u"DefaultValue", c.default_value.value_or(u""));
    if (c.format) add_text(u"Format", *c.format);
    if (c.description) add_text(u"Description", *c.description);
  }
  ~properties_impl() override {
    // VARIANT has no destructor, so the vector alone would leak the strings.
    for (auto& p : m_items) VariantClear(&p.second);
  }
  HRESULT get_Count(short* out) override {
    DAO_OUT(out);
    *out = short(m_items.size());
    return S_OK;
  }
  HRESULT get_Item(VARIANT index, DAOProperty** out) override {
    DAO_OUT(out);
    *out = nullptr;
    long i;
    std::u16string name;
    if (dao_values::variant_index(index, i)) {
      // The sign is tested before the cast, which would turn -1 into a huge index.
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
    // An unknown name gives 3270, while a bad index gives 3265.
    return fail(3270);
  }
 private:
  void add_text(const char16_t* n, const std::u16string& v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_BSTR;
    x.bstrVal = make_bstr(v);
    // The pair takes a plain copy of the struct, so the string now belongs to the list and x must
    // not be cleared here.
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
    // VARIANT_TRUE is -1, not 1, so the bool cannot be stored directly.
    x.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
    m_items.push_back({n, x});
  }
  std::vector<std::pair<std::u16string, VARIANT>> m_items;
};

DAOProperties* new_properties(engine_ptr e, const column& c) { return new properties_impl(std::move(e), c); }

}  // namespace dao_model
