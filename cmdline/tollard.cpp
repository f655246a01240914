// tollard: the command-line converter. It makes the trace logger, the error handler and
// the converter, applies the options left to right, checks the destination and runs one
// conversion on the main thread. Exit code 0 when the run returns (also after level-0
// errors), -1 after the usage text, an option or destination error, a dump that cannot
// be opened, or any level-1 or level-2 error.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "TK/tk_cmdli.h"
#include "TK/tk_dest.h"
#include "TK/tk_stop.h"
#include "TK/tk_errco.h"
#include "TK/tk_log.h"
#include "TK/tk_sink.h"
#include "TK/tk_utils.h"
#include "cmdline/tollard_cons.h"
#include "platform/win/win_codepage.h"
#include "platform/win/win_format.h"
#include "platform/win/win_time.h"
#include "cmdline/kyt_cons.h"
#include "wizard/kyt_conv.h"

namespace {

constexpr int k_major = 7;
constexpr int k_minor = 5;

const char k_usage[] =
    "tollard v%d.%d%s\n"
    "Usage: tollard.EXE OPTIONS\n"
    "\n"
    "   --acc_ver=...  format version for the destination MS Access database\n"
    "                  (0 - MS Access 95/97, 1 - MS Access 2000,\n"
    "                   2 - MS Access 2010)\n"
    "   --dest=...     MS Access database name\n"
    "   --help         display this help message and exit\n"
    "   --logfile=...  path to the file where execution trace will be written\n"
    "   --mode=...     how to process an existing MS Access database\n"
    "                  (0 - overwrite the entire database, 1 - overwrite existing\n"
    "                  tables only, 2 - skip existing tables, 3 - merge)\n"
    "   --profile=...  path to the file to load conversion settings from\n"
    "   --silent       disable program output\n"
    "   --skip_idx     skip converting indexes\n"
    "   --src=...      Oracle dump file name\n"
    "   --tab_def      convert table definitions only\n"
    "   --tab_file=... file containing the list of tables to convert\n"
    "                  (one table name per line)\n"
    "\n"
    "NOTES:\n"
    "   1) If you omit 'tab_file' parameter, all database tables will be converted.\n"
    "   2) If you omit 'mode' parameter, default mode 'overwrite the entire\n"
    "      database' will be used.\n"
    "   3) It is necessary to specify MS Access format version using\n"
    "      '--acc_ver' option.\n"
    "   4) Command line parameters that contain spaces should be enclosed in\n"
    "      quotes (for example --dest=\"c:\\my database.accdb\")";

const option_row k_options[] = {
    {0, "--acc_ver="}, {1, "--dest="},    {2, "--help"}, {3, "--logfile="}, {4, "--mode="},      {5, "--profile="},
    {6, "--silent"},   {7, "--skip_idx"}, {8, "--src="}, {9, "--tab_def"},  {10, "--tab_file="}, {0, ""},
};

// The log named while the options are read waits until it is known not to be the dump
// or the destination: the logger empties its file on its first line.
bool g_log_pending = false;
// The profiles and table lists read: a log naming one of them would overwrite it.
std::vector<std::u16string> g_side_files;

void hold_log() {
  tk_logger* log = tk_logger::try_instance();
  if (log != nullptr && log->enabled()) {
    log->set_enabled(false);
    g_log_pending = true;
  }
}

// Enables a held log when it names none of the files the run reads or writes; else the
// refusal's text.
const char* release_log(brenno_convertor& conv) {
  if (!g_log_pending) return nullptr;
  const std::u16string log = tk_ansi_to_wstring(conv.logfile);
  if (kyt_same_file(log, conv.src) || kyt_same_file(log, conv.dest))
    return "Logfile name specifies the source or the destination file.";
  for (const std::u16string& side : g_side_files)
    if (kyt_same_file(log, side)) return "Logfile name specifies the profile or the table names file.";
  g_log_pending = false;
  if (tk_logger* l = tk_logger::try_instance()) l->set_enabled(true);
  return nullptr;
}

[[noreturn]] void exit_with_error(const std::string& text) {
  if (brenno_convertor* conv = brenno_convertor::try_instance()) release_log(*conv);
  tk_trace(3, "%s", text.c_str());
  brenno_convertor* conv = brenno_convertor::try_instance();
  if (conv == nullptr || !conv->is_silent()) kyt_err(text + "\n");
  kyt_exit(-1);
}

std::string usage_text() {
  std::string text = win_format(k_usage, k_major, k_minor, "");
  if (text.size() > 16383) text.resize(16383);
  return text;
}

// The leading decimal integer of a value (blanks, a sign, digits; none gives 0), clamped
// to 32 bits.
int32_t leading_int(const std::string& v) {
  long long n = std::strtoll(v.c_str(), nullptr, 10);
  if (n > INT32_MAX) n = INT32_MAX;
  if (n < INT32_MIN) n = INT32_MIN;
  return static_cast<int32_t>(n);
}

bool to_wide(const std::string& v, std::u16string& out) {
  char16_t* w = nullptr;
  if (!tk_ansi_to_unicode(v.c_str(), &w) || w == nullptr) return false;
  out = w;
  delete[] w;
  return true;
}

bool parse_cmd_line(int argc, char** argv) {
  tk_trace(2, "parse_cmd_line");
  for (int i = 0; i < argc; ++i) tk_trace(1, "parameter #%d: %s", i, argv[i]);
  brenno_convertor& conv = brenno_convertor::instance();
  ansi_cmd_line cl(argc, argv, k_options);
  bool positional = false;
  while (cl.has_more()) {
    const std::string& v = cl.value;
    std::u16string w;
    switch (cl.id) {
      case 0: {
        tk_trace(2, "\tgot format version: %s", v.c_str());
        // Refused like a bad mode: a typing slip must not pick the oldest format.
        const int32_t f = leading_int(v);
        if (v != std::to_string(f) || f < 0 || f > 2) exit_with_error("Invalid MS Access format version");
        conv.format = f;
        break;
      }
      case 1:
        if (to_wide(v, w)) {
          tk_wtrace(1, u"parse_cmd_line - got dest %s", w.c_str());
          conv.dest = w;
        }
        break;
      case 2: exit_with_error(usage_text());
      case 3:
        tk_trace(1, "parse_cmd_line - got logfile %s", v.c_str());
        conv.set_logfile(v);
        hold_log();
        break;
      case 4: {
        const int32_t m = leading_int(v);
        tk_trace(2, "\tgot mode %d", m);
        if (v != std::to_string(m) || m < 0 || m > 3) exit_with_error("Invalid merge/overwrite mode");
        conv.set_mode(m);
        break;
      }
      case 5:
        if (to_wide(v, w)) {
          tk_wtrace(1, u"parse_cmd_line - got profile %s", w.c_str());
          g_side_files.push_back(w);
          // A profile that cannot be read would leave the run on other settings than asked.
          if (!conv.load_profile_file(w))
            throw tk_exception("Profile does not exist. Please verify the correct path/name was given.", 1);
          hold_log();
        }
        break;
      case 6:
        tk_trace(1, "parse_cmd_line - silent mode is ON");
        conv.set_silent(true);
        if (error_handler* h = error_handler::try_instance()) h->set_quiet(true);
        break;
      case 7:
        tk_trace(2, "\tskip converting indexes");
        conv.skip_idx = true;
        break;
      case 8:
        if (to_wide(v, w)) {
          tk_wtrace(1, u"parse_cmd_line - got src %s", w.c_str());
          conv.src = w;
        }
        break;
      case 9:
        tk_trace(2, "\tconvert table definitions only");
        conv.tab_def = true;
        break;
      case 10:
        tk_trace(2, "\tparse_cmd_line - got tab_file %s", v.c_str());
        g_side_files.push_back(tk_ansi_to_wstring(v));
        conv.process_tab_file(v);
        break;
      default: positional = true; break;
    }
    cl.next();
  }
  if (positional) return false;
  if (conv.dest.empty()) exit_with_error("You should enter destination MS Access database");
  if (conv.format == -1) exit_with_error("You should specify MS Access format version (use '--acc_ver' option)");
  if (conv.src.empty()) exit_with_error("You should enter Oracle dump file name");
  if (!tk_is_file_exist2(conv.src.c_str(), tk_file_exists))
    exit_with_error("Source file does not exist.\nPlease verify the correct file name was given.");
  return true;
}

// ZV_TEST_CLOCK ("YYYY-MM-DD HH:MM:SS") fixes the local clock, so that two runs on the
// same dump write the same bytes (the dates in the file come from that clock).
void fix_test_clock() {
  const char* env = std::getenv("ZV_TEST_CLOCK");
  if (env == nullptr || *env == 0) return;
  unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
  char end = 0;
  if (std::sscanf(env, "%4u-%2u-%2u %2u:%2u:%2u%c", &y, &mo, &d, &h, &mi, &se, &end) != 6) return;
  if (y < 1601 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 59) return;
  SYSTEMTIME st{};
  st.wYear = WORD(y);
  st.wMonth = WORD(mo);
  st.wDay = WORD(d);
  st.wHour = WORD(h);
  st.wMinute = WORD(mi);
  st.wSecond = WORD(se);
  win_set_test_clock(&st);
}

}  // namespace

int main(int argc, char** argv) {
  fix_test_clock();
  tk_logger logger(nullptr, false, 3, false);
  error_handler handler(dao_error_messages_count, dao_error_messages);
  tollard_console console;
  std::unique_ptr<brenno_convertor> conv;
  try {
    conv = std::make_unique<brenno_convertor>();
    conv->open_dump_in_run = true;
    conv->all_tables_when_none = true;
    if (argc <= 1 || !parse_cmd_line(argc, argv)) exit_with_error(usage_text());
    conv->check_dest();
    if (const char* refusal = release_log(*conv)) throw tk_exception(refusal, 1);
    tk_stop_install_signals();
    (*conv)();
    const bool failed = conv->run_failed();
    conv.reset();
    // The trace log or the scan cache could not be written: the user asked for them.
    const std::string storage = tk_storage_failure();
    if (!storage.empty()) handler.handle(tk_exception(storage, 1), false);
    if (failed) kyt_exit(-1);
  } catch (const tk_exception& e) {
    handler.handle(e, false);
    conv.reset();
  } catch (const std::exception& e) {
    exit_with_error(e.what());
  }
  return 0;
}
