// Row decoders (token handlers): one per opened dump, made by the factory from the
// dump's kind and version and owned by the source database (zorvane_file). Every
// source table of the dump (zorvane_table) uses it, one table at a time:
//
//   init_skip_blob_flag()                 when the table is initialised
//   skip_field_description(s, schema)     classic: at each INSERT's binary block
//   check_for_eof(s)                      is the next word the table's end mark?
//   m_skip_blob_flag, set_fields(names)   set whenever a partition becomes current
//   get_record(s, schema, end, last)      one row -> a new udb_record (null at the end)
//
// The value decoders that all versions share (scalar values, LONG and LOB values,
// the classic SDO_GEOMETRY image) are members of the base. Every length read from
// the dump is checked against the bytes that remain in the file before anything is
// read or allocated; a row that cannot be read whole fails with a level-0
// tk_exception ("Can't read record. EOF reached" and its kin).
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "OLE/ole_var.h"
#include "TK/tk_utils.h"
#include "ZVN/zorvane_input.h"
#include "ZVN/zorvane_sdo.h"

class udb_record;
namespace zvn_scalar {
struct ora_number;
}
using zvn_scalar_number = zvn_scalar::ora_number;
class zvn_pump_row;
class udb_schema;
struct t_ftd;
struct t_orcale_ftd;

// The length word before each value of a classic row, where it is no plain length.
constexpr uint16_t k_len_end_of_row = 0x0000;   // the row ends here, its other columns NULL
constexpr uint16_t k_len_long = 0xFFFA;         // a 32-bit length follows
constexpr uint16_t k_len_chunked = 0xFFFD;      // the value comes in chunks of 16-bit lengths
constexpr uint16_t k_len_null = 0xFFFE;         // NULL
constexpr uint16_t k_len_end_of_rows = 0xFFFF;  // no further row
constexpr uint16_t k_len_two_chunks = 0x8000;   // high byte of a VARCHAR2 in two chunks

// The first value of a row that was read whole but could not be taken (a damaged
// number, a date out of range, text that is not text of its character set): the row
// is read to its end, so that the next row is found, and then fails with it.
class zvn_value_failure {
public:
    // Called from a handler: keeps the first level-0 failure; rethrows what must end the
    // row at once (the end of the file, no memory, a failure of a higher level).
    void keep(const std::exception& ex);
    bool pending() const { return m_first != nullptr; }
    [[noreturn]] void raise() const { throw tk_exception(*m_first); }

private:
    std::unique_ptr<tk_exception> m_first;
};

class zorvane_reader_th {
public:
    zorvane_reader_th();
    virtual ~zorvane_reader_th();
    zorvane_reader_th(const zorvane_reader_th&) = delete;
    zorvane_reader_th& operator=(const zorvane_reader_th&) = delete;

    // Reads the binary column-description block after an INSERT's text; the stream
    // then stands at the first row (or the end mark). May set m_skip_blob_flag and the
    // charset_id and ora_type of schema columns.
    virtual void skip_field_description(std::istream& stream, udb_schema& schema) = 0;
    // One row at the stream position: a new record (one field per schema column, in
    // schema order; the caller owns it) or null at the table's end mark. last_pos
    // gets the position where the row ended. A missing stream or schema is an
    // internal error.
    virtual udb_record* get_record(std::istream* stream, udb_schema* schema, int64_t end_pos,
                                   int64_t& last_pos);
    // True when no further row follows (the end mark, or too few bytes left for a
    // row); the stream is left where it was.
    virtual bool check_for_eof(std::istream& stream);
    virtual bool has_blob_separator() const { return true; }
    virtual void init_skip_blob_flag() { m_skip_blob_flag = 0; }
    // LONG RAW (and other binary values of the chunked form); one form per version.
    virtual void get_longraw_value(ole_variant& value, zvn_input& stream, uint32_t length);
    void get_longraw_value(ole_variant& value, std::istream& stream, uint32_t length);
    virtual void get_long_value(ole_variant& value, zvn_input& stream, uint32_t length,
                                uint16_t charset_id);
    virtual void get_xmltype_value(ole_variant& value, zvn_input& stream, uint32_t length,
                                   uint16_t charset_id);
    // Whether classic LOB text of a UTF-8 database (charset 871, 873) is big-endian
    // UTF-16 (true) or little-endian (false, version 9).
    virtual bool is_utf8_lob_swapped() const { return true; }

    // ---- value decoders shared by all versions --------------------------------------
    // One value of `length` bytes of a column of value type `vt` and Oracle type
    // `ora_type`; the stream ends after it. `code_page` is passed on by the Data Pump
    // reader and not used here.
    ole_variant get_ole_value(VARTYPE vt, int32_t ora_type, std::istream* stream, uint32_t length,
                              uint32_t code_page = 0);
    ole_variant get_ole_value(VARTYPE vt, int32_t ora_type, zvn_input& stream, uint32_t length,
                              uint32_t code_page = 0);
    // The same value decoded into `value` (a field of a record being refilled): numbers,
    // DATEs and text are set in place, a text into the string the value already holds when
    // it fits; the other kinds are moved in from get_ole_value.
    void get_ole_value(ole_variant& value, VARTYPE vt, int32_t ora_type, zvn_input& stream,
                       uint32_t length);
    ole_variant get_floating_value1(zvn_input& stream, uint32_t length);
    ole_variant get_floating_value2(const uint8_t* bytes, std::size_t n);
    ole_variant get_IEEE754_value(zvn_input& stream, uint32_t length);
    ole_variant get_datetime_value(zvn_input& stream, uint32_t length);
    ole_variant get_timestamp_value(zvn_input& stream, uint32_t length);
    ole_variant get_interval_value(zvn_input& stream, uint32_t length);
    ole_variant get_string_value(zvn_input& stream, uint32_t length, int32_t ora_type);
    void get_string_value(ole_variant& value, zvn_input& stream, uint32_t length, int32_t ora_type);
    // A VARCHAR2 value in two chunks: `first` bytes, a u16 length m, m bytes.
    ole_variant get_multi_string_value(zvn_input& stream, uint32_t first);
    // The LOB data that follows a classic row. byte_count gets the counted bytes.
    ole_variant get_blob_value(zvn_input& stream, int64_t& byte_count, VARTYPE vt, uint16_t charset_id);
    void get_blob_value(ole_variant& value, zvn_input& stream, int64_t& byte_count, VARTYPE vt,
                        uint16_t charset_id);
    ole_variant get_blob_value(std::istream& stream, int64_t& byte_count, VARTYPE vt,
                               uint16_t charset_id);
    // Reads a classic SDO_GEOMETRY image of `length` bytes into m_sdo.
    // False (and counted as a notice) when the image cannot be read as a geometry.
    bool read_sdo_geometry(zvn_input& stream, uint32_t length);

    // Data Pump text in UTF-8 chunks (a length byte, 0xFE: a big-endian u16 length;
    // chunks continue after the markers 02/03/06 + 01/02/14/1C). byte_count gets the
    // bytes read. No bytes give an empty value.
    ole_variant get_clob_value(zvn_input& stream, int64_t& byte_count, uint16_t charset_id);
    ole_variant get_clob_value(std::istream& stream, int64_t& byte_count, uint16_t charset_id);
    // The LOB of a Data Pump row that holds XML-CLOB columns; is_last is set when the
    // data shows that the row's last LOB has been read.
    ole_variant get_xml_clob_value(zvn_input& stream, uint16_t charset_id, bool& is_last);
    ole_variant get_xml_clob_value(std::istream& stream, uint16_t charset_id, bool& is_last);

    // Text of dump bytes in a column's own character set (LONG, LOB, XMLTYPE): UTF-16
    // for 2000, 871 and 873 (big-endian unless `swapped` is false), the set's code page
    // otherwise, and the dump's database character set for a column without one.
    std::u16string charset_text(const uint8_t* bytes, std::size_t n, uint16_t charset_id,
                                bool swapped = true);
    // The same text set into `value`.
    void set_charset_text(ole_variant& value, const uint8_t* bytes, std::size_t n, uint16_t charset_id,
                          bool swapped = true);

    // The size of the dump file the checks use: the one set here, else the dump
    // reader's, else the stream's own.
    void set_file_size(int64_t size) {
        m_file_size = size;
        m_size_fixed = true;
    }
    int64_t file_size(std::istream& stream);
    int64_t file_size(const zvn_input& in) const { return in.size; }

    // After get_record raised: true when the failed row was read to its end, so that
    // the stream stands at the next row (a value that could not be taken), false when
    // the row could not be read whole.
    bool last_row_consumed() const { return m_row_consumed; }

    // Takes back a record this decoder returned and its caller no longer uses, so that
    // the next classic row fills its fields instead of making new ones (one is kept).
    void give_back(udb_record* record);

    // The columns of the INSERT whose rows are read, in the order of the row's values.
    void set_fields(const std::vector<std::u16string>& fields) {
        m_arr_fields = fields;
        ++m_fields_generation;
    }
    const std::vector<std::u16string>& fields() const { return m_arr_fields; }

    // Values taken otherwise than their bytes say, counted per column of the rows read
    // since the last take_notices: one message per column and kind, so that a table
    // reports each once and not once per row.
    enum class value_notice { two_digit_year, date_past_9999, bad_geometry };
    void count_notice(value_notice kind);
    std::vector<std::u16string> take_notices();

    // The scratch geometry of the classic SDO_GEOMETRY reader.
    sdo_geometry m_sdo;
    // Non-zero: no LOB data follows the scalar part of a classic row.
    uint16_t m_skip_blob_flag = 0;

protected:
    friend struct zorvane_reader_th_access;
    // Refines a schema column by the native type its column description gives: FLOAT
    // columns hold NUMBERs unless the type is BINARY_FLOAT/BINARY_DOUBLE (100, 101);
    // user-defined columns of those types and of the INTERVAL types become readable.
    void note_native_type(std::size_t column, int native_type, udb_schema& schema, bool refine);
    // Reads and appends n bytes; level-0 error when fewer remain in the file.
    void read_bytes(zvn_input& s, std::vector<uint8_t>& out, std::size_t n);
    // Reads the "equal chunks" form: u16 c, c bytes, then lengths equal to c repeat.
    // Returns the length of the last (differing) chunk header; `read_last` says
    // whether the caller wants that last chunk read into `out` here.
    uint16_t read_equal_chunks(zvn_input& s, std::vector<uint8_t>& out, bool read_last);
    // Skips the extra descriptions and zero padding of a version 9/10 block.
    void skip_extra_descriptions(zvn_input& s, const std::vector<uint16_t>& types, bool v10);
    void skip_zero_padding(zvn_input& s);

    int64_t m_file_size = 0;
    bool m_size_fixed = false;
    bool m_row_consumed = false;
    // The declared size of the RAW or ROWID column being read (0: none known), which
    // bounds how far a value may continue behind a continuation marker.
    uint32_t m_declared_size = 0;
    // Data Pump text: invalid UTF-8 becomes U+FFFD instead of failing the value.
    bool m_lossy_text = false;
    // Name of the column being decoded (its descriptor's), for the notices; null
    // between rows.
    const std::u16string* m_current_column = nullptr;
    const std::u16string& current_column() const {
        static const std::u16string none;
        return m_current_column != nullptr ? *m_current_column : none;
    }

private:
    // The classic row: the values by their length words, the LOB data after the row,
    // the word that ends it.
    udb_record* read_classic_row(zvn_input& s, udb_schema& schema, int64_t end_pos, int64_t& last_pos);
    void read_classic_value(zvn_input& s, const t_orcale_ftd& column, std::size_t slot, uint16_t length,
                            int64_t value_pos, ole_variant& value);
    void read_classic_lobs(zvn_input& s, udb_record& rec, zvn_value_failure& failure);
    void pass_row_end(zvn_input& s, int64_t& last_pos);
    udb_record* finish_classic_row(std::unique_ptr<udb_record>& rec, zvn_value_failure& failure);
    // The schema column of the INSERT's i-th value (level 1 for a name the table lacks).
    t_orcale_ftd* insert_column(zvn_input& s, std::size_t i);
    void place(udb_record& rec, std::size_t slot, const std::u16string& name, int32_t size,
               ole_variant&& v);
    // The value of the slot's field for this row, to decode into (see place).
    ole_variant& slot_value(udb_record& rec, std::size_t slot, const std::u16string& name, int32_t size);
    void fill_nulls(udb_record& rec, const udb_schema& schema);
    friend class zvn_pump_row;
    // The schema's columns as dump columns (null for another kind of descriptor), kept
    // while the schema holds the same descriptors.
    const std::vector<t_orcale_ftd*>& oracle_columns(const udb_schema& schema);
    std::vector<t_ftd*> m_cast_from;
    uint64_t m_cast_generation = 0;
    std::vector<t_orcale_ftd*> m_cast_columns;
    // The record given back, or a new one, for the next row.
    std::unique_ptr<udb_record> take_spare() {
        return m_spare != nullptr ? std::move(m_spare) : std::make_unique<udb_record>();
    }
    const std::vector<int>& map_fields(udb_schema& schema);
    // A NUMBER's bytes, decoded (the level-0 "Number error" when they are none).
    void read_number(zvn_input& s, uint32_t length, zvn_scalar_number& num);
    void get_number_value(ole_variant& value, zvn_input& s, uint32_t length);
    void get_integer_value(ole_variant& value, zvn_input& s, uint32_t length, VARTYPE vt);
    void get_datetime_value(ole_variant& value, zvn_input& s, uint32_t length);
    // The code page of a column's character set, and whether it reads ASCII as it is,
    // for the set asked last (LOB text asks for the same set row after row).
    uint16_t m_cp_id = 0;
    unsigned m_cp = 0;
    bool m_cp_as_is = false;
    const void* m_cp_reader = nullptr;
    bool m_cp_known = false;
    // Scratch of the LOB text after a classic row, kept from row to row.
    std::vector<uint8_t> m_lob_bytes;
    std::u16string m_lob_text;
    // Column names of the current INSERT, in the order of the values in each row.
    std::vector<std::u16string> m_arr_fields;
    uint64_t m_fields_generation = 0;  // counts set_fields calls
    uint64_t m_mapped_generation = ~uint64_t(0);
    const udb_schema* m_mapped_schema = nullptr;
    std::vector<std::u16string> m_mapped_names;
    std::vector<t_ftd*> m_mapped_columns;
    std::vector<std::u16string> m_mapped_column_names;
    std::vector<int> m_mapped_index;
    std::vector<t_orcale_ftd*> m_columns;
    std::unique_ptr<udb_record> m_spare;  // a record given back, for the next row
    std::vector<char> m_filled;           // the record's slots given a value in this row
    std::vector<std::size_t> m_row_lobs;  // slots whose LOB data follows the row
    struct notice_count {
        std::u16string column;
        value_notice kind;
        long long count;
    };
    std::vector<notice_count> m_notices;  // in the order first met
};

// Version 7: two words per column description, no LOB data after rows.
class zorvane_reader_th_7 : public zorvane_reader_th {
public:
    zorvane_reader_th_7();
    void skip_field_description(std::istream& stream, udb_schema& schema) override;
    void init_skip_blob_flag() override { m_skip_blob_flag = 1; }
};

// Version 8: the numbers of the version word decide whether the block carries the
// skip-LOB flag word.
class zorvane_reader_th_8 : public zorvane_reader_th {
public:
    explicit zorvane_reader_th_8(const std::string& header = std::string());
    void skip_field_description(std::istream& stream, udb_schema& schema) override;
    using zorvane_reader_th::get_longraw_value;
    void get_longraw_value(ole_variant& value, zvn_input& stream, uint32_t length) override;

    int32_t m_major = 0;
    int32_t m_minor = 0;
    int32_t m_patch = 0;
};

// Version 9: extra descriptions for CLOB, BLOB and named types; little-endian LOB
// text of UTF-8 databases; continuation markers inside binary values.
class zorvane_reader_th_9 : public zorvane_reader_th_8 {
public:
    explicit zorvane_reader_th_9(const std::string& header = std::string());
    void skip_field_description(std::istream& stream, udb_schema& schema) override;
    using zorvane_reader_th::get_longraw_value;
    void get_longraw_value(ole_variant& value, zvn_input& stream, uint32_t length) override;
    bool is_utf8_lob_swapped() const override { return false; }
};

// Version 10 and later: extra descriptions also for BFILE, XMLTYPE, nested tables
// and VARRAYs; refines the Oracle type of user-defined columns.
class zorvane_reader_th_10 : public zorvane_reader_th_9 {
public:
    explicit zorvane_reader_th_10(const std::string& header = std::string());
    void skip_field_description(std::istream& stream, udb_schema& schema) override;
    bool is_utf8_lob_swapped() const override { return true; }
};

// Data Pump rows. The Data Pump row format is read by its own decoder; until it is
// in place every row of a Data Pump table fails with a level-0 error.
class zorvane_pump_reader_th : public zorvane_reader_th_9 {
public:
    explicit zorvane_pump_reader_th(uint32_t ui_version);
    udb_record* get_record(std::istream* stream, udb_schema* schema, int64_t end_pos,
                           int64_t& last_pos) override;
    bool check_for_eof(std::istream& stream) override;
    bool is_utf8_lob_swapped() const override { return true; }

    using zorvane_reader_th::get_blob_value;
    // A chunked LOB among a Data Pump row's LOB data; marker is the row's first byte.
    ole_variant get_blob_value(zvn_input& stream, int64_t& byte_count, VARTYPE vt, uint16_t charset_id,
                               uint8_t marker, bool& is_last);
    ole_variant get_blob_value(std::istream& stream, int64_t& byte_count, VARTYPE vt,
                               uint16_t charset_id, uint8_t marker, bool& is_last);

    uint32_t ui_version = 0;

private:
    friend class zvn_pump_row;
};

class zorvane_reader_th_factory {
public:
    // kind 1, 2: Data Pump; 7, 8, 9; 10 and every other value: version 10. The header
    // is the classic version word (empty for Data Pump). Null only without memory.
    static std::unique_ptr<zorvane_reader_th> create_token_handler(int32_t ui_version, int32_t kind,
                                                                   const std::string& header);
};
