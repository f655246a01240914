// The dump reader: the process-wide object that opens an Oracle export dump, reads
// its header (version, user, character sets, part of a multi-file dump), scans it for
// tables, indexes and sequences, makes the row decoder for its version and builds the
// source database (zorvane_file). It keeps the progress values the front ends poll and
// the character-set state used to decode dump text.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "TK/tk_singl.h"
#include "TK/tk_utils.h"
#include "ZVN/zorvane_charset.h"
#include "ZVN/zorvane_file.h"

class zorvane_stream;
class zorvane_reader_th;

// Whether the code page (0: the system's ANSI code page) reads text of the bytes
// 0x01-0x7F alone as the same code points, so that such text needs no conversion.
bool zorvane_ascii_reads_as_is(int32_t code_page);

class zorvane_reader : public tk_singleton<zorvane_reader> {
public:
    zorvane_reader();
    ~zorvane_reader();
    zorvane_reader(const zorvane_reader&) = delete;
    zorvane_reader& operator=(const zorvane_reader&) = delete;

    // Opens a dump; the caller owns the result. Returns null after a reported
    // failure (progress -1). Compressed or encrypted dumps and stream-search errors
    // while the header is read leave as exceptions.
    zorvane_file* open(const std::u16string& path);

    int32_t get_progress();
    void set_progress(int64_t pos, int64_t size);
    int32_t get_local_progress();
    // A request to end a scan early (the user left the wizard): the open then ends with
    // the failed progress and a context that is never kept as a complete scan.
    void request_stop() { m_stop.store(true); }
    void clear_stop() { m_stop.store(false); }
    bool is_stop_requested() const { return m_stop.load(); }
    void set_local_progress(int64_t start, int64_t end, int64_t cur);
    // The two halves of set_local_progress, for a reader that runs ahead of the run:
    // the value (traced; -1 when the span is empty) and storing it when the run gets there.
    static int32_t local_progress_value(int64_t start, int64_t end, int64_t cur);
    void store_local_progress(int32_t p);

    // Character sets and dump text.
    void init_cp_tables();
    uint16_t get_code_page(uint16_t id) const;
    ora_charset_kind get_cp(unsigned char b0, unsigned char b1);
    static int32_t get_ansi_char_set();
    static void set_ansi_char_set(int32_t cp);
    // Dump bytes to wide text by the database charset (or the national one). Invalid
    // UTF-8 raises utfcpp's exception, or with `lossy` becomes U+FFFD.
    // What get_wstring gives for ASCII text that needs no conversion, widened into out
    // (room for n units), with the same trace lines; false, and nothing traced or
    // written, for any other text.
    bool get_ascii_wstring(const unsigned char* bytes, std::size_t n, bool nchar, char16_t* out,
                           std::size_t& len);
    std::u16string get_wstring(const unsigned char* bytes, std::size_t n, bool nchar,
                               bool lossy = false);
    std::u16string get_wstring(const std::string& bytes, bool nchar = false) {
        return get_wstring(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nchar);
    }

    // Text helpers of the classic scan.
    static std::string read_to_paren(std::istream& s);
    static std::string embellish_name(const std::string& text, char quote);

    // The classic object scan and its statement parsers.
    void find_ora_objects(zorvane_stream& s, zorvane_file::context& ctx);

    bool is_datapump() const { return m_datapump; }
    int64_t get_file_size() const { return m_file_size; }
    ora_charset_kind get_char_set() const { return m_char_set; }
    ora_charset_kind get_nchar_set() const { return m_nchar_set; }
    void set_char_sets(ora_charset_kind db, ora_charset_kind national) {
        m_char_set = db;
        m_nchar_set = national;
    }
    // The three pre-number bytes of the last classic header read.
    const std::string& get_pre_number() const { return m_pre_number; }

    // Message of the last failure this reader reported (empty after a clean open).
    std::string get_last_error() const;

    // Set while the Data Pump branch scans.
    void set_cur_pos(int64_t pos);

private:
    struct scan_state;
    void parse_table_description(zorvane_stream& s, zorvane_file::context& ctx, scan_state& st);
    void parse_insert(zorvane_stream& s, zorvane_file::context& ctx, scan_state& st);
    void parse_index(zorvane_stream& s, zorvane_file::context& ctx, scan_state& st, bool unique);
    bool parse_alter(zorvane_stream& s, zorvane_file::context& ctx, scan_state& st);
    void parse_sequence(zorvane_stream& s, zorvane_file::context& ctx);

    zorvane_file* open_datapump(const std::u16string& path);
    // After the Data Pump header checks: the row decoder, the scan cache or the object
    // scan (zorvane_pump.cpp). `header` holds the first 52 bytes.
    zorvane_file* scan_datapump(const std::u16string& path, const unsigned char* header);
    // A dump whose scan cache loaded into ctx: the database, with no scan.
    zorvane_file* open_cached(zorvane_file::context& ctx);
    // The database made from ctx, which takes over the dump stream (rewound) and the row
    // decoder; the progress then reads `progress`.
    zorvane_file* hand_over(zorvane_file::context& ctx, int32_t progress);
    bool plain_ascii(const unsigned char* b, std::size_t n, bool nchar, std::size_t& len) const;
    void trace_text_start(const unsigned char* b, std::size_t n, bool nchar) const;
    void trace_ascii_text(const unsigned char* b, std::size_t len, bool nchar) const;
    void report(const char* message);
    void report(const tk_exception& e);
    zorvane_file* fail(const char* message);
    void release_stream();

    std::unique_ptr<zorvane_stream> m_dump_stream;
    std::unique_ptr<zorvane_reader_th> m_token_handler;
    int32_t m_ui_progress = 0;
    int64_t m_cur_pos = 0;
    int32_t m_local_progress = 0;
    std::atomic<int32_t> m_local_stored{0};  // the last value stored, for the shortcut
    std::atomic<int64_t> m_file_size{0};
    std::atomic<bool> m_datapump{false};
    std::atomic<bool> m_stop{false};
    ora_charset_kind m_char_set = ora_cs_ansi;
    ora_charset_kind m_nchar_set = ora_cs_utf16;
    zorvane_cp_tables m_cp_tables;
    std::string m_pre_number;
    std::string m_last_error;
    std::mutex m_cs_progress;
    std::mutex m_cs_local_progress;
};
