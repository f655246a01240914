// The status-line sink: where the dump reader and the conversion driver hand their
// status lines (each already ending in CR LF), ask for progress polling, and report a
// standard exception that ended a run. Each front end implements it and installs one.
#pragma once

#include <cstdint>
#include <string>

// One status point of the conversion driver. text is the full status line (empty where
// the point has none); name and count are its parts, for a front end that shows its own
// shorter form.
struct status_point {
  enum kind_t { reading_file, converting_file, table_start, table_end, definitions_only, table_missing };
  kind_t kind;
  std::u16string text;
  std::u16string name;
  uint64_t count = 0;
};

class status_sink {
 public:
  virtual ~status_sink();

  // A narrow status line in the ANSI code page; returns when the line has been taken.
  virtual void write_log(const std::string& text) = 0;
  virtual void write_log(const std::u16string& text) = 0;
  // Start polling the progress values every period milliseconds (always 200).
  virtual void set_timer(unsigned period_ms) = 0;
  // A standard exception (not a tk_exception) ended the run; text is its what().
  virtual void error(const std::string& text) = 0;

  // A status point of the driver; by default its line goes to write_log.
  virtual void status(const status_point& point);
  // The engine for the newest Access format cannot be made: message, the caption of the
  // download link and its location. By default the message goes to error().
  virtual void engine_missing(const std::string& message, const std::string& link_caption,
                              const std::string& location);

  // The front end installs its sink at start-up (nullptr removes it).
  static void install(status_sink* sink);
  // The installed sink or nullptr.
  static status_sink* installed();
  // The installed sink; raises tk_mail_assertion when there is none.
  static status_sink& get();
};
