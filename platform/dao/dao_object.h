// The base of the DAO engine stand-in's objects, shared by the files of each object group:
// reference-counted pointers, the engine's error list, the state of one open database, the
// object base that turns a store's refusals into DAO failures, and the makers by which one
// group hands out the objects of another. Only platform/dao includes it.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/com_runtime.h"
#include "platform/dao/dao_interfaces.h"
#include "platform/dao/dao_store.h"
#include "platform/dao/dao_values.h"
#include "platform/unicode/uni_case.h"

namespace dao_model {

using dao_store::column;
using dao_store::value;
using dao_values::bstr_text;
using dao_values::widen;

// Objects alive, for the leak checks of tests.
extern std::atomic<long> g_live;

template <class T>
class ref {
 public:
  ref() = default;
  explicit ref(T* p) : m_p(p) {}  // takes over one reference
  ref(const ref& o) : m_p(o.m_p) {
    if (m_p) m_p->AddRef();
  }
  ref& operator=(const ref& o) {
    if (o.m_p) o.m_p->AddRef();
    if (m_p) m_p->Release();
    m_p = o.m_p;
    return *this;
  }
  ~ref() {
    if (m_p) m_p->Release();
  }
  T* get() const { return m_p; }
  T* operator->() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }
  // Hands out a new reference.
  T* add() const {
    if (m_p) m_p->AddRef();
    return m_p;
  }
 private:
  T* m_p = nullptr;
};

template <class T>
ref<T> share(T* p) {
  p->AddRef();
  return ref<T>(p);
}

inline BSTR make_bstr(const std::u16string& s) { return SysAllocStringLen(s.data(), UINT(s.size())); }

inline std::string utf8(const std::u16string& s) { return dao_values::narrow_utf8(s); }

// DAO's English text of an error number; "|" in it is the subject (a table, field or file name).
std::string dao_text(int number, const std::string& subject);

// The engine's error list, shared by every object made through one DBEngine.
struct engine_state {
  std::mutex lock;
  std::vector<std::pair<LONG, std::u16string>> errors;
  HRESULT fail(int number, const std::string& text) {
    std::lock_guard<std::mutex> g(lock);
    errors.clear();
    errors.push_back({LONG(number), widen(text)});
    return HRESULT(0x800A0000u | (uint32_t(number) & 0xFFFFu));
  }
};
using engine_ptr = std::shared_ptr<engine_state>;

// Valid object names: 1 to 64 characters, no leading blank, none of . ! ` [ ] and no control
// characters.
bool valid_name(const std::u16string& n);

// The state of one open database, shared by every object made from it.
struct db_state {
  engine_ptr eng;
  std::unique_ptr<dao_store::store> store;
  std::u16string path;
  bool read_only = false;
  bool closed = false;
  std::vector<dao_store::table> catalog;
  std::map<std::u16string, int> open_tables;  // folded name -> open recordsets

  ~db_state() {
    if (!closed && store) {
      try {
        store->close();
      } catch (...) {
      }
    }
  }
  void refresh() { catalog = store->tables(); }
  dao_store::table* find(const std::u16string& name) {
    for (auto& t : catalog)
      if (uni_equal_no_case(t.name, name)) return &t;
    return nullptr;
  }
};
using db_ptr = std::shared_ptr<db_state>;

template <class I>
class dao_obj : public com_object<I> {
 public:
  explicit dao_obj(engine_ptr e) : m_eng(std::move(e)) { ++g_live; }
  ~dao_obj() override { --g_live; }

 protected:
  HRESULT fail(int number, const std::string& subject = std::string()) {
    return m_eng->fail(number, dao_text(number, subject));
  }
  HRESULT fail(const jet::error& e) { return m_eng->fail(e.number(), e.what()); }
  // Runs f, turning the store's refusals into failures.
  template <class F>
  HRESULT guarded(F&& f) {
    try {
      return f();
    } catch (...) {
      return failure();
    }
  }
  // Inside a handler: the failure of the exception being handled, as guarded gives it (any
  // other exception goes on).
  [[gnu::noinline]] HRESULT failure() {
    try {
      throw;
    } catch (const jet::error& e) {
      return fail(e);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (const std::exception& e) {
      return m_eng->fail(3043, e.what());
    }
  }
  engine_ptr m_eng;
};

// An object of the model that also answers to IDispatch (fields, indexes, definitions,
// recordsets, the database and the engine; the collections do not).
template <class I>
class dispatch_obj : public dao_obj<I> {
 public:
  using dao_obj<I>::dao_obj;

 private:
  void* query_other(REFIID riid) override { return riid == IID_IDispatch ? static_cast<IDispatch*>(this) : nullptr; }
};

#define DAO_OUT(p)              \
  do {                          \
    if (!(p)) return E_POINTER; \
  } while (0)

// ---- makers of each group's objects, for the other groups --------------------------------

struct field_list;
struct index_list;
using field_list_ptr = std::shared_ptr<field_list>;
using index_list_ptr = std::shared_ptr<index_list>;

DAOErrors* new_errors(engine_ptr e);
DAOProperties* new_properties(engine_ptr e, const column& c);
DAOIndexes* new_indexes(engine_ptr e, index_list_ptr l, ref<IUnknown> owner);
_DAOTableDef* new_tabledef(engine_ptr e, db_ptr db, std::u16string name);
DAOTableDefs* new_tabledefs(engine_ptr e, db_ptr db);
DAORecordset* new_recordset(engine_ptr e, db_ptr db, std::u16string table, std::vector<column> cols,
                            std::vector<std::vector<value>> rows, bool append_only, bool read_only,
                            ref<IUnknown> query);
// The text a recordset's table could not hold (see dao_stand_in::take_text_losses).
std::vector<std::pair<std::u16string, uint64_t>> recordset_text_losses(DAORecordset* rs);
_DAOQueryDef* new_querydef(engine_ptr e, db_ptr db, std::u16string name, std::u16string sql);
DAOQueryDefs* new_querydefs(engine_ptr e, db_ptr db, std::vector<dao_store::query> q);
_DAORelation* new_relation(engine_ptr e, dao_store::relation r, bool is_new);
DAORelations* new_relations(engine_ptr e, db_ptr db);
DAODatabase* new_database(engine_ptr e, db_ptr db);

}  // namespace dao_model
