// The user's files through faults a desktop or a server meets: a full disk, signals in
// the middle of a conversion, a closed output pipe, a destination in use, stale working
// files, runs that convert nothing, and scan caches that are not the dump's. After each
// fault every file that existed is byte-identical or replaced whole, and a destination
// that exists opens in mdbtools and mdb-reader.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "cmdline/tollard_dumps.h"
#include "cmdline/tollard_run.h"
#include "fixtures/pump_writer.h"

using namespace tolltest;
namespace fs = std::filesystem;

namespace {

// Names in a folder: what a fault may leave is visible here.
std::vector<std::string> listing(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

bool has_contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class SafeFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = make_temp_dir("safe");
    dump = dir + "/big.dmp";
    write_id_tables_dump(dump, {{"T1", 3000}, {"T2", 3000}});
  }
  void TearDown() override {
    for (const std::string& m : mounts) ::umount2(m.c_str(), MNT_DETACH);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // A tmpfs of the given size, or an empty text when this machine cannot mount one.
  std::string small_disk(const std::string& name, const char* size) {
    const std::string m = dir + "/" + name;
    fs::create_directories(m);
    const std::string opt = std::string("size=") + size;
    if (::mount("tmpfs", m.c_str(), "tmpfs", 0, opt.c_str()) != 0) return std::string();
    mounts.push_back(m);
    return m;
  }
  // The destination's counts in both readers.
  void expect_counts(const std::string& db, const std::vector<std::pair<std::string, long>>& want) {
    if (have_mdbtools()) {
      for (const auto& [t, n] : want) EXPECT_EQ(access_count(db, t), n) << db << " " << t;
    }
    std::vector<std::pair<std::string, long>> got;
    if (have_mdb_reader()) {
      ASSERT_TRUE(mdb_reader_counts(db, got)) << db;
      std::sort(got.begin(), got.end());
      auto w = want;
      std::sort(w.begin(), w.end());
      EXPECT_EQ(got, w) << db;
    }
  }
  std::string made_db(const std::string& name) {
    const std::string db = dir + "/" + name;
    result r = run({"--src=" + dump, "--dest=" + db, "--acc_ver=2"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return db;
  }
  std::string dir, dump;
  std::vector<std::string> mounts;
};

TEST_F(SafeFiles, FullDiskIsAnErrorAndLeavesNoHalfFile) {
  const std::string full = small_disk("full", "64k");
  if (full.empty()) GTEST_SKIP() << "cannot mount a tmpfs here (CI runs as root and can)";
  for (const char* name : {"out.accdb", "out.mdb"}) {
    SCOPED_TRACE(name);
    const std::string db = full + "/" + name;
    result r = run({"--src=" + dump, "--dest=" + db, has_contains(name, "accdb") ? "--acc_ver=2" : "--acc_ver=1"});
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(has_contains(r.out, "Error:\n")) << r.out;
    EXPECT_TRUE(has_contains(r.out, "Not enough space on disk to write '" + db + "'.")) << r.out;
    EXPECT_EQ(listing(full), std::vector<std::string>{}) << "a half file, a working file or a lock stays";
  }

  // An existing database on a disk without room for the run's copy of it: refused before
  // any work (mode 3), or kept while the new one does not fit (mode 0).
  const std::string old = made_db("old.accdb");
  const uintmax_t room = (fs::file_size(old) / 4096 + 8) * 4096;  // the file and 32 KB
  const std::string tight = small_disk("tight", (std::to_string(room / 1024) + "k").c_str());
  ASSERT_FALSE(tight.empty());
  const std::string db = tight + "/old.accdb";
  fs::copy_file(old, db);
  const std::string before = read_file(db);
  result r = run({"--src=" + dump, "--dest=" + db, "--acc_ver=2", "--mode=3"});
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(has_contains(r.out, "Not enough space on disk for a working copy of '" + db + "'.")) << r.out;
  EXPECT_FALSE(has_contains(r.out, "Converting table")) << r.out;
  EXPECT_EQ(read_file(db), before);
  r = run({"--src=" + dump, "--dest=" + db, "--acc_ver=2", "--mode=0"});
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(has_contains(r.out, "Not enough space on disk to write '" + db + "'.")) << r.out;
  EXPECT_EQ(read_file(db), before);
  EXPECT_EQ(listing(tight), std::vector<std::string>{"old.accdb"});
}

TEST_F(SafeFiles, FullDiskUnderTheTraceLogOrTheScanCache) {
  const std::string full = small_disk("full", "64k");
  if (full.empty()) GTEST_SKIP() << "cannot mount a tmpfs here (CI runs as root and can)";
  const std::string src = full + "/s.dmp";
  write_id_tables_dump(src, {{"A", 3}});
  // Fill what is left.
  {
    const int fd = ::open((full + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
  }
  // The scan cache beside the dump cannot be written.
  const std::string db = dir + "/c.accdb";
  result r = run({"--src=" + src, "--dest=" + db, "--acc_ver=2"});
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(has_contains(r.out, "Not enough space on disk to write '" + full + "/s.odc'.")) << r.out;
  expect_counts(db, {{"A", 3}});
  // The trace log cannot be written.
  const std::string log = full + "/trace.log";
  r = run({"--src=" + dump, "--dest=" + dir + "/l.accdb", "--acc_ver=2", "--logfile=" + log});
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(has_contains(r.out, "Not enough space on disk to write '" + log + "'.")) << r.out;
}

TEST_F(SafeFiles, SignalsStopAtARecordBoundary) {
  struct row {
    int sig;
    int mode;  // -1: a new destination
  };
  const std::string base = made_db("base.accdb");
  for (const row& c : {row{SIGINT, -1}, row{SIGTERM, -1}, row{SIGHUP, -1}, row{SIGTERM, 3}, row{SIGINT, 0}}) {
    SCOPED_TRACE(std::to_string(c.sig) + " mode " + std::to_string(c.mode));
    const std::string db = dir + "/s.accdb";
    fs::remove(db);
    std::vector<std::string> args = {"--src=" + dump, "--dest=" + db, "--acc_ver=2"};
    if (c.mode >= 0) {
      fs::copy_file(base, db);
      args.push_back("--mode=" + std::to_string(c.mode));
    }
    options opt;
    opt.env = {{"ZV_TEST_RAISE_SIGNAL", std::to_string(c.sig)}, {"ZV_TEST_RAISE_AT", "4001"}};
    result r = run(args, opt);
    EXPECT_EQ(r.status, 255) << r.out << r.err;
    EXPECT_TRUE(has_contains(r.out, "Error:\nThe conversion was interrupted after table 'T2', record #1000.\n"))
        << r.out;
    const long old = c.mode == 3 ? 3000 : 0;
    expect_counts(db, {{"T1", old + 3000}, {"T2", old + 1000}});
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"base.accdb", "big.dmp", "big.odc", "s.accdb"}));
  }
}

TEST_F(SafeFiles, AClosedOutputPipeIsNotFatal) {
  const std::string db = dir + "/p.accdb";
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);  // nobody reads: the first line meets a broken pipe
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::dup2(fds[1], 2);
    const std::string exe = tollard_path(), a = "--src=" + dump, b = "--dest=" + db;
    ::execl(exe.c_str(), exe.c_str(), a.c_str(), b.c_str(), "--acc_ver=2", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  expect_counts(db, {{"T1", 3000}, {"T2", 3000}});
}

TEST_F(SafeFiles, ADestinationInUseIsNotTouched) {
  // Another run (or a reader that honours the lock file) holds the destination.
  for (const bool exists : {true, false}) {
    SCOPED_TRACE(exists);
    const std::string db = dir + "/u.accdb";
    fs::remove(db);
    if (exists) fs::copy_file(made_db("first.accdb"), db);
    const std::string before = exists ? read_file(db) : std::string();
    const int fd = ::open((dir + "/u.laccdb").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    for (const char* mode : {"--mode=0", "--mode=3"}) {
      result r = run({"--src=" + dump, "--dest=" + db, "--acc_ver=2", mode});
      EXPECT_EQ(r.status, 255) << mode;
      EXPECT_TRUE(has_contains(r.out, "Error:\nCould not use '" + db + "'; file already in use.\n")) << r.out;
      EXPECT_EQ(file_exists(db), exists);
      if (exists) {
        EXPECT_EQ(read_file(db), before);
      }
    }
    ::close(fd);
    // Free again: the run goes through and leaves no lock file.
    result r = run({"--src=" + dump, "--dest=" + db, "--acc_ver=2"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(file_exists(dir + "/u.laccdb"));
    fs::remove(dir + "/first.accdb");
  }
  // Two runs side by side: whichever comes second is refused, the first completes.
  const std::string db = dir + "/two.mdb";
  std::vector<std::pair<std::string, std::string>> env = {{"ZV_TEST_RAISE_SIGNAL", std::to_string(SIGSTOP)},
                                                          {"ZV_TEST_RAISE_AT", "10"}};
  const pid_t first = ::fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    const std::string exe = tollard_path(), a = "--src=" + dump, b = "--dest=" + db;
    ::execl(exe.c_str(), exe.c_str(), a.c_str(), b.c_str(), "--acc_ver=1", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(first, &status, WUNTRACED), first);
  ASSERT_TRUE(WIFSTOPPED(status));  // stopped in its record loop, holding the destination
  result second = run({"--src=" + dump, "--dest=" + db, "--acc_ver=1"});
  EXPECT_EQ(second.status, 255);
  EXPECT_TRUE(has_contains(second.out, "file already in use")) << second.out;
  ::kill(first, SIGCONT);
  ASSERT_EQ(::waitpid(first, &status, 0), first);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  expect_counts(db, {{"T1", 3000}, {"T2", 3000}});
}

TEST_F(SafeFiles, TheOldDatabaseStaysUntilTheNewOneIsComplete) {
  const std::string db = made_db("keep.accdb");
  const std::string before = read_file(db);
  // A working file that a killed run left is removed by the next run into the destination.
  write_file(dir + "/.~keep.accdb.abc123.tmp", "half");
  // Mode 0 with a dump that cannot be read: nothing is lost.
  const std::string bad = dir + "/bad.dmp";
  write_file(bad, std::string(4000, '\xEE'));
  result r = run({"--src=" + bad, "--dest=" + db, "--acc_ver=2", "--mode=0"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(read_file(db), before);
  EXPECT_FALSE(file_exists(dir + "/.~keep.accdb.abc123.tmp"));
  // A run killed outright leaves the destination whole; the next run clears its leftovers.
  options opt;
  opt.env = {{"ZV_TEST_RAISE_SIGNAL", std::to_string(SIGKILL)}, {"ZV_TEST_RAISE_AT", "100"}};
  r = run({"--src=" + dump, "--dest=" + db, "--acc_ver=2", "--mode=3"}, opt);
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(read_file(db), before);
  r = run({"--src=" + dump, "--dest=" + db, "--acc_ver=2", "--mode=0"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(listing(dir), (std::vector<std::string>{"bad.dmp", "big.dmp", "big.odc", "keep.accdb"}));
  expect_counts(db, {{"T1", 3000}, {"T2", 3000}});
}

TEST_F(SafeFiles, RunsThatConvertNothingEnd255) {
  const std::string list = dir + "/list.txt";
  write_file(list, "NOPE\n");
  const std::string db = dir + "/n.accdb";
  result r = run({"--src=" + dump, "--dest=" + db, "--acc_ver=2", "--tab_file=" + list});
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(has_contains(r.err, "Table NOPE not exists\n")) << r.err;
  EXPECT_FALSE(file_exists(db));
  // One listed table that exists keeps the exit code 0.
  write_file(list, "NOPE\nT1\n");
  r = run({"--src=" + dump, "--dest=" + db, "--acc_ver=2", "--tab_file=" + list});
  EXPECT_EQ(r.status, 0);
  expect_counts(db, {{"T1", 3000}});
  // A database that cannot be opened: its password is not given.
  const std::string locked = std::string(ZV_TESTDATA) + "/access/mdbreader_V2003_with-password.mdb";
  if (file_exists(locked)) {
    const std::string copy = dir + "/pw.mdb";
    fs::copy_file(locked, copy);
    fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write);
    const std::string before = read_file(copy);
    r = run({"--src=" + dump, "--dest=" + copy, "--acc_ver=1", "--mode=3"});
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(has_contains(r.out, "Not a valid password.")) << r.out;
    EXPECT_EQ(read_file(copy), before);
  }
}

TEST_F(SafeFiles, OptionsAndSideFiles) {
  const std::string db = dir + "/o.accdb";
  struct row {
    std::vector<std::string> args;
    std::string message;  // on standard output after "Error:\n", or on standard error
    bool on_stderr;
  };
  write_file(dir + "/entry_first.vemk", "mode=2\r\n[Generic settings]\r\n");
  write_file(dir + "/mode9.vemk", "[Generic settings]\r\nmode=9\r\n");
  write_file(dir + "/modex.vemk", "[Generic settings]\r\nmode=x\r\n");
  write_file(dir + "/tables.txt", "T1\n");
  write_file(dir + "/p.vemk", "[Generic settings]\r\nmode=0\r\n");
  write_file(dir + "/utf16.txt", std::string("\xFF\xFE"
                                             "T\0"
                                             "1\0\n\0",
                                             8));
  const std::vector<row> rows = {
      {{"--profile=" + dir + "/entry_first.vemk"},
       "Profile does not exist. Please verify the correct path/name was given.",
       false},
      {{"--profile=" + dir + "/mode9.vemk"}, "Invalid merge/overwrite mode", false},
      {{"--profile=" + dir + "/modex.vemk"}, "Invalid merge/overwrite mode", false},
      {{"--tab_file=/dev/zero"}, "Table names file holds a line longer than 254 bytes.", false},
      {{"--tab_file=" + dir + "/utf16.txt"}, "Table names file is in UTF-16. Save it as UTF-8 or ANSI text.", false},
      {{"--tab_file=" + dir + "/tables.txt", "--logfile=" + dir + "/tables.txt"},
       "Logfile name specifies the profile or the table names file.",
       false},
      {{"--logfile=" + dir + "/p.vemk", "--profile=" + dir + "/p.vemk"},
       "Logfile name specifies the profile or the table names file.",
       false},
      {{"--acc_ver=3"}, "Invalid MS Access format version", true},
      {{"--acc_ver=abc"}, "Invalid MS Access format version", true},
      {{"--acc_ver=1x"}, "Invalid MS Access format version", true},
      {{"--acc_ver="}, "Invalid MS Access format version", true},
  };
  const std::string tables = read_file(dir + "/tables.txt"), profile = read_file(dir + "/p.vemk");
  for (const row& c : rows) {
    SCOPED_TRACE(c.args.back());
    std::vector<std::string> args = {"--src=" + dump, "--dest=" + db, "--acc_ver=2"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    options opt;
    opt.timeout_s = 20;
    result r = run(args, opt);
    EXPECT_EQ(r.status, 255);
    if (c.on_stderr) EXPECT_EQ(r.err, c.message + "\n");
    else EXPECT_TRUE(has_contains(r.out, "Error:\n" + c.message + "\n")) << r.out << r.err;
    EXPECT_FALSE(file_exists(db));
  }
  EXPECT_EQ(read_file(dir + "/tables.txt"), tables);
  EXPECT_EQ(read_file(dir + "/p.vemk"), profile);
}

TEST_F(SafeFiles, MessagesThatSayWhatIsWrong) {
  const std::string db = dir + "/m.accdb";
  // An Access file given as the dump.
  const std::string access = made_db("a.accdb");
  result r = run({"--src=" + access, "--dest=" + db, "--acc_ver=2"});
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(has_contains(r.out, "The file is not an Oracle dump file")) << r.out;
  // A dump the user may not read (not testable as the superuser, who reads anything).
  if (::geteuid() != 0) {
    ::chmod(dump.c_str(), 0);
    r = run({"--src=" + dump, "--dest=" + db, "--acc_ver=2"});
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(has_contains(r.out, "Cannot read the dump file '" + dump + "': Permission denied.")) << r.out;
    ::chmod(dump.c_str(), 0644);
  }
}

TEST_F(SafeFiles, TheScanCacheKeepsToItsOwnFiles) {
  // A file of the cache's name that is not a cache, and a destination of that name.
  const std::string mine = dir + "/big.odc";
  write_file(mine, "my notes");
  result r = run({"--src=" + dump, "--dest=" + dir + "/c1.accdb", "--acc_ver=2"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(mine), "my notes");
  fs::remove(mine);
  r = run({"--src=" + dump, "--dest=" + mine, "--acc_ver=2"});
  EXPECT_EQ(r.status, 0) << r.out;
  expect_counts(mine, {{"T1", 3000}, {"T2", 3000}});

  // Two read-only folders with dumps of one name and size: each converts its own tables.
  const std::string docs = dir + "/docs";
  fs::create_directories(docs);
  options opt;
  opt.env = {{"XDG_DOCUMENTS_DIR", docs}};
  std::vector<std::string> dumps;
  for (const char* t : {"AAA", "BBB"}) {
    const std::string folder = dir + "/ro_" + t;
    fs::create_directories(folder);
    write_id_tables_dump(folder + "/same.dmp", {{t, 2}});
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    dumps.push_back(folder + "/same.dmp");
  }
  ASSERT_EQ(fs::file_size(dumps[0]), fs::file_size(dumps[1]));
  for (int pass = 0; pass < 2; ++pass)
    for (size_t i = 0; i < 2; ++i) {
      const std::string out = dir + "/ro" + std::to_string(i) + ".accdb";
      r = run({"--src=" + dumps[i], "--dest=" + out, "--acc_ver=2"}, opt);
      EXPECT_EQ(r.status, 0) << r.out;
      expect_counts(out, {{i == 0 ? "AAA" : "BBB", 2}});
    }
  EXPECT_EQ(listing(docs).size(), 2u);

  // A dump replaced by another of the same size with an older time keeps no old cache.
  const std::string d = dir + "/swap.dmp";
  write_id_tables_dump(d, {{"OLD", 2}});
  r = run({"--src=" + d, "--dest=" + dir + "/s1.accdb", "--acc_ver=2"});
  ASSERT_EQ(r.status, 0);
  ASSERT_TRUE(file_exists(dir + "/swap.odc"));
  const auto stamp = fs::last_write_time(d) - std::chrono::hours(24);
  write_id_tables_dump(d, {{"NEW", 2}});
  fs::last_write_time(d, stamp);
  r = run({"--src=" + d, "--dest=" + dir + "/s2.accdb", "--acc_ver=2"});
  EXPECT_EQ(r.status, 0) << r.out;
  expect_counts(dir + "/s2.accdb", {{"NEW", 2}});
  for (const char* t : {"AAA", "BBB"}) fs::permissions(dir + "/ro_" + t, fs::perms::owner_all);
}

// A Data Pump table whose metadata document does not parse is named in an error, and the
// other tables convert: a misspelled end tag (met after the name), and a declaration the
// parser refuses before it reaches the name.
TEST_F(SafeFiles, DataPumpTableWithBrokenMetadataIsReported) {
  using zvfix::pump_column;
  using zvfix::pump_writer;
  pump_writer w;
  w.header({3, 1, 0, 873, 0});
  const pump_column id{"ID", 2, 22, 5, 0};
  const auto one_row = [&] { w.rows({0x3C, 0x00, 0x07, 0x02, 0x02, 0xC1, 0x02, 0x02, 0xC1, 0x03}); };
  w.document(pump_writer::strmtable("SCOTT", "A_OK", {id, {"N", 2}}));
  one_row();
  w.end_table();
  std::string tag = pump_writer::strmtable("SCOTT", "B_TAG", {id, {"N", 2}});
  tag.replace(tag.rfind("</COL_LIST>"), 11, "</COL_LSIT>");
  w.document(tag);
  one_row();
  w.end_table();
  w.document("<!DOCTYPE ROWSET>" + pump_writer::strmtable("SCOTT", "C_DTD", {id, {"N", 2}}));
  one_row();
  w.end_table();
  w.document(pump_writer::strmtable("SCOTT", "D_OK", {id, {"N", 2}}));
  one_row();
  w.end_table();
  const std::string src = dir + "/p.dmp";
  ASSERT_TRUE(w.write_file(src));
  const std::string db = dir + "/p.mdb";
  result r = run({"--src=" + src, "--dest=" + db, "--acc_ver=1"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(has_contains(r.out, "Error:\nB_TAG: Failed to initialize table\n")) << r.out;
  EXPECT_TRUE(has_contains(r.out, "Error:\nC_DTD: Failed to initialize table\n")) << r.out;
  expect_counts(db, {{"A_OK", 1}, {"D_OK", 1}});
}

}  // namespace
