// Console output (see kyt_cons.h).
#include "cmdline/kyt_cons.h"

#include <cstdio>
#include <cstdlib>

#include "platform/win/win_codepage.h"

namespace {
bool g_line_open = false;
// A console that went away (a closed pipe, a full disk under a redirection) is not
// written again: the conversion does not depend on anyone reading its lines.
bool g_out_broken = false;
bool g_err_broken = false;
}

void kyt_out(const std::string& text) {
  if (text.empty() || g_out_broken) return;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    g_out_broken = true;
    std::clearerr(stdout);
  }
  g_line_open = text.back() != '\n';
}

void kyt_err(const std::string& text) {
  if (!g_out_broken && std::fflush(stdout) != 0) g_out_broken = true;
  if (g_err_broken) return;
  if (std::fwrite(text.data(), 1, text.size(), stderr) != text.size() || std::fflush(stderr) != 0) {
    g_err_broken = true;
    std::clearerr(stderr);
  }
}

bool kyt_out_line_open() { return g_line_open; }

std::string kyt_ansi(const std::u16string& text) {
  std::string out;
  if (!win_wide_to_mb(CP_ACP, text, out)) return std::string();
  return out;
}

void kyt_exit(int code) {
  if (!g_out_broken) std::fflush(stdout);
  if (!g_err_broken) std::fflush(stderr);
  std::exit(code);
}
