// Runs the built tollard program as a separate process and collects what it wrote:
// standard output and standard error apart, or both into one file in the order the
// program wrote them (as `>f 2>&1` does). Also small helpers for the files of a test.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tolltest {

struct result {
  int status = -1;  // the exit status (255 for -1), or -1 when the program did not end normally
  std::string out;  // standard output (everything, when merged)
  std::string err;  // standard error (empty when merged)
};

struct options {
  std::string workdir;                                   // current folder of the program (empty: the test's own)
  bool merged = false;                                   // standard error into the same file as standard output
  std::vector<std::pair<std::string, std::string>> env;  // extra environment variables
  unsigned timeout_s = 120;                              // the program is killed after this (status -1)
};

// The program's path: ZV_BINARY_DIR/cmdline/tollard.
std::string tollard_path();
result run(const std::vector<std::string>& args, const options& opt = {});

// A fresh empty folder under the system's temporary folder.
std::string make_temp_dir(const std::string& tag);
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);

// Table names of an Access file (mdb-tables), and the row count of one table
// (mdb-count); -1 when mdbtools cannot read it.
std::vector<std::string> access_tables(const std::string& path);
long access_count(const std::string& path, const std::string& table);
bool have_mdbtools();
// Runs a tool (looked up on PATH, arguments as separate words, no shell) and keeps its
// standard output; true when it ended with 0.
bool run_tool(const std::vector<std::string>& args, std::string& out);

// The tables of an Access file and their row counts as npm's mdb-reader reads them
// (tools/node_modules); false when node or the reader is missing or fails.
bool have_mdb_reader();
bool mdb_reader_counts(const std::string& path, std::vector<std::pair<std::string, long>>& out);

}  // namespace tolltest
