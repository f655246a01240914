// QueryDef and QueryDefs: the stored queries, and the temporary query whose SQL (the forms of
// dao_sql.h) opens a recordset.
#include "platform/dao/dao_field.h"
#include "platform/dao/dao_sql.h"

namespace dao_model {

// Keeps a query's name and SQL text, and parses the text anew whenever its fields or a recordset
// are asked for. Opening a recordset first has columns_of settle the columns and refuse an unknown
// table, then has rows_of read the rows from the store into memory, and hands both to the new
// recordset. The collection class works on a list of stored queries given to it at creation and
// makes a new query object for each lookup. All of them share one database state.
class querydef_impl : public dispatch_obj<_DAOQueryDef> {
 public:
  querydef_impl(engine_ptr e, db_ptr db, std::u16string name, std::u16string sql)
      : dispatch_obj(std::move(e)), m_db(std::move(db)), m_name(std::move(name)), m_sql(std::move(sql)) {}
  HRESULT get_Name(BSTR* out) override {
    DAO_OUT(out);
    *out = make_bstr(m_name);
    return S_OK;
  }
  HRESULT get_SQL(BSTR* out) override {
    DAO_OUT(out);
    *out = make_bstr(m_sql);
    return S_OK;
  }
  HRESULT get_Fields(DAOFields** out) override {
    DAO_OUT(out);
    *out = nullptr;
    if (m_db->closed) return fail(3420);
    auto list = std::make_shared<field_list>();
    std::vector<column> cols;
    // SQL that does not parse, or that names an unknown table, leaves cols empty, and the caller
    // gets an empty collection with S_OK.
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
    // An empty type or options argument keeps the default set above. A type other than dynaset is
    // refused with 3251.
    if (type.vt != VT_EMPTY && (!dao_values::variant_long(type, t) || t != dbOpenDynaset)) return fail(3251);
    if (options.vt != VT_EMPTY && !dao_values::variant_long(options, opt)) return fail(3001);
    auto st = dao_sql::parse(m_sql);
    if (!st) return fail(3131);
    bool append_only = (opt & dbAppendOnly) != 0;
    // Only a plain table select can be written to, since the other forms leave the table name
    // empty and AddNew needs one.
    bool read_only = (opt & dbReadOnly) != 0 || m_db->read_only || st->what != dao_sql::kind::select_table;
    // The store may throw while it reads; guarded turns that into a failure code and an entry in
    // the error list.
    return guarded([&]() -> HRESULT {
      std::vector<column> cols;
      // Must run before rows_of and the lookup of the table name, which both use the result of
      // find without testing it.
      HRESULT hr = columns_of(*st, cols);
      if (hr != S_OK) return hr;
      std::vector<std::vector<value>> rows;
      // An append-only recordset starts without rows, which spares reading a whole table just to
      // add to it.
      if (!append_only) rows = rows_of(*st);
      std::u16string table;
      // Takes the catalog's spelling: SQL that says ORDERS opens Orders if the table is stored so.
      if (st->what == dao_sql::kind::select_table) table = m_db->find(st->table)->name;
      *out = new_recordset(m_eng, m_db, table, cols, std::move(rows), append_only, read_only, share<IUnknown>(this));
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
          // The first five columns are texts of 64 characters and the sixth is a 4-byte Long. This
          // order must match the values that rows_of puts in each row.
          c.type = i == 5 ? dao_store::ft_long : dao_store::ft_text;
          c.size = i == 5 ? 4 : 64;
          cols.push_back(c);
        }
        return S_OK;
      case dao_sql::kind::count: {
        std::vector<column> inner;
        // The inner columns are thrown away; the call is there so that a count over an unknown
        // table fails with 3078 before rows are read.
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
        // The sort is stable, so entries with the same relationship name, such as the column pairs
        // of one relationship, keep the store's order.
        std::stable_sort(rels.begin(), rels.end(),
                         [](const auto& a, const auto& b) { return uni_compare_no_case(a.name, b.name) < 0; });
        for (auto& r : rels)
          rows.push_back({value::from_text(r.name), value::from_text(r.column), value::from_text(r.object),
                          value::from_text(r.referenced_object), value::from_text(r.referenced_column),
                          value::from_int32(r.grbit)});
        break;
      }
      case dao_sql::kind::count: {
        int64_t n = 0;
        // For a table the store gives the count without its rows being read here; other inner
        // forms are built in full and counted.
        if (st.inner->what == dao_sql::kind::select_table)
          n = m_db->store->row_count(m_db->find(st.inner->table)->name);
        else n = int64_t(rows_of(*st.inner).size());
        // The column is a 32-bit Long, so a larger count is capped: 3000000000 becomes 2147483647
        // instead of wrapping.
        rows.push_back({value::from_int32(int32_t(std::min<int64_t>(n, INT32_MAX)))});
        break;
      }
    }
    return rows;
  }
  db_ptr m_db;
  std::u16string m_name, m_sql;
};

// Works on its own copy of the query list, so its count and indexes stay the same for its whole
// life.
class querydefs_impl : public dao_obj<DAOQueryDefs> {
 public:
  querydefs_impl(engine_ptr e, db_ptr db, std::vector<dao_store::query> q)
      : dao_obj(std::move(e)), m_db(std::move(db)), m_q(std::move(q)) {}
  HRESULT get_Count(short* out) override {
    DAO_OUT(out);
    *out = short(m_q.size());
    return S_OK;
  }
  HRESULT get_Item(VARIANT index, _DAOQueryDef** out) override {
    DAO_OUT(out);
    *out = nullptr;
    long i;
    std::u16string name;
    if (dao_values::variant_index(index, i)) {
      // A number outside the list fails at once and is not tried as a name.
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
    // Reached both for an unknown name and for an argument that is neither index nor text.
    return fail(3265);
  }
 private:
  db_ptr m_db;
  std::vector<dao_store::query> m_q;
};

_DAOQueryDef* new_querydef(engine_ptr e, db_ptr db, std::u16string name, std::u16string sql) {
  return new querydef_impl(std::move(e), std::move(db), std::move(name), std::move(sql));
}

DAOQueryDefs* new_querydefs(engine_ptr e, db_ptr db, std::vector<dao_store::query> q) {
  return new querydefs_impl(std::move(e), std::move(db), std::move(q));
}

}  // namespace dao_model
