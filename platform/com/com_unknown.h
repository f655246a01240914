// COM basics: GUIDs, HRESULT codes of the COM runtime and the IUnknown interface with its
// reference counting. Every interface of the engine objects derives from IUnknown; the OLE
// value layer holds such pointers in ole_com_ptr and in VARIANTs (VT_UNKNOWN, VT_DISPATCH).
// Header only, so that platform/oleaut can release interface pointers without a link
// dependency on platform/com.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "platform/win/win_types.h"

// HRESULT codes, spelled as on Windows.
#ifndef S_OK
#define S_OK ((HRESULT)0)
#endif
#ifndef S_FALSE
#define S_FALSE ((HRESULT)1)
#endif
#ifndef E_NOTIMPL
#define E_NOTIMPL ((HRESULT)0x80004001u)
#endif
#ifndef E_NOINTERFACE
#define E_NOINTERFACE ((HRESULT)0x80004002u)
#endif
#ifndef E_POINTER
#define E_POINTER ((HRESULT)0x80004003u)
#endif
#ifndef E_FAIL
#define E_FAIL ((HRESULT)0x80004005u)
#endif
#ifndef E_UNEXPECTED
#define E_UNEXPECTED ((HRESULT)0x8000FFFFu)
#endif
#ifndef E_OUTOFMEMORY
#define E_OUTOFMEMORY ((HRESULT)0x8007000Eu)
#endif
#ifndef E_INVALIDARG
#define E_INVALIDARG ((HRESULT)0x80070057u)
#endif
#ifndef CLASS_E_NOAGGREGATION
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110u)
#endif
#ifndef REGDB_E_CLASSNOTREG
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154u)
#endif
#ifndef CO_E_NOTINITIALIZED
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0u)
#endif
#ifndef RPC_E_CHANGED_MODE
#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106u)
#endif
#ifndef SUCCEEDED
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#endif
#ifndef FAILED
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#endif

// A GUID with the Windows layout (16 bytes).
struct com_guid {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
static_assert(sizeof(com_guid) == 16, "GUID layout");

using GUID = com_guid;
using IID = com_guid;
using CLSID = com_guid;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline bool operator==(const com_guid& a, const com_guid& b) { return std::memcmp(&a, &b, sizeof(com_guid)) == 0; }
inline bool operator!=(const com_guid& a, const com_guid& b) { return !(a == b); }
inline bool IsEqualGUID(const com_guid& a, const com_guid& b) { return a == b; }
inline bool IsEqualIID(const com_guid& a, const com_guid& b) { return a == b; }

// {00000000-0000-0000-C000-000000000046}
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {00020400-0000-0000-C000-000000000046}
inline constexpr IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// The root interface: reference counting and interface discovery. AddRef and Release return
// the count after the call, as on Windows; an object frees itself when Release reaches 0.
struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};

// Automation interface; only its identity matters to this system (a VARIANT type number).
struct IDispatch : IUnknown {};

// Reference-counting implementation of IUnknown for an object exposing interface I (I derives
// from IUnknown and has a static `iid()`), starting with one reference owned by its creator.
// Further interfaces can be answered by overriding query_other.
template <class I>
class com_object : public I {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == I::iid()) {
      *ppv = static_cast<I*>(this);
    } else {
      *ppv = query_other(riid);
      if (*ppv == nullptr) return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG Release() override {
    ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

 protected:
  com_object() = default;
  com_object(const com_object&) = delete;
  com_object& operator=(const com_object&) = delete;
  // Pointer for another interface this object implements, or null.
  virtual void* query_other(REFIID) { return nullptr; }

 private:
  std::atomic<ULONG> refs_{1};
};
