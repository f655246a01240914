// The dump reader's trace lines, written one way in every file of the reader:
// ZVN_TRACE(level, format, arguments...) with a narrow or a wide (u"...") format in the
// system's MS printf conventions ("%I64d" for 64-bit values, "%s" for a wide argument
// of a wide format). The lines go to the toolkit's trace log. Without an enabled logger
// a call (or one below the log's threshold) neither formats its line nor evaluates its
// arguments (stream positions, texts).
#pragma once

#include "TK/tk_log.h"

void zv_trace(int level, const char* format, ...);
void zv_trace(int level, const char16_t* format, ...);
// Whether a trace line of the level would be written (to spare preparing its values).
bool zv_tracing(int level);

// Whether a line of the level could be written now, tested inline: most of the reader's
// lines are details below the log's threshold, on the path of every row.
inline bool zv_trace_possible(int level) {
    const tk_logger* log = tk_logger::try_instance();
    return log != nullptr && log->enabled() && level >= log->threshold();
}

#define ZVN_TRACE(level, ...)                                       \
    do {                                                            \
        if (zv_trace_possible(level)) zv_trace(level, __VA_ARGS__); \
    } while (0)
