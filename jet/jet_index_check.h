// The consistency check of a file's indexes: for every index of every table (the
// catalog's included) its entries are in key order, each points at a live row whose
// key it holds, and each row is found through the index by its key; the two logical
// indexes of each relationship name each other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace jet {

class database;

struct index_check_report {
  uint64_t indexes = 0;               // indexes walked
  uint64_t entries = 0;               // leaf entries read
  std::vector<std::string> problems;  // empty: every index is sound
  std::vector<std::string> skipped;   // indexes whose keys the engine cannot make (not checked)
  bool ok() const { return problems.empty(); }
};

// Walks every index of `db`. Damage that stops the walk of one index is a problem of
// that index; the others are still walked.
index_check_report check_indexes(database& db);

}  // namespace jet
