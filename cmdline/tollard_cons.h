// The console front end of the command-line program: how the error handler presents an
// exception (levels 0 and 1 as "Error:" and the message on standard output unless quiet,
// level 2 as "Internal error: " always; levels 1 and 2 end the process with -1), the
// console's status-line sink, which shows none of the dump reader's lines but the
// driver's status points in their short console form, and the process end.
#pragma once

#include <string>

#include "TK/tk_sink.h"

class tollard_console : public status_sink {
 public:
  // Installs itself as the sink and as the error handler's front end.
  tollard_console();
  ~tollard_console() override;

  void write_log(const std::string& text) override;
  void write_log(const std::u16string& text) override;
  void set_timer(unsigned period_ms) override;
  void error(const std::string& text) override;
  void status(const status_point& point) override;
  void engine_missing(const std::string& message, const std::string& link_caption,
                      const std::string& location) override;
};
