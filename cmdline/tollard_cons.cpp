// The console front end (see tollard_cons.h).
#include "cmdline/tollard_cons.h"

#include "TK/tk_errco.h"
#include "TK/tk_log.h"
#include "wizard/kyt_cons.h"
#include "wizard/kyt_conv.h"

namespace {

// Ends the process after a level-1 or level-2 error; a run in progress first closes its
// target, which then replaces the destination with the rows appended so far, unless the
// disk refused a write or the error is internal (the destination then stays as it was).
[[noreturn]] void end_process(bool keep) {
  if (brenno_convertor* conv = brenno_convertor::try_instance()) conv->close_target_now(keep);
  kyt_exit(-1);
}

bool is_storage_error(const tk_exception& e) {
  return e.error_code == 0x10000 + 3026 || e.error_code == 0x10000 + 3043;
}

void console_handle(error_handler& h, const tk_exception& e, bool /*fatal*/) {
  tk_trace(2, "error_handler::handle");
  if (e.level == 2) {
    tk_trace(3, "Internal error:\n%s", e.what());
    if (kyt_out_line_open()) kyt_out("\n");
    kyt_out("Internal error: " + std::string(e.what()) + "\n");
    end_process(false);
  }
  const std::string message = h.compose_message(e);
  if (!h.is_quiet()) {
    // A table line still open gets its line end first, so the message stands alone.
    if (kyt_out_line_open()) kyt_out("\n");
    kyt_out("Error:\n" + message + "\n");
  }
  if (e.level == 1) {
    tk_trace(1, "Got 1-level error");
    end_process(!is_storage_error(e));
  }
  tk_trace(1, "Got 0-level error");
}

}  // namespace

tollard_console::tollard_console() {
  status_sink::install(this);
  error_handler::set_front_end(console_handle);
}

tollard_console::~tollard_console() {
  error_handler::set_front_end(nullptr);
  status_sink::install(nullptr);
}

void tollard_console::write_log(const std::string&) {}
void tollard_console::write_log(const std::u16string&) {}
void tollard_console::set_timer(unsigned) {}
void tollard_console::error(const std::string& text) { tk_trace(3, "ERROR2:\n%s", text.c_str()); }
