// What the dump reader's files share: the toolkit's exceptions, the reader's traces, the
// reader's status lines and error reports, and the text conversions of dump text.
#pragma once

#include <cstdarg>
#include <string>

#include "TK/tk_log.h"
#include "TK/tk_utils.h"
#include "platform/win/win_time.h"
#include "ZVN/zorvane_trace.h"

// UTF-16 <-> UTF-8 (paths, lossless for valid text).
std::string zorvane_utf16_to_utf8(const std::u16string& text);
// Validating UTF-8 -> UTF-16: invalid UTF-8 raises utfcpp's exception.
std::u16string zorvane_utf8_to_utf16_checked(const std::string& bytes);
// UTF-8 -> UTF-16 where invalid bytes become U+FFFD; never raises.
std::u16string zorvane_utf8_to_utf16_lossy(const std::string& bytes);
// Bytes of a Windows code page (0: the system's ANSI code page) -> UTF-16; a failure
// raises the toolkit's level-0 conversion error.
std::u16string zorvane_ansi_to_wide(const std::string& bytes, int code_page);

// A status line of the reader: handed to the front end's status-line sink and traced
// at level 3. The format is the reader's own text; values are arguments only.
void zorvane_status(const char* format, ...);

// Hands an error the reader found to the process's error handler (traced only when the
// program has none).
void zorvane_report_error(const tk_exception& e, bool fatal);
