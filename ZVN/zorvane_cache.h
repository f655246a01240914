// The scan cache: what an object scan found (zorvane_file::context) kept in a side
// file named after the dump with the extension "odc", beside the dump or, when that
// folder cannot be written, in the user's documents folder. The context's save and
// load_if (zorvane_file.h) use the functions here.
//
// The file is little-endian: magic 02 F1 E2 E1, the dump size, three short strings
// (u16 length + bytes), the tables, the index groups and the sequences. Names are
// stored as UTF-8. A cache is outside input: every count and position is checked, and
// a damaged or inconsistent file reads as no cache.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ZVN/zorvane_file.h"

// The cache path beside the dump: the extension replaced by "odc" (appended when the
// name has none).
std::u16string zorvane_cache_path(const std::u16string& dump_path);
// The fallback in the documents folder: the dump's name without its extension, "-", a
// hash of the dump's full path in hexadecimal and ".odc", so that dumps of one name in
// different folders keep apart; empty when no folder is known.
std::u16string zorvane_cache_fallback_path(const std::u16string& dump_path);

// The identity of a dump file: a 64-bit hash of its size and of its first and last
// 64 KB (which hold its header); 0 when it cannot be read. Stored behind the sequences.
uint64_t zorvane_dump_fingerprint(const std::u16string& dump_path);

// The bytes of a cache file for the context, with the given dump size.
std::vector<uint8_t> zorvane_cache_bytes(const zorvane_file::context& ctx, int64_t dump_size);
// Fills the context from cache bytes; false for a file that is not a usable cache
// (short, foreign or old magic, dump size 0 or not `dump_size`, damaged, positions
// beyond the dump). With dump_size < 0 the recorded size is not compared.
bool zorvane_cache_parse(const std::vector<uint8_t>& bytes, int64_t dump_size,
                         zorvane_file::context& ctx);
// The fingerprint that cache bytes record, 0 when they hold none.
uint64_t zorvane_cache_fingerprint(const std::vector<uint8_t>& bytes);
// Whether bytes begin like a scan cache of this program (either layout's magic): the
// only kind of file that a cache write replaces.
bool zorvane_is_cache_file(const std::u16string& path);
// Writes the bytes as the file at `path` through a new temporary file in the same
// folder and a rename; never follows a symbolic link and never replaces a file that is
// not a scan cache. False when it cannot; *write_errno then holds the error of a write
// or sync that failed (0 for a refusal).
bool zorvane_cache_write_file(const std::u16string& path, const std::vector<uint8_t>& bytes,
                              int* write_errno = nullptr);
