// The database file and its page cache: page 0's header (unmasked and decoded), reading
// and writing whole pages, new pages at the end, write-back of changed pages in page
// order (and of the finished pages of an append in batches as they come), the file lock
// for exclusive or shared use.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "jet/jet_format.h"

namespace jet {

using page_data = std::vector<uint8_t>;
using page_ref = std::shared_ptr<const page_data>;
using page_mut = std::shared_ptr<page_data>;

// What page 0 says about the database.
struct header_info {
  uint8_t version_byte = 1;
  uint16_t code_page = 1252;
  uint16_t sort_order = 0x0409;  // LCID of the default sort order
  uint8_t sort_version = 0;      // Jet 4/ACE: 0 General legacy, 1 General (ACE14+)
  uint32_t db_key = 0;           // non-zero: pages are RC4-scrambled
  double creation_date = 0;      // OLE date (Jet 4/ACE)
  std::u16string password;       // the database password, empty when none
};

struct open_options {
  bool read_only = false;
  bool exclusive = false;
  std::u16string password;  // compared with the stored database password
  // Jet 3 text in a code page other than 1252 is handed to this conversion when given
  // (the engine itself knows only 1252); empty: read as 1252.
  std::function<std::u16string(std::span<const uint8_t>, uint16_t code_page)> code_page_text = nullptr;
};

class file {
 public:
  ~file();
  file(const file&) = delete;
  file& operator=(const file&) = delete;

  // Opens an existing database (path in UTF-8): checks page 0 (3343 when it is not an
  // Access file), the password (3031), and locks the file (3045 when in use).
  static std::unique_ptr<file> open(const std::string& path, const open_options& opt);

  // Creates a new, empty file of `fmt` (3204 when it exists) and locks it exclusively.
  // It has no pages: the writer appends page 0 first and fills it with encode_header.
  static std::unique_ptr<file> create(const std::string& path, const format& fmt);

  // Reads bytes of memory as a read-only database (for fuzzing and tests).
  static std::unique_ptr<file> from_memory(std::vector<uint8_t> bytes, const open_options& opt);

  const format& fmt() const { return *fmt_; }
  const header_info& header() const { return header_; }
  // For a new file: the header its page 0 is given (the scrambling key stays as opened).
  void set_header(const header_info& h) { header_ = h; }
  const std::string& path() const { return path_; }
  bool read_only() const { return read_only_; }
  uint32_t page_count() const { return page_count_; }

  // A page, from the cache or the file (unscrambled). 3049 past the end of the file.
  // The reference stays valid however the cache changes.
  page_ref read(uint32_t page);

  // A page to change: it is written back at the next flush. Call write() again before
  // each change made after any other call on the file (a flush may have written it).
  // 3027 on a read-only file.
  page_mut write(uint32_t page);

  // A new page of zeros at the end of the file; its number. Refuses past the format's size limit.
  uint32_t append_page();

  // Says that a page is finished (a full data page of a table being appended to): such
  // pages are written back in batches while their bytes are still in the processor's
  // cache, and leave the page cache once written and no longer held; their buffers serve
  // the next new pages. A later write() of the page reads it back as usual.
  void done_with(uint32_t page);

  // Writes every changed page in page order and syncs the file.
  void flush();

  // Flushes and closes; afterwards every call fails with 3420.
  void close();
  bool is_open() const { return open_; }

  // Text of a field in the file's form: UCS-2 (maybe compressed), or Jet 3 code-page
  // bytes in `code_page` (0: the database's code page).
  std::u16string text(std::span<const uint8_t> b, uint16_t code_page = 0) const;

  // Pages held in the cache before clean pages are dropped and changed ones written.
  void set_cache_limit(size_t pages) { cache_limit_ = pages; }

  // The largest size the file may grow to: the format's limit unless a smaller one is set
  // (tests reach the limit with a small file this way).
  uint64_t size_limit() const { return size_limit_ != 0 ? size_limit_ : fmt_->max_file_size; }
  void set_size_limit(uint64_t bytes) {
    size_limit_ = fmt_ != nullptr && (bytes == 0 || bytes > fmt_->max_file_size) ? 0 : bytes;
  }

 private:
  file() = default;
  void load_header(const open_options& opt);
  void read_raw(uint32_t page, uint8_t* out);
  void write_raw(uint32_t page, const uint8_t* in);
  void trim_cache();
  // Writes every changed page of the cache, in page order.
  void write_dirty_pages();
  // Writes the pages in `pages` (ascending) that are changed, runs of consecutive pages in
  // one call each.
  void write_pages(const std::vector<uint32_t>& pages);
  // Writes the finished pages and drops those nobody holds.
  void write_done_pages();
  void check_open() const;

  int fd_ = -1;
  std::string path_;
  std::vector<uint8_t> memory_;  // the whole file for from_memory
  bool in_memory_ = false;
  bool read_only_ = false;
  bool open_ = false;
  const format* fmt_ = nullptr;
  header_info header_;
  std::function<std::u16string(std::span<const uint8_t>, uint16_t)> code_page_text_;
  uint32_t page_count_ = 0;
  uint32_t pages_on_disk_ = 0;
  struct slot {
    page_mut data;
    bool dirty = false;
    bool done = false;  // finished: see done_with
  };
  std::map<uint32_t, slot> cache_;
  std::vector<uint32_t> done_;   // finished pages not yet written back
  std::vector<page_mut> spare_;  // buffers of dropped finished pages, for new pages
  uint64_t started_to_ = 0;      // bytes the system was asked to start writing to disk
  size_t cache_limit_ = 8192;
  uint64_t size_limit_ = 0;  // 0: the format's own limit
};

// The RC4 keystream XORed over `data` with `key` (the header mask and page scrambling).
void rc4_apply(std::span<const uint8_t> key, std::span<uint8_t> data);

// Decodes page 0 (a full page, still masked). Throws 3343 when it is not an Access header.
header_info decode_header(std::span<const uint8_t> page0, const format*& fmt_out);

// Fills the header fields of `page0` from `h` and masks it. The rest of the page (the
// signature, the fixed bytes a new file needs) is the writer's.
void encode_header(const format& fmt, const header_info& h, std::span<uint8_t> page0);

}  // namespace jet
