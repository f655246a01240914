// The Access writer's entry: the engine object that picks the DAO engine class for an Access
// format, reads an existing file's version byte and creates or opens databases; the writer's
// exceptions; the rule by which every engine call becomes an exception.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "OLE/ole_ptr.h"
#include "TK/tk_singl.h"
#include "TK/tk_utils.h"
#include "UDB/udb_db.h"
#include "platform/dao/dao_interfaces.h"

// Engine version keys.
enum dao_version_key : int32_t {
  dao_access_2000 = 0,
  dao_access_97 = 1,    // the Access 95/97 choice (Access 7.0/97 files)
  dao_access_95 = 2,    // no caller chooses it
  dao_access_2007 = 3,  // Access 2007 and later (ACE)
  dao_access_none = 4,
};

// One row of the engine class table.
struct dao_engine_class {
  int32_t key;
  CLSID clsid;
  IID iid;
};
extern const dao_engine_class dao_engine_classes[4];

// A failed engine call: the engine's first pending error (message in the ANSI code page, code
// 0x10000 + the engine's number, level 0). When the error list cannot be read, the constructor
// throws a level-1 tk_exception "Unknown exception" instead.
class dao_exception : public tk_exception {
 public:
  dao_exception();
};

// The engine class of Access 2007 and later cannot be created. Not a tk_exception.
class dao_required_exception : public std::exception {
 public:
  const char* what() const noexcept override { return "dao_required_exception"; }
};

// Would remove a database file and its lock file; nothing in this system sets it.
class dao_generator {
 public:
  dao_generator();
  ~dao_generator();
  std::string path;
  bool owned = false;
};

// One engine text (a BSTR) owned until the holder goes.
class dao_bstr {
 public:
  dao_bstr();
  explicit dao_bstr(const std::u16string& text);
  explicit dao_bstr(const std::string& ansi_text);
  virtual ~dao_bstr();
  dao_bstr(const dao_bstr&) = delete;
  dao_bstr& operator=(const dao_bstr&) = delete;
  operator BSTR();
  BSTR* operator&() {
    reset();
    return &m_b;
  }
  std::u16string str() const;
  void reset();
 private:
  BSTR m_b = nullptr;
};

// The engine-call rule: a failed result throws dao_exception.
inline void dao_check(HRESULT hr) {
  if (FAILED(hr)) throw dao_exception();
}
// A success that hands back no object throws a level-1 "Unknown exception".
// The holder is read after the call has filled it.
template <class T>
inline void dao_check(HRESULT hr, const ole_com_ptr<T>& object) {
  if (FAILED(hr)) throw dao_exception();
  if (object.get() == nullptr) throw tk_exception("Unknown exception", 1);
}

// An index's Fields: the engine hands the collection out inside a VARIANT. Throws as
// dao_check does when the call fails or the VARIANT holds no such collection.
ole_com_ptr<DAOIndexFields> dao_index_fields(_DAOIndex* index);

// VARIANT arguments for engine calls, cleared when they go.
class dao_arg {
 public:
  dao_arg() { VariantInit(&v); }
  explicit dao_arg(const std::u16string& s) : dao_arg() {
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocStringLen(s.data(), UINT(s.size()));
  }
  static dao_arg i4(LONG x) {
    dao_arg a;
    a.v.vt = VT_I4;
    a.v.lVal = x;
    return a;
  }
  static dao_arg i2(SHORT x) {
    dao_arg a;
    a.v.vt = VT_I2;
    a.v.iVal = x;
    return a;
  }
  static dao_arg ui2(USHORT x) {
    dao_arg a;
    a.v.vt = VT_UI2;
    a.v.uiVal = x;
    return a;
  }
  static dao_arg boolean(bool x) {
    dao_arg a;
    a.v.vt = VT_BOOL;
    a.v.boolVal = x ? VARIANT_TRUE : VARIANT_FALSE;
    return a;
  }
  dao_arg(dao_arg&& o) noexcept : v(o.v) { VariantInit(&o.v); }
  dao_arg(const dao_arg&) = delete;
  ~dao_arg() { VariantClear(&v); }
  VARIANT v;
};

class dao_engine : public udb_engine, public tk_singleton<dao_engine> {
 public:
  explicit dao_engine(bool com_initialized);
  ~dao_engine() override;

  std::unique_ptr<udb_database> create_db(const std::u16string& path) override;
  std::unique_ptr<udb_database> open_db(const std::u16string& path, uint32_t mode,
                                        const std::u16string& password) override;

  void set_version(int32_t key);
  bool set_version_if(int32_t key);
  static dao_version_key get_acc_version(const std::u16string& path);

  // The engine object (null while no class is selected) and its key.
  _DAODBEngine* get_dbengine() const { return m_dbengine.get(); }
  int32_t get_version() const { return m_version; }

 private:
  void uninitialize();

  ole_com_ptr<_DAODBEngine> m_dbengine;
  int32_t m_version = dao_access_none;
  dao_generator m_generator;
  bool m_com_initialized;
  bool m_com_owned = false;
};
