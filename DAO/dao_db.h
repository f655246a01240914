// An open Access database as a udb_database: its tables, creating, deleting and opening them,
// its stored queries (rewritten into common SQL) and its foreign keys.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "OLE/ole_ptr.h"
#include "UDB/udb_db.h"
#include "platform/dao/dao_interfaces.h"

class dao_database : public udb_database {
 public:
  dao_database(const std::u16string& path, DAODatabase* db, uint32_t mode);
  ~dao_database() override;

  std::unique_ptr<udb_recordset> create_table(const std::u16string& name, const udb_schema& schema,
                                              const udb_indexes& indexes) override;
  bool delete_tab(const std::u16string& name) override;
  std::unique_ptr<udb_recordset> get_query(const std::u16string& name, const std::u16string& sql,
                                           uint32_t option) override;
  std::unique_ptr<udb_recordset> get_table(const std::u16string& name, uint32_t option) override;
  bool test_query(const std::u16string& sql) override;
  void create_relationships(const udb_relationships& list) override;

  // Closes the database, writing what is pending; dao_exception when the engine cannot
  // (a full disk). The destructor closes too but cannot report.
  void close();

  uint32_t get_records_count(const std::u16string& sql);
  static bool is_internal_table(const std::u16string& name);
  static std::u16string gen_ui_name(const std::u16string& table);

  // Where a failed relationship is reported (level 0, with the relationship's name as the
  // context); the default writes it to the trace log. The conversion run points it at the
  // error handler.
  static void set_error_reporter(std::function<void(const std::u16string&, const tk_exception&)> r);

 private:
  void init_views();
  void init_fkeys();

  ole_com_ptr<DAODatabase> src;
  ole_com_ptr<DAOQueryDefs> qdfs;
  ole_com_ptr<DAOTableDefs> tdfs;
};

// Text operations without regard to case, for the query rewrite.
std::optional<size_t> dao_find_no_case(const std::u16string& text, const std::u16string& pattern, size_t start);
std::u16string dao_replace_all_no_case(const std::u16string& text, const std::u16string& pattern,
                                       const std::u16string& replacement);
std::u16string dao_replace_words_no_case(const std::u16string& text, const std::u16string& pattern,
                                         const std::u16string& replacement);
// The query rewrite of stored queries into common SQL.
std::u16string dao_rewrite_query(const std::u16string& sql);
