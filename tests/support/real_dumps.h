// Converting the dumps Oracle wrote (../shared/testdata/oracle-dumps) with the built tollard,
// as the conversion suites of both dump kinds do, and the table of what each should give.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "cmdline/tollard_run.h"

namespace zvtest {

// One dump's expected outcome: exit status, table count, the error texts in order and the
// row count per table. The table file has lines "dump<TAB>key<TAB>value", the key being
// =status, =tables, =error or a table name.
struct conversion_expected {
  int status = 0;
  long tables = -1;  // the table does not say, so no count can match
  std::vector<std::string> errors;
  std::map<std::string, long> counts;
};
std::map<std::string, conversion_expected> read_conversion_table(const std::string& path);

// The texts that follow each line ending in "Error:" in a run's output.
std::vector<std::string> errors_of(const std::string& out);

// A dump converted from a copy in a fresh folder (so that its scan cache is written beside
// the copy, never beside the shared sample); the folder goes with the object.
struct real_conversion {
  std::string dir, copy, db;
  tolltest::result r;
  real_conversion(const std::string& src, int acc_ver, const std::string& tag);
  ~real_conversion();
  real_conversion(const real_conversion&) = delete;
  real_conversion& operator=(const real_conversion&) = delete;
};

}  // namespace zvtest
