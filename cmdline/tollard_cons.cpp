// The console front end (see tollard_cons.h).
#include "cmdline/tollard_cons.h"

#include "TK/tk_errco.h"
#include "TK/tk_log.h"
#include "TK/tk_utils.h"
#include "cmdline/kyt_cons.h"
#include "wizard/kyt_conv.h"

namespace {

// Ends the process; a run in progress first closes its target, which then replaces the
// destination with the rows appended so far, unless keep is false (the disk refused a
// write, an internal error): the destination then stays as it was.
[[noreturn]] void end_process(int code, bool keep) {
  if (brenno_convertor* conv = brenno_convertor::try_instance()) conv->close_target_now(keep);
  kyt_exit(code);
}

[[noreturn]] void end_with(int code) { end_process(code, true); }

bool silent() {
  brenno_convertor* conv = brenno_convertor::try_instance();
  return conv != nullptr && conv->is_silent();
}

bool is_storage_error(const tk_exception& e) { return e.error_code == 0x10000 + 3026; }

void console_handle(error_handler& h, const tk_exception& e, bool /*fatal*/) {
  tk_trace(2, "error_handler::handle");
  if (e.level == 2) {
    tk_trace(3, "Internal error:\n%s", e.what());
    if (kyt_out_line_open()) kyt_out("\n");
    kyt_out("Internal error: " + std::string(e.what()) + "\n");
    end_process(-1, false);
  }
  const std::string message = h.compose_message(e);
  if (!h.is_quiet()) {
    // A table line still open gets its line end first, so the message stands alone.
    if (kyt_out_line_open()) kyt_out("\n");
    kyt_out("Error:\n" + message + "\n");
  }
  if (e.level == 1) {
    tk_trace(1, "Got 1-level error");
    end_process(-1, !is_storage_error(e));
  }
  tk_trace(1, "Got 0-level error");
}

}  // namespace

tollard_console::tollard_console() {
  status_sink::install(this);
  error_handler::set_front_end(console_handle);
  conv_set_end_hook(end_with);
}

tollard_console::~tollard_console() {
  conv_set_end_hook(nullptr);
  error_handler::set_front_end(nullptr);
  status_sink::install(nullptr);
}

void tollard_console::write_log(const std::string&) {}
void tollard_console::write_log(const std::u16string&) {}
void tollard_console::set_timer(unsigned) {}
void tollard_console::error(const std::string& text) {
  tk_trace(3, "ERROR2:\n%s", text.c_str());
  if (!silent()) kyt_err(text + "\n");
}

void tollard_console::status(const status_point& p) {
  if (silent()) return;
  switch (p.kind) {
    case status_point::reading_file: kyt_out("Reading file " + kyt_ansi(p.name) + "\n"); break;
    case status_point::converting_file:
      kyt_out("Converting Oracle dump file (" + std::to_string(p.count) + " tables)\n");
      break;
    case status_point::table_start: kyt_out("Converting table " + kyt_ansi(p.name)); break;
    case status_point::definitions_only: kyt_out("\n"); break;
    case status_point::table_end: kyt_out(" (" + std::to_string(p.count) + " records)\n"); break;
    case status_point::table_missing: kyt_err("Table " + kyt_ansi(p.name) + " not exists\n"); break;
  }
}

void tollard_console::engine_missing(const std::string& message, const std::string&, const std::string& location) {
  if (silent()) return;
  kyt_err(kyt_ansi(tk_ansi_to_wstring(message)) + "\n");
  kyt_err(location + "\n");
}
