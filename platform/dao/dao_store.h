// The storage behind the DAO object model: what a database file holds, in plain C++ terms.
//
// The DAO objects (dao_objects.h) speak COM and VARIANTs to the writer; underneath, every
// operation on a database file goes through one dao_store. The product's store is the Access
// file engine (jet/); tests may install a store of their own (dao_set_store_factory) to drive
// the object model without files. A store reports a refusal by throwing jet::error with
// DAO's own error number, which the object model turns into an HRESULT and an Errors entry.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

#include "jet/jet_error.h"
#include "jet/jet_value.h"
#include <vector>

namespace dao_store {

// DAO field types (DataTypeEnum numbers).
enum field_type : int {
  ft_boolean = 1,
  ft_byte = 2,
  ft_integer = 3,
  ft_long = 4,
  ft_currency = 5,
  ft_single = 6,
  ft_double = 7,
  ft_date = 8,
  ft_binary = 9,
  ft_text = 10,
  ft_long_binary = 11,
  ft_memo = 12,
  ft_guid = 15,
  ft_bigint = 16,
  ft_varbinary = 17,
  ft_char = 18,
  ft_numeric = 19,
  ft_decimal = 20,
  ft_float = 21,
  ft_time = 22,
  ft_attachment = 101,
  ft_complex_text = 109
};

// Table attribute bits as DAO reports them.
constexpr uint32_t attr_system = 0x80000002u;
constexpr uint32_t attr_linked = 0x40000000u;
constexpr uint32_t attr_linked_odbc = 0x20000000u;

// A value of one column and a refusal with DAO's error number: the file engine's own types.
using value = jet::value;
using error = jet::error;

inline bool is_null(const value& v) { return v.is_null(); }

struct column {
  std::u16string name;
  int type = ft_text;
  int32_t size = 0;  // characters for text, bytes for binary; fixed size otherwise
  bool required = false;
  bool allow_zero_length = false;
  bool auto_increment = false;
  std::optional<std::u16string> default_value;  // the DefaultValue expression text
  std::optional<std::u16string> format;
  std::optional<std::u16string> description;
};

struct index {
  std::u16string name;
  bool primary = false;
  bool unique = false;
  bool foreign = false;
  std::vector<std::u16string> columns;
};

struct table {
  std::u16string name;
  uint32_t attributes = 0;
  std::vector<column> columns;
  std::vector<index> indexes;
};

struct query {
  std::u16string name;
  std::u16string sql;
};

// One row of MSysRelationships.
struct relationship_row {
  std::u16string name, column, object, referenced_object, referenced_column;
  int32_t grbit = 0;
};

struct relation {
  std::u16string name;
  std::u16string table;                                            // referenced (primary key side)
  std::u16string foreign_table;                                    // referencing
  std::vector<std::pair<std::u16string, std::u16string>> columns;  // (referenced, referencing)
  int32_t attributes = 0;
};

// Forward reading of one table's rows.
class cursor {
 public:
  virtual ~cursor() = default;
  // Next row into out (one value per column); false at the end.
  virtual bool next(std::vector<value>& out) = 0;
};

// File format of a new database.
enum class format { jet3, jet4, ace };

class store {
 public:
  virtual ~store() = default;
  // Every table of the catalog, system and linked ones included, in catalog order.
  virtual std::vector<table> tables() = 0;
  virtual std::vector<query> queries() = 0;
  virtual std::vector<relationship_row> relationships() = 0;
  virtual void create_table(const table& t) = 0;
  virtual void delete_table(const std::u16string& name) = 0;
  virtual void create_index(const std::u16string& table, const index& ix) = 0;
  virtual void create_relation(const relation& r) = 0;
  // Appending one row, in DAO's AddNew / Collect / Update manner: a clean pending row, its
  // fields set one at a time (3047 "Record is too large." when the row would pass the
  // row-size limit; the field then stays null), then committed (the store numbers
  // auto-increment fields and checks unique indexes) or dropped. On a failed commit the
  // row stays pending.
  virtual void begin_row(const std::u16string& table) = 0;
  virtual void set(const std::u16string& table, size_t column, const value& v) = 0;
  virtual void commit(const std::u16string& table) = 0;
  virtual void cancel(const std::u16string& table) = 0;
  virtual int64_t row_count(const std::u16string& table) = 0;
  virtual std::unique_ptr<cursor> scan(const std::u16string& table) = 0;
  // The fields of a table whose committed text lost characters the file's code page
  // cannot hold (stored as '?'), each with the number of such values since the last call.
  virtual std::vector<std::pair<std::u16string, uint64_t>> take_text_losses(const std::u16string&) { return {}; }
  // Write everything out and release the file. Further calls are not made.
  virtual void close() = 0;
};

// Creates and opens stores. The default factory is the file engine.
class factory {
 public:
  virtual ~factory() = default;
  virtual std::unique_ptr<store> create(const std::u16string& path, format f) = 0;
  virtual std::unique_ptr<store> open(const std::u16string& path, bool exclusive, bool read_only,
                                      const std::u16string& password) = 0;
};

// The file engine's factory (jet/), the default.
factory& jet_factory();

}  // namespace dao_store
