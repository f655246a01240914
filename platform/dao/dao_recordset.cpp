// The Recordset: the rows of a table or query, read in order or appended one at a time
// (AddNew, Collect, Update) into the store.
#include <cmath>

#include "platform/calendar/cal_civil.h"
#include "platform/dao/dao_field.h"

namespace dao_model {

// dao_values::to_column, with the pairs of nearly every appended value taken here, inline,
// as to_column takes them, each into the value's own storage: a text into a text or memo
// column, a double into a Double column, a 32-bit integer into a Long column, a date into a
// date column.
[[gnu::always_inline]] inline int quick_to_column(const VARIANT& v, const column& c, value& out) {
  switch (v.vt) {
    case VT_BSTR:
      if (c.type == dao_store::ft_text || c.type == dao_store::ft_memo) {
        const size_t len = v.bstrVal ? SysStringLen(v.bstrVal) : 0;
        if (c.type == dao_store::ft_text && c.size > 0 && len > size_t(c.size)) return 3163;
        out.assign_text(std::u16string_view(len ? v.bstrVal : u"", len));
        return 0;
      }
      break;
    case VT_R8:
      if (c.type == dao_store::ft_double) {
        if (!std::isfinite(v.dblVal)) return 3421;
        out.assign_real(jet::value_kind::dbl, v.dblVal);
        return 0;
      }
      break;
    case VT_I4:
      if (c.type == dao_store::ft_long) {
        out.assign_int(jet::value_kind::int32, int32_t(v.lVal));
        return 0;
      }
      break;
    case VT_DATE:
      if (c.type == dao_store::ft_date && cal_ole_date_in_range(v.date)) {
        out.assign_real(jet::value_kind::datetime, v.date);
        return 0;
      }
      break;
    default: break;
  }
  return dao_values::to_column(v, c, out);
}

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
      value v = current ? m_rows[m_pos][i] : (m_pending ? m_row[i] : value());
      list->items.push_back(ref<field_impl>(new field_impl(m_eng, m_cols[i], v, current || m_pending)));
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
    if (m_pending) {
      dao_values::to_variant(m_row[i], out);
      return S_OK;
    }
    if (m_bof || m_eof || m_pos >= m_rows.size()) return fail(3021);
    dao_values::to_variant(m_rows[m_pos][i], out);
    return S_OK;
  }
  HRESULT put_Collect(VARIANT item, VARIANT v) override {
    if (m_closed) return fail(3420);
    if (!m_pending) return fail(3020);
    size_t i;
    if (!column_of(item, i)) return fail(3265);
    value& field = m_row[i];
    if (!m_clean || !field.is_null()) return put_over(i, v);
    // Nothing has set the field since AddNew, so the store's field is null as well: a null
    // leaves both as they are, and a value is converted straight into the pending row (a
    // text into storage that the row keeps from one record to the next).
    if (v.vt == VT_EMPTY || v.vt == VT_NULL) return S_OK;
    if (int n = quick_to_column(v, m_cols[i], field)) return fail(n);  // the field stays null
    try {
      m_db->store->set(m_table, i, field);
      return S_OK;
    } catch (...) {
      field.reset();  // the field stays null (3047), or as it was
      m_clean = false;
      return failure();
    }
  }
  HRESULT AddNew() override {
    if (m_closed) return fail(3420);
    if (m_read_only || m_table.empty() || m_db->read_only) return fail(3027);
    if (m_db->closed) return fail(3420);
    try {
      m_db->store->begin_row(m_table);
      // Always a clean row; the last row's values are reused, so that a row costs no
      // allocation of its own.
      if (m_row.size() == m_ncols) {
        for (value& v : m_row)
          if (!v.is_null()) v.reset();  // its text storage stays for the next texts
      } else {
        m_row.assign(m_ncols, value());
      }
      m_pending = true;
      m_guess = 0;
      m_clean = true;
      return S_OK;
    } catch (...) {
      return failure();
    }
  }
  HRESULT Update(LONG, VARIANT_BOOL) override {
    if (m_closed) return fail(3420);
    if (!m_pending) return fail(3020);
    if (m_db->closed) return fail(3420);
    if (!m_checks_made) {
      // The columns a value can fail, in column order: most columns take any value.
      for (size_t i = 0; i < m_cols.size(); ++i) {
        const column& c = m_cols[i];
        if ((c.required && !c.auto_increment) ||
            (!c.allow_zero_length && (c.type == dao_store::ft_text || c.type == dao_store::ft_memo)))
          m_checked.push_back(i);
      }
      m_checks_made = true;
    }
    for (size_t i : m_checked) {
      const column& c = m_cols[i];
      const value& v = m_row[i];
      if (v.is_null() && c.required && !c.auto_increment) return fail(3314, utf8(m_table + u"." + c.name));
      if (v.kind() == jet::value_kind::text && v.as_text().empty() && !c.allow_zero_length &&
          (c.type == dao_store::ft_text || c.type == dao_store::ft_memo))
        return fail(3315, utf8(m_table + u"." + c.name));
    }
    try {
      m_db->store->commit(m_table);  // on a failure the row stays pending
      if (!m_append_only) {
        m_rows.push_back(std::move(m_row));
        m_row.clear();
        if (m_bof && m_eof) {
          m_bof = m_eof = false;
          m_pos = 0;
        }
      }
      m_pending = false;
      ++m_added;
      return S_OK;
    } catch (...) {
      return failure();
    }
  }
  HRESULT CancelUpdate(LONG) override {
    if (m_closed) return fail(3420);
    if (!m_pending) return fail(3020);
    m_pending = false;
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
    if (m_bof) {
      m_bof = false;
      m_pos = 0;
    } else ++m_pos;
    if (m_pos >= m_rows.size()) {
      m_pos = m_rows.size();
      m_eof = true;
    }
    return S_OK;
  }
  HRESULT MovePrevious() override {
    if (m_closed) return fail(3420);
    drop_pending();
    if (m_bof) return fail(3021);
    if (m_eof) {
      m_eof = false;
      m_pos = m_rows.size();
    }
    if (m_pos == 0) {
      m_bof = true;
      return S_OK;
    }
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
  // put_Collect over a field already set since AddNew (or after a failed store call): the
  // value is converted apart and takes the field's place once the store has it.
  [[gnu::noinline]] HRESULT put_over(size_t i, const VARIANT& v) {
    value& field = m_row[i];
    value nv;
    int n = dao_values::to_column(v, m_cols[i], nv);
    if (n) return fail(n);
    return guarded([&] {
      try {
        m_db->store->set(m_table, i, nv);
      } catch (const jet::error& e) {
        m_clean = false;
        if (e.number() == 3047) field = value();  // the field stays null
        throw;
      } catch (...) {
        m_clean = false;
        throw;
      }
      field = std::move(nv);  // the store has its own copy: the text moves, not copied
      return S_OK;
    });
  }
  void drop_pending() {
    if (!m_pending) return;
    m_pending = false;
    if (!m_db->closed) {
      try {
        m_db->store->cancel(m_table);
      } catch (...) {
      }
    }
  }
  // Equal texts, compared by bytes (the name lookup runs for every value set).
  static bool same_text(const std::u16string& a, std::u16string_view b) {
    return a.size() == b.size() && (b.empty() || std::memcmp(a.data(), b.data(), b.size() * sizeof(char16_t)) == 0);
  }
  bool column_of(const VARIANT& item, size_t& i) {
    long idx;
    if (item.vt == VT_I4) {  // an ordinal, as the writer sets its values
      if (item.lVal < 0 || size_t(item.lVal) >= m_ncols) return false;
      i = size_t(item.lVal);
      return true;
    }
    // A name is never an index: the index test is skipped for it.
    if (item.vt != VT_BSTR && dao_values::variant_index(item, idx)) {
      if (idx < 0 || size_t(idx) >= m_cols.size()) return false;
      i = size_t(idx);
      return true;
    }
    if (item.vt != VT_BSTR) return false;
    std::u16string_view key(item.bstrVal ? item.bstrVal : u"", item.bstrVal ? SysStringLen(item.bstrVal) : 0);
    // Writers set the fields in column order: try the column after the last one first.
    // The same text is the same name; the case-insensitive comparison only for others.
    if (m_guess < m_cols.size() &&
        (same_text(m_cols[m_guess].name, key) || uni_equal_no_case(m_cols[m_guess].name, key))) {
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
  const std::vector<column> m_cols;
  const size_t m_ncols = m_cols.size();  // read for every value set
  std::vector<std::vector<value>> m_rows;
  bool m_append_only, m_read_only;
  ref<IUnknown> m_query;  // a recordset keeps its query definition alive
  size_t m_pos = 0;
  bool m_bof = true, m_eof = true;
  bool m_closed = false, m_released = false;
  // The pending row, while m_pending; its values' storage is kept from one row to the next.
  std::vector<value> m_row;
  bool m_pending = false;
  int64_t m_added = 0;
  size_t m_guess = 0;
  // No store call of the pending row has failed: its null fields are null in the store too.
  bool m_clean = false;
  std::vector<size_t> m_checked;  // the columns Update checks (required, or no zero-length text)
  bool m_checks_made = false;
};

DAORecordset* new_recordset(engine_ptr e, db_ptr db, std::u16string table, std::vector<column> cols,
                            std::vector<std::vector<value>> rows, bool append_only, bool read_only,
                            ref<IUnknown> query) {
  return new recordset_impl(std::move(e), std::move(db), std::move(table), std::move(cols), std::move(rows),
                            append_only, read_only, std::move(query));
}

std::vector<std::pair<std::u16string, uint64_t>> recordset_text_losses(DAORecordset* rs) {
  auto* r = dynamic_cast<recordset_impl*>(rs);
  if (!r) return {};
  return r->text_losses();
}

}  // namespace dao_model
