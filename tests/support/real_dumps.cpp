// Converting the real dumps in the tests (see real_dumps.h).
#include "support/real_dumps.h"

#include <filesystem>

#include "support/test_support.h"

namespace fs = std::filesystem;

namespace zvtest {

// Folds the rows into one entry per dump: m[f[0]] creates the entry at a dump's first row and
// later rows add to it. A row without exactly three fields is skipped, while a status or count
// that does not begin with a number makes std::stoi or std::stol throw.
std::map<std::string, conversion_expected> read_conversion_table(const std::string& path) {
  std::map<std::string, conversion_expected> m;
  for (const auto& f : read_tsv(path)) {
    if (f.size() != 3) continue;
    conversion_expected& e = m[f[0]];
    if (f[1] == "=status") e.status = std::stoi(f[2]);
    else if (f[1] == "=tables") e.tables = std::stol(f[2]);
    else if (f[1] == "=error") e.errors.push_back(f[2]);
    else e.counts[f[1]] = std::stol(f[2]);
  }
  return m;
}

std::vector<std::string> errors_of(const std::string& out) {
  std::vector<std::string> errors;
  const auto lines = split(out, '\n');
  // The bound keeps lines[i + 1] valid, so an "Error:" on the last line adds nothing.
  for (size_t i = 0; i + 1 < lines.size(); ++i)
    if (lines[i].size() >= 6 && lines[i].compare(lines[i].size() - 6, 6, "Error:") == 0) errors.push_back(lines[i + 1]);
  return errors;
}

real_conversion::real_conversion(const std::string& src, int acc_ver, const std::string& tag)
    : dir(tolltest::make_temp_dir(tag)), copy(dir + "/in.dmp"), db(dir + (acc_ver == 2 ? "/out.accdb" : "/out.mdb")) {
  fs::copy_file(src, copy);
  r = tolltest::run({"--src=" + copy, "--dest=" + db, "--acc_ver=" + std::to_string(acc_ver)});
}

real_conversion::~real_conversion() {
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace zvtest
