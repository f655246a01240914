// The Access-written samples of ../shared/testdata/access (as MANIFEST.tsv lists them),
// opened read-only, for the tests that read their indexes.
#pragma once

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "jet/jet_database.h"
#include "jet/jet_error.h"

namespace jet_test {

inline std::string access_dir() { return std::string(ZV_TESTDATA) + "/access/"; }

inline std::vector<std::string> access_samples() {
  std::vector<std::string> out;
  std::ifstream in(access_dir() + "MANIFEST.tsv");
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::string name = line.substr(0, line.find('\t'));
    if (!name.empty() && name != "file") out.push_back(name);
  }
  return out;
}

// Opens a sample; nullptr for the password-protected ones.
inline std::unique_ptr<jet::database> open_sample(const std::string& name) {
  try {
    return jet::database::open(access_dir() + name, {true, false, {}});
  } catch (const jet::error& e) {
    if (e.number() == jet::errnum::bad_password) return nullptr;
    throw;
  }
}

inline std::vector<uint8_t> sample_bytes(const std::string& name) {
  std::ifstream in(access_dir() + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace jet_test
