// The database file: page 0, page reads and writes through a cache, the file lock.
#include "jet/jet_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "jet/jet_bytes.h"
#include "jet/jet_error.h"
#include "jet/jet_text.h"

namespace jet {

namespace {

// Gives access to a database file as numbered pages of one fixed size, held in a cache and written
// back late. open, from_memory and create set up a file; the first two let decode_header choose
// the format from page 0 and check the password. read, write and append_page hand out or add
// cached pages, and changed ones reach the disk through done_with, trim_cache or flush.
// page_count_ is the logical size and pages_on_disk_ the part the file already covers. close
// flushes and releases the lock, after which page calls fail.
constexpr std::array<uint8_t, 4> header_key = {0xC7, 0xDA, 0x39, 0x6B};

// Finished pages written back together: enough for few calls, few enough (256 KB of 4 KB
// pages) that they are still in the processor's cache when the system copies them.
constexpr size_t done_batch = 64;
// Bytes written between two requests that the system start writing them to disk.
constexpr uint64_t writeback_step = uint64_t(8) << 20;

// The 4-byte mask of a Jet 4 password: the creation date's whole days, little-endian.
std::array<uint8_t, 4> password_mask(double creation_date) {
  // The time of day is cut off: 36526.75 gives 36526, which is 0x8EAE, so the mask is AE 8E 00 00.
  int32_t days = 0;
  // Converting a double that does not fit an int32_t is undefined in C++, so a date out of range
  // or not finite leaves the days at 0.
  if (std::isfinite(creation_date) && creation_date > -2147483648.0 && creation_date < 2147483647.0)
    days = static_cast<int32_t>(creation_date);
  std::array<uint8_t, 4> m;
  put_u32(m.data(), static_cast<uint32_t>(days));
  return m;
}

// Goes on after short reads and interrupted calls. The end of the file and a read error both give
// false, so the caller cannot take a partly filled buffer for a page.
bool pread_all(int fd, uint8_t* out, size_t len, uint64_t off) {
  while (len > 0) {
    ssize_t n = ::pread(fd, out, len, static_cast<off_t>(off));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    len -= static_cast<size_t>(n);
    off += static_cast<uint64_t>(n);
  }
  return true;
}

// Writes the buffers one after the other from `off` on, in as few calls as the system
// allows, also when a call writes less than it was given.
bool pwritev_all(int fd, std::vector<iovec>& parts, uint64_t off) {
  size_t first = 0;
  while (first < parts.size()) {
    // The system refuses more than IOV_MAX buffers in one call, so longer lists go out in several
    // rounds.
    const int count = static_cast<int>(std::min<size_t>(parts.size() - first, IOV_MAX));
    ssize_t n = ::pwritev(fd, parts.data() + first, count, static_cast<off_t>(off));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // Without this a call that makes no progress would repeat for ever. It leaves errno untouched,
    // so a reason is set for fail_write.
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    off += static_cast<uint64_t>(n);
    // Steps over the buffers written in full and shortens the one cut in the middle. With buffers
    // of 4096 bytes and 6000 written, the first is done and the second goes on at byte 1904 with
    // 2192 left. The caller's list is changed by this.
    size_t left = static_cast<size_t>(n);
    while (first < parts.size() && left >= parts[first].iov_len) left -= parts[first++].iov_len;
    if (left > 0) {
      parts[first].iov_base = static_cast<uint8_t*>(parts[first].iov_base) + left;
      parts[first].iov_len -= left;
    }
  }
  return true;
}

bool pwrite_all(int fd, const uint8_t* in, size_t len, uint64_t off) {
  while (len > 0) {
    ssize_t n = ::pwrite(fd, in, len, static_cast<off_t>(off));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    in += n;
    len -= static_cast<size_t>(n);
    off += static_cast<uint64_t>(n);
  }
  return true;
}

// A failed write, truncation or sync: the database is incomplete on disk. One number for
// every such failure (3043 stays the file's size limit, after which the file is whole);
// the text names the file and the reason, since the caller sees only the engine's error.
[[noreturn]] void fail_write(const std::string& path, int err) {
  // A used-up quota is reported like a full disk. Other reasons keep the same number but give the
  // system's own text.
  if (err == ENOSPC || err == EDQUOT)
    throw error(errnum::disk_full, "Not enough space on disk to write '" + path + "'.");
  throw error(errnum::disk_full, "Disk or network error writing '" + path + "': " + std::strerror(err) + ".");
}

}  // namespace

// The data is combined by XOR with a stream made from the key, so the same call both scrambles and
// restores. The stream starts afresh at each call, so a region must be processed whole and from
// its beginning.
void rc4_apply(std::span<const uint8_t> key, std::span<uint8_t> data) {
  // The key length is a divisor below, so an empty key has to leave here; the data then stays as
  // it is.
  if (key.empty()) return;
  uint8_t s[256];
  for (int i = 0; i < 256; ++i) s[i] = static_cast<uint8_t>(i);
  uint8_t j = 0;
  for (int i = 0; i < 256; ++i) {
    j = static_cast<uint8_t>(j + s[i] + key[static_cast<size_t>(i) % key.size()]);
    std::swap(s[i], s[j]);
  }
  uint8_t a = 0, b = 0;
  for (auto& byte : data) {
    a = static_cast<uint8_t>(a + 1);
    b = static_cast<uint8_t>(b + s[a]);
    std::swap(s[a], s[b]);
    byte ^= s[static_cast<uint8_t>(s[a] + s[b])];
  }
}

// Needs at least one whole page of the format it finds. fmt_out stays null unless everything
// succeeds.
header_info decode_header(std::span<const uint8_t> page0, const format*& fmt_out) {
  fmt_out = nullptr;
  // The length is tested first, so that the signature and the version byte can be read within
  // bounds.
  if (page0.size() < 0x100 || page0[0] != 0x00 || page0[1] != 0x01) fail(errnum::unrecognized_format);
  static const char* const sigs[] = {"Standard Jet DB", "Standard ACE DB"};
  bool sig_ok = false;
  for (const char* s : sigs)
    if (std::memcmp(page0.data() + 4, s, 15) == 0) sig_ok = true;
  if (!sig_ok) fail(errnum::unrecognized_format);
  // Either signature is accepted above; the version byte alone selects the format.
  const format* fmt = format_for_version(page0[0x14]);
  if (!fmt || page0.size() < fmt->page_size) fail(errnum::unrecognized_format);

  // Works on a copy that ends with the masked region, so the caller's page keeps its stored form.
  std::vector<uint8_t> h(page0.begin(), page0.begin() + fmt->header_mask_offset + fmt->header_mask_len);
  rc4_apply(header_key, std::span<uint8_t>(h.data() + fmt->header_mask_offset, fmt->header_mask_len));

  header_info info;
  info.version_byte = page0[0x14];
  info.code_page = get_u16(&h[fmt->hdr_code_page]);
  info.sort_order = get_u16(&h[fmt->hdr_sort_order]);
  if (fmt->has_sort_version) info.sort_version = h[fmt->hdr_sort_order + 3];
  info.db_key = get_u32(&h[fmt->hdr_db_key]);
  if (fmt->has_creation_date) info.creation_date = get_f64(&h[fmt->hdr_creation_date]);
  // A damaged date would otherwise pass a NaN or infinity on to the callers; 0 also gives the
  // password mask zero days.
  if (!std::isfinite(info.creation_date)) info.creation_date = 0;

  const uint8_t* pw = &h[fmt->hdr_password];
  if (fmt->has_password_mask) {
    auto mask = password_mask(info.creation_date);
    // Two bytes make one character, low byte first, and the mask repeats every four bytes. With
    // the mask AE 8E 00 00, the stored bytes CF 8E give 0x0061, the letter a. A zero character
    // ends the password.
    for (uint32_t i = 0; i + 1 < fmt->hdr_password_len; i += 2) {
      char16_t c = static_cast<char16_t>((pw[i] ^ mask[i % 4]) | ((pw[i + 1] ^ mask[(i + 1) % 4]) << 8));
      if (c == 0) break;
      info.password.push_back(c);
    }
  } else {
    // Jet 3 keeps the password as code-page bytes; passwords are ASCII in practice.
    for (uint32_t i = 0; i < fmt->hdr_password_len && pw[i]; ++i) info.password.push_back(pw[i]);
  }
  // Set last, so a caller never sees a format together with a failed decode.
  fmt_out = fmt;
  return info;
}

// The counterpart of decode_header: the fields are written in plain form and the region is masked
// at the end. Other bytes the caller has put in that region must be plain too, and a second pass
// of the mask would undo the first.
void encode_header(const format& fmt, const header_info& h, std::span<uint8_t> page0) {
  if (page0.size() < fmt.page_size) fail(errnum::invalid_operation);
  page0[0] = 0x00;
  page0[1] = 0x01;
  page0[2] = 0x00;
  page0[3] = 0x00;
  std::memcpy(page0.data() + 4, fmt.signature, 15);
  page0[19] = 0;
  page0[0x14] = fmt.version_byte;
  uint8_t* p = page0.data();
  put_u16(p + fmt.hdr_code_page, h.code_page);
  put_u16(p + fmt.hdr_sort_order, h.sort_order);
  if (fmt.has_sort_version) {
    p[fmt.hdr_sort_order + 2] = 0;
    p[fmt.hdr_sort_order + 3] = h.sort_version;
  }
  put_u32(p + fmt.hdr_db_key, h.db_key);
  if (fmt.has_creation_date) put_f64(p + fmt.hdr_creation_date, h.creation_date);
  uint8_t* pw = p + fmt.hdr_password;
  // Jet 3 passwords are copied without a terminator below, so the rest of the field has to be zero
  // already.
  std::memset(pw, 0, fmt.hdr_password_len);
  if (fmt.has_password_mask) {
    auto mask = password_mask(h.creation_date);
    // Runs over the whole field and not just the password: the unused characters are zeros under
    // the mask, which decode_header reads back as the end.
    for (uint32_t i = 0; i < fmt.hdr_password_len; i += 2) {
      char16_t c = (i / 2 < h.password.size()) ? h.password[i / 2] : 0;
      pw[i] = static_cast<uint8_t>(c) ^ mask[i % 4];
      pw[i + 1] = static_cast<uint8_t>(c >> 8) ^ mask[(i + 1) % 4];
    }
  } else {
    for (uint32_t i = 0; i < fmt.hdr_password_len && i < h.password.size(); ++i)
      pw[i] = static_cast<uint8_t>(h.password[i]);
  }
  rc4_apply(header_key, page0.subspan(fmt.header_mask_offset, fmt.header_mask_len));
}

file::~file() {
  try {
    if (open_) close();
  } catch (...) {
    // A destructor cannot report; close() is the place to see write failures.
  }
  // Reached with an open descriptor when open or create threw before open_ was set. After close()
  // it is -1, so it is not closed twice.
  if (fd_ >= 0) ::close(fd_);
}

// The object owns the descriptor from the start, so each failure below closes it, and with it the
// lock, through the destructor.
std::unique_ptr<file> file::open(const std::string& path, const open_options& opt) {
  std::unique_ptr<file> f(new file());
  f->path_ = path;
  f->read_only_ = opt.read_only;
  int flags = (opt.read_only ? O_RDONLY : O_RDWR) | O_CLOEXEC;
  f->fd_ = ::open(path.c_str(), flags);
  if (f->fd_ < 0 && !opt.read_only && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    fail(errnum::file_locked, path);
  }
  if (f->fd_ < 0) {
    if (errno == ENOENT || errno == ENOTDIR) fail(errnum::file_not_found, path);
    fail(errnum::file_locked, path);
  }
  struct stat st {};
  if (::fstat(f->fd_, &st) != 0 || !S_ISREG(st.st_mode)) fail(errnum::unrecognized_format, path);
  // LOCK_NB makes a conflict fail at once instead of waiting. Shared locks go together; an
  // exclusive one excludes all the others.
  if (::flock(f->fd_, (opt.exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) fail(errnum::file_in_use, path);
  uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size < 2048) fail(errnum::unrecognized_format, path);
  // The page size is not known yet, so up to 4096 bytes are read and decode_header rejects a
  // format whose page is larger than what it got.
  std::vector<uint8_t> first(std::min<uint64_t>(size, 4096));
  if (!pread_all(f->fd_, first.data(), first.size(), 0)) fail(errnum::disk_io);
  const format* fmt = nullptr;
  // decode_header does not know the path, so its error is replaced by one that names the file.
  try {
    f->header_ = decode_header(first, fmt);
  } catch (const error&) {
    fail(errnum::unrecognized_format, path);
  }
  f->fmt_ = fmt;
  // A partial page at the end is not counted: 10000 bytes with pages of 4096 give 2. The cap keeps
  // page numbers within 24 bits.
  f->page_count_ = static_cast<uint32_t>(std::min<uint64_t>(size / fmt->page_size, 0xFFFFFFu));
  f->pages_on_disk_ = f->page_count_;
  f->open_ = true;
  f->load_header(opt);
  return f;
}

std::unique_ptr<file> file::from_memory(std::vector<uint8_t> bytes, const open_options& opt) {
  std::unique_ptr<file> f(new file());
  f->path_ = "(memory)";
  f->in_memory_ = true;
  // Memory has no file to write back to, so it is read-only whatever the options say.
  f->read_only_ = true;
  f->memory_ = std::move(bytes);
  const format* fmt = nullptr;
  if (f->memory_.size() < 2048) fail(errnum::unrecognized_format, f->path_);
  f->header_ = decode_header(f->memory_, fmt);
  f->fmt_ = fmt;
  f->page_count_ = static_cast<uint32_t>(std::min<uint64_t>(f->memory_.size() / fmt->page_size, 0xFFFFFFu));
  f->pages_on_disk_ = f->page_count_;
  f->open_ = true;
  f->load_header(opt);
  return f;
}

std::unique_ptr<file> file::create(const std::string& path, const format& fmt) {
  std::unique_ptr<file> f(new file());
  f->path_ = path;
  // O_EXCL makes the call fail when the path exists, so an existing database is not overwritten.
  f->fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (f->fd_ < 0) {
    if (errno == EEXIST) fail(errnum::database_exists);
    if (errno == ENOENT || errno == ENOTDIR) fail(errnum::bad_path, path);
    fail(errnum::bad_file_name);
  }
  if (::flock(f->fd_, LOCK_EX | LOCK_NB) != 0) fail(errnum::file_in_use, path);
  f->fmt_ = &fmt;
  f->header_.version_byte = fmt.version_byte;
  // No page is written here; the caller has to append the pages, page 0 included.
  f->open_ = true;
  return f;
}

std::u16string file::text(std::span<const uint8_t> b, uint16_t code_page) const {
  // Unicode formats ignore the code page. In the others 0 means the header's own, and the caller's
  // converter, when there is one, handles every page but 1252.
  if (fmt_->unicode) return decode_ucs2(b);
  if (code_page == 0) code_page = header_.code_page;
  if (code_page != 1252 && code_page_text_) return code_page_text_(b, code_page);
  return decode_code_page(b, code_page);
}

void file::load_header(const open_options& opt) {
  code_page_text_ = opt.code_page_text;
  // In ACE files a nonzero key means Office encryption. In older formats it is the key of the page
  // scrambling that read_raw undoes.
  if (fmt_->is_ace && header_.db_key != 0)
    throw error(errnum::bad_password,
                "The database is encrypted with Office encryption, which this engine does not read.");
  // The match is exact in both directions: giving a password for a file that has none fails as
  // well.
  if (header_.password != opt.password) fail(errnum::bad_password);
}

void file::check_open() const {
  if (!open_) fail(errnum::object_closed);
}

void file::read_raw(uint32_t page, uint8_t* out) {
  const uint64_t ps = fmt_->page_size;
  // Computed in 64 bits, since a page number times the page size can exceed 32.
  const uint64_t off = static_cast<uint64_t>(page) * ps;
  if (in_memory_) {
    if (off + ps > memory_.size()) fail_damaged("page " + std::to_string(page) + " is past the end of the file");
    std::memcpy(out, memory_.data() + off, ps);
  } else if (!pread_all(fd_, out, ps, off)) {
    fail_damaged("page " + std::to_string(page) + " cannot be read (the file is truncated)");
  }
  // Page 0 holds the key itself and so is not scrambled with it. Each other page has its own key:
  // 0x12345678 on page 5 gives 0x1234567D.
  if (header_.db_key != 0 && page != 0) {
    uint8_t key[4];
    put_u32(key, header_.db_key ^ page);
    rc4_apply(key, std::span<uint8_t>(out, ps));
  }
}

void file::write_raw(uint32_t page, const uint8_t* in) {
  const uint64_t ps = fmt_->page_size;
  const uint8_t* src = in;
  // Scrambles a copy, because the cached page stays in use in plain form.
  std::vector<uint8_t> scrambled;
  if (header_.db_key != 0 && page != 0) {
    scrambled.assign(in, in + ps);
    uint8_t key[4];
    put_u32(key, header_.db_key ^ page);
    rc4_apply(key, scrambled);
    src = scrambled.data();
  }
  if (!pwrite_all(fd_, src, ps, static_cast<uint64_t>(page) * ps)) fail_write(path_, errno);
}

// The result shares ownership of the page, so it remains valid when the cache drops its own
// reference.
page_ref file::read(uint32_t page) {
  check_open();
  auto it = cache_.find(page);
  if (it != cache_.end()) return it->second.data;
  if (page >= page_count_) fail_damaged("page " + std::to_string(page) + " is past the end of the file");
  auto data = std::make_shared<page_data>(fmt_->page_size);
  read_raw(page, data->data());
  // Trimmed before the insertion, so the new page cannot be dropped by its own arrival.
  trim_cache();
  cache_.emplace(page, slot{data, false});
  return data;
}

page_mut file::write(uint32_t page) {
  check_open();
  if (read_only_) fail(errnum::read_only);
  auto it = cache_.find(page);
  if (it != cache_.end()) {
    // The page is marked when it is handed out, not when it is changed, and a write-back clears
    // the mark. A caller that goes on changing a page after other cache calls must ask for it
    // again, or the later changes are not written.
    it->second.dirty = true;
    return it->second.data;
  }
  if (page >= page_count_) fail_damaged("page " + std::to_string(page) + " is past the end of the file");
  auto data = std::make_shared<page_data>(fmt_->page_size);
  // An appended page that the file does not cover yet has nothing to read.
  if (page < pages_on_disk_) read_raw(page, data->data());
  trim_cache();
  cache_.emplace(page, slot{data, true});
  return data;
}

uint32_t file::append_page() {
  check_open();
  if (read_only_) fail(errnum::read_only);
  // Tests the size the file would have with the new page, in 64 bits, before the count changes.
  if ((static_cast<uint64_t>(page_count_) + 1) * fmt_->page_size > size_limit() || page_count_ >= 0xFFFFFFu)
    throw error(errnum::disk_io, "The database has reached the largest size the format allows.");
  uint32_t n = page_count_++;
  trim_cache();
  page_mut data;
  if (!spare_.empty()) {
    data = std::move(spare_.back());
    spare_.pop_back();
    // A recycled buffer still holds another page's bytes, and a new page has to start as zeros.
    std::memset(data->data(), 0, data->size());
  } else {
    data = std::make_shared<page_data>(fmt_->page_size);
  }
  cache_.emplace(n, slot{std::move(data), true});
  return n;
}

// Tells the cache that the caller has finished a page, so that it can be written in a batch and
// dropped early. The done flag keeps a page from entering the list twice; a page not in the cache
// is ignored.
void file::done_with(uint32_t page) {
  check_open();
  auto it = cache_.find(page);
  if (it == cache_.end() || it->second.done) return;
  it->second.done = true;
  done_.push_back(page);
  if (done_.size() >= done_batch) write_done_pages();
}

// Expects ascending page numbers, as only neighbours in the list join into one call: 5, 6, 7, 9
// gives one write for 5 to 7 and one for 9. Pages gone from the cache or unchanged are skipped.
void file::write_pages(const std::vector<uint32_t>& pages) {
  const uint64_t ps = fmt_->page_size;
  std::vector<iovec> parts;
  uint32_t start = 0;
  auto put = [&]() {
    if (parts.empty()) return;
    if (!pwritev_all(fd_, parts, static_cast<uint64_t>(start) * ps)) fail_write(path_, errno);
    parts.clear();
  };
  for (uint32_t n : pages) {
    auto it = cache_.find(n);
    if (it == cache_.end() || !it->second.dirty) continue;
    if (header_.db_key != 0) {
      write_raw(n, it->second.data->data());
    } else {
      if (!parts.empty() && n != start + parts.size()) put();
      if (parts.empty()) start = n;
      parts.push_back(iovec{it->second.data->data(), static_cast<size_t>(ps)});
    }
  }
  put();
  // The marks are cleared only after all writes succeeded, so a failure leaves the pages marked as
  // changed.
  for (uint32_t n : pages) {
    auto it = cache_.find(n);
    if (it == cache_.end() || !it->second.dirty) continue;
    it->second.dirty = false;
    // This is the highest page written plus one. Pages below it that are still unwritten remain
    // changed in the cache.
    if (n >= pages_on_disk_) pages_on_disk_ = n + 1;
  }
}

void file::write_done_pages() {
  // write_pages needs ascending order to form runs, and pages may be finished in a different
  // order.
  std::sort(done_.begin(), done_.end());
  write_pages(done_);
#if defined(__linux__)
  // The system is asked to start writing what has come so far, every few megabytes, so
  // that the disk works while the rows are made and the sync at close waits for the last
  // of them only. (Only a start: a failure shows at that sync.)
  const uint64_t end = static_cast<uint64_t>(pages_on_disk_) * fmt_->page_size;
  if (!in_memory_ && end >= started_to_ + writeback_step) {
    ::sync_file_range(fd_, static_cast<off_t>(started_to_), static_cast<off_t>(end - started_to_),
                      SYNC_FILE_RANGE_WRITE);
    started_to_ = end;
  }
#endif
  for (uint32_t n : done_) {
    auto it = cache_.find(n);
    if (it == cache_.end()) continue;
    it->second.done = false;
    // A count of one means that only the cache holds the page. One that a caller still uses has to
    // stay, or a later read would create a second copy.
    if (it->second.dirty || it->second.data.use_count() != 1) continue;
    // The buffer is kept for append_page, which saves an allocation; the limit bounds the memory
    // held this way.
    if (spare_.size() < done_batch) spare_.push_back(std::move(it->second.data));
    cache_.erase(it);
  }
  done_.clear();
}

void file::write_dirty_pages() {
  if (header_.db_key != 0) {
    // Scrambled pages are written one by one, each scrambled on its own.
    for (auto& [n, s] : cache_) {
      if (s.dirty) {
        write_raw(n, s.data->data());
        s.dirty = false;
        if (n >= pages_on_disk_) pages_on_disk_ = n + 1;
      }
    }
    return;
  }
  // A run of consecutive changed pages goes out in one call: an append writes thousands of
  // them, and a call per page costs more than its copy.
  const uint64_t ps = fmt_->page_size;
  std::vector<iovec> parts;
  for (auto it = cache_.begin(); it != cache_.end();) {
    if (!it->second.dirty) {
      ++it;
      continue;
    }
    const uint32_t start = it->first;
    auto end = it;
    parts.clear();
    // Extends the run while numbers follow on and pages are changed, which relies on the cache
    // being walked in page order. Changed pages 3, 4 and 6 give two writes.
    for (uint32_t next = start; end != cache_.end() && end->first == next && end->second.dirty; ++end, ++next)
      parts.push_back(iovec{end->second.data->data(), static_cast<size_t>(ps)});
    if (!pwritev_all(fd_, parts, static_cast<uint64_t>(start) * ps)) fail_write(path_, errno);
    // Marks are cleared run by run, so after a failure the runs already written are not written
    // again.
    for (; it != end; ++it) {
      it->second.dirty = false;
      if (it->first >= pages_on_disk_) pages_on_disk_ = it->first + 1;
    }
  }
}

// The limit is soft: pages held by callers stay, so the cache can grow past it while many are in
// use.
void file::trim_cache() {
  if (cache_.size() < cache_limit_) return;
  // Write every changed page in order, then drop the pages nobody holds.
  write_dirty_pages();
  for (auto it = cache_.begin(); it != cache_.end();) {
    if (it->second.data.use_count() == 1) it = cache_.erase(it);
    else ++it;
  }
}

void file::flush() {
  check_open();
  if (in_memory_ || read_only_) return;
  write_dirty_pages();
  // Extends the file to its logical size when its last pages have not been written.
  if (pages_on_disk_ < page_count_) {
    if (::ftruncate(fd_, static_cast<off_t>(static_cast<uint64_t>(page_count_) * fmt_->page_size)) != 0)
      fail_write(path_, errno);
    pages_on_disk_ = page_count_;
  }
  // EINVAL means that the descriptor does not support syncing, which is not a write failure.
  if (::fsync(fd_) != 0 && errno != EINVAL) fail_write(path_, errno);
}

void file::close() {
  if (!open_) return;
  try {
    flush();
  } catch (...) {
    // The file counts as closed even when the flush fails, so the destructor does not try again
    // and the lock is released before the error goes on.
    open_ = false;
    cache_.clear();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    throw;
  }
  open_ = false;
  cache_.clear();
  done_.clear();
  spare_.clear();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace jet
