// The converter: settings, destination checks, profile exchange, table-list file, the
// dump opener and the conversion run (see kyt_conv.h).
#include "wizard/kyt_conv.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "DAO/dao_db.h"
#include "DAO/dao_engi.h"
#include "DAO/dao_recs.h"
#include "DAO/dao_vali.h"
#include "TK/tk_dest.h"
#include "TK/tk_errco.h"
#include "TK/tk_fname.h"
#include "TK/tk_log.h"
#include "TK/tk_sink.h"
#include "TK/tk_stop.h"
#include "UDB/udb_prof.h"
#include "ZVN/zorvane_reader.h"
#include "ZVN/zorvane_table.h"
#include "platform/win/win_file.h"
#include "platform/win/win_format.h"
#include "platform/win/win_time.h"
#include "platform/win/win_codepage.h"

#ifndef ZV_RUNTIME_DOWNLOAD
#define ZV_RUNTIME_DOWNLOAD "https://brenno.example/access-runtime"
#endif

namespace {

std::atomic<conv_end_hook> g_end_hook{nullptr};

// Wide text in the ANSI code page; a text that cannot be converted gives "".
std::string ansi_text(const std::u16string& text) {
  std::string out;
  if (!win_wide_to_mb(CP_ACP, text, out)) return std::string();
  return out;
}

void status(status_point::kind_t kind, const std::u16string& text, const std::u16string& name, uint64_t count = 0) {
  if (!text.empty()) tk_wtrace(3, u"%s", text.c_str());
  if (status_sink* sink = status_sink::installed()) sink->status(status_point{kind, text, name, count});
}

constexpr char16_t k_generic[] = u"Generic settings";
constexpr char16_t k_access[] = u"MS Access settings";

// The record context "<table>, record #<n>" with a 64-bit record number, at most 255
// characters, in the ANSI code page.
void set_record_context(error_handler& h, const std::u16string& table, uint64_t record) {
  std::u16string text = table + u", record #";
  for (char c : std::to_string(record)) text += static_cast<char16_t>(c);
  if (text.size() > 255) {
    size_t n = 255;
    if (text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
    text.resize(n);
  }
  h.context = ansi_text(text);
}

// The engine names the working file in its write errors; the user knows the destination.
std::u16string g_work_path;

tk_exception as_published(const tk_exception& e) {
  if (g_work_path.empty()) return e;
  const std::string work = tk_wstring_to_ansi(g_work_path);
  const size_t at = e.message.find(work);
  const brenno_convertor* conv = brenno_convertor::try_instance();
  if (work.empty() || at == std::string::npos || conv == nullptr) return e;
  tk_exception out = e;
  out.message.replace(at, work.size(), tk_wstring_to_ansi(conv->dest));
  return out;
}

void handle_error(const tk_exception& e, bool fatal) {
  if (error_handler* h = error_handler::try_instance()) h->handle(as_published(e), fatal);
  else tk_trace(3, "Error:\n%s", e.what());
}

// A disk that refused a write: the working file is incomplete and must not replace
// the destination.
bool is_storage_error(const tk_exception& e) { return e.error_code == 0x10000 + 3026; }

// Ends the table loop at a record boundary: a stop request (a signal, Cancel) or a side
// file that could not be written. The run closes and keeps what was converted, then
// reports the text at level 1.
struct run_stopped {
  std::string text;
};

// Why the loop ended, and where: a side-file failure is named as such; a stop says the
// last table begun and the records of it that were converted.
std::string stop_text(const std::u16string& table, uint64_t records, bool before_first) {
  const std::string failure = tk_storage_failure();
  if (!failure.empty()) return failure;
  if (before_first) return "The conversion was interrupted before the first table.";
  return "The conversion was interrupted after table '" + ansi_text(table) + "', record #" + std::to_string(records) +
         ".";
}

std::string utf8_path(const std::u16string& p) { return tk_wstring_to_utf8(p); }

std::string local_time_text() {
  SYSTEMTIME st{};
  GetLocalTime(&st);
  return win_format("%02d/%02d/%04d at %02d:%02d:%02d", st.wDay, st.wMonth, st.wYear, st.wHour, st.wMinute, st.wSecond);
}


// ---- the reader thread of a table

// One step of the source table as a run on one thread would take it: what get_item gave
// (a record, a record error, the end, or an exception that is not a record's) and what
// next() did after it, each with the trace lines it wrote, and the progress it showed.
// Kept small: a step crosses from the reader's core to the run's, and what most steps
// carry (a record) fits in a few words; the rest (errors, trace lines) comes rarely.
struct read_step {
  enum kind_t : uint8_t { at_eof, record, record_error, no_record, failed } kind = at_eof;
  int32_t progress = -1;
  udb_record* rec = nullptr;
  struct rare {
    std::exception_ptr fault;       // what get_item raised (record_error, failed)
    std::exception_ptr next_fault;  // next() after the record
    tk_trace_lines read_lines, next_lines;
  };
  std::unique_ptr<rare> extra;

  read_step() = default;
  // A step moved on takes its record along: the record is never the slot's and the step's at once.
  read_step(read_step&& o) noexcept
      : kind(o.kind), progress(o.progress), rec(std::exchange(o.rec, nullptr)), extra(std::move(o.extra)) {}
  read_step& operator=(read_step&& o) noexcept {
    kind = o.kind;
    progress = o.progress;
    rec = std::exchange(o.rec, nullptr);
    extra = std::move(o.extra);
    return *this;
  }

  rare& more() {
    if (!extra) extra = std::make_unique<rare>();
    return *extra;
  }
  std::exception_ptr fault() const { return extra ? extra->fault : nullptr; }
  std::exception_ptr next_fault() const { return extra ? extra->next_fault : nullptr; }
};

// Whether the processor can ask for a line to write (PREFETCHW, CPUID 0x80000001 ECX bit 8):
// a line asked for reading arrives shared, and the first write to it must still take it
// from the other core.
bool can_prefetch_for_write() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool yes = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(0x80000001, &a, &b, &c, &d) != 0 && (c & (1u << 8)) != 0;
  }();
  return yes;
#else
  return false;
#endif
}

template <bool for_write>
inline void prefetch_line(const void* p) {
#if defined(__x86_64__) || defined(__i386__)
  if (for_write && can_prefetch_for_write()) {
    asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(p)));
    return;
  }
#endif
  __builtin_prefetch(p, for_write ? 1 : 0);
}

// A decoded record is filled on the reader's core and read on the run's, then filled again
// on the reader's: each of its fields and texts crosses between the cores' caches every row.
// Each side knows which records it will touch next (those of the following slots of the
// ring), so it asks for their lines some rows ahead, in stages along the pointers: the
// record first, then its fields, then what their values point to, each stage reading only
// what an earlier one brought in.

// The lines of [p, p + n).
template <bool for_write>
void prefetch_span(const void* p, size_t n) {
  const uintptr_t from = reinterpret_cast<uintptr_t>(p) & ~uintptr_t(63);
  const uintptr_t to = reinterpret_cast<uintptr_t>(p) + n;
  for (uintptr_t a = from; a < to; a += 64) prefetch_line<for_write>(reinterpret_cast<const void*>(a));
}

template <bool for_write>
void prefetch_record(const udb_record* r) {
  if (r != nullptr) prefetch_span<for_write>(r, sizeof(udb_record));
}

template <bool for_write>
void prefetch_fields(const udb_record* r) {
  if (r == nullptr) return;
  for (size_t i = 0; i < r->size(); ++i)
    if (const udb_field* f = (*r)[i]) prefetch_span<for_write>(f, sizeof(udb_field));
}

// The allocation of a text begins before its header (its room and its length word) and the allocator's own.
inline const char* text_block(BSTR b) { return reinterpret_cast<const char*>(b) - 8 - 16; }

// First the line of each text's length word, then (a stage later, the length at hand) the
// rest of it, up to a few lines.
template <bool for_write>
void prefetch_texts(const udb_record* r) {
  if (r == nullptr) return;
  for (size_t i = 0; i < r->size(); ++i) {
    const udb_field* f = (*r)[i];
    if (f != nullptr && f->src.vt == VT_BSTR && f->src.bstrVal != nullptr)
      prefetch_line<for_write>(reinterpret_cast<const char*>(f->src.bstrVal) - 4);
  }
}

template <bool for_write>
void prefetch_text_bodies(const udb_record* r) {
  if (r == nullptr) return;
  for (size_t i = 0; i < r->size(); ++i) {
    const udb_field* f = (*r)[i];
    if (f != nullptr && f->src.vt == VT_BSTR && f->src.bstrVal != nullptr)
      prefetch_span<for_write>(text_block(f->src.bstrVal),
                               std::min<size_t>(20 + SysStringByteLen(f->src.bstrVal), 512));
  }
}

// Reads the rows of one table on its own thread into a ring of steps while the run
// appends them. Each slot keeps its record: the run leaves the record it is done with in
// the slot it came from, and the reader fills it again when it comes round to that slot,
// so that no list of free records passes between the threads. The two positions are
// atomics on lines of their own; each side reads the other's only when its own copy says
// the ring is full or empty, so that in the steady state nothing but the steps and their
// records crosses. A side that must wait sleeps until a batch is ready (not a row: a
// wake-up per row costs more than the row and makes the threads take turns). Only this
// thread touches the table and its stream until the run calls stop().
class table_reader {
 public:
  static constexpr size_t k_depth = 256;
  // A waiting side is woken for a batch, not for every row.
  static constexpr size_t k_batch = 64;
  // Rows with long values are held back by their size too: at most this many bytes of
  // text and binary values wait in the queue (one row always may).
  static constexpr size_t k_bytes = 64u << 20;
  // How many rows ahead each side asks for the lines of the records it will touch.
  static constexpr uint64_t k_ahead = 8;

  table_reader(zorvane_table& source) : source_(source), ring_(k_depth), rd_bytes_(k_depth, 0) {
    source_.hold_progress(true);
    thread_ = std::thread([this] { run(); });
  }
  ~table_reader() {
    stop();
    for (read_step& s : ring_) delete std::exchange(s.rec, nullptr);
    if (pending_) delete std::exchange(pending_->rec, nullptr);
  }
  table_reader(const table_reader&) = delete;
  table_reader& operator=(const table_reader&) = delete;

  // The next step, in order (waits for the reader). Its record comes back with give_back.
  read_step pop() {
    const uint64_t h = run_.head;
    if (h == run_.tail_seen || (h + 2 * k_ahead >= run_.tail_seen && (h & 15) == 0)) {
      run_.tail_seen = tail_.load(std::memory_order_acquire);
      if (h == run_.tail_seen) wait_filled();
    }
    read_step s = std::move(ring_[h % k_depth]);
    run_.popped = true;
    // The lines of the steps that follow, further ahead the less is known of them.
    const uint64_t known = run_.tail_seen;
    if (h + 2 * k_ahead < known) __builtin_prefetch(&ring_[(h + 2 * k_ahead) % k_depth]);
    if (h + k_ahead < known) prefetch_record<false>(ring_[(h + k_ahead) % k_depth].rec);
    if (h + k_ahead / 2 < known) prefetch_fields<false>(ring_[(h + k_ahead / 2) % k_depth].rec);
    if (h + 2 < known) prefetch_texts<false>(ring_[(h + 2) % k_depth].rec);
    if (h + 1 < known) prefetch_text_bodies<false>(ring_[(h + 1) % k_depth].rec);
    return s;
  }

  // The record of the step last taken, done with: it stays in its slot to be filled again.
  void give_back(udb_record* rec) {
    if (!run_.popped || run_.stopped) {
      // A step taken after the end (unread), or the last one when the reader has gone.
      run_.popped = false;
      delete rec;
      return;
    }
    run_.popped = false;
    ring_[run_.head % k_depth].rec = rec;
    const uint64_t h = ++run_.head;
    head_.store(h, std::memory_order_seq_cst);
    // Read after the store: the reader sets its flag, then reads the position.
    const int why = reader_waiting_.load(std::memory_order_seq_cst);
    if (why == 0) return;
    const uint64_t queued = tail_.load(std::memory_order_relaxed) - h;
    if (why == k_wait_bytes || queued + k_batch <= k_depth) wake(emptied_, reader_waiting_);
  }

  // Ends the thread at its next step; the table is the caller's again.
  void stop() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_.store(true, std::memory_order_seq_cst);
    }
    emptied_.notify_all();
    thread_.join();
    run_.stopped = true;
    source_.hold_progress(false);
  }

  // After stop(): the steps read and not taken, in order; more says whether rows may
  // follow them in the table, unmoved that the table still stands at the last of them.
  std::vector<read_step> unread(bool& more, bool& unmoved) {
    std::vector<read_step> out;
    const uint64_t tail = tail_.load(std::memory_order_acquire);
    for (uint64_t i = run_.head + (run_.popped ? 1 : 0); i < tail; ++i) out.push_back(std::move(ring_[i % k_depth]));
    run_.head = tail;
    if (pending_) out.push_back(std::move(*pending_));
    pending_.reset();
    more = !ended_;
    unmoved = unmoved_;
    return out;
  }

 private:
  static constexpr int k_wait_slots = 1;  // the reader waits for a batch of free slots
  static constexpr int k_wait_bytes = 2;  // the reader waits for any row to be taken

  void wake(std::condition_variable& cv, std::atomic<int>& flag) {
    std::lock_guard<std::mutex> lock(mutex_);
    flag.store(0, std::memory_order_relaxed);
    cv.notify_one();
  }

  // The run's wait for a batch of steps (or, after a short while, for what a slow table
  // gave so far).
  void wait_filled() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      run_waiting_.store(1, std::memory_order_seq_cst);
      run_.tail_seen = tail_.load(std::memory_order_seq_cst);
      if (run_.tail_seen != run_.head) break;
      filled_.wait_for(lock, std::chrono::milliseconds(10));
    }
    run_waiting_.store(0, std::memory_order_relaxed);
  }

  // The reader's wait for room: a batch of free slots, or (waiting for bytes) any row
  // taken. False when the run stopped the reader.
  bool wait_room(int why) {
    std::unique_lock<std::mutex> lock(mutex_);
    const uint64_t before = rd_.head_seen;
    bool go = false;
    while (!quit_.load(std::memory_order_relaxed)) {
      reader_waiting_.store(why, std::memory_order_seq_cst);
      see_head(head_.load(std::memory_order_seq_cst));
      if (why == k_wait_slots ? rd_.tail - rd_.head_seen + k_batch <= k_depth : rd_.head_seen != before) {
        go = true;
        break;
      }
      emptied_.wait_for(lock, std::chrono::milliseconds(10));
    }
    reader_waiting_.store(0, std::memory_order_relaxed);
    return go;
  }

  // The run's position as last read by the reader: the slots before it are free, and the
  // bytes of their rows have left the queue.
  void see_head(uint64_t h) {
    for (; rd_.head_seen < h; ++rd_.head_seen) rd_.queued_bytes -= rd_bytes_[rd_.head_seen % k_depth];
  }

  // Bytes of the texts and binary values of a record (what a long value holds in memory).
  static size_t value_bytes(const udb_record* r) {
    size_t n = 0;
    if (r == nullptr) return n;
    for (size_t i = 0; i < r->size(); ++i) {
      const udb_field* f = (*r)[i];
      if (f == nullptr) continue;
      if (f->src.vt == VT_BSTR) n += SysStringByteLen(f->src.bstrVal);
      else if (f->is_byte_array()) n += ole_variant::get_safe_array_size(f->src.parray);
    }
    return n;
  }

  // The free slot at the tail (waiting for room when the ring is full); null when stopped.
  read_step* free_slot() {
    const uint64_t t = rd_.tail;
    if (t - rd_.head_seen >= k_depth || (t + k_ahead >= rd_.head_seen + k_depth && (t & 15) == 0)) {
      see_head(head_.load(std::memory_order_acquire));
      if (t - rd_.head_seen >= k_depth && !wait_room(k_wait_slots)) return nullptr;
    }
    // The records of the next free slots, to be filled a few rows from now.
    const uint64_t free_end = rd_.head_seen + k_depth;
    if (t + k_ahead < free_end) prefetch_record<true>(ring_[(t + k_ahead) % k_depth].rec);
    if (t + k_ahead / 2 < free_end) prefetch_fields<true>(ring_[(t + k_ahead / 2) % k_depth].rec);
    if (t + 2 < free_end) prefetch_texts<true>(ring_[(t + 2) % k_depth].rec);
    if (t + 1 < free_end) prefetch_text_bodies<true>(ring_[(t + 1) % k_depth].rec);
    return &ring_[t % k_depth];
  }

  // Makes the filled slot at the tail the run's. False when the run stopped the reader
  // first (the step is kept as pending).
  bool publish(read_step& s, bool last) {
    const size_t bytes = value_bytes(s.rec);
    while (rd_.tail != rd_.head_seen && rd_.queued_bytes + bytes > k_bytes) {
      see_head(head_.load(std::memory_order_acquire));
      if (rd_.tail != rd_.head_seen && rd_.queued_bytes + bytes > k_bytes && !wait_room(k_wait_bytes)) {
        pending_ = std::move(s);
        return false;
      }
    }
    rd_bytes_[rd_.tail % k_depth] = bytes;
    rd_.queued_bytes += bytes;
    const uint64_t t = ++rd_.tail;
    tail_.store(t, std::memory_order_seq_cst);
    // Read after the store: the run sets its flag, then reads the position.
    if (run_waiting_.load(std::memory_order_seq_cst) != 0 &&
        (last || t - head_.load(std::memory_order_relaxed) >= k_batch || rd_.queued_bytes >= k_bytes / 2))
      wake(filled_, run_waiting_);
    return true;
  }

  // Reads the next row into the free slot s.
  bool read_one(read_step& s) {
    // The record the run left here is filled again.
    source_.recycle(std::exchange(s.rec, nullptr));
    s.kind = read_step::at_eof;
    s.extra.reset();
    bool last = false;
    {
      tk_trace_capture capture(&rd_.lines);
      if (source_.is_eof()) {
        s.kind = read_step::at_eof;
      } else {
        try {
          udb_record* r = source_.get_item();
          s.kind = r == nullptr ? read_step::no_record : read_step::record;
          if (r != nullptr) s.rec = source_.detach_item();
        } catch (const tk_exception& e) {
          s.kind = read_step::record_error;
          s.more().fault = std::current_exception();
          // A level-1 record error ends the table where the run meets it: nothing after it is read.
          if (e.level == 1) unmoved_ = true;
        } catch (...) {
          s.kind = read_step::failed;
          s.more().fault = std::current_exception();
        }
      }
    }
    if (!rd_.lines.empty()) s.more().read_lines = std::exchange(rd_.lines, tk_trace_lines());
    s.progress = source_.take_held_progress();
    last = s.kind == read_step::at_eof || s.kind == read_step::no_record || s.kind == read_step::failed;
    if (unmoved_) last = true;
    if (!last) {
      tk_trace_capture capture(&rd_.lines);
      try {
        source_.next();
      } catch (...) {
        s.more().next_fault = std::current_exception();
        last = true;
      }
    }
    if (!rd_.lines.empty()) s.more().next_lines = std::exchange(rd_.lines, tk_trace_lines());
    return last;
  }

  void run() {
    try {
      for (;;) {
        if (quit_.load(std::memory_order_acquire)) return;
        read_step* slot = free_slot();
        if (slot == nullptr) return;
        const bool last = read_one(*slot);
        if (!publish(*slot, last) || last) {
          if (last) ended_ = !unmoved_;
          return;
        }
      }
    } catch (...) {
      // Whatever escaped (no memory for a step) reaches the run at its place.
      ended_ = true;
      read_step* slot = free_slot();
      if (slot == nullptr) return;
      delete std::exchange(slot->rec, nullptr);
      slot->kind = read_step::failed;
      slot->extra.reset();
      slot->more().fault = std::current_exception();
      publish(*slot, true);
    }
  }

  zorvane_table& source_;
  // Slot i % k_depth holds the step of row i until the run takes it, then the record the
  // run gave back, to be filled again with row i + k_depth.
  std::vector<read_step> ring_;
  std::vector<size_t> rd_bytes_;  // the reader's: value_bytes of each queued row
  // Each side's own state on lines of its own; the positions that the other side reads
  // apart from them.
  struct alignas(64) {
    uint64_t head = 0;       // the next slot to take
    uint64_t tail_seen = 0;  // the reader's position as last read
    bool popped = false;     // a step was taken and its record not yet given back
    bool stopped = false;    // after stop()
  } run_;
  struct alignas(64) {
    uint64_t tail = 0;        // the next slot to fill
    uint64_t head_seen = 0;   // the run's position as last read
    size_t queued_bytes = 0;  // value_bytes of the rows between head_seen and tail
    tk_trace_lines lines;     // the trace lines of a step being read
  } rd_;
  alignas(64) std::atomic<uint64_t> head_{0};  // the run's position, published
  alignas(64) std::atomic<uint64_t> tail_{0};  // the reader's position, published
  // The waits: a flag per side (set before it reads the other's position, read by the
  // other after it stores its own), and a lock and conditions for the sleep itself.
  alignas(64) std::atomic<int> run_waiting_{0};
  alignas(64) std::atomic<int> reader_waiting_{0};
  std::atomic<bool> quit_{false};  // set under mutex_ (for the waits), read without it too
  std::optional<read_step> pending_;
  bool ended_ = false;    // the reader's thread only, read after join
  bool unmoved_ = false;  // the reader's thread only, read after join
  std::mutex mutex_;
  std::condition_variable filled_, emptied_;
  std::thread thread_;
};

// Two threads unless ZV_ONE_THREAD=1, the machine has one core, or the trace log takes
// steps or details (levels 1 and 2: their lines follow each call and each value's life
// across both sides row by row, which only one thread writes in the same order).
bool two_threads() {
  const char* one = std::getenv("ZV_ONE_THREAD");
  if (one != nullptr && std::strcmp(one, "1") == 0) return false;
  if (std::thread::hardware_concurrency() <= 1) return false;
  const tk_logger* log = tk_logger::try_instance();
  if (log != nullptr && log->enabled() && log->threshold() <= 2) return false;
  return true;
}

}  // namespace

// ---- process end

void conv_set_end_hook(conv_end_hook hook) { g_end_hook.store(hook); }

void conv_end_process(int code) {
  if (conv_end_hook hook = g_end_hook.load()) hook(code);
  // No half-made working file and no held lock outlive the process.
  if (tk_dest_guard* g = tk_dest_guard::active()) g->abandon();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

// ---- paths

bool kyt_same_file(const std::u16string& a, const std::u16string& b) {
  if (a.empty() || b.empty()) return false;
  struct stat sa {
  }, sb{};
  const std::string pa = utf8_path(a), pb = utf8_path(b);
  const bool ea = ::stat(pa.c_str(), &sa) == 0, eb = ::stat(pb.c_str(), &sb) == 0;
  if (ea && eb) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  if (ea != eb) return false;
  // Neither exists yet: the same place once made.
  std::error_code ec1, ec2;
  auto ca = std::filesystem::weakly_canonical(std::filesystem::path(pa), ec1);
  auto cb = std::filesystem::weakly_canonical(std::filesystem::path(pb), ec2);
  if (ec1 || ec2)
    return std::filesystem::absolute(pa).lexically_normal() == std::filesystem::absolute(pb).lexically_normal();
  return ca == cb;
}

void common_check_dest(const std::u16string& path) {
  tk_wtrace(1, u"common_check_dest(%s)", path.c_str());
  if (tk_is_path_exist(path.c_str()) && !path.empty())
    throw tk_exception("Destination name should specify a file, not folder.", 1);
  if (tk_is_file_exist2(path.c_str(), tk_file_exists) && !tk_is_file_exist2(path.c_str(), tk_file_writable))
    throw tk_exception("Destination name specifies an existing read-only file.", 1);
  tk_file_wname parts(path);
  const std::u16string folder = parts.get_folder();
  if (!tk_is_path_exist(folder.c_str()))
    throw tk_exception("Destination path does not exist.\nPlease verify the correct path was given.", 1);
  if (!tk_can_access(folder.c_str(), GENERIC_WRITE))
    throw tk_exception(
        "Cannot create or write into the destination file.\nRun the program as Administrator or change folder.", 1);
}

// ---- udb_converter

udb_converter::udb_converter() { tk_trace(2, "udb_converter::ctor"); }

udb_converter::~udb_converter() = default;

void udb_converter::set_mode(int32_t m) {
  tk_trace(1, "udb_converter::set_mode(%d)", m);
  mode = m;
}

std::u16string udb_converter::get_current_table() const {
  std::lock_guard<std::mutex> lock(current_mutex_);
  return current_table_;
}

void udb_converter::set_current_table(const std::u16string& name) {
  std::lock_guard<std::mutex> lock(current_mutex_);
  current_table_ = name;
}

bool udb_converter::load_profile(udb_profile& profile) {
  tk_wtrace(2, u"udb_converter::load_profile");
  for (const auto& e : profile.get_selected_tables()) {
    tk_wtrace(2, e.second.empty() ? u"Loading table '%s'" : u"Loading query '%s'", e.first.c_str());
    profile_tables.push_back(e);
  }
  for (const auto& e : profile.get_available_queries()) profile_queries.push_back(e);
  for (const auto& e : profile.get_selected_views()) profile_views.push_back(e);

  std::u16string v = profile.get_value(k_generic, u"src");
  if (!v.empty()) {
    tk_wtrace(2, u"source='%s'", v.c_str());
    src = v;
  }
  v = profile.get_value(k_generic, u"dest");
  if (!v.empty()) {
    tk_wtrace(2, u"dest='%s'", v.c_str());
    dest = v;
  }
  v = profile.get_value(k_generic, u"logfile");
  if (!v.empty()) {
    const std::string name = tk_wstring_to_ansi(v);
    tk_trace(1, "Logfile=%s", name.c_str());
    set_logfile(name);
  }
  v = profile.get_value(k_generic, u"only definitions");
  if (!v.empty()) tab_def = v != u"0";
  v = profile.get_value(k_generic, u"mode");
  if (v.size() == 1) {
    // Refused like the same value on the command line: any other digit would act as merge.
    if (v[0] < u'0' || v[0] > u'3') throw tk_exception("Invalid merge/overwrite mode", 1);
    mode = static_cast<int32_t>(v[0]) - '0';
  }
  v = profile.get_value(k_generic, u"skip indexes");
  if (!v.empty()) skip_idx = v != u"0";
  return true;
}

bool udb_converter::store_profile(udb_profile& profile) {
  tk_wtrace(2, u"udb_converter::store_profile");
  for (const auto& e : profile_queries) {
    tk_wtrace(2, u"Available Query: (%s,%s)", e.first.c_str(), e.second.c_str());
    profile.append(u"Available Queries", e.first, e.second);
  }
  for (const auto& e : profile_tables) {
    tk_wtrace(2, u"Selected Query: (%s,%s)", e.first.c_str(), e.second.c_str());
    profile.append(u"Selected Tables", e.first, e.second);
  }
  for (const auto& e : profile_views) {
    tk_wtrace(2, u"Selected View: (%s,%s)", e.first.c_str(), e.second.c_str());
    profile.append(u"Selected Views", e.first, e.second);
  }
  profile.append(k_generic, u"src", src);
  profile.append(k_generic, u"dest", dest);
  profile.append(k_generic, u"logfile", tk_ansi_to_wstring(logfile));
  profile.append(k_generic, u"skip indexes", skip_idx ? u"1" : u"0");
  profile.append(k_generic, u"only definitions", tab_def ? u"1" : u"0");
  profile.append(k_generic, u"mode", std::u16string(1, static_cast<char16_t>(u'0' + mode)));
  return true;
}

void udb_converter::process_tab_file(const std::string& path) {
  tk_trace(1, "udb_converter::process_tab_file(%s)", path.c_str());
  if (!tk_is_file_exist1(path.c_str(), tk_file_exists))
    throw tk_exception("Table names file does not exist.\nPlease verify the correct path/name was given.", 1);
  std::ifstream in(tk_wstring_to_utf8(tk_ansi_to_wstring(path)), std::ios::binary);
  if (!in) throw tk_exception("Table names file cannot be read.", 1);

  // A name holds at most 254 bytes; a longer line is refused at once, so that a file
  // without line ends (a device, a binary file) is not read without end.
  constexpr size_t k_max_name = 254;
  std::vector<std::u16string> names;
  bool decided = false, utf8 = false;
  std::string line;
  bool more = true;
  while (more) {
    line.clear();
    bool got_any = false;
    int c;
    while ((c = in.get()) != std::char_traits<char>::eof()) {
      got_any = true;
      if (c == '\n') break;
      // Room for the name, a byte order mark and a carriage return.
      if (line.size() >= k_max_name + 4) throw tk_exception("Table names file holds a line longer than 254 bytes.", 1);
      line.push_back(static_cast<char>(c));
    }
    if (c == std::char_traits<char>::eof()) more = false;
    if (!got_any) break;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!decided && line.size() >= 2 &&
        ((line[0] == '\xFF' && line[1] == '\xFE') || (line[0] == '\xFE' && line[1] == '\xFF')))
      throw tk_exception("Table names file is in UTF-16. Save it as UTF-8 or ANSI text.", 1);
    if (line.empty()) continue;
    if (!decided) {
      decided = true;
      if (line.size() >= 3 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        utf8 = true;
        line.erase(0, 3);
      }
    }
    if (line.size() > k_max_name) throw tk_exception("Table names file holds a line longer than 254 bytes.", 1);
    try {
      names.push_back(utf8 ? tk_utf8_to_wstring(line) : tk_ansi_to_wstring(line));
    } catch (const tk_exception&) {
      throw tk_exception("Table names file holds a name that cannot be decoded.", 1);
    }
  }
  sel_tables = std::move(names);
}

// ---- tk_serializer, acc_converter_impl

tk_serializer::tk_serializer() : reg_key("Software\\Quarnell\\Zorvane-to-Access") {}
tk_serializer::~tk_serializer() = default;

acc_converter_impl::acc_converter_impl() { tk_trace(2, "acc_converter_impl::ctor"); }
acc_converter_impl::~acc_converter_impl() = default;

bool acc_converter_impl::load_profile(udb_profile& profile) {
  auto take = [&](const char16_t* key, std::u16string& field) {
    std::u16string v = profile.get_value(k_access, key);
    if (!v.empty()) field = v;
  };
  take(u"workgroup user", workgroup_user);
  take(u"workgroup password", workgroup_password);
  take(u"workgroup file", workgroup_file);
  take(u"database password", database_password);
  return true;
}

bool acc_converter_impl::store_profile(udb_profile& profile) {
  profile.append(k_access, u"workgroup file", workgroup_file);
  profile.append(k_access, u"workgroup user", workgroup_user);
  // Passwords are never written to a profile.
  profile.append(k_access, u"workgroup password", std::u16string());
  profile.append(k_access, u"database password", std::u16string());
  return true;
}

// ---- zorvane_opener_t

template <class T>
zorvane_opener_t<T>::zorvane_opener_t() {
  tk_trace(2, "zorvane_opener_t::ctor");
}

template <class T>
zorvane_opener_t<T>::~zorvane_opener_t() {
  // A database that no run took over stays with the opener and goes with it.
  delete database;
  database = nullptr;
}

template <class T>
void zorvane_opener_t<T>::operator()() {
  tk_trace(2, "zorvane_opener::operator()");
  try {
    T& conv = T::instance();
    const std::u16string path = conv.src;
    if (status_sink* sink = status_sink::installed()) sink->set_timer(200);
    status(status_point::reading_file, u"Reading file '" + path + u"'\r\n", path);
    zorvane_file* db = reader.open(path);
    // A dump read again replaces the earlier database, which no run has taken.
    if (database != nullptr && database != db) delete database;
    database = db;
  } catch (const tk_exception& e) {
    handle_error(e, true);
    conv_end_process(-1);
  } catch (const std::exception& e) {
    handle_error(tk_exception(e.what(), 2), true);
    conv_end_process(-1);
  }
}

template class zorvane_opener_t<brenno_convertor>;

// ---- init_conversion

init_conversion::init_conversion(std::atomic<bool>* done, bool com_ready) : done_(done), com_ready_(com_ready) {
  tk_trace(2, "init_conversion::ctor");
  tk_trace(3, "Conversion started on %s", local_time_text().c_str());
  if (status_sink* sink = status_sink::installed()) sink->set_timer(200);
}

init_conversion::~init_conversion() {
  tk_trace(2, "init_conversion::dtor");
  (void)com_ready_;
  tk_trace(3, "Conversion ended on %s", local_time_text().c_str());
  done_->store(true, std::memory_order_release);
}

// ---- brenno_convertor

struct brenno_convertor::run_state {
  std::unique_ptr<tk_dest_guard> dest;
  bool storage_failed = false;
  uint64_t records_in_run = 0;
  std::u16string last_table;  // the last table begun, for the stop message
  std::unique_ptr<dao_engine> engine;
  std::unique_ptr<udb_database> target;
  std::unique_ptr<dao_tn_validator> validator;
  std::unique_ptr<udb_recordset> target_table;
  std::unique_ptr<udb_recordset> source_table;
  table_reader* reader = nullptr;  // the reader thread of the table being converted
  bool full = false;               // the database can take no more rows

  ~run_state() {
    // Tables before the database, the database before the engine.
    source_table.reset();
    target_table.reset();
    validator.reset();
    target.reset();
    engine.reset();
    dest.reset();  // an uncommitted working file goes; the destination stays
  }
};

brenno_convertor::brenno_convertor() { tk_trace(2, "brenno_convertor::ctor"); }

brenno_convertor::~brenno_convertor() {
  tk_trace(2, "brenno_convertor::dtor");
  src_db.reset();
}

const char* brenno_convertor::runtime_download_location() { return ZV_RUNTIME_DOWNLOAD; }

void brenno_convertor::check_dest() {
  tk_wtrace(1, u"brenno_convertor::check_dest(%s)", dest.c_str());
  common_check_dest(dest);
  // Overwriting must never destroy the dump itself, nor may the trace log.
  if (kyt_same_file(dest, src)) throw tk_exception("Destination name specifies the source file.", 1);
  if (!logfile.empty()) {
    const std::u16string log = tk_ansi_to_wstring(logfile);
    if (kyt_same_file(log, src) || kyt_same_file(log, dest))
      throw tk_exception("Logfile name specifies the source or the destination file.", 1);
  }
  // An existing destination in mode 0 is not deleted here: the run replaces it with the
  // new database once that is complete, so a dump that cannot be read loses nothing.
}

void brenno_convertor::get_all_tables(std::vector<std::u16string>& list) {
  tk_trace(2, "brenno_convertor::get_all_tables");
  zorvane_file* db = df_opener.get_db();
  if (db == nullptr) db = src_db.get();
  if (db == nullptr) {
    tk_trace(2, "df_opener.get_db() returns NULL!");
    throw tk_mail_assertion("kyt_conv", 86);
  }
  list = db->get_tables();
}

bool brenno_convertor::serialize(bool store) {
  tk_trace(1, "serialize( %d )", store ? 1 : 0);
  const std::string key_name = reg_key.get_name();
  if (reg_key.create(HKEY_CURRENT_USER, key_name.c_str()) != 0) return false;
  bool ok = reg_key.exchange_wstring("dest", dest, store);
  DWORD fmt = static_cast<DWORD>(format);
  if (!store) fmt = 2;
  ok = reg_key.exchange_dword("format", fmt, store) && ok;
  if (!store) format = static_cast<int32_t>(fmt);
  if (!store) open_on_exit = true;
  ok = reg_key.exchange_bool("open_on_exit", open_on_exit, store) && ok;
  if (!store) skip_idx = false;
  ok = reg_key.exchange_bool("skip_idx", skip_idx, store) && ok;
  if (!store) tab_def = false;
  ok = reg_key.exchange_bool("tab_def", tab_def, store) && ok;
  ok = reg_key.exchange_wstring("src", src, store) && ok;
  reg_key.close();
  return ok;
}

bool brenno_convertor::load_profile_file(const std::u16string& path) {
  udb_profile profile;
  bool ok = profile.load(path);
  if (ok) ok = load_profile(profile);
  return ok;
}

bool brenno_convertor::store_profile_file(const std::u16string& path) {
  udb_profile profile;
  bool ok = store_profile(profile);
  if (ok) ok = profile.store(path);
  return ok;
}

bool brenno_convertor::load_profile(udb_profile& profile) {
  if (!udb_converter::load_profile(profile)) return false;
  if (!acc_converter_impl::load_profile(profile)) return false;
  const std::u16string v = profile.get_value(k_access, u"destination format");
  if (!v.empty()) format = v == u"2" ? 2 : v == u"1" ? 1 : 0;
  return true;
}

bool brenno_convertor::store_profile(udb_profile& profile) {
  udb_converter::store_profile(profile);
  acc_converter_impl::store_profile(profile);
  profile.append(k_access, u"destination format", format == 1 ? u"1" : format == 2 ? u"2" : u"0");
  return true;
}

void brenno_convertor::close_target_now(bool keep) {
  std::lock_guard<std::mutex> lock(run_mutex_);
  if (active_run_ == nullptr) return;
  try {
    finish_target(*active_run_, keep);
  } catch (...) {
    // The process is ending; a target that cannot be closed does not replace anything.
    if (active_run_->dest) active_run_->dest->abandon();
  }
}

void brenno_convertor::finish_target(run_state& rs, bool keep) {
  // The reader thread lets go of the source table first.
  if (rs.reader != nullptr) rs.reader->stop();
  rs.source_table.reset();
  rs.target_table.reset();
  rs.validator.reset();
  const bool made = rs.target != nullptr;
  if (auto* db = dynamic_cast<dao_database*>(rs.target.get())) db->close();
  rs.target.reset();
  if (!rs.dest) return;
  if (!made) keep = false;  // no database was made or opened: nothing to put in place
  if (keep && !rs.storage_failed) rs.dest->commit();
  else rs.dest->abandon();
}

void brenno_convertor::operator()() {
  tk_trace(2, "brenno_convertor::operator()");
  init_conversion guard(&done, true);
  try {
    run_state rs;
    struct active_guard {
      brenno_convertor* self;
      active_guard(brenno_convertor* s, run_state* r) : self(s) {
        std::lock_guard<std::mutex> lock(s->run_mutex_);
        s->active_run_ = r;
      }
      ~active_guard() {
        std::lock_guard<std::mutex> lock(self->run_mutex_);
        self->active_run_ = nullptr;
      }
    } active(this, &rs);

    run_failed_ = false;
    tables_found_ = 0;
    // First of all: a destination in use by another run or program is not touched.
    rs.dest = std::make_unique<tk_dest_guard>(dest);
    rs.engine = std::make_unique<dao_engine>(false);
    const bool existing = tk_is_file_exist2(dest.c_str(), tk_file_exists) && mode != 0;
    int32_t key;
    if (existing) key = dao_engine::get_acc_version(dest);
    else key = format == 1 ? dao_access_2000 : format == 2 ? dao_access_2007 : dao_access_97;
    rs.engine->set_version(key);

    if (open_dump_in_run) {
      df_opener();
      // The reader has reported why it could not open the dump.
      if (df_opener.get_db() == nullptr && !src_db) conv_end_process(-1);
    }
    if (df_opener.get_db() != nullptr) {
      src_db.reset(df_opener.get_db());
      df_opener.release_db();
    }
    if (!src_db) throw tk_exception("The dump file has not been read.", 1);
    if (tk_stop_requested()) throw tk_exception("The conversion was interrupted before the first table.", 1);

    // The run works on a file of its own; the destination changes only at the end.
    const std::u16string work = rs.dest->prepare(existing);
    g_work_path = work;
    try {
      if (existing)
        rs.target = rs.engine->open_db(work, UDB_MODE_APPEND | UDB_MODE_NO_RELATIONS1 | UDB_MODE_NO_RELATIONS2,
                                       std::u16string());
      else rs.target = rs.engine->create_db(work);
    } catch (const tk_exception&) {
      run_failed_ = true;
      throw;
    }
    tk_trace(2, "After initializing DBs");
    std::string stopped;
    bool aborted = false;
    try {
      run_tables(rs);
    } catch (const run_stopped& s) {
      stopped = s.text;
    } catch (const tk_final_exception&) {
      // The user's Abort ends the run with what was appended, as before.
      aborted = true;
    }
    // Asked for tables of which none exists: nothing to put in place of the destination.
    if (stopped.empty() && all_tables_when_none && !sel_tables.empty() && tables_found_ == 0) run_failed_ = true;
    {
      std::lock_guard<std::mutex> lock(run_mutex_);
      finish_target(rs, !run_failed_);
    }
    if (!stopped.empty()) throw tk_exception(stopped, 1);
    if (aborted) throw tk_final_exception();
  } catch (const dao_required_exception&) {
    const char* message =
        "Failed to load Data Access Objects (DAO) support library. Installing Microsoft Access Runtime "
        "may fix the problem.";
    tk_trace(3, "%s", message);
    if (status_sink* sink = status_sink::installed())
      sink->engine_missing(message, "Download Microsoft Access Runtime", runtime_download_location());
  } catch (const tk_final_exception&) {
  } catch (const tk_exception& e) {
    tk_trace(3, "ERROR1:\n%s", e.what());
    run_failed_ = true;
    handle_error(e, true);
  } catch (const std::exception& e) {
    run_failed_ = true;
    if (status_sink* sink = status_sink::installed()) sink->error(e.what());
  }
}

void brenno_convertor::run_tables(run_state& rs) {
  if (all_tables_when_none) {
    tk_trace(2, "sel_tables.size=%d", static_cast<int>(sel_tables.size()));
    if (sel_tables.empty()) sel_tables = src_db->get_tables();
  }
  table_count = static_cast<uint32_t>(sel_tables.size());
  status(status_point::converting_file,
         win_wformat(u"Converting file '%s' (%u tables)\r\n", src.c_str(), table_count.load()), src,
         table_count.load());
  rs.validator = std::make_unique<dao_tn_validator>(sel_tables, rs.target->get_tables());
  // What the writer had to leave out (a value too large for its record, a default longer
  // than Access keeps) is reported like a failure of that record or table.
  dao_recordset::set_notice_sink([this](const tk_exception& e, bool of_record) {
    if (error_handler* h = error_handler::try_instance()) {
      if (of_record) set_record_context(*h, get_current_table(), records_done.load() + 1);
      else h->set_context(get_current_table());
    }
    handle_error(e, false);
  });
  struct notice_reset {
    ~notice_reset() { dao_recordset::set_notice_sink(nullptr); }
  } notice_guard;

  const std::vector<std::u16string> names = sel_tables;
  for (const std::u16string& name : names) {
    if (tk_stop_requested() || tk_storage_failed()) {
      if (rs.last_table.empty()) throw run_stopped{stop_text(u"", 0, true)};
      throw run_stopped{stop_text(rs.last_table, records_done.load(), false)};
    }
    set_current_table(name);
    table_records = 0;
    records_done = 0;
    if (!src_db->is_table_exist(name)) {
      status(status_point::table_missing, std::u16string(), name);
      ++tables_done;
      continue;
    }
    ++tables_found_;
    try {
      convert_table(rs, name);
    } catch (const tk_exception& e) {
      if (is_storage_error(e)) rs.storage_failed = true;
      if (error_handler* h = error_handler::try_instance()) h->set_context(name);
      handle_error(e, false);
    }
    rs.source_table.reset();
    rs.target_table.reset();
    ++tables_done;
    // A database that can take no more rows ends the run (the wizard goes on after the box).
    if (rs.full) break;
  }
  if (error_handler* h = error_handler::try_instance()) h->clear_context();
  tables_done = 0;
  table_count = 0;
}

void brenno_convertor::full_database(run_state& rs, const tk_exception& cause, uint64_t written, uint64_t not_written) {
  // The rows left in the table are read (not written) to be counted.
  rs.full = true;
  bool more = true, unmoved = not_written != 0;
  if (table_reader* reader = rs.reader) {
    // The rows the reader took ahead count as the run on one thread would count them.
    reader->stop();
    for (read_step& step : reader->unread(more, unmoved)) {
      delete step.rec;
      step.rec = nullptr;
      if (step.kind != read_step::record && step.kind != read_step::record_error) break;
      if (step.next_fault()) break;
      ++not_written;
    }
  }
  if (udb_recordset* source = more ? rs.source_table.get() : nullptr) {
    try {
      if (unmoved) source->next();
      else if (rs.reader == nullptr) source->reset();
      while (!source->is_eof()) {
        try {
          if (source->get_item() == nullptr) break;
        } catch (const tk_exception&) {
          // A row that cannot be read is not written either.
        }
        source->next();
        ++not_written;
      }
    } catch (const tk_exception&) {
      // The count stops where the table cannot be read further.
    }
  }
  throw tk_exception(std::string(cause.what()) + " " + std::to_string(written) + " rows of the table were written, " +
                         std::to_string(not_written) + " were not.",
                     1);
}

bool brenno_convertor::record_failed(run_state& rs, const tk_exception& e, const std::u16string& name, uint64_t n) {
  if (is_storage_error(e)) rs.storage_failed = true;
  if (error_handler* h = error_handler::try_instance()) set_record_context(*h, name, n);
  handle_error(e, false);
  // A level-1 error (a table that does not conform) would repeat for every record.
  return e.level == 1;
}

// The record loop with the rows read on a thread of their own: every step is taken here
// in the order and with the effects (messages, trace lines, progress, counters) of the
// loop on one thread.
void brenno_convertor::read_records(run_state& rs, zorvane_table& source, udb_recordset& target,
                                    const std::u16string& name) {
  table_reader reader(source);
  struct attach {
    run_state& rs;
    attach(run_state& r, table_reader* t) : rs(r) { rs.reader = t; }
    ~attach() { rs.reader = nullptr; }
  } attached(rs, &reader);
  uint64_t written = 0;
  uint64_t ended_at = 0;  // the record at which the run ended the table early
  int32_t shown_progress = -1;
  for (;;) {
    read_step step = reader.pop();
    struct recycle {
      table_reader& reader;
      read_step& step;
      ~recycle() { reader.give_back(step.rec); }
    } recycled{reader, step};
    if (step.kind == read_step::at_eof) break;
    const uint64_t n = records_done.load() + 1;
    tk_stop_test_point(++rs.records_in_run);
    if (tk_stop_requested() || tk_storage_failed()) throw run_stopped{stop_text(name, n - 1, false)};
    tk_trace(1, "Converting record #%llu", static_cast<unsigned long long>(n));
    if (step.extra) tk_trace_replay(step.extra->read_lines);
    // Stored only when it changes: the reader's neighbouring members are read by the
    // reader thread for every value.
    if (step.progress >= 0 && step.progress != shown_progress) {
      shown_progress = step.progress;
      if (zorvane_reader* r = tk_singleton<zorvane_reader>::try_instance()) r->store_local_progress(step.progress);
    }
    if (step.kind == read_step::no_record) break;
    bool end_table = false;
    try {
      if (std::exception_ptr fault = step.fault()) std::rethrow_exception(fault);
      target.append_record(*step.rec);
      ++written;
    } catch (const dao_table_exception& e) {
      if (e.full) full_database(rs, e, written, 1);
      throw;
    } catch (const tk_exception& e) {
      end_table = record_failed(rs, e, name, n);
    }
    tk_trace(1, "Record %llu processed", static_cast<unsigned long long>(n));
    if (end_table) {
      ended_at = n;
      break;
    }
    if (step.extra) {
      tk_trace_replay(step.extra->next_lines);
      if (step.extra->next_fault) std::rethrow_exception(step.extra->next_fault);
    }
    ++records_done;
  }
  reader.stop();
  if (ended_at != 0) {
    bool more = false, unmoved = false;
    std::vector<read_step> ahead = reader.unread(more, unmoved);
    for (read_step& s : ahead) reader.give_back(std::exchange(s.rec, nullptr));
    if (!ahead.empty()) recount_notices(source, ended_at);
  }
}

// The reader thread reads ahead of the writer, and the decoder counts what it had to
// take otherwise than stored (two-digit years, say) per column over every row it read.
// When the writer ends a table early, only the rows it reached may count: they are read
// again, quietly (no trace line, no progress), as the run on one thread read them.
void brenno_convertor::recount_notices(zorvane_table& source, uint64_t reached) {
  // Nothing counted over all the rows read: nothing over those the writer reached either.
  if (source.take_notices().empty()) return;
  tk_trace_lines discarded;
  tk_trace_capture quiet(&discarded);
  source.hold_progress(true);
  try {
    source.reset();
    for (uint64_t i = 1; i <= reached && !source.is_eof(); ++i) {
      try {
        if (source.get_item() == nullptr) break;
      } catch (const tk_exception& e) {
        if (e.level == 1) break;  // the reader stopped there too
      }
      if (i < reached) source.next();
    }
  } catch (const std::exception&) {
    // The rows were read once already; what they counted up to here is what is told.
  }
  source.hold_progress(false);
}

void brenno_convertor::convert_table(run_state& rs, const std::u16string& name) {
  rs.source_table = src_db->get_table(name, 1);
  if (!rs.source_table) throw tk_exception("Failed to initialize table", 1);
  if (rs.source_table->get_schema().empty()) return;

  dao_tn_validator& validator = *rs.validator;
  const bool acceptable = validator.is_acceptable(name);
  const std::u16string target_name = acceptable ? name : validator.get_safe_name(name);

  if (rs.target->is_table_exist(target_name)) {
    if (mode == 2) return;
    if (mode == 1) rs.target->delete_tab(target_name);
  }
  static const udb_indexes no_indexes;
  try {
    rs.target_table = rs.target->create_table(target_name, rs.source_table->get_schema(), no_indexes);
  } catch (const dao_exception& e) {
    if ((e.get_error_code() & 0xFFFF) == 3043) full_database(rs, e, 0, 0);
    throw;
  }
  if (!rs.target_table) throw tk_exception("Unknown exception", 1);
  if (!acceptable) {
    tk_wtrace(2, u"Store generated table name '%s'", target_name.c_str());
    validator.add_existing_name(target_name);
  }
  validator.add_restricted_name(target_name);

  table_records = static_cast<uint64_t>(std::max<int64_t>(0, rs.source_table->get_records_count()));
  status(status_point::table_start, win_wformat(u"Converting table '%s'\r\n", name.c_str()), name);
  if (tab_def) {
    status(status_point::definitions_only, std::u16string(), name);
    return;
  }

  udb_recordset& source = *rs.source_table;
  udb_recordset& target = *rs.target_table;
  rs.last_table = name;
  source.reset();
  auto* table = dynamic_cast<zorvane_table*>(&source);
  if (table != nullptr && two_threads()) {
    read_records(rs, *table, target, name);
  } else {
    uint64_t written = 0;
    while (!source.is_eof()) {
      const uint64_t n = records_done.load() + 1;
      tk_stop_test_point(++rs.records_in_run);
      if (tk_stop_requested() || tk_storage_failed()) throw run_stopped{stop_text(name, n - 1, false)};
      tk_trace(1, "Converting record #%llu", static_cast<unsigned long long>(n));
      bool end_table = false;
      try {
        udb_record* record = source.get_item();
        if (record == nullptr) break;
        target.append_record(*record);
        ++written;
      } catch (const dao_table_exception& e) {
        // The table fails as a whole, once, in the per-table catch; the run goes on with the
        // next table unless the database is full.
        if (e.full) full_database(rs, e, written, 1);
        throw;
      } catch (const tk_exception& e) {
        end_table = record_failed(rs, e, name, n);
      }
      tk_trace(1, "Record %llu processed", static_cast<unsigned long long>(n));
      if (end_table) break;
      source.next();
      ++records_done;
    }
  }
  // Text the destination's code page could not hold: one notice per field, for the table.
  if (auto* dao_target = dynamic_cast<dao_recordset*>(&target)) dao_target->report_text_losses();
  status(status_point::table_end,
         win_wformat(u"Table '%s' (%I64u records) is converted\r\n", name.c_str(),
                     static_cast<unsigned long long>(records_done.load())),
         name, records_done.load());
  // What the reader had to take otherwise than stored is told once per column.
  for (const std::u16string& text : source.take_notices()) {
    if (error_handler* h = error_handler::try_instance()) h->set_context(name);
    handle_error(tk_exception(text, 0), false);
  }
}
