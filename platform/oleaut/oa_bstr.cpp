// BSTR: UTF-16 text that carries its byte length in the 4 bytes before its first character and
// ends with a zero character that the length does not count. A null BSTR is the empty text.
// In front of the length the block keeps its room for text, so that SysReAllocStringLen can
// fill a string again in place when the new text fits (a record's values are refilled row
// after row with texts of much the same length).
#include <cstdlib>
#include <cstring>

#include "platform/oleaut/oleaut.h"

namespace {

constexpr size_t length_bytes = sizeof(uint32_t);
// The room for text bytes, then the byte length (the BSTR's own prefix).
constexpr size_t header_bytes = 2 * sizeof(uint32_t);
// Largest byte length a BSTR may hold (the prefix is 32 bits, kept below 2 GiB).
constexpr size_t max_bytes = 0x7FFFFFF0u;
// The zero character after the text, and one byte more so that a byte-length BSTR of an odd
// count still ends in a whole zero character.
constexpr size_t tail_bytes = sizeof(OLECHAR) + 1;

unsigned char* block_of(BSTR b) { return reinterpret_cast<unsigned char*>(b) - header_bytes; }

uint32_t room_of(BSTR b) {
  uint32_t room;
  std::memcpy(&room, block_of(b), sizeof room);
  return room;
}

// Sets the byte length and the zeros that end the text.
void set_length(BSTR b, size_t bytes) {
  const uint32_t len = static_cast<uint32_t>(bytes);
  std::memcpy(reinterpret_cast<unsigned char*>(b) - length_bytes, &len, length_bytes);
  std::memset(reinterpret_cast<unsigned char*>(b) + bytes, 0, tail_bytes);
}

// Allocates room for `bytes` bytes of text with its length set and its terminator zeroed;
// the text bytes themselves are zeroed only when `zero` is set (the callers that copy text in
// fill them anyway).
BSTR alloc_bytes(size_t bytes, bool zero) {
  if (bytes > max_bytes) return nullptr;
  // The allocator hands out blocks in steps of 16 bytes: the room up to the block's end is
  // the string's, for a later text a little longer than this one.
  size_t total = (header_bytes + bytes + tail_bytes + 15) & ~size_t(15);
  auto* block = static_cast<unsigned char*>(zero ? std::calloc(1, total) : std::malloc(total));
  if (block == nullptr) return nullptr;
  const uint32_t room = static_cast<uint32_t>(total - header_bytes - tail_bytes);
  std::memcpy(block, &room, sizeof room);
  BSTR b = reinterpret_cast<BSTR>(block + header_bytes);
  set_length(b, bytes);
  return b;
}

size_t wlen(const OLECHAR* s) {
  size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

}  // namespace

BSTR SysAllocString(const OLECHAR* psz) {
  if (psz == nullptr) return nullptr;
  return SysAllocStringLen(psz, static_cast<UINT>(wlen(psz)));
}

BSTR SysAllocStringLen(const OLECHAR* pch, UINT cch) {
  const size_t bytes = static_cast<size_t>(cch) * sizeof(OLECHAR);
  const bool copy = pch != nullptr && cch > 0;
  BSTR b = alloc_bytes(bytes, !copy);
  if (b != nullptr && copy) std::memcpy(b, pch, bytes);
  return b;
}

BSTR SysAllocStringByteLen(const char* psz, UINT len) {
  const bool copy = psz != nullptr && len > 0;
  BSTR b = alloc_bytes(len, !copy);
  if (b != nullptr && copy) std::memcpy(b, psz, len);
  return b;
}

INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len) {
  if (pbstr == nullptr) return 0;
  BSTR old = *pbstr;
  const size_t bytes = static_cast<size_t>(len) * sizeof(OLECHAR);
  // In place when the text fits and the string is not far larger than it needs (a long text
  // once held must not pin its memory under short ones for good).
  if (old != nullptr && bytes <= max_bytes) {
    const size_t room = room_of(old);
    if (bytes <= room && room <= 2 * bytes + 256) {
      // The new text may be a part of the old one.
      if (psz != nullptr && len > 0) std::memmove(old, psz, bytes);
      else if (psz == nullptr) std::memset(old, 0, bytes);
      set_length(old, bytes);
      return 1;
    }
  }
  BSTR fresh = SysAllocStringLen(psz, len);
  if (fresh == nullptr) return 0;
  SysFreeString(old);
  *pbstr = fresh;
  return 1;
}

void SysFreeString(BSTR bstr) {
  if (bstr != nullptr) std::free(block_of(bstr));
}

UINT SysStringByteLen(BSTR bstr) {
  if (bstr == nullptr) return 0;
  uint32_t len;
  std::memcpy(&len, reinterpret_cast<unsigned char*>(bstr) - length_bytes, length_bytes);
  return len;
}

UINT SysStringLen(BSTR bstr) { return SysStringByteLen(bstr) / sizeof(OLECHAR); }
