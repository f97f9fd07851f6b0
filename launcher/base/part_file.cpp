// Every part file being written, in fixed static slots, so that the stop at
// once can remove them all with atomics, nanosleep and unlink alone.
#include "base/part_file.h"

#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace launcher {
namespace {

enum SlotState : int {
  SLOT_FREE,
  SLOT_CLAIMED,  // the writer may be creating its file right now
  SLOT_CREATED,  // the file exists under the slot's path
  SLOT_REMOVING  // the immediate stop owns it
};

// Wholly initialized, so that the slots are zero from the start like any
// static data and need no initializer at run time: one that wrote each
// slot's state would make all 32 pages of them resident in every run.
struct Slot {
  std::atomic<int> state{SLOT_FREE};
  char path[PATH_MAX]{};
};

Slot slots[PartFileNote::PART_FILE_SLOTS];
std::atomic<bool> immediateStop{false};

// A create under way is over in far less; a file system that holds it
// longer is not waited for.
constexpr int CREATE_WAIT_STEPS = 50;
constexpr long CREATE_WAIT_STEP_NS = 1'000'000;

}  // namespace

bool PartFileNote::Claim() {
  Forget();
  for (int index = 0; index < PART_FILE_SLOTS; ++index) {
    int expected = SLOT_FREE;
    if (!slots[index].state.compare_exchange_strong(expected, SLOT_CLAIMED)) {
      continue;
    }
    // Claimed before looking: a stop that began later sees the claim and
    // waits for the create to be over before it removes the file.
    if (immediateStop.load()) {
      slots[index].state.store(SLOT_FREE);
      errno = ECANCELED;
      return false;
    }
    slot_ = index;
    return true;
  }
  errno = EMFILE;
  return false;
}

void PartFileNote::Created(const char* path) {
  if (slot_ < 0) {
    return;
  }
  Slot& slot = slots[slot_];
  const std::size_t length = std::strlen(path);
  if (length >= sizeof slot.path) {
    return;
  }
  std::memcpy(slot.path, path, length + 1);
  slot.state.store(SLOT_CREATED);
}

void PartFileNote::Forget() {
  if (slot_ < 0) {
    return;
  }
  // A slot the immediate stop has taken stays its own: the process is ending.
  int expected = SLOT_CREATED;
  if (!slots[slot_].state.compare_exchange_strong(expected, SLOT_FREE) &&
      expected == SLOT_CLAIMED) {
    slots[slot_].state.store(SLOT_FREE);
  }
  slot_ = -1;
}

bool ImmediateStopBegun() noexcept { return immediateStop.load(); }

void RemovePartFiles() noexcept {
  immediateStop.store(true);
  for (Slot& slot : slots) {
    for (int step = 0; step < CREATE_WAIT_STEPS && slot.state.load() == SLOT_CLAIMED; ++step) {
      const timespec pause{0, CREATE_WAIT_STEP_NS};
      ::nanosleep(&pause, nullptr);
    }
    int expected = SLOT_CREATED;
    if (slot.state.compare_exchange_strong(expected, SLOT_REMOVING)) {
      ::unlink(slot.path);
    }
  }
}

}  // namespace launcher
