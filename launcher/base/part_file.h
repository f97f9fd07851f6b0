// Every part file being written (a screenshot, a recorded frame, and any
// other writer that writes under a temporary name and renames it), known to
// the immediate stop, which removes them all before the process ends.
#pragma once

namespace launcher {

// One writer's note of its part file, from before the file is created until
// it is renamed or removed. The slots are fixed and static, so the stop at
// once reads them with nothing but atomics and unlink.
class PartFileNote {
 public:
  // Writers at once, at most: a screenshot, the recorder's writers, and room
  // for the other outputs.
  static constexpr int PART_FILE_SLOTS = 32;

  PartFileNote() = default;
  ~PartFileNote() { Forget(); }
  PartFileNote(const PartFileNote&) = delete;
  PartFileNote& operator=(const PartFileNote&) = delete;

  // Before creating the file: false when the immediate stop has begun (errno
  // ECANCELED: create nothing then) or when every slot is taken (EMFILE).
  bool Claim();
  // Right after the create succeeded. A path longer than a slot holds is
  // refused by the file system before this.
  void Created(const char* path);
  // Renamed or removed: the immediate stop leaves it alone.
  void Forget();

 private:
  int slot_ = -1;
};

// Async-signal-safe: from now on no part file is created, and every one that
// exists is removed (a create under way is waited for, briefly).
void RemovePartFiles() noexcept;
// Whether RemovePartFiles has begun: a write it cut short is no failure to report.
bool ImmediateStopBegun() noexcept;

}  // namespace launcher
