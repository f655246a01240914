// Small classic dumps for the tollard tests, made with the project's dump writer.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tolltest {

// Tables DEPT (4 rows), EMP (14 rows) and SALGRADE (5 rows): the bundled sample.
std::string sample_dump_path();
// Table T with three rows (ID 1 to 3); row bad_row holds a damaged date (month 13):
// that record fails at level 0, the other two convert.
void write_bad_date_dump(const std::string& path, int bad_row);
// Table T (ID, D DATE) with one row per year given, each on January 14.
void write_dates_dump(const std::string& path, const std::vector<int>& years);
// Tables "Emp" (1 row) and EMP (2 rows): two names that differ only in case.
void write_case_pair_dump(const std::string& path);

// TABLE1 (ID, OTHERFK1, OTHERFK2 numbers, DATA text, OTHERFK3 number), the columns of
// Table1 in the Access-written index samples, one row per id.
void write_table1_dump(const std::string& path, const std::vector<int>& ids);
// Tables of one NUMBER column ID, with the given names and row counts.
void write_id_tables_dump(const std::string& path, const std::vector<std::pair<std::string, int>>& tables);
// The same, each table after a CONNECT line naming its owner when the owner changes.
struct owner_table {
  std::string owner, name;
  int rows;
};
void write_owner_tables_dump(const std::string& path, const std::vector<owner_table>& tables);

}  // namespace tolltest
