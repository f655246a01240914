// The generic database model that both sides of a conversion implement: the source
// (an opened dump) and the target (an Access database). A conversion uses only
// these types: databases, tables (recordsets), their schemas of field type
// descriptors, rows (records) of typed values (fields), and the engine that makes
// target databases.
//
// Ownership: a table obtained from a database, and a database from the engine,
// belongs to the caller (a unique_ptr); a schema does not own its descriptors (the
// code that made them frees them); a record owns its fields.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "OLE/ole_var.h"
#include "UDB/udb_idx.h"

class udb_field;

// Field type descriptor: one column of a table.
struct t_ftd {
    int32_t size = 0;       // characters for text, bytes for binary, else as the source says
    int32_t precision = 0;  // numeric precision, 0 unless the dump reader sets it
    int32_t scale = 0;      // numeric scale, 0 unless the dump reader sets it
    std::u16string name;
    VARTYPE vartype = VT_EMPTY;  // the value type of the column's values
    bool identity = false;       // auto-increment column
    bool b_not_null = false;     // the column requires a value
    ole_variant default_value;   // empty when the column has none
    int32_t dw_reserved = 0;     // hint: 8 binary as memo, 9 default now, 10 default date, ...
    std::u16string native_type;  // the source's own type text, empty unless a side sets it
    std::u16string comment;      // the column's description, empty unless a side sets it

    // From values; precision and scale 0.
    t_ftd(int32_t size, const std::u16string& name, VARTYPE vartype, bool b_not_null, bool identity,
          const ole_variant& default_value, int32_t dw_reserved);
    // From a field of an existing table: its size, name, flags and value type.
    t_ftd(const udb_field& field, const ole_variant& default_value, int32_t dw_reserved);

    t_ftd(const t_ftd&) = default;
    t_ftd& operator=(const t_ftd&) = default;
    virtual ~t_ftd();
};

// A table's ordered list of descriptors, looked up by name without case. It does
// not own the descriptors; destroying it deletes none of them.
class udb_schema : public std::vector<t_ftd*> {
public:
    // `flag` is a tag that derived schemas may set; the base never frees descriptors.
    explicit udb_schema(int flag = 0);
    udb_schema(const udb_schema&) = default;
    udb_schema& operator=(const udb_schema&) = default;
    virtual ~udb_schema();

    bool find_field(const std::u16string& name) const;
    // Position of the first descriptor of that name, or -1.
    int get_field_idx(const std::u16string& name) const;
    // The first descriptor of that name, or a shared read-only default descriptor
    // (size 0, empty name, VT_EMPTY) that stays valid after the call.
    const t_ftd& get_field1(const std::u16string& name) const;
    const t_ftd& get_field2(const std::u16string& name) const;

    // The descriptor returned for a name the schema lacks.
    static const t_ftd& default_descriptor();

    int flag = 0;

private:
    const t_ftd& lookup(const std::u16string& name) const;
};

// One value of a row together with the column facts that travel with it.
class udb_field : public ole_variant {
public:
    udb_field();
    udb_field(const udb_field& that);
    udb_field(const std::u16string& name, int32_t size, const ole_variant& value, bool not_null,
              bool identity);
    // The same, taking the value over instead of copying it.
    udb_field(const std::u16string& name, int32_t size, ole_variant&& value, bool not_null,
              bool identity);
    udb_field& operator=(const udb_field& that);
    ~udb_field() override;

    // The value's type; the Access side's field overrides it.
    virtual VARTYPE get_type() const;
    // Element count of a one-dimensional byte array, UTF-16 length of a text,
    // else the size field.
    int32_t get_size() const;

    int32_t size = 0;
    std::u16string name;
    bool not_null = false;
    bool identity = false;
};

// One row: the fields in the table's column order. The record owns its fields and
// is not copyable.
class udb_record {
public:
    udb_record() = default;
    udb_record(const udb_record&) = delete;
    udb_record& operator=(const udb_record&) = delete;
    virtual ~udb_record();

    void push_back(std::unique_ptr<udb_field> field);
    // Puts a field at a position (growing the record with empty slots when needed),
    // deleting the field that was there.
    void set(std::size_t i, std::unique_ptr<udb_field> field);
    // Makes the record n slots long; extra fields are deleted, new slots are empty.
    void resize(std::size_t n);
    // Deletes every field.
    void reset();

    std::size_t size() const { return m_fields.size(); }
    bool empty() const { return m_fields.empty(); }
    // The fields stay the record's; an empty slot is nullptr.
    udb_field* operator[](std::size_t i) const { return m_fields[i].get(); }
    udb_field* at(std::size_t i) const { return m_fields.at(i).get(); }
    // The first field of that name (without case), or nullptr.
    udb_field* get_field(const std::u16string& name) const;

    // Walks the fields in column order, each as a pointer that stays the record's.
    class const_iterator {
    public:
        using base = std::vector<std::unique_ptr<udb_field>>::const_iterator;
        explicit const_iterator(base it) : m_it(it) {}
        udb_field* operator*() const { return m_it->get(); }
        const_iterator& operator++() {
            ++m_it;
            return *this;
        }
        bool operator==(const const_iterator& that) const { return m_it == that.m_it; }
        bool operator!=(const const_iterator& that) const { return m_it != that.m_it; }

    private:
        base m_it;
    };
    const_iterator begin() const { return const_iterator(m_fields.begin()); }
    const_iterator end() const { return const_iterator(m_fields.end()); }

private:
    std::vector<std::unique_ptr<udb_field>> m_fields;
};

class udb_recordset;

// Mode bits of a database, set by the code that opens or creates it.
enum : uint32_t {
    UDB_MODE_READ_ONLY = 0x01,      // a source: creating a table in it is an internal error
    UDB_MODE_APPEND = 0x08,         // creating an existing table returns it for appending
    UDB_MODE_EXCLUSIVE = 0x10,      // open the file exclusively
    UDB_MODE_NO_RELATIONS1 = 0x20,  // either bit: do not read relationships
    UDB_MODE_NO_RELATIONS2 = 0x40,
    UDB_MODE_NO_QUERIES = 0x80,  // do not read stored queries
};

// A database: its table names, stored queries, sequences, foreign keys and the
// names the target gave to source fields.
class udb_database {
public:
    using view = std::pair<std::u16string, std::u16string>;  // name, SQL text

    udb_database(const std::u16string& name, uint32_t mode, bool case_sensitive);
    udb_database(const udb_database&) = delete;
    udb_database& operator=(const udb_database&) = delete;
    virtual ~udb_database();

    // A new table, or nullptr.
    virtual std::unique_ptr<udb_recordset> create_table(const std::u16string& name,
                                                        const udb_schema& schema,
                                                        const udb_indexes& indexes) = 0;
    // Removes the first equal name from the tables list.
    virtual bool delete_tab(const std::u16string& name);
    virtual std::unique_ptr<udb_recordset> get_query(const std::u16string& name,
                                                     const std::u16string& sql, uint32_t option) = 0;
    // A new table, or nullptr.
    virtual std::unique_ptr<udb_recordset> get_table(const std::u16string& name, uint32_t option) = 0;
    virtual bool test_query(const std::u16string& sql) = 0;
    // Does nothing in the base.
    virtual void create_relationships(const udb_relationships& list);
    virtual const std::vector<std::u16string>& get_tables() const;
    virtual bool is_table_exist(const std::u16string& name) const;
    // Creates one index on an existing table; does nothing in the base.
    virtual void create_index(const std::u16string& table, const udb_index& index);
    // Removes every row of a table through execute_sql.
    virtual void empty_table(const std::u16string& name);
    // Runs an SQL statement; the base has no SQL engine (an internal error).
    virtual void execute_sql(const std::u16string& sql);

    // Appends copies of the given foreign keys, in order.
    void add_relationships(const udb_relationships& list);

    // Table names are equal under this database's rule (exact or without case).
    bool same_table_name(const std::u16string& a, const std::u16string& b) const;

    uint32_t get_mode() const { return mode; }
    const std::u16string& get_name() const { return name; }
    bool is_case_sensitive() const { return case_sensitive; }
    const std::vector<view>& get_views() const { return views; }
    const udb_sequences& get_sequences() const { return sequences; }
    const udb_relationships& get_relationships() const { return relationships; }
    udb_names_map& get_names_map() { return names_map; }
    const udb_names_map& get_names_map() const { return names_map; }

    uint32_t mode = 0;
    std::u16string name;
    bool case_sensitive = false;
    std::vector<view> views;
    std::vector<std::u16string> tables;
    udb_names_map names_map;
    udb_sequences sequences;
    udb_relationships relationships;
};

// One table (or query) of a database.
class udb_recordset {
public:
    // A table of a database (the Access side).
    udb_recordset(udb_database* owner, const std::u16string& name);
    // A query of a database: its SQL text and the option it was opened with.
    udb_recordset(udb_database* owner, const std::u16string& name, const std::u16string& sql,
                  uint32_t option);
    // A table without a database (the dump side).
    explicit udb_recordset(const std::u16string& name);
    udb_recordset(const udb_recordset&) = delete;
    udb_recordset& operator=(const udb_recordset&) = delete;
    virtual ~udb_recordset();

    // Appends one row; copies the values and keeps no reference to the record.
    virtual void append_record(udb_record& record) = 0;
    // Changes the current row; does nothing in the base.
    virtual void update_record(udb_record& record);
    // The current row, or nullptr at the end; it stays the table's until the next fetch or
    // the table's end (both sides keep it so).
    virtual udb_record* get_item();
    virtual bool is_eof();
    // Whether the recordset is a query (has SQL text).
    virtual bool is_query() const;
    // Moves n rows forward (n > 0) or back (n < 0).
    virtual void move(int64_t n);
    virtual void next();
    virtual void prev();
    virtual void reset();
    // The number of rows as the side knows it.
    virtual int64_t get_records_count() const;
    // Messages about values read since the last call that were taken otherwise than
    // stored (one per column and kind), for the caller to report once; none in the base.
    virtual std::vector<std::u16string> take_notices();

    // Adds a descriptor under a name unique in the schema (without case); the
    // descriptor takes the new name. The schema does not own it.
    void add_column(t_ftd* descriptor);
    // Adds an index unless the table has one of that name (without case).
    void add_index(const udb_index& index);
    // Changes each value of the record in place to the type of the column of its
    // (mapped) name; a field the schema lacks raises a level-1 error.
    void convert_record(udb_record& record);
    // The schema position of the column that the last convert_record matched the i-th
    // value to, when every value found a column of its own; else i (position).
    std::size_t matched_column(std::size_t i) const {
        return m_convert_by_name && i < m_convert_cache.size() ? m_convert_cache[i].idx : i;
    }

    const std::u16string& get_name() const { return name; }
    const udb_schema& get_schema() const { return schema; }
    const udb_indexes& get_indexes() const { return indexes; }
    udb_database* get_owner() const { return owner; }

    std::u16string name;
    udb_schema schema;
    udb_indexes indexes;
    udb_database* owner = nullptr;
    std::u16string sql;         // the query text; empty for a table
    uint32_t option = 0;        // mode bits the recordset was opened with
    int64_t records_count = 0;  // the row count as the side knows it

private:
    // convert_record runs for every appended row: the column found for the field at
    // each position is kept while the field's name, the schema and the names map stay.
    struct convert_slot {
        std::u16string field_name;
        std::u16string mapped;
        const t_ftd* descriptor = nullptr;
        std::size_t idx = 0;
    };
    std::vector<convert_slot> m_convert_cache;
    // Whether the last record's values each matched a column of their own (no two to one).
    bool m_convert_by_name = false;
    std::size_t m_convert_checked_size = 0;
    uint64_t m_convert_generation = 0;
    std::size_t m_convert_schema_size = 0;
};

// The maker of target databases.
class udb_engine {
public:
    udb_engine() = default;
    virtual ~udb_engine();

    // A new database file.
    virtual std::unique_ptr<udb_database> create_db(const std::u16string& path) = 0;
    // An existing database file.
    virtual std::unique_ptr<udb_database> open_db(const std::u16string& path, uint32_t mode,
                                                  const std::u16string& password) = 0;
    // Deletes a file; raises a level-1 error with the system's text on failure.
    virtual void delete_file(const std::u16string& path);
    // Whether a file (not a folder) of that name exists.
    virtual bool is_file_exist(const std::u16string& path);
};
