// A table of live platform objects behind opaque handle values. A handle packs
// the object kind, slot and a per-slot generation, so a closed, unknown or
// wrong-kind handle is found to be invalid without ever being dereferenced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {

enum class HandleKind : std::uint8_t {
  File = 1,
  Thread = 2,
  Window = 3,
  DeviceContext = 4,
  Bitmap = 5,
  Brush = 6,
};

// Objects are held by shared_ptr so a call in progress on one thread keeps its
// object alive while another thread closes the handle.
template <typename T>
class HandleTable {
 public:
  explicit HandleTable(HandleKind kind) : kind_(kind) {}

  void* Insert(std::shared_ptr<T> object) {
    std::lock_guard lock(mutex_);
    std::size_t slot;
    if (!free_.empty()) {
      slot = free_.back();
      free_.pop_back();
    } else {
      slot = slots_.size();
      // Room for every slot in the free list now, so that Remove never
      // needs memory.
      free_.reserve(slots_.size() + 1);
      slots_.push_back({});
    }
    Slot& entry = slots_[slot];
    entry.generation = (entry.generation + 1) & GENERATION_MASK;
    if (entry.generation == 0) {
      entry.generation = 1;
    }
    entry.object = std::move(object);
    ++live_;
    return Encode(slot, entry.generation);
  }

  std::shared_ptr<T> Find(const void* handle) const {
    std::lock_guard lock(mutex_);
    const Slot* entry = Locate(handle);
    return entry ? entry->object : nullptr;
  }

  // Removes the object and returns it, or null when the handle is not live.
  std::shared_ptr<T> Remove(const void* handle) {
    std::lock_guard lock(mutex_);
    Slot* entry = const_cast<Slot*>(Locate(handle));
    if (!entry) {
      return nullptr;
    }
    std::shared_ptr<T> object = std::move(entry->object);
    entry->object.reset();
    free_.push_back(static_cast<std::size_t>(entry - slots_.data()));
    --live_;
    return object;
  }

  std::size_t Count() const {
    std::lock_guard lock(mutex_);
    return live_;
  }

  // Snapshot of every live object with its handle, for enumeration.
  std::vector<std::pair<void*, std::shared_ptr<T>>> Snapshot() const {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<void*, std::shared_ptr<T>>> all;
    for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
      if (slots_[slot].object) {
        all.emplace_back(Encode(slot, slots_[slot].generation), slots_[slot].object);
      }
    }
    return all;
  }

  // Calls visit(handle, object) for every live object, under the table's
  // lock and without allocating: visit must not call back into the table.
  template <typename Visit>
  void ForEach(Visit&& visit) const {
    std::lock_guard lock(mutex_);
    for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
      if (slots_[slot].object) {
        visit(Encode(slot, slots_[slot].generation), slots_[slot].object);
      }
    }
  }

  // Drops every object; handles issued before stay invalid afterwards because
  // generations keep counting.
  void Clear() {
    std::lock_guard lock(mutex_);
    for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
      if (slots_[slot].object) {
        slots_[slot].object.reset();
        free_.push_back(slot);
      }
    }
    live_ = 0;
  }

 private:
  static constexpr std::uint64_t GENERATION_MASK = 0xFFFFFF;
  static constexpr std::uint64_t SLOT_MASK = 0xFFFFFF;

  struct Slot {
    std::uint64_t generation = 0;
    std::shared_ptr<T> object;
  };

  void* Encode(std::size_t slot, std::uint64_t generation) const {
    const std::uint64_t value = (static_cast<std::uint64_t>(kind_) << 48) | (generation << 24) |
                                (static_cast<std::uint64_t>(slot) & SLOT_MASK);
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(value));
  }

  const Slot* Locate(const void* handle) const {
    const std::uint64_t value = reinterpret_cast<std::uintptr_t>(handle);
    if ((value >> 48) != static_cast<std::uint64_t>(kind_)) {
      return nullptr;
    }
    const std::size_t slot = value & SLOT_MASK;
    const std::uint64_t generation = (value >> 24) & GENERATION_MASK;
    if (slot >= slots_.size()) {
      return nullptr;
    }
    const Slot& entry = slots_[slot];
    if (!entry.object || entry.generation != generation) {
      return nullptr;
    }
    return &entry;
  }

  const HandleKind kind_;
  mutable std::mutex mutex_;
  std::vector<Slot> slots_;
  std::vector<std::size_t> free_;
  std::size_t live_ = 0;
};

}  // namespace platform
