// The Data Pump metadata parser: reads one XML metadata document (a ROWSET with one
// ROW holding a TABLE_T, STRMTABLE_T, CONSTRAINT_T, REF_CONSTRAINT_T or INDEX_T) with
// the SAX parser of Xerces-C++ and a stack of element handlers. Two modes:
//  - database objects (the object scan): the table name of a table document, and the
//    keys and indexes of constraint and index documents put into an index map;
//  - table description (opening a table): the columns, the inline keys and the
//    foreign keys of a table document.
// Documents are outside input: no DTD, no entity, nothing outside the buffer is ever
// loaded, and a document with a document type declaration is refused.
#pragma once

#include "TK/tk_utils.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "UDB/udb_idx.h"
#include "ZVN/zorvane_file.h"
#include "ZVN/zorvane_types.h"

// Keeps the XML platform initialised for its lifetime (reference-counted by Xerces).
class zvn_xml_platform {
public:
    zvn_xml_platform();
    ~zvn_xml_platform();
    zvn_xml_platform(const zvn_xml_platform&) = delete;
    zvn_xml_platform& operator=(const zvn_xml_platform&) = delete;
};

// A table's metadata document that does not parse (a damaged or refused document): the
// table cannot be read, and the run says so and goes on with the other tables.
class zorvane_metadata_error : public tk_exception {
public:
    zorvane_metadata_error() : tk_exception("Failed to initialize table", 0) {}
};

class zorvane_parser {
public:
    // Object kind of the document.
    enum object_kind {
        xml_none = 0,
        xml_table_t = 1,
        xml_strmtable_t = 2,
        xml_constraint_t = 3,
        xml_index_t = 4
    };

    // The column descriptor being filled.
    struct col_desc {
        int32_t length = 0;
        int32_t type_num = 0;
        int32_t charset_id = 0;
        std::u16string name;
        std::u16string type_name;
        bool not_null = false;
        int32_t precision = 0;
        int32_t scale = 0;
        // A bit set: Oracle 12c and later use bits above 2^31 (identity, invisible).
        uint64_t property = 0;
        int32_t col_num = -1;
        int32_t intcol_num = 0;
        int32_t segcol_num = -1;
        int32_t base_intcol_num = 0;
        void clear();
        int32_t number() const;
    };

    zorvane_parser();
    ~zorvane_parser();
    zorvane_parser(const zorvane_parser&) = delete;
    zorvane_parser& operator=(const zorvane_parser&) = delete;

    // Index map that database-objects mode fills (may stay null).
    void set_index_map(zorvane_index_map* map) { m_index_map = map; }

    // The table name of a table document (empty for other documents or on a parse
    // error); owner and kind are then available.
    std::u16string parse_database_objects(const char* xml, std::size_t length);
    // Fills columns(), indexes() and relationships() from a table document. An
    // unknown column type is a level-0 tk_exception; XML errors are traced only.
    void parse_table_description(const char* xml, std::size_t length);

    const std::u16string& get_owner() const { return m_owner; }
    const std::u16string& get_table_name() const { return m_table_name; }
    object_kind get_kind() const { return m_kind; }
    // Table-description results; the caller may take the columns.
    std::vector<std::unique_ptr<t_orcale_ftd>>& columns() { return m_columns; }
    const udb_indexes& indexes() const { return m_indexes; }
    const udb_relationships& relationships() const { return m_rels; }
    // The last XML error traced (empty when the document parsed cleanly).
    const std::string& get_xml_error() const { return m_xml_error; }

    // SAX events (called by the document handler).
    void on_start(const std::u16string& name);
    void on_end(const std::u16string& name);
    void on_chars(const char16_t* text, std::size_t n);
    void on_xml_error(const std::string& message);

private:
    enum handler_kind {
        h_root,
        h_rowset,
        h_row,
        h_table,
        h_stream_table,
        h_schema,
        h_baseobj,
        h_ancobj,
        h_constraint,
        h_ref_constraint,
        h_index,
        h_conx_list,
        h_conx_item,
        h_ind,
        h_col_list,
        h_col_list_item,
        h_col,
        h_type_md,
        h_plain,
        // value handlers
        h_name,
        h_base_name,
        h_owner,
        h_contype,
        h_charset,
        h_type_num,
        h_length,
        h_precision,
        h_scale,
        h_property,
        h_colnum,
        h_segcol_num,
        h_intcol_num,
        h_base_intcol_num,
        h_not_null
    };
    struct frame {
        handler_kind kind;
        std::u16string name;
        int depth;
        std::u16string text;  // value handlers
    };
    enum class mode { objects, table };

    void run(const char* xml, std::size_t length);
    void push(handler_kind k, const std::u16string& name);
    void start_value(const std::u16string& name);
    bool value_child(const std::u16string& name, handler_kind& k) const;
    void end_value(frame& f);
    void set_name(const std::u16string& text);
    void reset_lists();
    void add_table_columns();
    void add_field(col_desc d);
    bool build_index(udb_index& index, bool trace_columns);
    void add_index();
    void add_global_index();
    void add_foreign_key();

    mode m_mode = mode::objects;
    std::vector<frame> m_stack;
    int m_depth = 0;
    bool m_capturing = false;  // inside a NAME below TYPEMD
    object_kind m_kind = xml_none;
    int m_level = 0;
    std::u16string m_object_name;
    std::u16string m_table_name;
    std::u16string m_ref_name;
    std::u16string m_owner;
    int32_t m_contype = 0;
    col_desc m_desc;
    std::map<int32_t, col_desc> m_col_map;
    std::vector<col_desc> m_ref_list;
    udb_relationships m_rels;
    std::set<int32_t> m_added;
    std::set<int32_t> m_xml_cols;
    zorvane_index_map* m_index_map = nullptr;
    int m_skip_after_sdo = 0;
    std::vector<std::unique_ptr<t_orcale_ftd>> m_columns;
    udb_indexes m_indexes;
    std::string m_xml_error;
};
