// In-memory store for tests (see dao_fake_store.h).
#include "dao_fake_store.h"

#include <algorithm>

#include "platform/unicode/uni_case.h"

namespace dao_fake {

using namespace dao_store;

// Compares names without regard to case. The result points into tables, so don't keep it across
// create_table or delete_table; null means no such table.
table_data* database::find(const std::u16string& name) {
  for (auto& t : tables)
    if (uni_equal_no_case(t.def.name, name)) return &t;
  return nullptr;
}

namespace {

// Walks its own copy of the rows, so commits made during a scan don't show up in it. At the end
// next() returns false and leaves out as it was.
class fake_cursor : public cursor {
 public:
  explicit fake_cursor(std::vector<std::vector<value>> rows) : m_rows(std::move(rows)) {}
  bool next(std::vector<value>& out) override {
    if (m_pos >= m_rows.size()) return false;
    out = m_rows[m_pos++];
    return true;
  }
 private:
  std::vector<std::vector<value>> m_rows;
  size_t m_pos = 0;
};

// One open connection. The database is shared with the factory and with other stores on the same
// path, so committed rows are seen by all of them, while rows being built belong to this store
// alone.
class fake_store : public store {
 public:
  explicit fake_store(std::shared_ptr<database> db, bool read_only) : m_db(std::move(db)), m_ro(read_only) {}
  std::vector<table> tables() override {
    std::vector<table> out;
    for (auto& t : m_db->tables) out.push_back(t.def);
    return out;
  }
  std::vector<query> queries() override { return m_db->queries; }
  std::vector<relationship_row> relationships() override { return m_db->relationships; }
  void create_table(const table& t) override {
    writable();
    // Length is counted in UTF-16 units: 64 passes, 65 is refused.
    if (t.name.empty() || t.name.size() > 64) throw error(3125, "'" + ascii(t.name) + "' is not a valid name.");
    if (m_db->find(t.name)) throw error(3010, "Table '" + ascii(t.name) + "' already exists.");
    if (t.columns.empty()) throw error(3264, "No field defined --- cannot append TableDef or Index.");
    if (t.columns.size() > 255) throw error(3190, "Too many fields defined.");
    m_db->tables.push_back(table_data{t, {}, 1});
  }
  void delete_table(const std::u16string& name) override {
    writable();
    for (size_t i = 0; i < m_db->tables.size(); ++i)
      if (uni_equal_no_case(m_db->tables[i].def.name, name)) {
        m_db->tables.erase(m_db->tables.begin() + i);
        return;
      }
    throw error(3265, "Item not found in this collection.");
  }
  void create_index(const std::u16string& tname, const index& ix) override {
    writable();
    table_data* t = need(tname);
    for (auto& x : t->def.indexes)
      if (uni_equal_no_case(x.name, ix.name)) throw error(3284, "Index already exists.");
    t->def.indexes.push_back(ix);
  }
  // Stores one row per column pair, all under the relation's name: two pairs give two rows. The
  // name check therefore has to finish before the first row is added.
  void create_relation(const relation& r) override {
    writable();
    need(r.table);
    need(r.foreign_table);
    for (auto& row : m_db->relationships)
      if (uni_equal_no_case(row.name, r.name)) throw error(3012, "Object '" + ascii(r.name) + "' already exists.");
    for (auto& c : r.columns)
      m_db->relationships.push_back({r.name, c.second, r.foreign_table, r.table, c.first, r.attributes});
  }
  // Starts a row with one empty value per column, replacing an unfinished one for the same name.
  // The read-only check here also covers set() and commit(), which fail without a pending row.
  void begin_row(const std::u16string& tname) override {
    writable();
    table_data* t = need(tname);
    m_pending[tname] = std::vector<value>(t->def.columns.size());
  }
  void set(const std::u16string& tname, size_t i, const value& v) override {
    auto& row = pending(tname);
    if (i >= row.size()) throw error(3265, "Item not found in this collection.");
    value old = row[i];
    row[i] = v;
    // The limit applies to the whole row, so the new value has to be in place before measuring. A
    // row of exactly max_row still passes.
    if (row_size(*need(tname), row) > m_db->max_row) {
      row[i] = value();
      throw error(3047, "Record is too large.");
    }
  }
  // Works on a copy, so a duplicate error leaves the pending row in place, to be changed and
  // committed again or cancelled.
  void commit(const std::u16string& tname) override {
    table_data* t = need(tname);
    std::vector<value> r = pending(tname);
    // Only a null gets the next number; a value the caller has set is kept.
    for (size_t i = 0; i < r.size(); ++i)
      if (t->def.columns[i].auto_increment && is_null(r[i])) r[i] = value::from_int32(int32_t(t->next_counter));
    for (auto& ix : t->def.indexes) {
      if (!ix.unique && !ix.primary) continue;
      // Turns the index's column names into positions in the row, ignoring case.
      std::vector<size_t> pos;
      for (auto& c : ix.columns)
        for (size_t i = 0; i < t->def.columns.size(); ++i)
          if (uni_equal_no_case(t->def.columns[i].name, c)) pos.push_back(i);
      for (auto& old : t->rows) {
        bool same = true;
        // A duplicate must match in every indexed column: with two columns, (1, 2) and (1, 3) may
        // both be stored.
        for (size_t p : pos) same = same && old[p] == r[p];
        // With no positions found, same stays true for any row, so the empty case must be excluded
        // or a second row could never be added.
        if (same && !pos.empty())
          throw error(
              3022,
              "The changes you requested to the table were not successful because they would create duplicate values in the index, primary key, or relationship.");
      }
    }
    // Moves the counter only after the duplicate checks, so a refused row uses up no number. From
    // 1, a filled-in 1 makes it 2; an explicit 10 makes it 11, and a later explicit 5 leaves it at
    // 11.
    for (size_t i = 0; i < r.size(); ++i)
      if (t->def.columns[i].auto_increment && r[i].kind() == jet::value_kind::int32)
        t->next_counter = std::max<int64_t>(t->next_counter, r[i].as_int() + 1);
    t->rows.push_back(std::move(r));
    m_pending.erase(tname);
  }
  void cancel(const std::u16string& tname) override { m_pending.erase(tname); }
  int64_t row_count(const std::u16string& tname) override { return int64_t(need(tname)->rows.size()); }
  std::unique_ptr<cursor> scan(const std::u16string& tname) override {
    return std::make_unique<fake_cursor>(need(tname)->rows);
  }
  void close() override { m_db->closes++; }

 private:
  void writable() {
    if (m_ro) throw error(3027, "Cannot update. Database or object is read-only.");
  }
  table_data* need(const std::u16string& name) {
    table_data* t = m_db->find(name);
    if (!t)
      throw error(3078,
                  "The Microsoft Jet database engine cannot find the input table or query '" + ascii(name) + "'.");
    return t;
  }
  // The reference points into m_pending and ends when commit() or cancel() erases the entry.
  std::vector<value>& pending(const std::u16string& tname) {
    auto it = m_pending.find(tname);
    if (it == m_pending.end()) throw error(3020, "Update or CancelUpdate without AddNew or Edit.");
    return it->second;
  }
  // Estimates the row's size: 8 to start with, 12 for a memo or long binary column whatever it
  // holds, two per text unit, the length of other binaries, and 8 for anything else, nulls
  // included. A number, a three-letter text and a memo make 8 + 8 + 6 + 12 = 34.
  static size_t row_size(const table_data& t, const std::vector<value>& row) {
    size_t n = 8;
    for (size_t i = 0; i < row.size() && i < t.def.columns.size(); ++i) {
      int ty = t.def.columns[i].type;
      if (ty == ft_memo || ty == ft_long_binary) {
        n += 12;
        continue;
      }
      if (row[i].kind() == jet::value_kind::text) n += row[i].as_text().size() * 2;
      else if (row[i].kind() == jet::value_kind::binary) n += row[i].as_binary().size();
      else n += 8;
    }
    return n;
  }
  // Rows being built, keyed by the table name exactly as passed. Unlike find(), this lookup heeds
  // case, so all calls for one row must spell the name alike.
  std::map<std::u16string, std::vector<value>> m_pending;
  // Makes names fit for the narrow error texts: each UTF-16 unit from 128 up becomes a question
  // mark.
  static std::string ascii(const std::u16string& s) {
    std::string o;
    for (char16_t c : s) o += c < 128 ? char(c) : '?';
    return o;
  }
  std::shared_ptr<database> m_db;
  bool m_ro;
};

}  // namespace

// Puts a database holding just four system tables under the path and returns the same object that
// open() will use, so changes made through it are seen by stores.
std::shared_ptr<database> factory::add_file(const std::u16string& path) {
  auto db = std::make_shared<database>();
  for (const char16_t* n : {u"MSysObjects", u"MSysACEs", u"MSysQueries", u"MSysRelationships"}) {
    table_data t;
    t.def.name = n;
    t.def.attributes = attr_system;
    t.def.columns.push_back(dao_fake::col(u"Id", ft_long, 4));
    db->tables.push_back(t);
  }
  files[path] = db;
  return db;
}

// Both checks come before add_file(), so a refused call leaves no entry behind.
std::unique_ptr<store> factory::create(const std::u16string& path, format f) {
  if (files.count(path)) throw error(3204, "Database already exists.");
  if (path.empty()) throw error(3055, "Not a valid file name.");
  auto db = add_file(path);
  db->fmt = f;
  db->opens++;
  return std::make_unique<fake_store>(db, false);
}

std::unique_ptr<store> factory::open(const std::u16string& path, bool exclusive, bool read_only,
                                     const std::u16string& password) {
  auto it = files.find(path);
  if (it == files.end()) throw error(3024, "Could not find file.");
  if (it->second->password != password) throw error(3031, "Not a valid password.");
  // Counted only once path and password have passed. The exclusive flag is merely recorded, while
  // read_only is also handed to the store, which enforces it.
  it->second->opens++;
  it->second->last_exclusive = exclusive;
  it->second->last_read_only = read_only;
  return std::make_unique<fake_store>(it->second, read_only);
}

}  // namespace dao_fake
