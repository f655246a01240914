// The converter shared by both programs: all settings of one conversion, the dump opener
// that holds the dump reader and the opened source database, the destination checks,
// the profile exchange, the table-list file and the conversion run itself (operator()).
//
// The converter does not know which front end runs it: every status line goes to the
// installed status-line sink, every error to the error handler, and the end of the
// process to the hook the front end installs. The two settings open_dump_in_run and
// all_tables_when_none choose the few steps in which the runs of the programs differ.
//
// Threads: in the wizard the run executes on a worker while the user-interface thread
// reads the counters, the done flag and the current table: the counters and done are
// atomics, the current table is read and written under a mutex.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "TK/tk_regk.h"
#include "TK/tk_singl.h"
#include "TK/tk_threa.h"
#include "ZVN/zorvane_file.h"
#include "ZVN/zorvane_reader.h"

class udb_profile;
class udb_database;
class udb_recordset;
class zorvane_table;
class dao_engine;

// Ends the process with an exit code; installed by the front end (nullptr: flush the
// standard streams and end at once).
using conv_end_hook = void (*)(int code);
void conv_set_end_hook(conv_end_hook hook);
[[noreturn]] void conv_end_process(int code);

// The part of a converter that knows the generic model: mode, counters, table lists and
// the flags of a run.
class udb_converter : public tk_converter {
 public:
  using named_text = std::pair<std::u16string, std::u16string>;

  udb_converter();
  ~udb_converter() override;

  void set_mode(int32_t m);

  virtual bool load_profile(udb_profile& profile);
  virtual bool store_profile(udb_profile& profile);

  // Replaces sel_tables with the names of a table-list file (one name a line, UTF-8
  // after a byte order mark, else the ANSI code page). path is narrow (ANSI).
  void process_tab_file(const std::string& path);

  std::u16string get_current_table() const;
  void set_current_table(const std::u16string& name);

  int32_t mode = 0;
  std::atomic<uint32_t> table_count{0};
  std::atomic<uint32_t> tables_done{0};
  std::atomic<uint64_t> table_records{0};
  std::atomic<uint64_t> records_done{0};
  std::vector<std::u16string> sel_tables;
  std::vector<named_text> profile_tables;
  std::vector<named_text> profile_views;
  std::vector<named_text> profile_queries;
  bool tab_def = false;
  bool skip_idx = false;  // kept and exchanged; the run creates no indexes yet

 private:
  mutable std::mutex current_mutex_;
  std::u16string current_table_;
};

// The settings key of the wizard, made here and opened only by the wizard.
class tk_serializer {
 public:
  tk_serializer();
  virtual ~tk_serializer();
  tk_reg_key reg_key;
};

// The MS Access settings that profiles carry; no run passes them to the engine.
class acc_converter_impl {
 public:
  acc_converter_impl();
  virtual ~acc_converter_impl();
  bool load_profile(udb_profile& profile);
  bool store_profile(udb_profile& profile);

  std::u16string database_password;
  std::u16string workgroup_user;
  std::u16string workgroup_password;
  std::u16string workgroup_file;
};

// The dump opener: opens the dump that the converter names and keeps the source
// database until the run takes it over.
template <class T>
class zorvane_opener_t : public tk_thread_functor, public tk_singleton<zorvane_opener_t<T>> {
 public:
  zorvane_opener_t();
  ~zorvane_opener_t() override;
  void operator()() override;
  zorvane_file* get_db() const { return database; }
  // Forgets the database without deleting it (the run has taken it over).
  void release_db() { database = nullptr; }

  zorvane_file* database = nullptr;
  zorvane_reader reader;
};

class brenno_convertor;

// Guard of one run: traces its start and end and sets the done flag when it goes.
class init_conversion {
 public:
  init_conversion(std::atomic<bool>* done, bool com_ready);
  ~init_conversion();
  init_conversion(const init_conversion&) = delete;
  init_conversion& operator=(const init_conversion&) = delete;

 private:
  std::atomic<bool>* done_;
  bool com_ready_;
};

class brenno_convertor : public udb_converter,
                         public tk_serializer,
                         public acc_converter_impl,
                         public tk_singleton<brenno_convertor> {
 public:
  brenno_convertor();
  ~brenno_convertor() override;

  // The conversion run.
  void operator()() override;
  bool is_done() override { return false; }

  void check_dest();
  void get_all_tables(std::vector<std::u16string>& list);

  // The wizard's remembered choices (dest, format, open_on_exit, skip_idx, tab_def, src)
  // in the per-user settings store: store false loads them (with their defaults), true
  // writes them. True when the key opened and every value was exchanged.
  bool serialize(bool store);

  bool load_profile_file(const std::u16string& path);
  bool store_profile_file(const std::u16string& path);
  bool load_profile(udb_profile& profile) override;
  bool store_profile(udb_profile& profile) override;

  // Closes the target table and database of a run in progress when the process must end
  // at once (a level-1 error on the console): with keep, what was appended is put in
  // place of the destination; without (a failed write, an internal error) the
  // destination stays as it was. Nothing when no run is in progress.
  void close_target_now(bool keep = true);

  // The run converted none of what it was asked to (the target could not be made or
  // opened, or no listed table exists): the command-line program then ends with -1.
  bool run_failed() const { return run_failed_; }

  // The download location of the Access runtime that the missing-engine notice names.
  static const char* runtime_download_location();

  zorvane_opener_t<brenno_convertor> df_opener;
  std::unique_ptr<zorvane_file> src_db;
  bool open_on_exit = false;
  int32_t format = -1;
  // The run opens the dump itself (after the engine class is chosen) and ends the
  // process when it cannot be opened; otherwise the opener has run before.
  bool open_dump_in_run = false;
  // An empty sel_tables means every table of the dump.
  bool all_tables_when_none = false;

 private:
  struct run_state;
  void run_tables(run_state& rs);
  void convert_table(run_state& rs, const std::u16string& name);
  void read_records(run_state& rs, zorvane_table& source, udb_recordset& target, const std::u16string& name);
  void recount_notices(zorvane_table& source, uint64_t reached);
  // Reports a record's error in its context; true when it ends the table.
  bool record_failed(run_state& rs, const tk_exception& e, const std::u16string& name, uint64_t n);
  void finish_target(run_state& rs, bool keep);
  // Ends the table and the run when the database can take no more rows: one level-1
  // error with the rows written and the rows of the table not written.
  [[noreturn]] void full_database(run_state& rs, const tk_exception& cause, uint64_t written, uint64_t not_written);

  bool run_failed_ = false;
  uint32_t tables_found_ = 0;
  std::mutex run_mutex_;
  run_state* active_run_ = nullptr;
};

// The four checks of a destination path (level-1 tk_exception on failure).
void common_check_dest(const std::u16string& path);

// Whether two paths name the same existing file (same device and inode).
bool kyt_same_file(const std::u16string& a, const std::u16string& b);
