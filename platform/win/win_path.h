// Paths: the program's own path, the current folder, lexical full paths, and splitting
// and joining in the manner of _splitpath/_makepath, with '/' and no drive.
//
// Wide paths are the system's form; they reach the OS as UTF-8 (win_path_to_os).
#pragma once

#include <string>
#include <string_view>

#include "platform/win/win_types.h"

// The largest path this layer hands to the OS; longer paths are refused, never cut.
constexpr size_t win_max_path = 4095;

std::string win_path_to_os(std::u16string_view path);
std::u16string win_path_from_os(std::string_view path);

// Full path of the running program (/proc/self/exe); empty (last error set) on failure.
std::u16string win_module_path();

// The current folder, without a trailing '/' (except for "/"); empty on failure.
std::u16string win_get_cwd();
bool win_set_cwd(std::u16string_view path);

// The absolute form of a path, made lexically: a relative path is put under the current
// folder, "." and ".." and repeated separators are resolved; symbolic links are not
// followed. A trailing separator is kept. Backslashes count as separators.
std::u16string win_full_path(std::u16string_view path);

// The parts of a path as _splitpath gives them: drive (always empty here), folder up to
// and including its last separator, name, and extension from the last dot of the file
// name on (with its dot; "" when none). Null pointers are skipped.
void win_split_path(std::u16string_view path, std::u16string* drive, std::u16string* dir,
                    std::u16string* name, std::u16string* ext);

// Joins parts as _makepath does: a '/' is added after a folder that lacks one, and a
// '.' before an extension that lacks one.
std::u16string win_make_path(std::u16string_view drive, std::u16string_view dir, std::u16string_view name,
                             std::u16string_view ext);
