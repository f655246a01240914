// The Indexes collection of a table, and the checks of a new index.
#include "platform/dao/dao_index.h"

namespace dao_model {

// Gives callers a table's indexes by number or name and takes new ones through Append. The
// collection only checks that the object is an index_impl still marked new; the list's own append
// function then decides whether it joins. check_index holds the rules for a new index, returning
// the first number that applies, so the order of its tests decides which error is seen.
index_impl* as_index(IDispatch* d) { return d ? dynamic_cast<index_impl*>(static_cast<IUnknown*>(d)) : nullptr; }

class indexes_impl : public dao_obj<DAOIndexes> {
 public:
  indexes_impl(engine_ptr e, index_list_ptr l, ref<IUnknown> owner)
      : dao_obj(std::move(e)), m_list(std::move(l)), m_owner(std::move(owner)) {}
  HRESULT get_Count(short* out) override {
    DAO_OUT(out);
    *out = short(m_list->items.size());
    return S_OK;
  }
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
        // get_Name allocates a fresh BSTR on each pass, so it is freed before the result is
        // tested; otherwise the early return would leak it.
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
    // An index that already belongs to a table is refused with 3367, whether or not this list
    // accepts additions.
    if (!ix->is_new()) return fail(3367);
    if (!m_list->append) return fail(3219);
    return m_list->append(ix);
  }
 private:
  index_list_ptr m_list;
  ref<IUnknown> m_owner;
};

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
    // Every named column must exist in the table, compared without regard to case.
    if (!found) return 3265;
  }
  for (auto& x : existing) {
    if (uni_equal_no_case(x.name, ix.name)) return 3284;
    if (ix.primary && x.primary) return 3283;
  }
  // With 31 indexes present a 32nd is accepted; with 32 the answer is 3190, unless a name or
  // primary clash was found first.
  if (existing.size() >= 32) return 3190;
  return 0;
}

DAOIndexes* new_indexes(engine_ptr e, index_list_ptr l, ref<IUnknown> owner) {
  return new indexes_impl(std::move(e), std::move(l), std::move(owner));
}

}  // namespace dao_model
