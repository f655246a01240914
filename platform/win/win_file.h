// Files and folders: attributes, create-or-empty, delete, access checks by mode bits,
// and the user's documents folder. Paths are wide; they reach the OS as UTF-8. Paths
// longer than win_max_path are refused (last error 206), never cut.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/win/win_types.h"

enum : DWORD {
  FILE_ATTRIBUTE_READONLY = 0x00000001,
  FILE_ATTRIBUTE_DIRECTORY = 0x00000010,
  FILE_ATTRIBUTE_ARCHIVE = 0x00000020,
  FILE_ATTRIBUTE_NORMAL = 0x00000080,
  INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF,
};

enum : DWORD {
  GENERIC_READ = 0x80000000,
  GENERIC_WRITE = 0x40000000,
  GENERIC_EXECUTE = 0x20000000,
  GENERIC_ALL = 0x10000000,
  FILE_GENERIC_READ = 0x00120089,
  FILE_GENERIC_WRITE = 0x00120116,
  FILE_GENERIC_EXECUTE = 0x001200A0,
  FILE_ALL_ACCESS = 0x001F01FF,
};

// Attributes of a file or folder; INVALID_FILE_ATTRIBUTES (last error 2 or 3) when it
// cannot be read. "Read-only" means no write bit at all in the mode (so it holds for
// root too).
DWORD GetFileAttributesW(LPCWSTR path);
DWORD win_get_file_attributes(std::u16string_view path);

// Deletes a file (not a folder); false with the last error set.
BOOL DeleteFileW(LPCWSTR path);

// Creates the file, or empties it when it exists (CREATE_ALWAYS); false with the last
// error set.
bool win_create_or_empty(std::u16string_view path);

// Whether the file could be created or opened for writing, without changing an existing
// file and leaving no new file behind.
bool win_can_create_file(std::u16string_view path);

// The file-specific mask for a generic access mask (MapGenericMask with the file mapping).
DWORD win_map_generic_mask(DWORD desired);

// Whether the current user may access the file or folder with the (generic or
// file-specific) access mask: read, write and execute rights by the effective ids
// (faccessat with AT_EACCESS); writing into a folder also needs search right. A missing
// path gives false.
bool win_can_access(std::u16string_view path, DWORD desired);

// Opens a regular file for reading by its OS path: the descriptor, or -1 when the name does
// not open or is no regular file (a pipe, a device, a folder), so that no reader waits or
// reads endlessly. win_open_no_follow: a link is not followed; win_open_no_wait: the open
// itself never waits (a FIFO's would), later reads do. *size, when given, is the file's size.
enum : unsigned { win_open_no_follow = 1, win_open_no_wait = 2 };
int win_open_regular(const std::string& utf8_path, unsigned flags = 0, int64_t* size = nullptr);
// The size of an open file, -1 when it cannot be told.
int64_t win_file_size(int fd);

// How win_replace_file treats its file. mode: the permission bits of the new file.
// own_regular_only: an existing file of that name is replaced only when it is a regular file
// of this user (a link, a folder or another user's file stays, and nothing is written);
// replaceable, when set, is asked as well about such a file.
struct win_replace_rules {
  unsigned mode = 0600;
  bool own_regular_only = false;
  std::function<bool(const std::string& utf8_path)> replaceable;
};
// What win_replace_file did: ok, or the errno of the step that failed (0 when a rule refused);
// write_errno is that errno only when writing, syncing or closing the data failed (a full
// disk, say), 0 for every other failure.
struct win_replace_result {
  bool ok = false;
  int error = 0;
  int write_errno = 0;
};
// Writes the bytes to a new temporary file beside utf8_path (created exclusively, never an
// existing one), syncs it and renames it over utf8_path, so that a reader finds the old file
// or the new one whole. On failure the temporary is removed and the file is unchanged.
win_replace_result win_replace_file(const std::string& utf8_path, std::string_view bytes,
                                    const win_replace_rules& rules);

bool win_is_directory(std::u16string_view path);
bool win_exists(std::u16string_view path);

// The user's documents folder: $XDG_DOCUMENTS_DIR, the XDG user-dirs setting, then
// $HOME/Documents when it exists, else $HOME; empty (last error set) when there is none.
std::u16string win_documents_folder();

// What stat (or, with follow false, lstat) tells of a path in its OS form (UTF-8); false
// when the path cannot be read. mode holds the permission bits.
struct win_path_status {
  bool regular = false;
  bool directory = false;
  int64_t size = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t mtime_sec = 0;
  int64_t mtime_nsec = 0;
  unsigned mode = 0;
};
bool win_path_status_of(const std::string& utf8_path, win_path_status& status, bool follow = true);
// Whether the real user may create and rename files in the folder (write and search rights).
bool win_folder_allows_writing(const std::string& utf8_folder);
