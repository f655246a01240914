// A table or query of an Access database as a recordset: appending records with value
// conversion (the writer's side), and the schema, indexes and row cursor (the reader's side).
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "DAO/dao_engi.h"
#include "DAO/dao_rec.h"
#include "OLE/ole_ptr.h"
#include "UDB/udb_db.h"
#include "platform/dao/dao_interfaces.h"

// The value that the engine stores for a 64-bit or unsigned value (VT_I8, VT_UI8, VT_UI4 to
// VT_R8, VT_UI2 to VT_I4, VT_I1 to VT_I2); empty for every other type.
ole_variant dao_get_valid_variant(const ole_variant& value);

// A failure of a whole table while appending: the rest of its records would fail the same
// way (they do not fit its columns, or the engine cannot append to it). `full` marks a
// database file that can take no more rows at all, in this table or any other.
class dao_table_exception : public tk_exception {
 public:
  dao_table_exception(const tk_exception& cause, bool full);
  bool full = false;
};

class dao_recordset : public udb_recordset {
 public:
  // A table opened through a temporary query (dao_database::get_table).
  dao_recordset(udb_database* db, const std::u16string& name, DAORecordset* rs, _DAOTableDef* tdf);
  // A query; count is the number of rows it selects.
  dao_recordset(udb_database* db, const std::u16string& name, const std::u16string& sql, DAORecordset* rs,
                _DAOQueryDef* qdf, uint32_t count);
  ~dao_recordset() override;

  void append_record(udb_record& record) override;
  udb_record* get_item() override;
  bool is_eof() override;
  void next() override;
  void prev() override;
  void reset() override;

  // Where the writer's level-0 notices go: a value too large for the record, stored as
  // Null (of_record true: the record is the context), or a default the table could not
  // keep (of_record false: the table is the context). The default writes them to the
  // trace log.
  using notice_fn = std::function<void(const tk_exception&, bool of_record)>;
  static void set_notice_sink(notice_fn sink);
  static void notice(const tk_exception& e, bool of_record);

  // One level-0 notice (the table its context) per field whose appended text held
  // characters the database's code page cannot store (an Access 95/97 file keeps them
  // as '?'), with the number of values since the last call; the run calls it once its
  // table is done.
  void report_text_losses();

 private:
  void init_schema(_DAOTableDef* tdf);
  void init_schema(_DAOQueryDef* qdf);
  void init_indexes(_DAOTableDef* tdf);
  void read_flags();
  // Puts the record's values into the pending row.
  void append_values(udb_record& record);
  // The engine text of the i-th field's name, made once.
  dao_arg& field_name(size_t i);
  // Sets a value that the engine does not take as it is (a null for a required field, an
  // unsigned or 64-bit integer) in the form it takes.
  void put_converted(const VARIANT& item, const udb_field& fld, const t_ftd& d);
  // After a failed put_Collect: a value too large for the record is stored as Null and
  // reported; any other failure is thrown.
  void put_failed(const VARIANT& item, const std::u16string& key);
  // Whether the recordset's fields are the schema's columns, name for name, in order.
  bool fields_in_schema_order();

  VARIANT_BOOL m_eof = VARIANT_TRUE;
  std::unique_ptr<dao_record> m_record;
  ole_com_ptr<DAORecordset> m_rs;
  ole_com_ptr<_DAOTableDef> m_tdf;
  ole_com_ptr<_DAOQueryDef> m_qdf;
  std::vector<std::unique_ptr<t_ftd>> m_owned;
  std::deque<dao_arg> m_field_names;
  // Values are set by their column's ordinal when the fields are in the schema's order (the
  // name then picks the same field); checked once for a schema of m_ordinals_for columns.
  bool m_by_ordinal = false;
  size_t m_ordinals_for = size_t(-1);
};
