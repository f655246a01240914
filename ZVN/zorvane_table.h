// A source table: one table of an opened dump as a read-only recordset. Its schema
// comes from the table's definition in the dump (classic CREATE TABLE and INSERT
// text, or Data Pump metadata); its rows are decoded one at a time by the dump's row
// decoder at stream positions the table keeps. The record it returns stays the
// table's until the next get_item or the table's deletion.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "UDB/udb_db.h"
#include "ZVN/zorvane_file.h"
#include "ZVN/zorvane_types.h"

class zorvane_stream;
class zorvane_reader_th;

// The progress of a table at a stream position, zorvane_reader::local_progress_value, kept
// for the positions that give the value last computed (rows come by the million, the value
// changes a hundred times).
class zvn_progress_cache {
public:
    int32_t at(int64_t start, int64_t end, int64_t pos);

private:
    int64_t m_start = 0;
    int64_t m_end = 0;
    int64_t m_from = 0;  // positions from m_from up to m_to (excluded) give m_value
    int64_t m_to = 0;
    int32_t m_value = -1;
};

class zorvane_table : public udb_recordset {
public:
    // One data partition: an INSERT statement's rows (classic) or a data span (Data Pump).
    struct partition {
        int64_t start_pos = 0;  // the first row
        int64_t end_pos = 0;    // Data Pump: end of the span's metadata
        bool skip_blob_flag = false;
        std::vector<std::u16string> m_arr_fields;  // column order of the rows (classic)
    };

    zorvane_table(zorvane_file* database, const std::u16string& name);
    ~zorvane_table() override;

    // Reads the table's definition; false when it cannot be read. The header word is
    // the dump's version word ("EXPORT:..." for a classic dump).
    bool init(zorvane_stream* stream, table_pos* pos, zorvane_reader_th* token_handler,
              const std::string& header);

    void append_record(udb_record& record) override;
    udb_record* get_item() override;
    bool is_eof() override;
    void next() override;
    void prev() override;
    void reset() override;
    int64_t get_records_count() const override { return m_record_counter; }
    std::vector<std::u16string> take_notices() override;

    void set_progress();

    // For a reader on a thread of its own: the record get_item returned becomes the
    // caller's (the table forgets it), and a record the caller is done with goes back to
    // the decoder to be filled again.
    udb_record* detach_item() { return m_record.release(); }
    void recycle(udb_record* record);
    // While held, the progress of a row read is kept here (-1: none) instead of being
    // shown, so that the run shows it when it reaches that row.
    void hold_progress(bool on) {
        m_hold_progress = on;
        m_held_progress = -1;
    }
    int32_t take_held_progress() {
        const int32_t p = m_held_progress;
        m_held_progress = -1;
        return p;
    }
    // Appends the start of the row after the one just read, unless the end mark stands there.
    void learn_next_row();

    // Dump text (table, column, index names) to wide text by the dump's charset.
    static std::u16string dump_text(const std::string& bytes);

    // Classic DDL type text rules (see zorvane_types.h).
    static bool get_type(const std::string& type_text, int32_t& size, VARTYPE& vartype, uint32_t& scale,
                         uint32_t& precision, int32_t& ora_type) {
        return zorvane_get_type(type_text, size, vartype, scale, precision, ora_type);
    }
    static bool get_typesize(const std::string& type_text, std::vector<int32_t>& sizes) {
        return zorvane_get_typesize(type_text, sizes);
    }

    // Classic table definitions.
    bool process_table_desc(const std::string& text);
    bool add_field(const std::string& piece);
    static bool find_delimeter(std::istream& s, char delimiter, int64_t& pos);
    static std::vector<std::u16string> get_fields_names(const std::string* text);

    // Classic constraints, indexes and defaults.
    bool parse_indexes(const std::vector<index_record>& spans);
    bool parse_alters(const std::vector<std::pair<int64_t, int64_t>>& spans);
    void parse_keys(std::istream& s, udb_relationships& rels);
    static std::string get_index_fields(std::istream& s);
    static std::vector<std::u16string> get_field_list(std::istream& s);
    void apply_modify_default(const std::string& statement);
    std::u16string gen_unique_constr_name() const;

    const std::vector<partition>& get_partitions() const { return m_partitions; }
    const std::list<int64_t>& get_row_positions() const { return m_lst_records; }
    int64_t get_start_pos() const { return m_start_pos; }
    int64_t get_end_pos() const { return m_end_pos; }
    bool is_datapump() const { return m_datapump; }

protected:
    bool _init2(int64_t saved_pos, table_pos& pos);
    bool _init1(int64_t saved_pos, table_pos& pos);
    void use_partition(const partition& p);

    zorvane_file* m_database = nullptr;
    zorvane_stream* m_stream = nullptr;
    zorvane_reader_th* m_token_handler = nullptr;
    table_pos* m_table_pos = nullptr;
    int64_t m_record_counter = 0;
    int64_t m_start_pos = 0;
    int64_t m_end_pos = 0;
    std::list<int64_t> m_lst_records;
    std::list<int64_t>::iterator m_cursor;
    std::list<int64_t> m_spare_positions;  // nodes of dropped positions, for the next ones
    void drop_old_positions();
    std::vector<partition> m_partitions;
    std::size_t m_current_partition = 0;
    std::unique_ptr<udb_record> m_record;
    std::vector<std::unique_ptr<t_orcale_ftd>> m_descriptors;  // the schema's descriptors
    bool m_datapump = false;
    int64_t m_known_row = -1;  // a row start found to be no end mark, -1: none
    zvn_progress_cache m_progress;
    bool m_hold_progress = false;
    int32_t m_held_progress = -1;
};

// Default text to a value of the column's value type; empty when it does not fit.
ole_variant get_def_value(VARTYPE vartype, const std::string& text);
