// The value type's trace lines. Values are made, moved and cleared for every field of
// every row, and nearly all their lines are details below the log's usual threshold:
// the test of the logger's threshold is inline, so that a line that is not written costs
// a load and a compare instead of a call. A line that is written goes the toolkit's way.
#pragma once

#include "TK/tk_log.h"

// Whether a line of the level could be written now (a logger, enabled, the level at its
// threshold); the toolkit's writer then decides as always.
inline bool ole_tracing(int level) {
  const tk_logger* log = tk_logger::try_instance();
  return log != nullptr && log->enabled() && level >= log->threshold();
}

#define OLE_TRACE(level, ...) \
  (ole_tracing(level) ? tk_trace_write(level, __VA_ARGS__) : tk_trace_skip(level, __VA_ARGS__))
#define OLE_WTRACE(level, ...) \
  (ole_tracing(level) ? tk_wtrace_write(level, __VA_ARGS__) : tk_trace_skip(level, __VA_ARGS__))
