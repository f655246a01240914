// SAFEARRAY: a header with the bounds of each dimension and a lock count, and a separately
// allocated, zero-filled data block. The element type is kept in front of the header, as on
// Windows (FADF_HAVEVARTYPE). Elements may be fixed-size scalars, BSTRs or VARIANTs; the
// latter two are released with the array and deep-copied by SafeArrayCopy.
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/oleaut/oleaut.h"

namespace {

// Front of every array allocation: the element type, then the SAFEARRAY and its extra bounds.
struct array_block {
  uint32_t vt;
  uint32_t pad;
  SAFEARRAY sa;
};

constexpr uint64_t max_data_bytes = 0xFFFFFFFFull;  // 4 GiB, far beyond any field value

ULONG element_size(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1: return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: return 2;
    case VT_I4:
    case VT_UI4:
    case VT_R4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR: return 4;
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_I8:
    case VT_UI8: return 8;
    case VT_BSTR: return sizeof(BSTR);
    case VT_DECIMAL: return sizeof(DECIMAL);
    case VT_VARIANT: return sizeof(VARIANT);
    default: return 0;
  }
}

array_block* block_of(SAFEARRAY* psa) {
  return reinterpret_cast<array_block*>(reinterpret_cast<unsigned char*>(psa) -
                                        offsetof(array_block, sa));
}

// The bounds as a plain pointer: the header may carry more bounds than its declared one.
SAFEARRAYBOUND* bounds(SAFEARRAY* psa) { return psa->rgsabound; }

uint64_t element_count(SAFEARRAY* psa) {
  uint64_t n = 1;
  for (UINT i = 0; i < psa->cDims; ++i) n *= bounds(psa)[i].cElements;
  return n;
}

VARTYPE vartype_of(SAFEARRAY* psa) { return static_cast<VARTYPE>(block_of(psa)->vt); }

void release_elements(SAFEARRAY* psa) {
  VARTYPE vt = vartype_of(psa);
  uint64_t n = element_count(psa);
  if (vt == VT_BSTR) {
    auto* p = static_cast<BSTR*>(psa->pvData);
    for (uint64_t i = 0; i < n; ++i) {
      SysFreeString(p[i]);
      p[i] = nullptr;
    }
  } else if (vt == VT_VARIANT) {
    auto* p = static_cast<VARIANT*>(psa->pvData);
    for (uint64_t i = 0; i < n; ++i) VariantClear(&p[i]);
  }
}

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* rgsabound) {
  ULONG elem = element_size(vt);
  if (elem == 0 || cDims == 0 || cDims > 64 || rgsabound == nullptr) return nullptr;
  uint64_t count = 1;
  for (UINT i = 0; i < cDims; ++i) {
    count *= rgsabound[i].cElements;
    if (count * elem > max_data_bytes) return nullptr;
  }
  size_t header = sizeof(array_block) + sizeof(SAFEARRAYBOUND) * (cDims - 1);
  void* raw = std::calloc(1, header);
  if (raw == nullptr) return nullptr;
  auto* blk = new (raw) array_block{};
  blk->vt = vt;
  SAFEARRAY* psa = &blk->sa;
  psa->cDims = static_cast<USHORT>(cDims);
  psa->fFeatures = FADF_HAVEVARTYPE;
  psa->cbElements = elem;
  psa->cLocks = 0;
  // At least one byte, so that the data pointer is never null.
  size_t data_bytes = static_cast<size_t>(count * elem);
  psa->pvData = std::calloc(1, data_bytes == 0 ? 1 : data_bytes);
  if (psa->pvData == nullptr) {
    std::free(raw);
    return nullptr;
  }
  // Windows keeps the rightmost dimension first.
  for (UINT i = 0; i < cDims; ++i) bounds(psa)[cDims - 1 - i] = rgsabound[i];
  return psa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
  SAFEARRAYBOUND b{cElements, lLbound};
  return SafeArrayCreate(vt, 1, &b);
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
  if (psa == nullptr) return S_OK;
  if (psa->cLocks > 0) return DISP_E_ARRAYISLOCKED;
  release_elements(psa);
  std::free(psa->pvData);
  std::free(block_of(psa));
  return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
  if (psa == nullptr) return E_INVALIDARG;
  if (psa->cLocks == 0xFFFFFFFFu) return E_UNEXPECTED;
  ++psa->cLocks;
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
  if (psa == nullptr) return E_INVALIDARG;
  if (psa->cLocks == 0) return E_UNEXPECTED;
  --psa->cLocks;
  return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
  if (psa == nullptr || ppvData == nullptr) return E_INVALIDARG;
  HRESULT hr = SafeArrayLock(psa);
  if (FAILED(hr)) return hr;
  *ppvData = psa->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa == nullptr ? 0 : psa->cDims; }

UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa == nullptr ? 0 : psa->cbElements; }

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
  if (psa == nullptr || plLbound == nullptr) return E_INVALIDARG;
  if (nDim == 0 || nDim > psa->cDims) return DISP_E_BADINDEX;
  *plLbound = bounds(psa)[psa->cDims - nDim].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
  if (psa == nullptr || plUbound == nullptr) return E_INVALIDARG;
  if (nDim == 0 || nDim > psa->cDims) return DISP_E_BADINDEX;
  const SAFEARRAYBOUND& b = bounds(psa)[psa->cDims - nDim];
  *plUbound = static_cast<LONG>(static_cast<int64_t>(b.lLbound) + b.cElements - 1);
  return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
  if (psa == nullptr || pvt == nullptr) return E_INVALIDARG;
  *pvt = vartype_of(psa);
  return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
  if (ppsaOut == nullptr) return E_INVALIDARG;
  *ppsaOut = nullptr;
  if (psa == nullptr) return S_OK;
  // Bounds in the order Create expects (leftmost first).
  SAFEARRAYBOUND given[64];
  for (UINT i = 0; i < psa->cDims; ++i) given[i] = bounds(psa)[psa->cDims - 1 - i];
  VARTYPE vt = vartype_of(psa);
  SAFEARRAY* out = SafeArrayCreate(vt, psa->cDims, given);
  if (out == nullptr) return E_OUTOFMEMORY;
  uint64_t n = element_count(psa);
  if (vt == VT_BSTR) {
    auto* from = static_cast<BSTR*>(psa->pvData);
    auto* to = static_cast<BSTR*>(out->pvData);
    for (uint64_t i = 0; i < n; ++i) {
      if (from[i] == nullptr) continue;
      to[i] = SysAllocStringLen(from[i], SysStringLen(from[i]));
      if (to[i] == nullptr) {
        SafeArrayDestroy(out);
        return E_OUTOFMEMORY;
      }
    }
  } else if (vt == VT_VARIANT) {
    auto* from = static_cast<VARIANT*>(psa->pvData);
    auto* to = static_cast<VARIANT*>(out->pvData);
    for (uint64_t i = 0; i < n; ++i) {
      HRESULT hr = VariantCopy(&to[i], &from[i]);
      if (FAILED(hr)) {
        SafeArrayDestroy(out);
        return hr;
      }
    }
  } else if (n > 0) {
    std::memcpy(out->pvData, psa->pvData, static_cast<size_t>(n * psa->cbElements));
  }
  *ppsaOut = out;
  return S_OK;
}
