// The DAO engine stand-in: DBEngine, Database, TableDefs, Fields, Indexes, Relations, QueryDefs,
// Recordset, Properties and Errors over a dao_store. This file holds DBEngine (creating and
// opening databases) and the registration of the engine classes; each other object group has
// a file of its own (dao_object.h for what they share).
//
// Every object is reference counted; children hold their parents' state (the database, the
// engine's error list) alive. A failing call refills the engine's Errors collection with one
// entry and returns 0x800A0000 + DAO's number. Definition fields answer Value with VT_EMPTY;
// missing properties fail with 3270; collections take VT_UI2 (and the other integer types) or a
// name. The SQL is limited to the forms of dao_sql.h.

#include "platform/dao/dao_engine.h"

#include <cstdlib>
#include <fstream>

#include "platform/dao/dao_object.h"

// Keeps the engine classes in every program that links this library (see CMakeLists.txt).
extern "C" int zv_dao_stand_in_anchor;
int zv_dao_stand_in_anchor = 0;

namespace {

using namespace dao_model;

std::atomic<bool> g_fail_create{false};
std::atomic<dao_store::factory*> g_factory{nullptr};

dao_store::factory& current_factory() {
  dao_store::factory* f = g_factory.load();
  return f ? *f : dao_store::jet_factory();
}

enum class engine_class { dao36, ace };

// The version byte of an existing file, or -1.
int version_byte(const std::u16string& path) {
  std::ifstream f(utf8(path), std::ios::binary);
  if (!f) return -1;
  char buf[21];
  if (!f.read(buf, 21)) return -1;
  return static_cast<unsigned char>(buf[20]);
}

class dbengine_impl : public dispatch_obj<_DAODBEngine> {
 public:
  explicit dbengine_impl(engine_class k) : dispatch_obj(std::make_shared<engine_state>()), m_class(k) {}
  HRESULT get_Errors(DAOErrors** out) override {
    DAO_OUT(out);
    *out = new_errors(m_eng);
    return S_OK;
  }
  HRESULT CreateDatabase(BSTR name, BSTR, VARIANT option, DAODatabase** out) override {
    DAO_OUT(out);
    *out = nullptr;
    if (g_fail_create.load() || fail_create_by_environment()) return fail(3633);
    std::u16string path = bstr_text(name);
    if (path.empty()) return fail(3055);
    long opt = 0;
    if (option.vt != VT_EMPTY) dao_values::variant_long(option, opt);
    dao_store::format fmt = dao_store::format::ace;
    if (m_class == engine_class::dao36) {
      fmt = (opt & dbVersion30) ? dao_store::format::jet3 : dao_store::format::jet4;
    }
    return guarded([&] {
      auto db = std::make_shared<db_state>();
      db->eng = m_eng;
      db->path = path;
      db->store = current_factory().create(path, fmt);
      db->refresh();
      *out = new_database(m_eng, db);
      return S_OK;
    });
  }
  HRESULT OpenDatabase(BSTR name, VARIANT options, VARIANT read_only, VARIANT connect, DAODatabase** out) override {
    DAO_OUT(out);
    *out = nullptr;
    std::u16string path = bstr_text(name);
    if (path.empty()) return fail(3055);
    bool exclusive = false, ro = false;
    if (options.vt != VT_EMPTY) dao_values::variant_bool(options, exclusive);
    if (read_only.vt != VT_EMPTY) dao_values::variant_bool(read_only, ro);
    std::u16string conn, password;
    if (connect.vt != VT_EMPTY && !dao_values::variant_text(connect, conn)) return fail(3001);
    if (!parse_connect(conn, password)) return fail(3151);
    if (m_class == engine_class::dao36 && version_byte(path) >= 2) return fail(3343, utf8(path));
    return guarded([&] {
      auto db = std::make_shared<db_state>();
      db->eng = m_eng;
      db->path = path;
      db->read_only = ro;
      db->store = current_factory().open(path, exclusive, ro, password);
      db->refresh();
      *out = new_database(m_eng, db);
      return S_OK;
    });
  }

 private:
  static bool fail_create_by_environment() {
    const char* e = std::getenv("ZV_DAO_FAIL_CREATE");
    return e && e[0] == '1';
  }
  // The connect text: empty, or ";"-separated keys of which only PWD is read.
  static bool parse_connect(const std::u16string& conn, std::u16string& password) {
    size_t start = 0;
    while (start < conn.size()) {
      size_t end = conn.find(u';', start);
      if (end == std::u16string::npos) end = conn.size();
      std::u16string item = conn.substr(start, end - start);
      start = end + 1;
      if (item.empty()) continue;
      size_t eq = item.find(u'=');
      if (eq == std::u16string::npos) return false;
      if (uni_equal_no_case(item.substr(0, eq), u"pwd")) password = item.substr(eq + 1);
    }
    return true;
  }
  engine_class m_class;
};

// Whether ZV_COM_ABSENT_CLASSES names the class ("dao36", "ace" or its braced id).
bool absent_by_environment(const char* short_name, const CLSID& clsid) {
  const char* env = std::getenv("ZV_COM_ABSENT_CLASSES");
  if (env == nullptr || *env == 0) return false;
  auto lower = [](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return s;
  };
  std::string list = lower(env), id = lower(com_guid_to_string(clsid));
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(start, end - start);
    while (!item.empty() && item.front() == ' ') item.erase(item.begin());
    while (!item.empty() && item.back() == ' ') item.pop_back();
    if (item == short_name || item == id) return true;
    start = end + 1;
  }
  return false;
}

// A factory that answers null (the class cannot be made) while the environment removes it.
com_factory engine_factory(engine_class k, const char* short_name, const CLSID& clsid) {
  return [k, short_name, clsid]() -> IUnknown* {
    if (absent_by_environment(short_name, clsid)) return nullptr;
    return static_cast<_DAODBEngine*>(new dbengine_impl(k));
  };
}

struct registrar {
  registrar() { dao_stand_in::register_classes(); }
} g_registrar;

}  // namespace

namespace dao_stand_in {

std::vector<std::pair<std::u16string, uint64_t>> take_text_losses(DAORecordset* rs) {
  return dao_model::recordset_text_losses(rs);
}

void register_classes() {
  static std::once_flag once;
  std::call_once(once, [] {
    com_register_class(CLSID_DAODBEngine36, engine_factory(engine_class::dao36, "dao36", CLSID_DAODBEngine36));
    com_register_class(CLSID_DAODBEngineACE, engine_factory(engine_class::ace, "ace", CLSID_DAODBEngineACE));
  });
}

void set_class_absent(const CLSID& clsid, bool absent) {
  register_classes();
  if (absent) {
    com_register_class(clsid, com_factory());
  } else if (clsid == CLSID_DAODBEngine36) {
    com_register_class(clsid, engine_factory(engine_class::dao36, "dao36", clsid));
  } else if (clsid == CLSID_DAODBEngineACE) {
    com_register_class(clsid, engine_factory(engine_class::ace, "ace", clsid));
  }
}

void set_store_factory(dao_store::factory* f) { g_factory.store(f); }

void set_fail_create(bool on) { g_fail_create.store(on); }

long live_objects() { return g_live.load(); }

}  // namespace dao_stand_in
