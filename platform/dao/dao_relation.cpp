// Relation and Relations: the relationships of the database with their field pairs, and new
// ones appended to it.
#include "platform/dao/dao_field.h"

namespace dao_model {

// Serves the relations of an open database and adds new ones. The collection reads the store's
// relationship rows once, when it is built, and groups them into one relation object per name. A
// new relation starts detached: fields are appended to it through the handler its constructor
// installs, and appending it to the collection checks both tables, the column pairs and the unique
// index before the store writes anything. Success marks the object attached, and its field list
// then refuses additions.
class relation_impl : public dispatch_obj<_DAORelation> {
 public:
  relation_impl(engine_ptr e, dao_store::relation r, bool is_new)
      : dispatch_obj(std::move(e)), m_rel(std::move(r)), m_new(is_new) {
    m_fields = std::make_shared<field_list>();
    for (auto& c : m_rel.columns) {
      column col;
      col.name = c.first;
      // The field's own name is the referenced column; the referencing column travels as its
      // foreign name. The pair (ID, CustomerID) becomes a field ID whose foreign name is
      // CustomerID.
      auto* f = new field_impl(m_eng, col, field_impl::relation_field);
      BSTR b = SysAllocStringLen(c.second.data(), UINT(c.second.size()));
      f->put_ForeignName(b);
      SysFreeString(b);
      m_fields->items.push_back(ref<field_impl>(f));
    }
    if (m_new) {
      // The handler is stored inside the list, so it captures a plain pointer; a shared pointer to
      // the list would form a cycle and never be freed.
      auto* list = m_fields.get();
      m_fields->append = [this, list](field_impl* f) -> HRESULT {
        // The handler outlives the detached state, so the flag is tested on each call and not just
        // when the handler is installed.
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
  // Rebuilds the pairs from the field objects, because fields may have been appended since
  // construction; the columns in m_rel are only the starting set.
  dao_store::relation definition() const {
    dao_store::relation r = m_rel;
    r.columns.clear();
    for (auto& f : m_fields->items) r.columns.push_back({f->col().name, f->foreign_name()});
    return r;
  }
  HRESULT get_Name(BSTR* out) override {
    DAO_OUT(out);
    *out = make_bstr(m_rel.name);
    return S_OK;
  }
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
  HRESULT get_Count(short* out) override {
    DAO_OUT(out);
    *out = short(m_items.size());
    return S_OK;
  }
  HRESULT get_Item(VARIANT index, _DAORelation** out) override {
    DAO_OUT(out);
    *out = nullptr;
    long i;
    std::u16string name;
    // Numbers are positions counted from zero, text is a name; a VARIANT that is neither ends in
    // 3265.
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
    // Both pointers lead into the catalog, so they are used only before refresh() below.
    dao_store::table* pk = m_db->find(rel.table);
    dao_store::table* fk = m_db->find(rel.foreign_table);
    if (!pk) return fail(3265);
    if (!fk) return fail(3265);
    if (rel.columns.empty()) return fail(3368);
    // Columns on both sides with matching types.
    for (auto& c : rel.columns) {
      const column* a = nullptr;
      const column* b = nullptr;
      for (auto& x : pk->columns)
        if (uni_equal_no_case(x.name, c.first)) a = &x;
      for (auto& x : fk->columns)
        if (uni_equal_no_case(x.name, c.second)) b = &x;
      if (!a || !b) return fail(3265);
      // Types must be equal, except that an auto-increment referenced column may also pair with a
      // long one.
      if (a->type != b->type && !(a->auto_increment && b->type == dao_store::ft_long)) return fail(3368);
    }
    // The referenced columns need a unique index (the primary key counts).
    bool unique = false;
    for (auto& ix : pk->indexes) {
      // Equal counts plus every referenced column found means the same set, in whatever order: a
      // relation on (A, B) accepts a unique index on (B, A) but not one on A alone.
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
      // The store goes first: if it throws, the relation stays new and out of the list, and can be
      // appended again.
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
    try {
      rows = m_db->store->relationships();
    } catch (...) {
    }
    std::map<std::u16string, dao_store::relation> by_name;
    // The map sorts by folded name, so this vector keeps the order in which the names first
    // appeared.
    std::vector<std::u16string> order;
    for (auto& row : rows) {
      // Rows whose names differ only by case belong to one relation: "Rel1" with column A and
      // "REL1" with column B give a single relation of two pairs, spelled "Rel1".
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

_DAORelation* new_relation(engine_ptr e, dao_store::relation r, bool is_new) {
  return new relation_impl(std::move(e), std::move(r), is_new);
}

DAORelations* new_relations(engine_ptr e, db_ptr db) { return new relations_impl(std::move(e), std::move(db)); }

}  // namespace dao_model
