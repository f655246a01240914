// The destination of a run is replaced whole or not at all. A run takes the lock file
// beside the database (".ldb", ".laccdb" for .accdb: where Access and its readers look)
// with an advisory lock, works in a hidden file of the same folder (a copy of the existing
// database when the run changes it) and renames that file over the destination only once
// the database is closed and synced. Working files that a killed run left are removed by
// the next run into the same destination.
#pragma once

#include <cstdint>
#include <string>

class tk_dest_guard {
 public:
  // Takes the lock (a level-1 "Could not use '...'; file already in use." when another
  // program holds it) and removes stale working files of this destination.
  explicit tk_dest_guard(const std::u16string& dest);
  // Removes an uncommitted working file and releases the lock.
  ~tk_dest_guard();
  tk_dest_guard(const tk_dest_guard&) = delete;
  tk_dest_guard& operator=(const tk_dest_guard&) = delete;

  // The working file to create or open: with copy_existing a synced copy of the
  // destination (refused at level 1 when its folder lacks the room), else a free name
  // that does not exist yet.
  std::u16string prepare(bool copy_existing);
  const std::u16string& work_path() const { return work_w_; }

  // Renames the closed working file over the destination and syncs the folder; releases
  // the lock. Level-1 error when the rename fails (the destination is then unchanged).
  void commit();
  // Removes the working file, leaves the destination as it was, releases the lock.
  void abandon();

  // The guard of the run in progress, if any (the exit path abandons it).
  static tk_dest_guard* active();

  // Paths, for tests: the lock file of a destination, and whether a name is one of its
  // working files.
  static std::string lock_path(const std::string& dest);
  static bool is_work_name(const std::string& dest_name, const std::string& entry);

 private:
  void release_lock();
  void abandon_work();

  std::string dest_;
  std::string lock_;
  std::string work_;
  std::u16string work_w_;
  int lock_fd_ = -1;
  bool work_made_ = false;
};

// A failed write of a side file (trace log, scan cache) that cannot be reported where it
// happens: kept, and reported by the front end at its next check.
void tk_note_storage_failure(const std::string& text);
// The first failure noted, or empty; the flag is cheap enough to ask per record.
std::string tk_storage_failure();
bool tk_storage_failed();

// Level-1 text of a failed write, flush or sync of `path` with the system's reason
// (ENOSPC and EDQUOT: no room left).
std::string tk_write_failure_text(const std::string& path, int err);
