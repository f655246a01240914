// What the test suites share (see test_support.h).
#include "support/test_support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zvtest {

std::vector<std::string> split(const std::string& s, char sep) { return split(s, std::string(1, sep)); }

// The separator must not be empty: find would then match at pos again and again, and pos would
// never advance.
std::vector<std::string> split(const std::string& s, const std::string& sep) {
  std::vector<std::string> out;
  size_t pos = 0;
  for (;;) {
    const size_t at = s.find(sep, pos);
    if (at == std::string::npos) {
      out.push_back(s.substr(pos));
      return out;
    }
    out.push_back(s.substr(pos, at - pos));
    pos = at + sep.size();
  }
}

std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  for (auto& l : split(s, '\n'))
    if (!l.empty()) out.push_back(l);
  return out;
}

std::vector<std::vector<std::string>> read_tsv(const std::string& path) {
  std::vector<std::vector<std::string>> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // A '#' counts only in the first column. getline removes just the line feed, so a carriage
    // return would stay in the last field.
    if (line.empty() || line[0] == '#') continue;
    out.push_back(split(line, '\t'));
  }
  return out;
}

std::string mdb_reader_module() { return std::string(ZV_SOURCE_DIR) + "/tools/node_modules/mdb-reader"; }

// An unset PATH is taken as /usr/bin. Empty entries are skipped, although a shell reads them as
// the current folder, so a tool lying there is not found by accident.
bool on_path(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::istringstream in(path ? path : "/usr/bin");
  std::string dir;
  while (std::getline(in, dir, ':'))
    if (!dir.empty() && access((dir + "/" + tool).c_str(), X_OK) == 0) return true;
  return false;
}

bool have_mdb_reader() { return on_path("node") && std::filesystem::exists(mdb_reader_module() + "/package.json"); }

}  // namespace zvtest
