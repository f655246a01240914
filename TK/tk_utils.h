// The toolkit's base: the exception family with its levels, and the conversions between
// narrow (ANSI code page), wide (UTF-16) and UTF-8 text, with a few string helpers.
//
// Levels: 0 a recoverable failure of one value, record or table; 1 an error for the user
// (the operation stops); 2 an internal error (tk_mail_assertion only).
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/win_types.h"

// The exception of the whole system: a message (narrow, ANSI), an error code and a level.
class tk_exception : public std::exception {
 public:
  // The format holds one "%s" for the argument; outside text goes into the argument only.
  tk_exception(const char* format, const char* argument, int level);
  // An empty narrow message becomes "Unknown exception".
  tk_exception(const char* message, int level);
  tk_exception(const std::string& message, int level);
  // The wide message in the ANSI code page; an empty wide message stays empty.
  tk_exception(const char16_t* message, int level);
  tk_exception(const std::u16string& message, int level);
  // Message "Unknown exception".
  explicit tk_exception(int level);

  ~tk_exception() override = default;
  const char* what() const noexcept override { return message.c_str(); }

  int get_level() const { return level; }
  int get_error_code() const { return error_code; }
  const std::string& get_message() const { return message; }

  std::string message;
  int32_t error_code = 0;
  int32_t level = 0;
};

// A failed system call: the code is the thread's last error, the message the prefix and
// the system's text for it ("Unknown exception", prefix unused, when there is no text).
class tk_exception_ex : public tk_exception {
 public:
  tk_exception_ex(const char* prefix, int level);
  // Level 1, no prefix: the system's text alone.
  tk_exception_ex();

 private:
  tk_exception_ex(DWORD code, const char* prefix, int level);
};

// A failed internal check (level 2); file is the source file's short name.
class tk_mail_assertion : public tk_exception {
 public:
  tk_mail_assertion(const char* file, int line);
};

// Ends a conversion after the user chose to abort. Not a tk_exception, on purpose.
class tk_final_exception : public std::exception {
 public:
  tk_final_exception();
};

// "Internal error: \ncode=" followed by the bytes of "file\line" in lower-case hex.
std::string make_err_meggase(const char* file, int line);

// ---- Conversions between strings (failures raise tk_exception_ex level 0). Each result
// ends at the first zero character of the input.

// ANSI code page -> UTF-16.
std::u16string tk_ansi_to_wstring(std::string_view text);
// Bytes of a given code page (0: the ANSI code page) -> UTF-16.
std::u16string tk_ansi_to_ucs2(std::string_view text, UINT code_page);
// UTF-8 -> UTF-16 (invalid bytes become U+FFFD).
std::u16string tk_utf8_to_wstring(std::string_view text);
// UTF-16 -> a code page; -1 (or 0) means the ANSI code page. Characters the code page
// lacks become '?'.
std::string tk_wstring_to_ansi(std::u16string_view text, int code_page = -1);
// UTF-16 -> UTF-8 (a lone surrogate becomes EF BF BD).
std::string tk_wstring_to_utf8(std::u16string_view text);

// ---- Conversions of zero-terminated texts in the ANSI code page; false for a null input
// or a failed conversion, never an exception.

// A new wide array (delete[] it).
bool tk_ansi_to_unicode(const char* text, char16_t** out);
// A new narrow array (delete[] it), sized by asking first.
bool tk_unicode_to_ansi2(const char16_t* text, char** out);
// Into a string.
bool tk_unicode_to_ansi3(const char16_t* text, std::string& out);
bool tk_unicode_to_ansi(const std::u16string& text, std::string& out);
// Into the caller's buffer of buffer_size bytes; false when the text does not fit.
bool tk_unicode_to_ansi1(const char16_t* text, char* buffer, size_t buffer_size);

// ---- Bytes as upper-case hexadecimal: buffer holds 2 * count + 1 characters. A null
// buffer raises tk_mail_assertion.
void tk_bytes_to_hex(const void* bytes, size_t count, char* buffer);
void tk_bytes_to_whex(const void* bytes, size_t count, char16_t* buffer);
std::string tk_bytes_to_hex(const void* bytes, size_t count);
std::u16string tk_bytes_to_whex(const void* bytes, size_t count);

// ---- String helpers.

// Without leading and trailing blanks (0x20 only).
std::string tk_trim(std::string_view text);
std::u16string tk_wtrim(std::u16string_view text);

// Pieces between separators: "" gives none, "a," gives "a" and "", "," two empty pieces.
// The text is read up to its first zero.
std::vector<std::string> tk_split(std::string_view text, char separator);
std::vector<std::u16string> tk_split(std::u16string_view text, char16_t separator);

struct tk_string {
  // Equal without regard to case (simple Unicode case folding of the ANSI texts).
  static bool compare_no_case(const char* a, const char* b);
  static bool compare_no_case(std::string_view a, std::string_view b);
  static bool split(std::string_view text, char separator, std::vector<std::string>& out);
  // Upper-cases a to z in place and returns the result.
  static std::string to_upper(std::string& text);
};

struct tk_wstring {
  // Replaces every occurrence, left to right, never searching inside a replacement;
  // changes the text in place and returns the result. An empty `what` changes nothing.
  static std::u16string replace_all(std::u16string& text, std::u16string_view what, std::u16string_view with);
};

// ---- Files, folders and places (paths are narrow in the ANSI code page, or wide).

// Modes of tk_is_file_exist1/2. tk_file_exists (0x4000): the name exists and is not a folder;
// tk_file_writable (1): it exists, is not a folder and is not read-only; any other mode:
// create the file or empty it (raises tk_exception_ex level 1 when that fails). Use
// tk_can_create_file to test without changing anything.
constexpr int tk_file_exists = 0x4000;
constexpr int tk_file_writable = 1;
bool tk_is_file_exist1(const char* name, int mode);
bool tk_is_file_exist2(const char16_t* name, int mode);
// Whether the file could be created or written, leaving an existing file unchanged and
// no new file behind.
bool tk_can_create_file(const std::u16string& name);
// Whether the path is a folder that can be entered; an empty path (the program's own
// folder) is true.
bool tk_is_path_exist(const char* path);
bool tk_is_path_exist(const char16_t* path);
// Whether the current user may access the path with the access mask (GENERIC_WRITE ...).
bool tk_can_access(const char* path, DWORD desired);
bool tk_can_access(const char16_t* path, DWORD desired);
// (major << 16) | minor of a system library; only the common controls are known
// (6.0); nothing is ever loaded. 0 for any other name.
DWORD get_dll_version(const char16_t* library);

// The program file's full path (raises tk_mail_assertion when it cannot be had).
std::string tk_get_module_path();
std::u16string tk_get_module_wpath();
// Drive and folder of the program file, with its trailing separator.
std::string tk_get_module_folder();
std::u16string tk_get_module_wfolder();
// The user's documents folder; empty on failure.
std::u16string tk_get_user_home_wpath();
