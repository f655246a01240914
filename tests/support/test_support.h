// What the test suites share: splitting the tables they read (manifests, expected
// outcomes, readers' output) and where the external readers are found.
#pragma once

#include <string>
#include <vector>

namespace zvtest {

// Every field between separators, empty ones included: "a\tb\t" gives {"a", "b", ""}, ""
// gives {""}. Tables keep their empty trailing columns, so no field shifts.
std::vector<std::string> split(const std::string& s, char sep);
std::vector<std::string> split(const std::string& s, const std::string& sep);

// The non-empty lines of a text.
std::vector<std::string> lines(const std::string& s);

// The rows of a tab-separated table, split into fields; blank lines and lines starting with
// '#' are left out. Empty when the file cannot be read.
std::vector<std::vector<std::string>> read_tsv(const std::string& path);

// npm's mdb-reader as installed by scripts/install-deps (a folder for node's require).
std::string mdb_reader_module();
// Whether a program is found on PATH.
bool on_path(const std::string& tool);
// node and the mdb-reader module are both there.
bool have_mdb_reader();

}  // namespace zvtest
