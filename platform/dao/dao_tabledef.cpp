// TableDef and TableDefs: a table's definition (or a new one being built) with its fields and
// indexes, and the catalog's list of tables (append, delete).
#include "platform/dao/dao_index.h"

namespace dao_model {

// Holds table definitions, either detached ones being built or views of tables in the catalog, and
// the collection that lists, appends and deletes them. A new definition gathers fields and indexes
// in memory through append handlers; appending it to the collection assembles and checks a plain
// table, has the store create it, refreshes the catalog and then reloads the object from the
// result. From then on an appended index goes to the store at once, while the earlier field list
// refuses more fields. The database object, with its catalog and its set of open tables, is shared
// by them all.
class tabledef_impl : public dispatch_obj<_DAOTableDef> {
 public:
  // A new, detached definition.
  tabledef_impl(engine_ptr e, db_ptr db, std::u16string name)
      : dispatch_obj(std::move(e)), m_db(std::move(db)), m_name(std::move(name)), m_new(true) {
    m_fields = std::make_shared<field_list>();
    // A plain pointer, since the list owns the handler and a shared one would keep the list alive
    // for good.
    auto* list = m_fields.get();
    m_fields->append = [this, list](field_impl* f) -> HRESULT {
      // A list obtained before the table was created still carries this handler, so the flag must
      // be read at call time.
      if (!m_new) return fail(3219);
      if (f->kind() != field_impl::new_definition) return fail(3367);
      if (!valid_name(f->col().name)) return fail(3125, utf8(f->col().name));
      for (auto& x : list->items)
        if (uni_equal_no_case(x->col().name, f->col().name)) return fail(3191);
      // Checked before the push, so the 255th field is accepted and the 256th gets 3190.
      if (list->items.size() >= 255) return fail(3190);
      list->items.push_back(share(f));
      return S_OK;
    };
    m_indexes = std::make_shared<index_list>();
    auto* ilist = m_indexes.get();
    m_indexes->append = [this, ilist](index_impl* ix) -> HRESULT {
      // Only the name is checked here. The index's columns are checked in definition(), when the
      // field list is complete, so indexes and fields may be appended in either order.
      for (auto& x : ilist->items) {
        dao_store::index d = x->definition();
        if (uni_equal_no_case(d.name, ix->definition().name)) return fail(3284);
      }
      ilist->items.push_back(share(ix));
      return S_OK;
    };
  }
  // A definition of a table of the catalog.
  tabledef_impl(engine_ptr e, db_ptr db, const dao_store::table& t)
      : dispatch_obj(std::move(e)), m_db(std::move(db)), m_name(t.name), m_new(false) {
    m_attributes = t.attributes;
    load(t);
  }

  bool is_new() const { return m_new; }
  const std::u16string& name() const { return m_name; }

  // Builds the table from the fields and indexes appended so far; 0 or DAO's number.
  int definition(dao_store::table& t) {
    t.name = m_name;
    // A new table carries none of the system or linked bits.
    t.attributes = 0;
    // Columns must be in place before the loop below, which checks each index against them and
    // against the indexes already accepted.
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
    // Must precede load(), which replaces the list that holds these index objects.
    for (auto& x : m_indexes->items) x->set_attached();
    load(t);
  }

  HRESULT get_Name(BSTR* out) override {
    DAO_OUT(out);
    *out = make_bstr(m_name);
    return S_OK;
  }
  HRESULT get_Attributes(LONG* out) override {
    DAO_OUT(out);
    *out = LONG(m_attributes);
    return S_OK;
  }
  HRESULT get_RecordCount(LONG* out) override {
    DAO_OUT(out);
    *out = 0;
    // A detached definition has no rows to count, and the store knows no table of that name yet.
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
    *out = new_indexes(m_eng, m_indexes, share<IUnknown>(this));
    return S_OK;
  }
  HRESULT CreateField(VARIANT name, VARIANT type, VARIANT size, _DAOField** out) override {
    DAO_OUT(out);
    *out = nullptr;
    column c;
    // The name only has to be text here; whether it is a valid field name is decided when the
    // field is appended.
    if (!dao_values::variant_text(name, c.name)) return fail(3265);
    long t = 0, s = 0;
    if (!dao_values::variant_long(type, t) || !known_type(t)) return fail(3259);
    c.type = int(t);
    int32_t fixed = fixed_size(c.type);
    // A negative result marks a type whose size the caller chooses; for the others the size
    // argument is ignored.
    if (fixed >= 0) {
      c.size = fixed;
    } else {
      // A missing or unreadable size falls back to 50 for text and 255 for the rest, while a
      // readable one outside 1 to 255 is refused.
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
  // Replaces both lists with fresh ones describing the given table. The new field list gets no
  // append handler here; the index list gets one that works on the file.
  void load(const dao_store::table& t) {
    m_fields = std::make_shared<field_list>();
    for (auto& c : t.columns)
      m_fields->items.push_back(ref<field_impl>(new field_impl(m_eng, c, field_impl::definition)));
    m_indexes = std::make_shared<index_list>();
    for (auto& ix : t.indexes) m_indexes->items.push_back(ref<index_impl>(new index_impl(m_eng, ix, false)));
    // An index appended to an existing table is built at once.
    db_ptr db = m_db;
    std::u16string tname = m_name;
    auto* ilist = m_indexes.get();
    m_indexes->append = [this, db, tname, ilist](index_impl* x) -> HRESULT {
      if (db->closed) return fail(3420);
      if (db->read_only) return fail(3027);
      // Looked up on each call, since a refresh may leave an older catalog pointer stale.
      dao_store::table* t = db->find(tname);
      if (!t) return fail(3265);
      // Open tables are keyed by folded name, so the lookup has to fold too.
      if (db->open_tables.count(uni_fold_string(tname))) return fail(3211, utf8(tname));
      dao_store::index ix = x->definition();
      int n = check_index(ix, t->columns, t->indexes);
      if (n) return fail(n);
      return guarded([&] {
        // The object is marked attached and listed only after the store has built the index; a
        // throw leaves both the object and the list as they were.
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
  // Gives null for a null pointer and for an object of another class, so callers need a single
  // test.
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
    // Runs the index checks, and nothing has reached the store if they fail.
    int n = td->definition(t);
    if (n) return fail(n);
    if (t.columns.empty()) return fail(3264);
    return guarded([&] {
      m_db->store->create_table(t);
      m_db->refresh();
      // Reloading from the refreshed catalog shows the table as the store reports it; the
      // definition just sent is the fallback if the lookup finds nothing.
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
    // Copied because t points into the catalog that refresh() renews; it also hands the store the
    // catalog's spelling and not the caller's.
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

_DAOTableDef* new_tabledef(engine_ptr e, db_ptr db, std::u16string name) {
  return new tabledef_impl(std::move(e), std::move(db), std::move(name));
}

DAOTableDefs* new_tabledefs(engine_ptr e, db_ptr db) { return new tabledefs_impl(std::move(e), std::move(db)); }

}  // namespace dao_model
