// The source database: an opened dump seen as a read-only database of the generic
// model. It owns the dump stream that all its tables share, the table and index maps
// that the object scan (or the scan cache) filled, and the row decoder of the dump's
// version, and hands out one zorvane_table per table name.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "UDB/udb_db.h"
#include "UDB/udb_idx.h"

class zorvane_stream;
class zorvane_reader_th;
class zorvane_table;

// Span of one CREATE INDEX statement of a classic dump.
struct index_record {
    int64_t start = 0;  // right behind the word INDEX
    int64_t end = 0;    // behind the statement's line feed
    bool b_unique = false;
};

// The positions of one table in the dump.
struct table_pos {
    int64_t start_pos = 0;  // classic: start of the CREATE TABLE line
    int64_t end_pos = 0;    // classic: start of the next table's marker or CREATE TABLE line
    std::vector<int64_t> v_data_start_pos;  // classic: the INSERT lines
    std::vector<int64_t> v_data_end_pos;    // Data Pump: ends of the data spans
    std::vector<int64_t> v_data_end_pos_for_progress;
    std::u16string str_full_name;  // Data Pump: owner.table
    int32_t record_count = 0;
    std::vector<index_record> index_records;          // classic CREATE INDEX spans
    std::vector<std::pair<int64_t, int64_t>> alters;  // classic ALTER TABLE spans

    table_pos();
};

using zorvane_table_map = std::map<std::u16string, table_pos>;
using zorvane_owner_table = std::pair<std::u16string, std::u16string>;
using zorvane_index_map = std::map<zorvane_owner_table, udb_indexes>;

class zorvane_file : public udb_database {
public:
    // What is known of an opened dump; filled by a scan or by the scan cache.
    struct context {
        std::u16string m_file_name;
        int64_t m_file_size = 0;
        zorvane_stream* m_stream = nullptr;
        std::string m_str_version;
        std::string m_str_username;
        std::string m_str_tablespacename;
        zorvane_table_map* m_pmap_tables = nullptr;
        zorvane_reader_th* m_token_handler = nullptr;
        udb_sequences m_sequences;
        zorvane_index_map* m_pmap_indices = nullptr;
        // False when this open's scan stopped on a failure: such a context is never
        // saved as a complete scan.
        bool m_complete = true;
        // The dump's identity when it was opened (zorvane_dump_fingerprint), kept in the
        // cache so that another dump at the same path and of the same size is scanned.
        uint64_t m_fingerprint = 0;

        context();
        // The scan cache (zorvane_cache.cpp): writes the cache file of m_file_name for a
        // dump of `size` bytes (never for an incomplete scan), and fills this empty
        // context from the cache of the dump at `path` (false: scan the dump).
        void save(int64_t size) const;
        bool load_if(const std::u16string& path);
    };

    // Takes over the maps, the stream and the row decoder of the context.
    explicit zorvane_file(const context& ctx);
    ~zorvane_file() override;

    std::unique_ptr<udb_recordset> create_table(const std::u16string& name, const udb_schema& schema,
                                                const udb_indexes& indexes) override;
    std::unique_ptr<udb_recordset> get_query(const std::u16string& name, const std::u16string& sql,
                                             uint32_t option) override;
    // The table of that name (the exact key first, then without case); level-1 errors
    // for an unknown name or a table that cannot be read.
    std::unique_ptr<udb_recordset> get_table(const std::u16string& name, uint32_t mode) override;
    bool test_query(const std::u16string& sql) override;
    void create_relationships(const udb_relationships& list) override;

    void init();
    zorvane_index_map* get_indices() { return m_pmap_indices.get(); }
    void add_global_idx(const std::u16string& owner, const std::u16string& table,
                        const udb_index& index);

    const context& get_context() const { return m_context; }
    zorvane_table_map& get_table_map() { return *m_pmap_tables; }
    zorvane_stream* get_stream() { return m_stream.get(); }
    zorvane_reader_th* get_token_handler() { return m_token_handler.get(); }
    const std::string& get_version() const { return m_str_version; }
    const std::string& get_username() const { return m_str_username; }
    const std::string& get_tablespacename() const { return m_str_tablespacename; }

private:
    context m_context;
    std::unique_ptr<zorvane_table_map> m_pmap_tables;
    std::unique_ptr<zorvane_index_map> m_pmap_indices;
    std::unique_ptr<zorvane_stream> m_stream;
    std::unique_ptr<zorvane_reader_th> m_token_handler;
    std::string m_str_version;
    std::string m_str_username;
    std::string m_str_tablespacename;
};
