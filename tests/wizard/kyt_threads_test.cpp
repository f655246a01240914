// The run with the rows read on a thread of their own against the run on one thread:
// the same Access file byte for byte, the same status lines and the same messages in
// the same order, over the real dumps and over a record error in the middle of a table;
// and a stop request in the middle of a table leaves a readable file.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <thread>

#include "fixtures/row_writer.h"
#include "fixtures/testdata.h"
#include "fixtures/zv_fixtures.h"
#include "TK/tk_errco.h"
#include "TK/tk_log.h"
#include "TK/tk_sink.h"
#include "TK/tk_stop.h"
#include "cmdline/tollard_dumps.h"
#include "cmdline/tollard_run.h"
#include "platform/win/win_time.h"
#include "wizard/kyt_conv.h"

namespace fs = std::filesystem;

namespace {

class lines_sink : public status_sink {
 public:
  void write_log(const std::string& t) override { lines.push_back(tk_ansi_to_wstring(t)); }
  void write_log(const std::u16string& t) override { lines.push_back(t); }
  void error(const std::string& t) override { lines.push_back(tk_utf8_to_wstring("error: " + t)); }
  void set_timer(unsigned) override {}
  std::vector<std::u16string> lines;
};

// The process end of a dump that cannot be opened, turned into an outcome of its own.
struct process_end {
  int code;
};
[[noreturn]] void throw_end(int code) { throw process_end{code}; }

struct outcome {
  std::string file;
  std::vector<std::u16string> lines;
  std::vector<std::string> messages;
  std::string trace;  // the trace log (milestones and errors)
  uint64_t records_done = 0;
  int end_code = 0;  // the process would have ended with it
};

// One wizard-style run of every table of the dump, on one thread or on two, at a fixed
// clock (the file holds its creation time). The dump is copied into the folder of the
// database first (the reader leaves its cache file beside the dump). A watcher, when
// given, runs on a thread of its own while the conversion goes.
outcome convert(const std::string& original, const std::string& db, bool one_thread,
                const std::function<void(brenno_convertor&)>& watcher = nullptr) {
  const std::string dump = db + ".dmp";
  fs::copy_file(original, dump, fs::copy_options::overwrite_existing);
  if (one_thread) ::setenv("ZV_ONE_THREAD", "1", 1);
  else ::unsetenv("ZV_ONE_THREAD");
  SYSTEMTIME t{};
  t.wYear = 2024;
  t.wMonth = 3;
  t.wDay = 5;
  t.wHour = 10;
  t.wMinute = 20;
  t.wSecond = 30;
  win_scoped_test_clock clock(t);
  outcome out;
  const std::string log_path = db + ".log";
  tk_logger log(log_path.c_str(), true, 3, false);
  lines_sink sink;
  status_sink::install(&sink);
  error_handler handler(dao_error_messages_count, dao_error_messages);
  error_handler::set_front_end(
      [&](error_handler& h, const tk_exception& e, bool) { out.messages.push_back(h.compose_message(e)); });
  {
    brenno_convertor conv;
    conv.src = tk_utf8_to_wstring(dump);
    conv.dest = tk_utf8_to_wstring(db);
    conv.format = 2;
    conv.all_tables_when_none = true;
    conv_set_end_hook(throw_end);
    try {
      conv.df_opener();
      std::thread watching;
      if (watcher) watching = std::thread([&] { watcher(conv); });
      conv();
      if (watching.joinable()) watching.join();
    } catch (const process_end& e) {
      out.end_code = e.code;
    }
    conv_set_end_hook(nullptr);
    out.records_done = conv.records_done.load();
  }
  ::unsetenv("ZV_ONE_THREAD");
  tk_stop_clear();
  error_handler::set_front_end(nullptr);
  status_sink::install(nullptr);
  out.lines = sink.lines;
  if (fs::exists(db)) out.file = tolltest::read_file(db);
  if (fs::exists(log_path)) out.trace = tolltest::read_file(log_path);
  return out;
}

class Threads : public ::testing::Test {
 protected:
  void SetUp() override { dir = tolltest::make_temp_dir("threads"); }
  void TearDown() override {
    std::error_code ec;
    if (std::getenv("ZV_KEEP") == nullptr) fs::remove_all(dir, ec);
  }
  void same_on_one_and_two(const std::string& dump, const std::string& tag) {
    fs::create_directories(dir + "/1");
    fs::create_directories(dir + "/2");
    outcome one = convert(dump, dir + "/1/" + tag + ".accdb", true);
    outcome two = convert(dump, dir + "/2/" + tag + ".accdb", std::getenv("ZV_SAME") != nullptr);
    // The runs differ only in the folder of their files.
    for (auto& l : one.lines)
      l = tk_utf8_to_wstring(std::regex_replace(tk_wstring_to_utf8(l), std::regex("/1/"), "/x/"));
    for (auto& l : two.lines)
      l = tk_utf8_to_wstring(std::regex_replace(tk_wstring_to_utf8(l), std::regex("/2/"), "/x/"));
    for (auto& m : one.messages) m = std::regex_replace(m, std::regex("/1/"), "/x/");
    for (auto& m : two.messages) m = std::regex_replace(m, std::regex("/2/"), "/x/");
    // ... and in the random parts of the names of their working and cache files.
    const std::regex random_part("(\\.[0-9a-z]{6}\\.tmp|-[0-9a-f]{16}\\.odc)");
    one.trace = std::regex_replace(std::regex_replace(one.trace, std::regex("/1/"), "/x/"), random_part, "*");
    two.trace = std::regex_replace(std::regex_replace(two.trace, std::regex("/2/"), "/x/"), random_part, "*");
    EXPECT_FALSE(one.trace.empty()) << tag;
    EXPECT_TRUE(one.trace == two.trace) << tag << ": the trace logs differ";
    EXPECT_EQ(one.lines, two.lines) << tag;
    EXPECT_EQ(one.messages, two.messages) << tag;
    EXPECT_EQ(one.end_code, two.end_code) << tag;
    EXPECT_TRUE(one.file == two.file) << tag << ": the files differ";
  }
  std::string dir;
};

TEST_F(Threads, RealDumpsGiveTheSameFileOnOneAndTwoThreads) {
  ZV_NEED_TESTDATA("oracle-dumps");
  int done = 0;
  for (const auto& entry : fs::directory_iterator(zvfix::testdata_dir("oracle-dumps"))) {
    const std::string name = entry.path().filename().string();
    if (std::getenv("ZV_SHOW") != nullptr) std::fprintf(stderr, "%s\n", name.c_str());
    if (entry.path().extension() != ".dmp") continue;
    SCOPED_TRACE(name);
    same_on_one_and_two(entry.path().string(), name);
    ++done;
  }
  EXPECT_GT(done, 10);
}

// A record that fails in the middle of a table is reported at its place, between the
// table's lines, with its record number, as on one thread.
TEST_F(Threads, RecordErrorKeepsItsPlace) {
  const std::string dump = dir + "/bad.dmp";
  tolltest::write_bad_date_dump(dump, 2);
  same_on_one_and_two(dump, "bad");
  const outcome two = convert(dump, dir + "/bad.accdb", false);
  ASSERT_EQ(two.messages.size(), 1u);
  EXPECT_EQ(two.messages[0].rfind("T, record #2: ", 0), 0u) << two.messages[0];
  const std::vector<std::u16string> tail(two.lines.end() - 2, two.lines.end());
  EXPECT_EQ(tail,
            (std::vector<std::u16string>{u"Converting table 'T'\r\n", u"Table 'T' (3 records) is converted\r\n"}));
  EXPECT_EQ(two.records_done, 3u);
}

// A stop request in the middle of a table ends both threads at a record boundary and
// keeps a readable file with the rows before it.
TEST_F(Threads, StopMidTableLeavesAReadableFile) {
  const std::string dump = dir + "/ids.dmp";
  tolltest::write_id_tables_dump(dump, {{"A", 200000}, {"B", 10}});
  // Cancel from another thread, as the wizard's window does, once rows are being appended.
  const outcome two = convert(dump, dir + "/stop.accdb", false, [](brenno_convertor& conv) {
    while (!conv.get_done() && conv.records_done.load() < 1000) std::this_thread::yield();
    tk_request_stop();
  });
  ASSERT_EQ(two.messages.size(), 1u);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(two.messages[0], m,
                               std::regex("The conversion was interrupted after table 'A', record #([0-9]+)\\.")))
      << two.messages[0];
  const long stopped_at = std::stol(m[1].str());
  EXPECT_GE(stopped_at, 1000);
  EXPECT_LT(stopped_at, 200000);
  if (tolltest::have_mdbtools()) {
    EXPECT_EQ(tolltest::access_count(dir + "/stop.accdb", "A"), stopped_at);
    EXPECT_EQ(tolltest::access_count(dir + "/stop.accdb", "B"), -1);
  }
}

// A disk that fills in the middle of a table ends it at level 1 at the record the writer
// reached; the column notices that follow count the rows up to it, not the rows the
// reader thread had read beyond it.
TEST_F(Threads, TableEndedByTheWriterCountsOnlyTheRowsItReached) {
  // Every row holds a two-digit year (a notice per value) and a text long enough that the
  // file outgrows the disk before the table ends.
  const std::string dump = dir + "/years.dmp";
  {
    zvfix::dump_writer w;
    w.header(zvfix::classic_header{});
    w.line("CONNECT SCOTT");
    w.table_marker("T");
    w.create_table("T", "\"ID\" NUMBER(6, 0), \"D\" DATE, \"S\" VARCHAR2(4000)");
    w.insert("T", {"ID", "D", "S"});
    w.column_block(10, {{2, 22}, {12, 7}, {1, 4000}});
    w.mark_first_row();
    const std::string text(3000, 'x');
    for (int i = 1; i <= 4000; ++i) {
      w.value(zvfix::ora_number(std::to_string(i)));
      w.value(zvfix::ora_date(50, 1, 14));
      w.value(text);
      w.row_end();
    }
    w.table_end();
    w.line("EXIT");
    w.line("EXIT");
    w.write_file(dump);
  }
  const uintmax_t room = fs::file_size(dump) + (12u << 20);  // the dump's copy and 12 MB
  std::vector<std::string> mounted;
  struct unmount {
    std::vector<std::string>& m;
    ~unmount() {
      for (const std::string& p : m) ::umount2(p.c_str(), MNT_DETACH);
    }
  } unmounting{mounted};
  for (const char* sub : {"/1", "/2"}) {
    const std::string m = dir + sub;
    fs::create_directories(m);
    const std::string opt = "size=" + std::to_string(room);
    if (::mount("tmpfs", m.c_str(), "tmpfs", 0, opt.c_str()) != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    mounted.push_back(m);
  }
  const outcome one = convert(dump, dir + "/1/years.accdb", true);
  const outcome two = convert(dump, dir + "/2/years.accdb", false);
  ASSERT_GE(one.messages.size(), 2u);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(one.messages[0], m, std::regex("^T, record #([0-9]+): ")) &&
              one.messages[0].find("Not enough space on disk") != std::string::npos)
      << one.messages[0];
  const std::string reached = m[1].str();
  EXPECT_LT(std::stol(reached), 4000);
  EXPECT_NE(one.messages[1].find("Column D: years below 100 read as two-digit years (0-29 as 2000-2029, 30-99 as "
                                 "1930-1999) in " +
                                 reached + " values."),
            std::string::npos)
      << one.messages[1];
  std::vector<std::string> one_messages = one.messages, two_messages = two.messages;
  for (auto& t : one_messages) t = std::regex_replace(t, std::regex("/1/"), "/x/");
  for (auto& t : two_messages) t = std::regex_replace(t, std::regex("/2/"), "/x/");
  EXPECT_EQ(one_messages, two_messages);
  EXPECT_EQ(one.records_done, two.records_done);
}

}  // namespace
