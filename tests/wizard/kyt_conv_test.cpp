// The converter without a front end: settings profiles (bytes written, what a load
// takes), the table-list reader, the destination checks, the table listing of an
// opened dump and a wizard-style run through the status-line sink.
#include <gtest/gtest.h>

#include "fixtures/unprivileged.h"
#include "TK/tk_errco.h"
#include "TK/tk_stop.h"
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "TK/tk_errco.h"
#include "TK/tk_sink.h"
#include "UDB/udb_prof.h"
#include "cmdline/tollard_dumps.h"
#include "cmdline/tollard_run.h"
#include "wizard/kyt_conv.h"

namespace fs = std::filesystem;
using tolltest::read_file;
using tolltest::write_file;

namespace {

// Each test gets a fixture object of its own, so dir is a fresh folder per test and files written
// under fixed names such as p.vemk cannot collide between tests.
class Converter : public ::testing::Test {
 protected:
  void SetUp() override { dir = tolltest::make_temp_dir("conv"); }
  void TearDown() override {
    // The error_code overload keeps a failed removal from throwing out of TearDown; a leftover
    // folder does not fail the test.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // Paths are kept as UTF-8 in dir, while the converter's fields and calls take UTF-16, so each
  // path passes through here on its way in.
  std::u16string w(const std::string& s) { return tk_utf8_to_wstring(s); }
  std::string dir;
};

// Every line gets an ending, the last one included, so an empty string stands for a blank line:
// {"src=", ""} gives "src=\r\n\r\n".
std::string crlf(std::initializer_list<const char*> lines) {
  std::string out;
  for (const char* l : lines) out += std::string(l) + "\r\n";
  return out;
}

// Compares the whole file, which fixes the order of sections and keys, the blank line that closes
// each section and the writing of keys that have no value. A format left at -1 is written as 0, so
// the unset state does not show in the file.
TEST_F(Converter, DefaultProfileBytes) {
  const std::string expected_tail = crlf({"[Selected Tables]", "", "[Selected Views]", ""});
  struct row {
    int32_t format_value;
    const char* format;
  };
  for (const row& c : {row{-1, "0"}, row{2, "2"}}) {
    brenno_convertor conv;
    conv.format = c.format_value;
    const std::string path = dir + "/p.vemk";
    ASSERT_TRUE(conv.store_profile_file(w(path)));
    // Held in a named string because crlf takes plain char pointers, which must stay valid while
    // the expected text is built.
    const std::string fmt = std::string("destination format=") + c.format;
    EXPECT_EQ(read_file(path),
              crlf({"[Available Queries]", "", "[Generic settings]", "src=", "dest=", "logfile=", "skip indexes=0",
                    "only definitions=0", "mode=0", "", "[MS Access settings]", "workgroup file=", "workgroup user=",
                    "workgroup password=", "database password=", fmt.c_str(), ""}) +
                  expected_tail);
  }
}

// Stores from one object and loads into a second, fresh one, so every value checked at the end
// must have come through the file. The accented letter in src also checks that text outside ASCII
// survives both conversions.
TEST_F(Converter, ProfileRoundTripDropsPasswords) {
  const std::string path = dir + "/p.vemk";
  {
    brenno_convertor a;
    a.src = u"/d/\u00e9xport.dmp";
    a.dest = u"/d/out.accdb";
    a.mode = 3;
    a.tab_def = true;
    a.skip_idx = true;
    a.format = 1;
    a.workgroup_file = u"/w/system.mdw";
    a.workgroup_user = u"admin";
    a.workgroup_password = u"secret1";
    a.database_password = u"secret2";
    a.profile_tables = {{u"EMP", u""}, {u"DEPT", u"select * from dept"}};
    a.profile_views = {{u"V", u"select 1"}};
    a.profile_queries = {{u"Q", u"select 2"}};
    ASSERT_TRUE(a.store_profile_file(w(path)));
  }
  // Both passwords begin with "secret", so this one search covers them both wherever they might
  // have been written.
  EXPECT_EQ(read_file(path).find("secret"), std::string::npos);
  // An entry with no text is written as its bare name, without "=", and the order of the list is
  // kept.
  EXPECT_NE(read_file(path).find("[Selected Tables]\r\nEMP\r\nDEPT=select * from dept\r\n"), std::string::npos);
  brenno_convertor b;
  ASSERT_TRUE(b.load_profile_file(w(path)));
  EXPECT_EQ(b.src, u"/d/\u00e9xport.dmp");
  EXPECT_EQ(b.dest, u"/d/out.accdb");
  EXPECT_EQ(b.mode, 3);
  EXPECT_TRUE(b.tab_def);
  EXPECT_TRUE(b.skip_idx);
  EXPECT_EQ(b.format, 1);
  EXPECT_EQ(b.workgroup_file, u"/w/system.mdw");
  EXPECT_EQ(b.workgroup_user, u"admin");
  EXPECT_EQ(b.workgroup_password, u"");
  EXPECT_EQ(b.database_password, u"");
  EXPECT_EQ(b.profile_tables,
            (std::vector<udb_converter::named_text>{{u"EMP", u""}, {u"DEPT", u"select * from dept"}}));
  EXPECT_EQ(b.profile_views.size(), 1u);
  EXPECT_EQ(b.profile_queries.size(), 1u);
}

TEST_F(Converter, ProfileReading) {
  // A row gives the file's bytes and the state expected after the load. Mode 0, format -1 and an
  // empty src are the values of an untouched converter, so a row showing them says that the line
  // was passed over.
  struct row {
    const char* name;
    std::string text;
    bool ok;
    int mode;
    int format;
    std::u16string src;
  };
  // Blanks before "=" are dropped and those after it are kept: "src = /x.dmp" yields " /x.dmp".
  // Blanks inside the brackets make a different section, so its keys do nothing. A format that is
  // no number becomes 0, not -1. A byte order mark or an entry ahead of the first section makes
  // the load return false with the fields unchanged. In the long-line row, mode=1 after the 5000
  // characters shows that reading goes on at the right place.
  const std::vector<row> rows = {
      {"mode 2", "[Generic settings]\r\nmode=2\r\n", true, 0 + 2, -1, u""},
      {"mode 12 ignored", "[Generic settings]\r\nmode=12\r\n", true, 0, -1, u""},
      {"blank after =", "[Generic settings]\r\nsrc = /x.dmp\r\n", true, 0, -1, u" /x.dmp"},
      {"other section", "[ Generic settings ]\r\nsrc=/x.dmp\r\nmode=1\r\n", true, 0, -1, u""},
      {"format x", "[MS Access settings]\r\ndestination format=x\r\n", true, 0, 0, u""},
      {"format 2", "[MS Access settings]\r\ndestination format=2", true, 0, 2, u""},
      {"bom", "\xEF\xBB\xBF[Generic settings]\r\nmode=2\r\n", false, 0, -1, u""},
      {"entry first", "mode=2\r\n[Generic settings]\r\n", false, 0, -1, u""},
      {"long line read whole", "[Generic settings]\r\nsrc=" + std::string(5000, 'a') + "\r\nmode=1\r\n", true, 1, -1,
       std::u16string(5000, u'a')},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/r.vemk";
    write_file(path, c.text);
    brenno_convertor conv;
    EXPECT_EQ(conv.load_profile_file(w(path)), c.ok);
    EXPECT_EQ(conv.mode, c.mode);
    EXPECT_EQ(conv.format, c.format);
    EXPECT_EQ(conv.src, c.src);
  }
  // A mode the command line refuses is refused here too: it would act as merge.
  for (const char* m : {"7", "x", "9"}) {
    SCOPED_TRACE(m);
    // These values throw, while the 12 above is passed over and the load succeeds; in both cases
    // mode stays 0. The lines here end in a bare LF, which the reader takes as well.
    write_file(dir + "/m.vemk", std::string("[Generic settings]\nmode=") + m + "\n");
    brenno_convertor conv;
    try {
      conv.load_profile_file(w(dir + "/m.vemk"));
      // A non-fatal failure, so the remaining values are still tried.
      ADD_FAILURE() << "accepted";
    } catch (const tk_exception& e) {
      EXPECT_EQ(e.level, 1);
      EXPECT_STREQ(e.what(), "Invalid merge/overwrite mode");
    }
    EXPECT_EQ(conv.mode, 0);
  }
}

// Selected tables form a list, not a map: three lines give three entries, even though EMP and EMP=
// parse to equal ones. Only the line without "=" is also found in plain_lines. Lookup by key is
// case-sensitive, and a key that is not there gives an empty string.
TEST_F(Converter, ProfileSelectedTables) {
  udb_profile p;
  ASSERT_TRUE(p.parse("[Selected Tables]\r\nEMP\r\nEMP=\r\nDEPT=select * from dept\r\n"));
  const auto& t = p.get_selected_tables();
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0], (udb_profile::entry{u"EMP", u""}));
  EXPECT_EQ(t[1], (udb_profile::entry{u"EMP", u""}));
  EXPECT_EQ(t[2], (udb_profile::entry{u"DEPT", u"select * from dept"}));
  EXPECT_EQ(p.plain_lines[u"Selected Tables"], std::vector<std::u16string>{u"EMP"});
  EXPECT_EQ(p.get_value(u"Selected Tables", u"DEPT"), u"select * from dept");
  EXPECT_EQ(p.get_value(u"Selected Tables", u"dept"), u"");
}

// What the writer makes, the reader takes: also for text that grows when it is written
// back (bytes that are not UTF-8 become U+FFFD, three bytes each).
TEST_F(Converter, ProfileBytesReadAgain) {
  // The first input grows from 4000 bytes of value to 12000 when written. The second gathers
  // awkward lines: a bare "=", an empty section name, a name holding "=" and a last line without
  // an ending.
  const std::vector<std::string> inputs = {
      "[Generic settings]\r\nsrc=" + std::string(4000, '\xFF') + "\r\n",
      "[S]\n plain line \n=\nk = v \n[]\n[a=b]\nx",
  };
  for (const std::string& in : inputs) {
    udb_profile p;
    ASSERT_TRUE(p.parse(in));
    udb_profile q;
    EXPECT_TRUE(q.parse(p.to_bytes()));
    // Only the number of sections is compared, so this catches a line that turns into a header, or
    // stops being one, on the way through; it does not compare entries.
    EXPECT_EQ(q.sections.size(), p.sections.size());
  }
}

// A file that is not there throws, unlike one that is there but malformed, for which
// load_profile_file returns false.
TEST_F(Converter, MissingProfileIsALevelOneError) {
  brenno_convertor conv;
  try {
    conv.load_profile_file(w(dir + "/none.vemk"));
    FAIL() << "no exception";
  } catch (const tk_exception& e) {
    EXPECT_EQ(e.level, 1);
    EXPECT_STREQ(e.what(), "Profile does not exist. Please verify the correct path/name was given.");
  }
}

TEST_F(Converter, TableListReading) {
  struct row {
    const char* name;
    std::string bytes;
    std::vector<std::u16string> names;
  };
  // Empty lines are skipped, but a line holding only a byte order mark is not empty when read and
  // gives an empty name. The mark is also removed when a blank line stands before it. The last
  // line needs no ending, and 254 bytes is the longest line accepted.
  const std::vector<row> rows = {
      {"crlf", "EMP\r\nDEPT\r\n", {u"EMP", u"DEPT"}},
      {"utf8 with bom", "\n\xEF\xBB\xBF\xC3\x84RGER\nB\xC3\xBC", {u"\u00c4RGER", u"B\u00fc"}},
      {"blanks stay", " EMP \n", {u" EMP "}},
      {"bom only", "\xEF\xBB\xBF\r\nX", {u"", u"X"}},
      {"longest name", std::string(254, 'a') + "\r\nNEXT", {std::u16string(254, u'a'), u"NEXT"}},
      {"empty lines only", "\n\r\n\n", {}},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.name);
    write_file(dir + "/t.txt", c.bytes);
    brenno_convertor conv;
    // The old entry shows that a successful read replaces the list instead of adding to it, even
    // when the file yields no names.
    conv.sel_tables = {u"OLD"};
    conv.process_tab_file(dir + "/t.txt");
    EXPECT_EQ(conv.sel_tables, c.names);
  }
  // Refused, and the list stays: a longer line (or a file without line ends, which is
  // then not read on without end) and a UTF-16 file.
  struct bad {
    const char* name;
    std::string bytes;
    const char* message;
  };
  // The UTF-16 text is given its length, 2 bytes of mark and 8 of text, because a string built
  // from the bare literal would end at the first zero byte. The literal is split after \xFE
  // because the E that follows would otherwise be read as another hex digit.
  for (const bad& c :
       {bad{"255 bytes", std::string(255, 'a') + "\n", "Table names file holds a line longer than 254 bytes."},
        bad{"utf-16",
            std::string("\xFF\xFE"
                        "E\0M\0P\0\n\0",
                        10),
            "Table names file is in UTF-16. Save it as UTF-8 or ANSI text."}}) {
    SCOPED_TRACE(c.name);
    write_file(dir + "/t.txt", c.bytes);
    brenno_convertor conv;
    conv.sel_tables = {u"OLD"};
    try {
      conv.process_tab_file(dir + "/t.txt");
      ADD_FAILURE() << "accepted";
    } catch (const tk_exception& e) {
      EXPECT_EQ(e.level, 1);
      EXPECT_STREQ(e.what(), c.message);
    }
    // The refusal comes before the list is changed, so a caller that catches it still has its
    // earlier selection.
    EXPECT_EQ(conv.sel_tables, std::vector<std::u16string>{u"OLD"});
  }
}

TEST_F(Converter, DestinationChecks) {
  struct row {
    std::string path;
    const char* message;
  };
  const std::vector<row> rows = {
      {dir, "Destination name should specify a file, not folder."},
      {dir + "/no/x.accdb", "Destination path does not exist.\nPlease verify the correct path was given."},
  };
  for (const row& c : rows) {
    try {
      common_check_dest(w(c.path));
      ADD_FAILURE() << c.path;
    } catch (const tk_exception& e) {
      EXPECT_EQ(e.level, 1);
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // The file itself need not exist; an existing folder that can be written to is enough.
  EXPECT_NO_THROW(common_check_dest(w(dir + "/new.accdb")));
  // A folder the user cannot write to; run as root, checked as the user nobody.
  fs::create_directory(dir + "/ro");
  // This replaces the folder's permissions, leaving no write bit for anyone. Root is not held back
  // by permission bits, hence the change of user for the check.
  fs::permissions(dir + "/ro",
                  fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read | fs::perms::others_exec);
  // The other user must be able to pass through the parent folder; otherwise the check could fail
  // for that reason and not because ro is read-only.
  fs::permissions(dir, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  // The outcome travels back as text, empty for a pass, so the assertion itself is made out here.
  const std::string failure = zvfix::run_unprivileged([&]() -> std::string {
    try {
      common_check_dest(w(dir + "/ro/x.accdb"));
      return "a read-only folder was accepted";
    } catch (const tk_exception& e) {
      return e.level == 1 ? std::string() : std::string("level ") + std::to_string(e.level);
    }
  });
  EXPECT_EQ(failure, "");
}

TEST_F(Converter, CheckDestDeletesNothing) {
  // Mode 0 too keeps the old database: the run replaces it once the new one is complete.
  const std::string db = dir + "/x.accdb";
  brenno_convertor conv;
  conv.dest = w(db);
  for (int m : {3, 2, 1, 0}) {
    // Written anew for each mode, so a deletion under one mode cannot hide what the next one does.
    write_file(db, "x");
    conv.mode = m;
    conv.check_dest();
    EXPECT_EQ(read_file(db), "x") << m;
  }
}

// The listing depends on order: src is set, df_opener is run, and only then can get_all_tables
// answer. Calling it sooner is an internal error of level 2, not a user error of level 1.
TEST_F(Converter, AllTablesNeedAnOpenedDump) {
  brenno_convertor conv;
  // Five names against the three in the dump, so leftovers would show if the call did not replace
  // the list.
  std::vector<std::u16string> list = {u"A", u"B", u"C", u"D", u"E"};
  try {
    conv.get_all_tables(list);
    FAIL() << "no exception";
  } catch (const tk_exception& e) {
    EXPECT_EQ(e.level, 2);
    EXPECT_STREQ(e.what(), "Internal error: \ncode=6b79745f636f6e765c3836");
  }
  const std::string dump = dir + "/s.dmp";
  // The dump is opened from a copy because the reader leaves its cache file beside it, which would
  // otherwise land among the shared samples.
  fs::copy_file(tolltest::sample_dump_path(), dump);
  conv.src = w(dump);
  conv.df_opener();
  conv.get_all_tables(list);
  EXPECT_EQ(list, (std::vector<std::u16string>{u"DEPT", u"EMP", u"SALGRADE"}));
}

// Both write_log overloads feed one list, so lines keeps the true order of arrival whichever form
// the caller used; errors are kept apart.
class recording_sink : public status_sink {
 public:
  void write_log(const std::string& t) override { lines.push_back(tk_ansi_to_wstring(t)); }
  void write_log(const std::u16string& t) override { lines.push_back(t); }
  void set_timer(unsigned p) override { timers.push_back(p); }
  void error(const std::string& t) override { errors.push_back(t); }
  std::vector<std::u16string> lines;
  std::vector<unsigned> timers;
  std::vector<std::string> errors;
};

TEST_F(Converter, WizardRunWritesItsLinesToTheSink) {
  recording_sink sink;
  // The installed pointer refers to a local object, so install(nullptr) has to run before the test
  // returns. The converter's inner block ends earlier, while the sink is still in place.
  status_sink::install(&sink);
  const std::string dump = dir + "/s.dmp";
  fs::copy_file(tolltest::sample_dump_path(), dump);
  {
    brenno_convertor conv;
    conv.src = w(dump);
    conv.dest = w(dir + "/w.accdb");
    conv.df_opener();
    conv.sel_tables = {u"EMP"};
    conv();
    EXPECT_TRUE(conv.get_done());
    EXPECT_EQ(conv.table_count.load(), 0u);
    EXPECT_EQ(conv.records_done.load(), 14u);
    EXPECT_EQ(conv.get_current_table(), u"EMP");
    EXPECT_EQ(conv.src_db.get() != nullptr, true);
  }
  status_sink::install(nullptr);
  // The list covers opening and run together: exactly two calls, both with 200.
  EXPECT_EQ(sink.timers, (std::vector<unsigned>{200, 200}));
  // The opener's line, the reader's own lines, then the run's.
  ASSERT_GE(sink.lines.size(), 4u);
  EXPECT_EQ(sink.lines.front(), u"Reading file '" + w(dump) + u"'\r\n");
  EXPECT_EQ(std::vector<std::u16string>(sink.lines.end() - 3, sink.lines.end()),
            (std::vector<std::u16string>{u"Converting file '" + w(dump) + u"' (1 tables)\r\n",
                                         u"Converting table 'EMP'\r\n", u"Table 'EMP' (14 records) is converted\r\n"}));
  if (tolltest::have_mdbtools()) EXPECT_EQ(tolltest::access_count(dir + "/w.accdb", "EMP"), 14);
}

// In the wizard the level-1 error of a full database is shown once and the run ends there:
// the tables after it are not touched.
TEST_F(Converter, WizardRunEndsAtAFullDatabase) {
  const std::string dump = dir + "/ids.dmp";
  // The limit set below comes to 8388608 + 262144 = 8650752. Table A is sized to reach it partway,
  // and B is there only to show whether the run goes on.
  tolltest::write_id_tables_dump(dump, {{"A", 30000}, {"B", 1}});
  std::vector<std::pair<int, std::string>> shown;
  error_handler handler(dao_error_messages_count, dao_error_messages);
  // The callback holds a reference to shown, so it is taken out again before the test ends.
  error_handler::set_front_end(
      [&](error_handler& h, const tk_exception& e, bool) { shown.emplace_back(e.get_level(), h.compose_message(e)); });
  ::setenv("ZV_DAO_SIZE_LIMIT", std::to_string((8 << 20) + (256 << 10)).c_str(), 1);
  {
    brenno_convertor conv;
    conv.src = w(dump);
    conv.dest = w(dir + "/full.accdb");
    conv.format = 2;  // ACE, as the name says (the default format is Access 95/97's)
    conv.df_opener();
    conv.sel_tables = {u"A", u"B"};
    conv();
    EXPECT_TRUE(conv.get_done());
    EXPECT_EQ(conv.get_current_table(), u"A");
  }
  ::unsetenv("ZV_DAO_SIZE_LIMIT");
  error_handler::set_front_end(nullptr);
  // Fatal, because the checks below read shown[0]. The message tests for an empty vector first,
  // since back() on one is undefined.
  ASSERT_EQ(shown.size(), 1u) << (shown.empty() ? std::string() : shown.back().second);
  EXPECT_EQ(shown[0].first, 1);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(shown[0].second.rfind("A: The database has reached the largest size the format allows. ", 0), 0u)
      << shown[0].second;
  if (tolltest::have_mdbtools()) {
    EXPECT_EQ(tolltest::access_tables(dir + "/full.accdb"), std::vector<std::string>{"A"});
    const long written = tolltest::access_count(dir + "/full.accdb", "A");
    EXPECT_GT(written, 0);
    // The two counts must add up to A's 30000 rows: with 12000 found in the file, the text has to
    // say 12000 written and 18000 not. The leading space keeps a count from matching the tail of a
    // longer number.
    EXPECT_NE(shown[0].second.find(" " + std::to_string(written) + " rows of the table were written, " +
                                   std::to_string(30000 - written) + " were not."),
              std::string::npos)
        << shown[0].second;
  }
}

// sel_tables is left empty and all_tables_when_none is not set, so the run still finishes and
// makes a database, but one without tables.
TEST_F(Converter, WizardRunWithNoTablesTouchesNone) {
  const std::string dump = dir + "/s.dmp";
  fs::copy_file(tolltest::sample_dump_path(), dump);
  brenno_convertor conv;
  conv.src = w(dump);
  conv.dest = w(dir + "/e.accdb");
  conv.df_opener();
  conv();
  EXPECT_TRUE(conv.get_done());
  EXPECT_TRUE(fs::exists(dir + "/e.accdb"));
  if (tolltest::have_mdbtools()) EXPECT_TRUE(tolltest::access_tables(dir + "/e.accdb").empty());
}

// Cancel in the wizard takes the signals' road: the run stops at the next record, keeps
// what was converted in place of the destination, and says where it stopped.
TEST_F(Converter, CancelStopsTheRunAtARecordBoundary) {
  // Requests the stop from inside the run, at a point that does not depend on timing: after DEPT
  // is finished and before the first EMP record. The line is recorded before the request is made.
  struct cancelling_sink : recording_sink {
    void write_log(const std::u16string& t) override {
      recording_sink::write_log(t);
      if (t == u"Converting table 'EMP'\r\n") tk_request_stop();
    }
  } sink;
  status_sink::install(&sink);
  error_handler handler(dao_error_messages_count, dao_error_messages);
  std::vector<std::string> shown;
  error_handler::set_front_end(
      [&](error_handler& h, const tk_exception& e, bool) { shown.push_back(h.compose_message(e)); });
  const std::string dump = dir + "/s.dmp";
  fs::copy_file(tolltest::sample_dump_path(), dump);
  const std::string db = dir + "/c.accdb";
  {
    brenno_convertor conv;
    conv.src = w(dump);
    conv.dest = w(db);
    conv.df_opener();
    conv.sel_tables = {u"DEPT", u"EMP", u"SALGRADE"};
    conv();
    EXPECT_TRUE(conv.get_done());
  }
  // The request is made through a free function and does not belong to conv, so it would outlive
  // the converter and stop the next conversion in this process.
  tk_stop_clear();
  error_handler::set_front_end(nullptr);
  status_sink::install(nullptr);
  EXPECT_EQ(shown, std::vector<std::string>{"The conversion was interrupted after table 'EMP', record #0."});
  if (tolltest::have_mdbtools()) {
    // Three different outcomes: DEPT is whole with 4 rows, EMP was started but holds none, and
    // SALGRADE, which the run never reached, gives -1 instead of 0.
    EXPECT_EQ(tolltest::access_count(db, "DEPT"), 4);
    EXPECT_EQ(tolltest::access_count(db, "EMP"), 0);
    EXPECT_EQ(tolltest::access_count(db, "SALGRADE"), -1);
  }
}

// The user's Abort on a failed record ends the run with the rows appended before it in
// place of the destination.
TEST_F(Converter, AbortKeepsWhatWasAppended) {
  error_handler handler(dao_error_messages_count, dao_error_messages);
  // Stands in for the user pressing Abort: an error of level 0 is answered by throwing
  // tk_final_exception, while for other levels the callback returns. The exception does not leave
  // conv(), which still ends with get_done() true.
  error_handler::set_front_end([](error_handler&, const tk_exception& e, bool) {
    if (e.level == 0) throw tk_final_exception();
  });
  const std::string dump = dir + "/bad.dmp";
  // Record 2 is the bad one, so exactly one row comes before it, which is the count expected at
  // the end.
  tolltest::write_bad_date_dump(dump, 2);
  const std::string db = dir + "/a.accdb";
  {
    brenno_convertor conv;
    conv.src = w(dump);
    conv.dest = w(db);
    conv.df_opener();
    conv.sel_tables = {u"T"};
    conv();
    EXPECT_TRUE(conv.get_done());
  }
  error_handler::set_front_end(nullptr);
  if (tolltest::have_mdbtools()) EXPECT_EQ(tolltest::access_count(db, "T"), 1);
}

}  // namespace

namespace {

// A stop request ends the scan of either kind of dump at once: failed progress, and a
// context never taken for a complete scan.
TEST_F(Converter, StopRequestEndsTheScan) {
  const std::string pump = std::string(ZV_TESTDATA) + "/oracle-dumps/datapump_v11.02.00_jenkins-ci-emp-dept.dmp";
  for (const std::string& source : {tolltest::sample_dump_path(), pump}) {
    const std::string dump = dir + "/stop.dmp";
    // Both sources are copied to the same name, so the second pass has to overwrite the first.
    fs::copy_file(source, dump, fs::copy_options::overwrite_existing);
    brenno_convertor conv;
    conv.src = w(dump);
    // Made before the scan starts, the request stays in force until clear_stop, so the opener
    // meets it at once and progress ends at -1.
    conv.df_opener.reader.request_stop();
    conv.df_opener();
    EXPECT_EQ(conv.df_opener.reader.get_progress(), -1) << source;
    // A stopped scan may leave no database object at all; if there is one, it must not be marked
    // complete.
    if (zorvane_file* db = conv.df_opener.get_db()) EXPECT_FALSE(db->get_context().m_complete) << source;
    // The same opener is used again, which shows that the stopped attempt leaves nothing behind
    // that prevents a full scan or passes for one.
    conv.df_opener.reader.clear_stop();
    conv.df_opener();
    EXPECT_EQ(conv.df_opener.reader.get_progress(), 100) << source;
    // Fatal, because the next line dereferences the pointer.
    ASSERT_NE(conv.df_opener.get_db(), nullptr);
    EXPECT_TRUE(conv.df_opener.get_db()->get_context().m_complete) << source;
  }
}

}  // namespace
