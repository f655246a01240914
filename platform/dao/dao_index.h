// The Index objects of the stand-in: a table's index or a new one with its member fields,
// and the rule that checks a new index against its table.
#pragma once

#include "platform/dao/dao_field.h"

namespace dao_model {

// Holds one index as a stored definition plus a live list of member fields that callers can extend
// while the index is new. CreateField makes a loose field, Append on the collection from
// get_Fields adds it to the list, and definition() merges both halves into one record.
// set_attached ends the editable phase, after which the setters and the field list answer 3219.
class index_impl : public dispatch_obj<_DAOIndex> {
 public:
  index_impl(engine_ptr e, dao_store::index ix, bool is_new)
      : dispatch_obj(std::move(e)), m_ix(std::move(ix)), m_new(is_new) {
    m_fields = std::make_shared<field_list>();
    for (auto& c : m_ix.columns) {
      column col;
      col.name = c;
      m_fields->items.push_back(ref<field_impl>(new field_impl(m_eng, col, field_impl::index_field)));
    }
    // An index that is not new keeps append empty, which makes its field collection read-only.
    if (m_new) {
      auto* list = m_fields.get();
      // The function lives inside the list it changes, so it captures a plain pointer; a
      // shared_ptr would make the list own itself. The raw this holds because each collection
      // keeps a reference to its index.
      m_fields->append = [this, list](field_impl* f) -> HRESULT {
        if (!m_new) return fail(3219);
        for (auto& x : list->items)
          if (uni_equal_no_case(x->col().name, f->col().name)) return fail(3191);
        // The tenth field is accepted and the eleventh gets 3190, the same limit check_index
        // applies.
        if (list->items.size() >= 10) return fail(3190);
        list->items.push_back(share(f));
        return S_OK;
      };
    }
  }
  // The index as it is now, with the names of its fields.
  dao_store::index definition() const {
    // Fields appended after construction are only in m_fields, so the column names are rebuilt
    // from there and m_ix.columns is not relied on.
    dao_store::index ix = m_ix;
    ix.columns.clear();
    for (auto& f : m_fields->items) ix.columns.push_back(f->col().name);
    return ix;
  }
  bool is_new() const { return m_new; }
  // Nothing in the class turns m_new back on, so call this only once the index really belongs to a
  // table.
  void set_attached() { m_new = false; }

  HRESULT get_Name(BSTR* out) override {
    DAO_OUT(out);
    *out = make_bstr(m_ix.name);
    return S_OK;
  }
  HRESULT get_Foreign(VARIANT_BOOL* out) override {
    DAO_OUT(out);
    *out = m_ix.foreign ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT get_Primary(VARIANT_BOOL* out) override {
    DAO_OUT(out);
    *out = m_ix.primary ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT put_Primary(VARIANT_BOOL v) override {
    if (!m_new) return fail(3219);
    m_ix.primary = v != 0;
    return S_OK;
  }
  HRESULT get_Unique(VARIANT_BOOL* out) override {
    DAO_OUT(out);
    *out = m_ix.unique ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT put_Unique(VARIANT_BOOL v) override {
    if (!m_new) return fail(3219);
    m_ix.unique = v != 0;
    return S_OK;
  }
  HRESULT get_Fields(VARIANT* out) override {
    DAO_OUT(out);
    VariantInit(out);
    out->vt = VT_DISPATCH;
    // Each call makes a new collection over the same shared list, so a field appended through one
    // shows up in the others.
    out->pdispVal = new index_fields_impl(m_eng, m_fields, share<IUnknown>(this));
    return S_OK;
  }
  HRESULT CreateField(VARIANT name, VARIANT type, VARIANT size, _DAOField** out) override {
    DAO_OUT(out);
    *out = nullptr;
    column c;
    // Only the name can make this fail; a type or size that does not convert leaves the column's
    // default.
    if (!member_column(name, type, size, c)) return fail(3265);
    *out = new field_impl(m_eng, c, field_impl::index_field);
    return S_OK;
  }
 private:
  dao_store::index m_ix;
  bool m_new;
  field_list_ptr m_fields;
};

// An empty append makes the Indexes collection answer 3219.
struct index_list {
  std::vector<ref<index_impl>> items;
  std::function<HRESULT(index_impl*)> append;
};
using index_list_ptr = std::shared_ptr<index_list>;

index_impl* as_index(IDispatch* d);

// Checks a new index against the table's columns and indexes; 0 or DAO's number.
int check_index(const dao_store::index& ix, const std::vector<column>& cols,
                const std::vector<dao_store::index>& existing);

}  // namespace dao_model
