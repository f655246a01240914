// Helpers of the writer tests: temporary files, running the independent readers
// (mdbtools, node's mdb-reader) and parsing what they print.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace jet_test {

// A fresh path in a per-process temporary folder; the file is removed when done.
class temp_path {
 public:
  explicit temp_path(const std::string& name) {
    auto dir = std::filesystem::temp_directory_path() / ("jetw_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    path_ = (dir / name).string();
    std::filesystem::remove(path_);
  }
  ~temp_path() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
    std::filesystem::remove(std::filesystem::path(path_).parent_path(), ec);  // only when empty
  }
  const std::string& str() const { return path_; }

 private:
  std::string path_;
};

// Single-quotes a path for /bin/sh (the tests' own paths only).
inline std::string sh_quote(const std::string& s) {
  std::string o = "'";
  for (char c : s) {
    if (c == '\'') o += "'\\''";
    else o += c;
  }
  return o + "'";
}

// Runs a command and returns its standard output; *status gets the exit status.
inline std::string run(const std::string& cmd, int* status = nullptr) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = ::pclose(p);
  if (status) *status = st;
  return out;
}

inline bool have_tool(const std::string& name) {
  int st = 0;
  run("command -v " + name + " >/dev/null 2>&1", &st);
  return st == 0;
}

struct csv_field {
  std::string text;
  bool quoted = false;
};

// Parses CSV as mdb-export writes it: fields in double quotes with doubled quotes
// inside, line ends inside quotes kept.
inline std::vector<std::vector<csv_field>> parse_csv(const std::string& s) {
  std::vector<std::vector<csv_field>> rows;
  std::vector<csv_field> row;
  csv_field f;
  size_t i = 0;
  bool any = false;
  while (i < s.size()) {
    char c = s[i];
    if (c == '"') {
      f.quoted = true;
      ++i;
      while (i < s.size()) {
        if (s[i] == '"') {
          if (i + 1 < s.size() && s[i + 1] == '"') {
            f.text += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        f.text += s[i++];
      }
      any = true;
    } else if (c == ',') {
      row.push_back(f);
      f = csv_field();
      ++i;
      any = true;
    } else if (c == '\n') {
      row.push_back(f);
      rows.push_back(row);
      row.clear();
      f = csv_field();
      ++i;
      any = false;
    } else {
      f.text += c;
      ++i;
      any = true;
    }
  }
  if (any) {
    row.push_back(f);
    rows.push_back(row);
  }
  return rows;
}

}  // namespace jet_test
