// The store over the Access file engine (jet/): its reader for the catalog, definitions, rows,
// stored queries and relationships of a file, its writer for new tables and appended rows.
//
// A database is read through the reader and written through the writer, never both at once:
// the first write of an opened file closes the reader and opens the writer, a read of rows after
// writing closes the writer (which makes the file complete) and opens the reader again. The
// catalog as the object model sees it is kept here and updated by every change.
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <map>

#include "jet/jet_database.h"
#include "jet/jet_text.h"
#include "jet/jet_writer.h"
#include "platform/dao/dao_store.h"
#include "platform/dao/dao_values.h"
#include "platform/unicode/uni_case.h"
#include "platform/oleaut/oleaut.h"
#include "platform/win/win_codepage.h"
#include "platform/win/win_time.h"

namespace dao_store {

namespace {

column column_of(const jet::field_info& f) {
  column c;
  c.name = f.name;
  c.type = f.dao_type;
  c.size = int32_t(f.size);
  c.required = f.required;
  c.allow_zero_length = f.allow_zero_length;
  c.auto_increment = f.autonumber;
  if (!f.default_value.empty()) c.default_value = f.default_value;
  if (!f.format.empty()) c.format = f.format;
  if (!f.description.empty()) c.description = f.description;
  return c;
}

jet::field_spec spec_of(const column& c) {
  if (c.type < 1 || c.type > 12) throw jet::error(3259, "Invalid field data type.");
  jet::field_spec f;
  f.name = c.name;
  f.type = static_cast<jet::field_type>(c.type);
  f.size = c.size > 0 ? uint32_t(c.size) : 0;
  f.required = c.required;
  f.allow_zero_length = c.allow_zero_length;
  f.auto_increment = c.auto_increment;
  f.default_value = c.default_value.value_or(u"");
  f.format = c.format.value_or(u"");
  f.description = c.description.value_or(u"");
  return f;
}

// Rows of one table; keeps the table's definition alive for the engine's cursor.
class jet_cursor : public cursor {
 public:
  jet_cursor(jet::database& db, jet::table_view view) : m_view(std::move(view)), m_rows(db.rows(m_view)) {}
  bool next(std::vector<value>& out) override { return m_rows.next(out); }
 private:
  jet::table_view m_view;
  jet::row_cursor m_rows;
};

// ZV_DAO_SIZE_LIMIT (bytes) lowers the largest file the engine writes, so that tests reach
// the limit with a small file; without it the format's own limit holds.
void limit_size(jet::database_writer& w) {
  const char* env = std::getenv("ZV_DAO_SIZE_LIMIT");
  if (env == nullptr || *env == 0) return;
  uint64_t bytes = 0;
  auto r = std::from_chars(env, env + std::strlen(env), bytes);
  if (r.ec == std::errc() && *r.ptr == 0) w.set_size_limit(bytes);
}

// The dates the engine writes (the file's, its tables' and its relationships' creation,
// in new files and in files opened again) come from the process's one local clock, so
// that a fixed test clock makes two runs' files equal.
double process_now() {
  SYSTEMTIME st{};
  GetLocalTime(&st);
  st.wMilliseconds = 0;  // whole seconds, as Access keeps them
  double t = 0;
  SystemTimeToVariantTime(&st, &t);
  return t;
}

class jet_store : public store {
 public:
  // A new file, written from the start.
  jet_store(const std::u16string& path, format f) : m_path(dao_values::narrow_utf8(path)) {
    jet::create_options opt;
    opt.version_byte = f == format::ace ? 2 : f == format::jet3 ? 0 : 1;
    opt.clock = process_now;
    m_writer = jet::database_writer::create(m_path, opt);
    limit_size(*m_writer);
  }
  // An existing file, read first.
  jet_store(const std::u16string& path, bool exclusive, bool read_only, const std::u16string& password)
      : m_path(dao_values::narrow_utf8(path)), m_password(password), m_read_only(read_only), m_exclusive(exclusive) {
    open_reader();
    for (const auto& t : m_reader->tables()) {
      table out;
      out.name = t.name;
      out.attributes = t.attributes;
      if (!t.is_linked()) {
        jet::table_view v = m_reader->open_table(t);
        for (const auto& f : v.fields)
          if (f.supported) out.columns.push_back(column_of(f));
        for (const auto& ix : v.indexes) {
          index x;
          x.name = ix.name;
          x.primary = ix.primary;
          x.unique = ix.unique;
          x.foreign = ix.foreign;
          x.columns = ix.fields;
          out.indexes.push_back(x);
        }
      }
      m_catalog.push_back(out);
    }
    for (const auto& q : m_reader->queries()) m_queries.push_back({q.name, q.sql});
    for (const auto& r : m_reader->relationships())
      for (size_t i = 0; i < r.columns.size() && i < r.referenced_columns.size(); ++i)
        m_relationships.push_back(
            {r.name, r.columns[i], r.table, r.referenced_table, r.referenced_columns[i], int32_t(r.grbit)});
  }
  ~jet_store() override {
    try {
      close();
    } catch (...) {
    }
  }

  std::vector<table> tables() override { return m_catalog; }
  std::vector<query> queries() override { return m_queries; }
  std::vector<relationship_row> relationships() override { return m_relationships; }

  static jet::index_spec index_spec_of(const index& ix) {
    jet::index_spec s;
    s.name = ix.name;
    s.fields = ix.columns;
    s.primary = ix.primary;
    s.unique = ix.unique;
    s.foreign = ix.foreign;
    return s;
  }
  void create_table(const table& t) override {
    std::vector<jet::field_spec> fields;
    for (const auto& c : t.columns) fields.push_back(spec_of(c));
    std::vector<jet::index_spec> indexes;
    for (const auto& ix : t.indexes) indexes.push_back(index_spec_of(ix));
    writer().create_table(t.name, fields, indexes);
    table made = t;
    made.attributes = 0;
    m_catalog.push_back(made);
    m_counts[uni_fold_string(t.name)] = 0;
  }
  void delete_table(const std::u16string& name) override {
    m_pending.erase(uni_fold_string(name));
    forget_last();
    writer().delete_table(name);
    for (size_t i = 0; i < m_catalog.size(); ++i)
      if (uni_equal_no_case(m_catalog[i].name, name)) {
        m_catalog.erase(m_catalog.begin() + long(i));
        break;
      }
    m_counts.erase(uni_fold_string(name));
  }
  void create_index(const std::u16string& t, const index& ix) override {
    forget_last();
    writer().create_index(t, index_spec_of(ix));
    for (auto& c : m_catalog)
      if (uni_equal_no_case(c.name, t)) c.indexes.push_back(ix);
  }
  void create_relation(const relation& r) override {
    jet::relation_spec s;
    s.name = r.name;
    s.table = r.table;
    s.foreign_table = r.foreign_table;
    s.fields = r.columns;
    s.attributes = r.attributes;
    writer().create_relation(s);
    for (const auto& [ref, col] : r.columns)
      m_relationships.push_back({r.name, col, r.foreign_table, r.table, ref, r.attributes});
    // The referencing table now has the relationship's index.
    for (auto& c : m_catalog)
      if (uni_equal_no_case(c.name, r.foreign_table)) {
        index fk;
        fk.name = r.name;
        fk.foreign = true;
        for (const auto& p : r.columns) fk.columns.push_back(p.second);
        c.indexes.push_back(fk);
      }
  }

  // A table's pending-row flag and row count stay in their map entries, found once per table
  // (table_of), so a row costs no map insert, erase or lookup.
  void begin_row(const std::u16string& t) override {
    table_of(t).begin_row();
    *m_last_pending = true;
  }
  void set(const std::u16string& t, size_t column, const value& v) override { table_of(t).set(column, v); }
  void commit(const std::u16string& t) override {
    table_of(t).commit();
    *m_last_pending = false;
    if (m_last_count) ++*m_last_count;
  }
  void cancel(const std::u16string& t) override {
    if (!m_writer) return;
    auto it = m_pending.find(uni_fold_string(t));
    if (it == m_pending.end() || !it->second) return;
    table_of(t).cancel();
    *m_last_pending = false;
  }

  int64_t row_count(const std::u16string& t) override {
    auto it = m_counts.find(uni_fold_string(t));
    if (it != m_counts.end()) return it->second;
    int64_t n = 0;
    auto cur = scan(t);
    std::vector<value> row;
    while (cur->next(row)) ++n;
    m_counts[uni_fold_string(t)] = n;
    return n;
  }
  std::unique_ptr<cursor> scan(const std::u16string& t) override {
    reader();
    return std::make_unique<jet_cursor>(*m_reader, m_reader->open_table(t));
  }
  std::vector<std::pair<std::u16string, uint64_t>> take_text_losses(const std::u16string& t) override {
    std::vector<std::pair<std::u16string, uint64_t>> out;
    if (!m_writer) return out;
    jet::table_writer* tw = nullptr;
    try {
      tw = &m_writer->table(t);
    } catch (const jet::error&) {
      return out;  // no such table to append to: nothing was written
    }
    const auto& now = tw->replaced_text();
    auto& seen = m_reported[uni_fold_string(t)];
    seen.resize(now.size(), 0);
    for (size_t i = 0; i < now.size(); ++i) {
      if (now[i] > seen[i]) out.emplace_back(tw->fields()[i].name, now[i] - seen[i]);
      seen[i] = now[i];
    }
    return out;
  }
  void close() override {
    m_pending.clear();
    forget_last();
    if (m_writer) {
      auto w = std::move(m_writer);
      w->close();
    }
    if (m_reader) {
      auto r = std::move(m_reader);
      r->close();
    }
  }

 private:
  void open_reader() {
    jet::open_options opt;
    opt.read_only = m_read_only;
    opt.exclusive = m_exclusive;
    opt.password = m_password;
    // Jet 3 text in the code page the file declares, converted as Windows converts it.
    opt.code_page_text = [](std::span<const uint8_t> b, uint16_t cp) {
      std::u16string out;
      if (win_mb_to_wide(cp, std::string_view(reinterpret_cast<const char*>(b.data()), b.size()), out)) return out;
      return jet::decode_code_page(b, cp);  // a code page this system lacks: its ASCII half holds
    };
    m_reader = jet::database::open(m_path, opt);
  }
  jet::database& reader() {
    if (!m_reader) {
      if (m_writer) {
        auto w = std::move(m_writer);
        m_pending.clear();
        forget_last();
        w->close();
      }
      open_reader();
    }
    return *m_reader;
  }
  jet::database_writer& writer() {
    if (m_read_only) throw jet::error(3027, "Cannot update. Database or object is read-only.");
    if (!m_writer) {
      if (m_reader) {
        auto r = std::move(m_reader);
        r->close();
      }
      m_writer = jet::database_writer::open(m_path, m_password, process_now);
      m_reported.clear();  // the writer counts afresh
      limit_size(*m_writer);
    }
    return *m_writer;
  }
  // The table being appended to, remembered: rows come one table at a time.
  [[gnu::always_inline]] jet::table_writer& table_of(const std::u16string& t) {
    // Compared by bytes: this runs for every value set.
    if (m_last_tw && m_writer && t.size() == m_last_name.size() &&
        std::memcmp(t.data(), m_last_name.data(), t.size() * sizeof(char16_t)) == 0)
      return *m_last_tw;
    return find_table(t);
  }
  // The slow half of table_of, out of line so that the check above stays inline.
  [[gnu::noinline]] jet::table_writer& find_table(const std::u16string& t) {
    jet::table_writer& tw = writer().table(t);
    m_last_tw = &tw;
    m_last_name = t;
    const std::u16string key = uni_fold_string(t);
    m_last_pending = &m_pending[key];
    auto it = m_counts.find(key);
    m_last_count = it != m_counts.end() ? &it->second : nullptr;
    return tw;
  }
  // Called wherever the writer, a table or the maps' entries go away.
  void forget_last() {
    m_last_tw = nullptr;
    m_last_pending = nullptr;
    m_last_count = nullptr;
  }

  std::string m_path;
  std::u16string m_password;
  bool m_read_only = false;
  bool m_exclusive = false;
  std::unique_ptr<jet::database> m_reader;
  std::unique_ptr<jet::database_writer> m_writer;
  std::vector<table> m_catalog;
  std::vector<query> m_queries;
  std::vector<relationship_row> m_relationships;
  std::map<std::u16string, int64_t> m_counts;
  std::map<std::u16string, bool> m_pending;
  std::map<std::u16string, std::vector<uint64_t>> m_reported;  // text losses already told, per table
  jet::table_writer* m_last_tw = nullptr;
  bool* m_last_pending = nullptr;   // m_pending's entry of the last table
  int64_t* m_last_count = nullptr;  // m_counts' entry of the last table, if it is counted
  std::u16string m_last_name;
};

class jet_file_factory : public factory {
 public:
  std::unique_ptr<store> create(const std::u16string& path, format f) override {
    return std::make_unique<jet_store>(path, f);
  }
  std::unique_ptr<store> open(const std::u16string& path, bool exclusive, bool read_only,
                              const std::u16string& password) override {
    return std::make_unique<jet_store>(path, exclusive, read_only, password);
  }
};

}  // namespace

factory& jet_factory() {
  static jet_file_factory f;
  return f;
}

}  // namespace dao_store
