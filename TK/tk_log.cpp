// Trace log writers and the logger that holds the log file's settings.
#include "TK/tk_log.h"

#include <cerrno>

#include "TK/tk_dest.h"

#include <cstdarg>
#include <cstdio>

#include "platform/win/win_codepage.h"
#include "platform/win/win_format.h"
#include "platform/win/win_path.h"
#include "platform/win/win_time.h"

namespace {

// A narrow (ANSI) path as the OS takes it.
std::string os_path(const std::string& ansi) {
  std::u16string wide;
  if (!win_mb_to_wide(CP_ACP, ansi, wide)) return ansi;
  return win_path_to_os(wide);
}

// A wide line is cut to what the Windows buffer of 10240 wide characters holds.
constexpr size_t k_wide_line_max = 10239;

}  // namespace

std::string tk_get_default_log_path() {
  std::u16string module = win_module_path();
  std::u16string drive, dir, name, ext;
  win_split_path(module, &drive, &dir, &name, &ext);
  std::string out;
  win_wide_to_mb(CP_ACP, win_make_path(drive, dir, name, u".log"), out);
  return out;
}

tk_logger::tk_logger(const char* path, bool enabled, int threshold, bool timestamp)
    : path_(path ? std::string(path) : tk_get_default_log_path()), threshold_(threshold), enabled_(enabled),
      timestamp_(timestamp) {
  if (enabled_) {
    empty_file();
    truncated_ = true;
  }
}

tk_logger::~tk_logger() = default;

void tk_logger::set_path_and_enable(const std::string& path) {
  path_ = path;
  enabled_ = true;
}

void tk_logger::empty_file() {
  if (FILE* f = std::fopen(os_path(path_).c_str(), "wb")) std::fclose(f);
}

bool tk_logger::prepare(int level) {
  if (!truncated_) {
    empty_file();
    truncated_ = true;
  }
  return level >= threshold_;
}

void tk_logger::write_line(const std::string& text) {
  FILE* f = std::fopen(os_path(path_).c_str(), "ab");
  if (f == nullptr) return;
  errno = 0;
  bool ok = true;
  if (timestamp_) {
    SYSTEMTIME st{};
    GetLocalTime(&st);
    std::string t = win_format("%02d:%02d:%02d ", st.wHour, st.wMinute, st.wSecond);
    ok = std::fwrite(t.data(), 1, t.size(), f) == t.size();
  }
  ok = ok && std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (crlf_) ok = ok && std::fwrite("\r\n", 1, 2, f) == 2;
  ok = std::fflush(f) == 0 && ok;
  const int err = errno;
  if (std::fclose(f) != 0) ok = false;
  if (!ok) {
    // A trace call cannot raise; the failure is reported by the front end, and the log
    // stops here rather than leave gaps in it.
    enabled_ = false;
    tk_note_storage_failure(tk_write_failure_text(path_, err != 0 ? err : EIO));
  }
}

namespace {

thread_local tk_trace_lines* t_capture = nullptr;

// The logger when a line of this level is to be written now, else null. A thread that
// captures its lines keeps them without touching the file (the threshold alone decides).
tk_logger* writing_logger(int level) {
  tk_logger* log = tk_logger::try_instance();
  if (log == nullptr || !log->enabled()) return nullptr;
  if (t_capture != nullptr) return level >= log->threshold() ? log : nullptr;
  return log->prepare(level) ? log : nullptr;
}

void put_line(tk_logger* log, int level, std::string&& text) {
  if (t_capture != nullptr) t_capture->emplace_back(level, std::move(text));
  else log->write_line(text);
}

}  // namespace

tk_trace_capture::tk_trace_capture(tk_trace_lines* into) : previous_(t_capture) { t_capture = into; }
tk_trace_capture::~tk_trace_capture() { t_capture = previous_; }

void tk_trace_replay(const tk_trace_lines& lines) {
  for (const auto& [level, text] : lines)
    if (tk_logger* log = writing_logger(level)) log->write_line(text);
}

bool tk_tracing(int level) { return writing_logger(level) != nullptr; }

void tk_trace_write(int level, const char* format, ...) {
  tk_logger* log = writing_logger(level);
  if (log == nullptr) return;
  va_list args;
  va_start(args, format);
  std::string text = win_vformat(format, args);
  va_end(args);
  put_line(log, level, std::move(text));
}

void tk_wtrace_write(int level, const char16_t* format, ...) {
  tk_logger* log = writing_logger(level);
  if (log == nullptr) return;
  va_list args;
  va_start(args, format);
  std::u16string text = win_vwformat(format, args);
  va_end(args);
  if (text.size() > k_wide_line_max) {
    size_t n = k_wide_line_max;
    // Never keep half of a surrogate pair.
    if (text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
    text.resize(n);
  }
  put_line(log, level, win_utf16_to_utf8(text));
}
