// Console output (see kyt_cons.h).
#include "cmdline/kyt_cons.h"

#include <cstdio>
#include <cstdlib>

#include "platform/win/win_codepage.h"

namespace {
bool g_line_open = false;
}

void kyt_out(const std::string& text) {
  if (text.empty()) return;
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  g_line_open = text.back() != '\n';
}

void kyt_err(const std::string& text) {
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

bool kyt_out_line_open() { return g_line_open; }

std::string kyt_ansi(const std::u16string& text) {
  std::string out;
  if (!win_wide_to_mb(CP_ACP, text, out)) return std::string();
  return out;
}

void kyt_exit(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(code);
}
