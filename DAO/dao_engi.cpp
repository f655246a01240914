// The engine object of the Access writer (see dao_engi.h).
#include "DAO/dao_engi.h"

#include <cstdio>
#include <fstream>

#include "DAO/dao_db.h"
#include "TK/tk_log.h"
#include "platform/com/com_runtime.h"
#include "platform/dao/dao_classes.h"

// Loads a DAO engine as a COM object and uses it to create or open Access databases, which are
// handed out as dao_database objects. This table maps a version key to the class to load; several
// keys share a class, and create_db tells them apart by m_version. A version must be set before
// create_db or open_db is called. Failed DAO calls turn into a dao_exception, which takes its text
// from the same engine's error list, so the engine must still be loaded at that moment.
const dao_engine_class dao_engine_classes[4] = {
    {dao_access_95, CLSID_DAODBEngine36, IID_DAODBEngine},
    {dao_access_97, CLSID_DAODBEngine36, IID_DAODBEngine},
    {dao_access_2000, CLSID_DAODBEngine36, IID_DAODBEngine},
    {dao_access_2007, CLSID_DAODBEngineACE, IID_DAODBEngine},
};

// ---- dao_exception ----------------------------------------------------------------------------

dao_exception::dao_exception() : tk_exception("Unknown exception", 0) {
  // Has to be constructed straight after the failed call, because the next failing DAO operation
  // replaces the engine's error list. The first entry supplies text and number. If the list cannot
  // be read, a plain tk_exception is thrown from here instead, and handlers for dao_exception do
  // not catch that.
  tk_trace(2, "dao_exception::dao_exception");
  dao_engine& engine = dao_engine::instance();
  _DAODBEngine* db = engine.get_dbengine();
  if (db == nullptr) {
    tk_trace(1, "Failed on step #%d", 1);
    throw tk_exception("Unknown exception", 1);
  }
  ole_com_ptr<DAOErrors> errors;
  if (FAILED(db->get_Errors(&errors)) || errors.empty()) {
    tk_trace(1, "Failed on step #%d", 1);
    throw tk_exception("Unknown exception", 1);
  }
  ole_com_ptr<DAOError> error;
  dao_arg zero = dao_arg::i4(0);
  if (FAILED(errors->get_Item(zero.v, &error)) || error.empty()) {
    tk_trace(1, "Failed on step #%d", 2);
    throw tk_exception("Unknown exception", 1);
  }
  dao_bstr description;
  if (FAILED(error->get_Description(&description))) {
    tk_trace(1, "Failed on step #%d", 3);
    throw tk_exception("Unknown exception", 1);
  }
  char* ansi = nullptr;
  std::u16string text = description.str();
  // On success the array belongs to this code and is freed with delete[] once copied. Otherwise
  // the text goes through the other conversion.
  if (tk_unicode_to_ansi2(text.c_str(), &ansi) && ansi != nullptr) {
    message = ansi;
    delete[] ansi;
  } else {
    message = tk_wstring_to_ansi(text);
  }
  tk_trace(2, "Got error: %s", message.c_str());
  LONG number = 0;
  if (FAILED(error->get_Number(&number))) {
    tk_trace(1, "Failed on step #%d", 4);
    throw tk_exception("Unknown exception", 1);
  }
  // Keeps the low 16 bits of the DAO number and sets bit 16 above them: 3026 is 0x0BD2 and becomes
  // 0x10BD2. The test below uses the number as the engine gave it.
  error_code = int32_t(0x10000u | (uint32_t(number) & 0xFFFFu));
  tk_trace(2, "Got error code: %08X", unsigned(error_code));
  // A write the disk refused leaves the database incomplete: no record or table after it
  // can be trusted, so the run must stop.
  if (number == 3026) level = 1;
}

// ---- dao_generator, dao_bstr ----------------------------------------------------------------

dao_generator::dao_generator() { tk_trace(2, "dao_generator::ctor"); }

dao_generator::~dao_generator() {
  tk_trace(2, "dao_generator::dtor");
  if (owned && !path.empty()) {
    std::remove((path + ".ldb").c_str());
    std::remove(path.c_str());
  }
}

dao_bstr::dao_bstr() = default;

dao_bstr::dao_bstr(const std::u16string& text) {
  tk_wtrace(1, u"dao_bstr::ctor( wstring=%s )", text.c_str());
  // The length is passed explicitly, so a zero character inside the text does not cut it short;
  // str() reads the length back in the same way.
  m_b = SysAllocStringLen(text.data(), UINT(text.size()));
}

dao_bstr::dao_bstr(const std::string& ansi_text) {
  tk_trace(1, "dao_bstr::ctor( string=%s )", ansi_text.c_str());
  std::u16string w = tk_ansi_to_wstring(ansi_text);
  m_b = SysAllocStringLen(w.data(), UINT(w.size()));
}

dao_bstr::~dao_bstr() { reset(); }

void dao_bstr::reset() {
  if (m_b) SysFreeString(m_b);
  m_b = nullptr;
}

// The string still belongs to this object, so the pointer is valid only while the object lives and
// must not be freed by the caller. It is null for a default-constructed object.
dao_bstr::operator BSTR() {
  tk_trace(1, "dao_bstr::operator BSTR");
  return m_b;
}

std::u16string dao_bstr::str() const { return m_b ? std::u16string(m_b, SysStringLen(m_b)) : std::u16string(); }

// The engine hands out the collection inside a VARIANT. QueryInterface takes a reference of its
// own, so the VARIANT can be cleared before the result is checked, and it is released on the
// failing path too.
ole_com_ptr<DAOIndexFields> dao_index_fields(_DAOIndex* index) {
  VARIANT fv;
  VariantInit(&fv);
  dao_check(index->get_Fields(&fv));
  ole_com_ptr<DAOIndexFields> ifs;
  HRESULT hr = (fv.vt == VT_DISPATCH && fv.pdispVal)
                   ? fv.pdispVal->QueryInterface(DAOIndexFields::iid(), reinterpret_cast<void**>(&ifs))
                   : E_NOINTERFACE;
  VariantClear(&fv);
  dao_check(hr, ifs);
  return ifs;
}

// ---- dao_engine -----------------------------------------------------------------------------

dao_engine::dao_engine(bool com_initialized) : m_com_initialized(com_initialized) {
  tk_trace(2, "dao_engine::ctor");
  dao_stand_in::register_classes();
  // Only a successful CoInitialize may be matched by CoUninitialize, so the result is remembered
  // for the destructor. When the caller has already set up COM, neither call is made here.
  if (!com_initialized) m_com_owned = SUCCEEDED(CoInitialize(nullptr));
}

// The engine object is released before COM is shut down, since no COM pointer may be used after
// that.
dao_engine::~dao_engine() {
  tk_trace(2, "dao_engine::dtor");
  uninitialize();
  if (m_com_owned) CoUninitialize();
}

void dao_engine::uninitialize() {
  if (m_version == dao_access_none) return;
  tk_trace(2, "dao_engine::uninitialize");
  m_dbengine.release();
  m_version = dao_access_none;
}

void dao_engine::set_version(int32_t key) {
  tk_trace(2, "dao_engine::set_version(%d)", key);
  if (set_version_if(key)) return;
  if (key == dao_access_2007) throw dao_required_exception();
  throw tk_exception(
      "Failed to load Data Access Objects (DAO) support library.\nMicrosoft Access installation is "
      "required to proceed with\nthe application.\n",
      1);
}

// Drops the engine in use before trying the new one, so after a false result no engine is loaded,
// even if there was one before. A key missing from the table throws instead of returning false.
bool dao_engine::set_version_if(int32_t key) {
  tk_trace(2, "dao_engine::set_version_if(%d)", key);
  uninitialize();
  const dao_engine_class* row = nullptr;
  for (const auto& c : dao_engine_classes)
    if (c.key == key) {
      row = &c;
      break;
    }
  if (row == nullptr) throw tk_mail_assertion("dao_engi", 441);
  _DAODBEngine* engine = nullptr;
  HRESULT hr = CoCreateInstance(row->clsid, nullptr, CLSCTX_ALL, row->iid, reinterpret_cast<void**>(&engine));
  if (FAILED(hr) || engine == nullptr) {
    tk_trace(2, "CoCreateInstance failed: hr=%08X\n", unsigned(hr));
    if (engine) engine->Release();
    return false;
  }
  tk_trace(2, "CoCreateInstance succeeded!");
  // CoCreateInstance already returned a counted reference, so it is taken over without AddRef.
  m_dbengine.attach(engine);
  // Set only once the engine is in place, because uninitialize() takes dao_access_none to mean
  // there is nothing to release.
  m_version = key;
  return true;
}

dao_version_key dao_engine::get_acc_version(const std::u16string& path) {
  tk_wtrace(2, u"dao_engine::get_acc_version(%s)", path.c_str());
  // The file is read by its wide name (UTF-8 here), so that every valid path can be checked.
  std::ifstream f(tk_wstring_to_utf8(path), std::ios::binary);
  char head[21];
  // The deciding byte is at offset 20, hence the 21 bytes. A missing or shorter file fails the
  // read and ends in the same exception as an unknown version byte.
  if (f && f.read(head, sizeof head)) {
    switch (static_cast<unsigned char>(head[20])) {
      case 0: tk_trace(2, "This is MS Access 7.0/97 file"); return dao_access_97;
      case 1: tk_trace(2, "This is MS Access 2000 file"); return dao_access_2000;
      case 2:
      case 3:
      case 4:
      case 5:
      case 6:
        // 2 is Access 2007; Access 2010 and later write 3 to 6.
        tk_trace(2, "This is MS Access 2007+ file");
        return dao_access_2007;
      default: break;
    }
  }
  throw tk_exception("File '%s' does not comply with MS Access format.", tk_wstring_to_ansi(path).c_str(), 1);
}

std::unique_ptr<udb_database> dao_engine::create_db(const std::u16string& path) {
  tk_wtrace(2, u"dao_engine::create_db (%s)", path.c_str());
  tk_wtrace(3, u"Creating MS Access database '%s'", path.c_str());
  if (m_version == dao_access_none) throw tk_mail_assertion("dao_engi", 163);
  if (m_dbengine.empty()) throw tk_mail_assertion("dao_engi", 166);
  dao_bstr name(path);
  dao_bstr locale(std::u16string(u";LANGID=0x0409;CP=1252;COUNTRY=0"));
  // The Access 95/97 choices ask for the Jet 3 format.
  LONG option = (m_version == dao_access_97 || m_version == dao_access_95) ? dbVersion30 : 0;
  dao_arg opt = dao_arg::i4(option);
  ole_com_ptr<DAODatabase> db;
  HRESULT hr = m_dbengine->CreateDatabase(name, locale, opt.v, &db);
  tk_trace(2, "CreateDatabase returns %08X", unsigned(hr));
  // This one result is reported as a missing installation, with the product named after the chosen
  // version; other failures pass through dao_check.
  if (hr == HRESULT(0x800A0E31u)) {
    throw tk_exception(
        "Failed to load Data Access Objects (DAO) support library.\n%s installation is required to "
        "proceed\nwith the application.\n",
        m_version == dao_access_2000   ? "Microsoft Access 2000"
        : m_version == dao_access_2007 ? "Microsoft Access 2007"
                                       : "Microsoft Access 95/97",
        1);
  }
  dao_check(hr, db);
  // dao_database adds its own reference, so the database stays open when the local pointer goes
  // away.
  return std::make_unique<dao_database>(path, db.get(), 0x72);
}

std::unique_ptr<udb_database> dao_engine::open_db(const std::u16string& path, uint32_t mode,
                                                  const std::u16string& password) {
  tk_wtrace(2, u"dao_engine::open_db(%s, mode=%d)", path.c_str(), int(mode));
  tk_wtrace(3, u"Opening MS Access database '%s'", path.c_str());
  if (m_version == dao_access_none) throw tk_mail_assertion("dao_engi", 239);
  if (m_dbengine.empty()) throw tk_mail_assertion("dao_engi", 242);
  // A ";" would add keys of its own to the connect text.
  if (password.find(u';') != std::u16string::npos) throw tk_exception("The database password must not contain ';'.", 1);
  dao_bstr name(path);
  // The two bits are independent: mode 0x11 opens the file both exclusively and read-only.
  dao_arg exclusive = dao_arg::boolean((mode & 0x10) != 0);
  dao_arg read_only = dao_arg::boolean((mode & 0x01) != 0);
  dao_arg connect(password.empty() ? std::u16string() : u";pwd=" + password);
  tk_trace(2, "Open database using DAO engine");
  ole_com_ptr<DAODatabase> db;
  dao_check(m_dbengine->OpenDatabase(name, exclusive.v, read_only.v, connect.v, &db), db);
  tk_trace(2, "Right after OpenDatabase call");
  return std::make_unique<dao_database>(path, db.get(), mode);
}
