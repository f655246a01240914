// Indexes, foreign keys, sequences and the target's field-name map of the generic
// database model. The dump reader fills indexes, foreign keys and sequences; the
// Access writer reads them and records the field names it had to change, so that
// appended values still find their columns.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One index of a table.
struct udb_index {
    std::u16string name;
    bool unique = false;
    bool primary = false;
    bool unique_constraint = false;
    std::vector<std::u16string> fields;  // indexed columns in key order

    udb_index() = default;
    udb_index(const std::u16string& name, bool unique, bool primary,
              const std::vector<std::u16string>& fields, bool unique_constraint = false);

    // Whether the index's leading columns are the given ones (names without case).
    bool starts_with_fields(const std::vector<std::u16string>& that) const;
};

// A table's indexes; never holds two indexes of the same name (without case).
class udb_indexes {
public:
    using container = std::vector<udb_index>;
    using const_iterator = container::const_iterator;
    using iterator = container::iterator;

    // Adds an index, merging it with an index of the same name: a primary key wins
    // over anything of its name, a unique constraint over a plain or unique index,
    // and a unique index over a plain one.
    void push_back(const udb_index& index);

    // Position of the index of that name (without case), or -1.
    int find(const std::u16string& name) const;
    const udb_index* get_index(const std::u16string& name) const;

    std::size_t size() const { return m_list.size(); }
    bool empty() const { return m_list.empty(); }
    void clear() { m_list.clear(); }
    const udb_index& operator[](std::size_t i) const { return m_list[i]; }
    udb_index& operator[](std::size_t i) { return m_list[i]; }
    const_iterator begin() const { return m_list.begin(); }
    const_iterator end() const { return m_list.end(); }
    iterator begin() { return m_list.begin(); }
    iterator end() { return m_list.end(); }

private:
    container m_list;
};

// A foreign key.
struct udb_relationship {
    std::u16string fk_name;
    std::u16string fk_table;  // the referencing table
    std::u16string pk_table;  // the referenced table
    std::u16string rule;      // "", " ON DELETE CASCADE", " ON UPDATE CASCADE" appended
    std::vector<std::u16string> fk_columns;
    std::vector<std::u16string> pk_columns;  // in the order matching fk_columns

    udb_relationship() = default;
    // Named "FK_<pk_table>_<fk_table>" with every blank of both table names made "_".
    udb_relationship(const std::u16string& fk_table, const std::u16string& pk_table,
                     const std::vector<std::u16string>& fk_columns,
                     const std::vector<std::u16string>& pk_columns, const std::u16string& rule);
    udb_relationship(const udb_relationship&) = default;
    udb_relationship& operator=(const udb_relationship&) = default;
    ~udb_relationship() = default;
};

// A database's foreign keys, in the order they were found.
class udb_relationships : public std::vector<udb_relationship> {
public:
    using std::vector<udb_relationship>::vector;

    // A name that no relationship of the list has (without case): "FK_<pk>_<fk>",
    // blanks kept, grown by the pieces "_", "1", "_", "2", "_", "3", ... until free.
    static std::u16string gen_relship_name(const udb_relationships& list,
                                           const udb_relationship& relationship);
};

// A sequence of the dump (CREATE SEQUENCE); kept, never written to Access.
struct udb_sequence {
    std::u16string name;
    int32_t increment = 1;
    uint32_t start_with = 1;
    int32_t min_value = 0;
    int32_t max_value = 0;
    bool cycle = false;

    udb_sequence() = default;
    udb_sequence(const std::u16string& name, uint32_t start_with, int32_t increment, int32_t min_value,
                 int32_t max_value, bool cycle);
};

using udb_sequences = std::vector<udb_sequence>;

// Per target table, the names that source fields got in it (only renamed fields).
class udb_names_map {
public:
    using field_map = std::map<std::u16string, std::u16string>;  // source -> target

    // Stores the map under the table name (exact); a table that already has a map
    // keeps its first one.
    void add_fn_map(const std::u16string& table, const field_map& fields);

    // The target name of a field of a table, or the field name itself when the map
    // has none. Field names compare exactly when `exact`, else without case.
    std::u16string get_fn_mapped_name(const std::u16string& table, const std::u16string& field,
                                      bool exact) const;

    const field_map* get_table_map(const std::u16string& table) const;
    bool empty() const { return m_tables.empty(); }
    std::size_t size() const { return m_tables.size(); }
    // Grows whenever a table's map is stored, so that callers can keep lookups.
    uint64_t generation() const { return m_generation; }

private:
    std::map<std::u16string, field_map> m_tables;
    uint64_t m_generation = 0;
};
