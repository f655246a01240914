// Console output of the command-line program: one mechanism (stdio) for both streams.
// Standard output is flushed before anything goes to standard error, and every write
// is flushed, so that the order on a shared terminal or file is the order of the calls.
#pragma once

#include <string>

// Writes narrow text (ANSI) on standard output.
void kyt_out(const std::string& text);
// Writes narrow text on standard error, after flushing standard output.
void kyt_err(const std::string& text);
// Whether standard output holds a line that has not been ended yet.
bool kyt_out_line_open();
// Wide text in the ANSI code page; a text that cannot be converted gives "".
std::string kyt_ansi(const std::u16string& text);
// Flushes both streams and ends the process with the exit code (-1 gives status 255).
[[noreturn]] void kyt_exit(int code);
