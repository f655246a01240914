// The trace log: tk_trace / tk_wtrace append lines to the file of the one tk_logger.
//
// Levels: 1 detail, 2 steps and object lives, 3 milestones and errors. A line is the
// optional "hh:mm:ss " local time, the text and CR LF; each line opens and closes the
// file. Without a logger, or with it disabled, a call returns before any formatting.
// Outside text is only ever an argument, never the format.
#pragma once

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "TK/tk_singl.h"

class tk_logger : public tk_singleton<tk_logger> {
 public:
  // path nullptr: the program's path with the extension ".log". When enabled the file is
  // emptied at once.
  tk_logger(const char* path, bool enabled, int threshold, bool timestamp);
  ~tk_logger() override;

  // Points the log at a file and enables it; the file is emptied by the next trace call
  // unless a file was emptied already since logging was enabled.
  void set_path_and_enable(const std::string& path);
  void set_enabled(bool on) { enabled_ = on; }
  void set_threshold(int threshold) { threshold_ = threshold; }
  void set_timestamp(bool on) { timestamp_ = on; }

  const std::string& path() const { return path_; }
  int threshold() const { return threshold_; }
  bool enabled() const { return enabled_; }
  bool truncated() const { return truncated_; }
  bool timestamp() const { return timestamp_; }

  // The writers' common part: empties the file when due, then writes one line at the
  // level when it reaches the threshold.
  bool prepare(int level);
  void write_line(const std::string& text);

 private:
  void empty_file();

  std::string path_;  // narrow, ANSI code page
  int threshold_;
  bool crlf_ = true;
  std::atomic<bool> enabled_;
  bool truncated_ = false;
  bool timestamp_;
};

// The default log path: the program file's folder and name, extension ".log" (ANSI).
std::string tk_get_default_log_path();

// Whether a trace call of this level writes its line now (doing first what such a call does,
// emptying the file when due). Callers whose trace arguments cost work (a copy, a value turned
// into text) ask before they build them.
bool tk_tracing(int level);

// Lines of a thread that are to be written later, in order, by another one (the log
// file and its emptying stay with one thread): while a capture lives, the trace calls of
// its thread append (level, line) to the list instead of writing.
using tk_trace_lines = std::vector<std::pair<int, std::string>>;
class tk_trace_capture {
 public:
  explicit tk_trace_capture(tk_trace_lines* into);
  ~tk_trace_capture();
  tk_trace_capture(const tk_trace_capture&) = delete;
  tk_trace_capture& operator=(const tk_trace_capture&) = delete;

 private:
  tk_trace_lines* previous_;
};
// Writes captured lines as their own trace calls would have.
void tk_trace_replay(const tk_trace_lines& lines);

// The writers behind tk_trace / tk_wtrace.
void tk_trace_write(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void tk_wtrace_write(int level, const char16_t* format, ...);

// Without an enabled logger a trace call costs only the evaluation of its arguments
// (kept, so that an argument's side effects stay): no call, no variadic frame.
inline bool tk_trace_possible() {
  const tk_logger* log = tk_logger::try_instance();
  return log != nullptr && log->enabled();
}
template <class... A>
inline void tk_trace_skip(int, const char*, A...) {}
template <class... A>
inline void tk_trace_skip(int, const char16_t*, A...) {}

#define tk_trace(...) (tk_trace_possible() ? tk_trace_write(__VA_ARGS__) : tk_trace_skip(__VA_ARGS__))
#define tk_wtrace(...) (tk_trace_possible() ? tk_wtrace_write(__VA_ARGS__) : tk_trace_skip(__VA_ARGS__))
