// The camera figures and the delivered-frame observer, through the requests
// the tool sends: every driver counted alike, exact counts under dropped
// reads and two readers, and an observer that sees each delivered frame once,
// in order, and never after its removal.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camera_core/camera_figures.h"
#include "camera_test_support.h"

namespace cameratest {
namespace {

// Each test activates a simulated, null or raw camera, opens it by handle, configures a size and
// format, reads frames, and compares ReadCameraFigures or an observer's records with what the
// reads returned. The fixture clears the camera before and after each test and takes back the
// observers added through Watch. Small observer classes copy, count or hold up the frames they are
// given. Delivery can happen on a reader thread, so their state is atomic or guarded by a mutex.
// The blocking one lets a test stop a read at a known point and then try a removal.
constexpr Size SMALL{88, 72};
// Upper limit for waits that normally end far sooner, so a lost wakeup shows as a failed check and
// not as an endless wait.
constexpr auto TEST_BOUND = std::chrono::seconds(20);

class CameraFiguresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetPlatform();
    DeactivateCamera();
  }
  // Runs after the test body has returned, so observers that were its locals are already
  // destroyed. The pointers in watching may be passed for removal here but must not be
  // dereferenced.
  void TearDown() override {
    // Also after a failed assertion: no later test may reach a dead observer.
    for (DeliveredFrameObserver* observer : watching) {
      RemoveDeliveredFrameObserver(observer);
    }
    DeactivateCamera();
    platform::ResetPlatform();
    if (!rawPath.empty()) {
      std::remove(rawPath.c_str());
    }
  }

  // reads through one instance at SMALL in that format; returns what each delivered.
  static std::vector<DWORD> ReadMany(int reads, DWORD format = CAMERA_FORMAT_YUV) {
    // EXPECT and not ASSERT, because a fatal assertion needs a function returning void. The method
    // is static so that threads can call it from lambdas that capture nothing.
    const HANDLE camera = OpenCamera();
    EXPECT_NE(camera, INVALID_HANDLE_VALUE);
    Configure(camera, SMALL, format);
    GuardedBuffer output(SMALL.FrameBytes());
    std::vector<DWORD> delivered;
    for (int i = 0; i < reads; ++i) {
      delivered.push_back(ReadFrame(camera, output).bytesReturned);
    }
    CloseHandle(camera);
    return delivered;
  }

  // Adds observer for the rest of the test.
  void Watch(DeliveredFrameObserver* observer) {
    // A failed ASSERT leaves only this method, not the calling test, and the refused observer is
    // then not recorded in watching.
    ASSERT_TRUE(AddDeliveredFrameObserver(observer));
    watching.push_back(observer);
  }

  // Filled in by the raw driver's case. Empty means that TearDown has no file to delete.
  std::string rawPath;
  std::vector<DeliveredFrameObserver*> watching;
};

// One driver setup: activate turns the camera on and may store a file path for TearDown, and
// expectedEmpty is how many of the reads must return zero bytes.
struct DriverCase {
  const char* name;
  std::function<bool(std::string* error, std::string& rawPath)> activate;
  int reads;
  std::uint64_t expectedEmpty;
};

TEST_F(CameraFiguresTest, EveryDriverCountsReadsDeliveredAndEmpty) {
  const DriverCase cases[] = {
      {"sim",
       [](std::string* e, std::string&) {
         return ActivateSimCamera({0, 0}, e);
       },
       40, 0},
      // Every 4th read of the sequence delivers nothing: exactly a quarter.
      {"sim drop=4",
       [](std::string* e, std::string&) {
         return ActivateSimCamera({0, 4}, e);
       },
       40, 10},
      {"sim drop=4, not a multiple",
       [](std::string* e, std::string&) {
         // 43 reads hold ten full groups of four, so 10 are empty; the three left over are all
         // delivered and 33 frames arrive.
         return ActivateSimCamera({0, 4}, e);
       },
       43, 10},
      {"sim drop=1",
       [](std::string* e, std::string&) {
         return ActivateSimCamera({0, 1}, e);
       },
       9, 9},
      {"null", [](std::string* e, std::string&) { return ActivateNullCamera(e); }, 25, 25},
      {"raw",
       [](std::string* e, std::string& path) {
         // path refers to the fixture's rawPath, so the file is deleted even when a later
         // assertion ends the test. The process id keeps test processes running at the same time
         // from sharing a file.
         path = ::testing::TempDir() + "figures_" + std::to_string(::getpid()) + ".raw";
         // The temporary stream is destroyed at the end of this statement, which flushes and
         // closes the file before the camera is activated on it.
         std::ofstream(path, std::ios::binary) << "some bytes to replay";
         return ActivateRawCamera(path, e);
       },
       12, 0},
  };
  for (const DriverCase& each : cases) {
    SCOPED_TRACE(each.name);
    std::string error;
    ASSERT_TRUE(each.activate(&error, rawPath)) << error;
    const CameraFigures before = ReadCameraFigures();
    // Earlier cases have already counted reads, so this also checks that their figures do not
    // carry over into a new activation.
    EXPECT_EQ(before.reads, 0u);
    const std::vector<DWORD> delivered = ReadMany(each.reads);
    const CameraFigures after = ReadCameraFigures();
    EXPECT_EQ(after.reads, static_cast<std::uint64_t>(each.reads));
    EXPECT_EQ(after.empty, each.expectedEmpty);
    EXPECT_EQ(after.delivered, each.reads - each.expectedEmpty);
    EXPECT_EQ(after.delivered + after.empty, after.reads);
    // What the reader saw agrees with the count.
    EXPECT_EQ(static_cast<std::uint64_t>(std::count(delivered.begin(), delivered.end(), 0u)),
              after.empty);
    EXPECT_EQ(after.width, SMALL.width);
    EXPECT_EQ(after.height, SMALL.height);
    EXPECT_EQ(after.format, CAMERA_FORMAT_YUV);
    DeactivateCamera();
  }
}

TEST_F(CameraFiguresTest, RefusedReadsAreNotCountedAndTheSizeIsTheLatestApplied) {
  std::string error;
  ASSERT_TRUE(ActivateSimCamera({0, 0}, &error)) << error;
  EXPECT_EQ(ReadCameraFigures().width, 0u);  // nothing opened yet
  const HANDLE camera = OpenCamera();
  ASSERT_NE(camera, INVALID_HANDLE_VALUE);
  CameraFigures opened = ReadCameraFigures();
  EXPECT_EQ(opened.width, OPEN_SIZE.width);
  EXPECT_EQ(opened.height, OPEN_SIZE.height);
  EXPECT_EQ(opened.format, CAMERA_FORMAT_YUV);

  // One byte less than a frame at the opening size, so the read must be refused and leave the
  // count at zero.
  GuardedBuffer tooSmall(OPEN_SIZE.FrameBytes() - 1);
  EXPECT_FALSE(ReadFrame(camera, tooSmall).ok);
  EXPECT_EQ(ReadCameraFigures().reads, 0u);

  // An applied size and a new format show at once, before any read.
  Configure(camera, Size{320, 240}, CAMERA_FORMAT_RGB);
  const CameraFigures applied = ReadCameraFigures();
  EXPECT_EQ(applied.reads, 0u);
  EXPECT_EQ(applied.width, 320u);
  EXPECT_EQ(applied.height, 240u);
  EXPECT_EQ(applied.format, CAMERA_FORMAT_RGB);
  GuardedBuffer output(OPEN_SIZE.FrameBytes());
  ASSERT_TRUE(ReadFrame(camera, output).ok);
  const CameraFigures read = ReadCameraFigures();
  EXPECT_EQ(read.reads, 1u);
  EXPECT_EQ(read.width, 320u);
  EXPECT_EQ(read.height, 240u);
  EXPECT_EQ(read.format, CAMERA_FORMAT_RGB);
  CloseHandle(camera);

  // A new camera starts from nothing.
  ASSERT_TRUE(ActivateNullCamera(&error)) << error;
  // The one read above was counted and DeactivateCamera was not called, so the zero must come from
  // activating another camera.
  EXPECT_EQ(ReadCameraFigures().reads, 0u);
}

TEST_F(CameraFiguresTest, TwoReadersAtOnceAreEachCountedAndFiguresOnlyGrow) {
  std::string error;
  ASSERT_TRUE(ActivateSimCamera({0, 3}, &error)) << error;
  // A multiple of three, so the division in the last check is exact: 100 empty reads for each
  // reader, 200 of 600 in all.
  constexpr int READS_EACH = 300;
  std::atomic<bool> done{false};
  std::atomic<bool> shrank{false};
  std::thread watcher([&] {
    CameraFigures last;
    while (!done.load()) {
      const CameraFigures now = ReadCameraFigures();
      // Each snapshot must also add up in itself. A read seen in the total but not yet in
      // delivered or empty would set the flag too.
      if (now.reads < last.reads || now.delivered < last.delivered || now.empty < last.empty ||
          now.delivered + now.empty != now.reads) {
        shrank.store(true);
      }
      last = now;
    }
  });
  // Each instance drops every third of its own reads.
  std::thread first([] { ReadMany(READS_EACH); });
  std::thread second([] { ReadMany(READS_EACH); });
  first.join();
  second.join();
  // Set only after both readers have finished, so the watcher keeps polling for as long as they
  // read.
  done.store(true);
  watcher.join();
  const CameraFigures figures = ReadCameraFigures();
  EXPECT_FALSE(shrank.load());
  EXPECT_EQ(figures.reads, 2u * READS_EACH);
  EXPECT_EQ(figures.empty, 2u * (READS_EACH / 3));
}

// Keeps a copy of everything it is handed.
class KeepingObserver final : public DeliveredFrameObserver {
 public:
  // Copies the bytes during the call, so the later comparison does not depend on the frame's
  // memory outliving it. One entry goes into each vector, so the same index describes the same
  // frame in all three.
  void OnFrameDelivered(const DeliveredFrame& frame) noexcept override {
    std::lock_guard lock(mutex);
    frames.emplace_back(frame.bytes, frame.bytes + frame.size);
    sizes.push_back(Size{frame.width, frame.height});
    formats.push_back(frame.format);
  }
  std::size_t Count() {
    std::lock_guard lock(mutex);
    return frames.size();
  }
  std::mutex mutex;
  std::vector<std::vector<BYTE>> frames;
  std::vector<Size> sizes;
  std::vector<std::uint32_t> formats;
};

TEST_F(CameraFiguresTest, TheObserverGetsEachDeliveredFrameAsTheReaderGotIt) {
  std::string error;
  ASSERT_TRUE(ActivateSimCamera({0, 3}, &error)) << error;
  KeepingObserver observer;
  Watch(&observer);
  const HANDLE camera = OpenCamera();
  ASSERT_NE(camera, INVALID_HANDLE_VALUE);
  std::vector<std::vector<BYTE>> seen;
  std::vector<Size> seenSizes;
  // A size and a format change on the way.
  for (const auto& [size, format] :
       {std::pair{SMALL, CAMERA_FORMAT_YUV}, std::pair{Size{160, 120}, CAMERA_FORMAT_RGB}}) {
    Configure(camera, size, format);
    for (int i = 0; i < 5; ++i) {
      GuardedBuffer output(size.FrameBytes());
      const ReadResult read = ReadFrame(camera, output);
      ASSERT_TRUE(read.ok);
      if (read.bytesReturned == 0) {
        // A dropped read is not handed to the observer, so it must not enter the expected list
        // either.
        continue;
      }
      seen.push_back(output.Contents(read.bytesReturned));
      seenSizes.push_back(size);
    }
  }
  CloseHandle(camera);
  // Once removed, the observer gets no more calls, so its vectors can be read below without its
  // mutex.
  RemoveDeliveredFrameObserver(&observer);
  // The drop sequence runs on through the second Configure: the first five reads lose one and the
  // next five lose two, giving 4 + 3. A restart at the change would give 8.
  EXPECT_EQ(seen.size(), 7u);  // 10 reads, reads 3, 6 and 9 dropped
  EXPECT_EQ(observer.frames, seen);
  EXPECT_EQ(observer.sizes, seenSizes);
  // Fatal, because front and back on an empty vector are undefined.
  ASSERT_EQ(observer.formats.size(), 7u);
  EXPECT_EQ(observer.formats.front(), CAMERA_FORMAT_YUV);
  EXPECT_EQ(observer.formats.back(), CAMERA_FORMAT_RGB);
}

// Blocks inside the first frame until released.
class BlockingObserver final : public DeliveredFrameObserver {
 public:
  void OnFrameDelivered(const DeliveredFrame&) noexcept override {
    std::unique_lock lock(mutex);
    ++calls;
    entered.notify_all();
    // Waiting gives up the mutex, so the test can read calls and set open meanwhile. open stays
    // true, so later calls pass straight through.
    released.wait(lock, [this] { return open; });
  }
  std::mutex mutex;
  std::condition_variable entered;
  std::condition_variable released;
  bool open = false;
  int calls = 0;
};

TEST_F(CameraFiguresTest, RemovingTheObserverWaitsForAReadInsideItAndEndsItsCalls) {
  std::string error;
  ASSERT_TRUE(ActivateSimCamera({0, 0}, &error)) << error;
  BlockingObserver observer;
  Watch(&observer);
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    const HANDLE camera = OpenCamera();
    Configure(camera, SMALL, CAMERA_FORMAT_YUV);
    GuardedBuffer output(SMALL.FrameBytes());
    while (!stop.load()) {
      ReadFrame(camera, output);
    }
    CloseHandle(camera);
  });
  {
    std::unique_lock lock(observer.mutex);
    // The predicate covers a frame that arrived before this wait began, whose notification would
    // otherwise be missed.
    ASSERT_TRUE(observer.entered.wait_for(lock, TEST_BOUND, [&] { return observer.calls > 0; }));
  }
  // The async policy forces a separate thread. A deferred task would not start, and wait_for would
  // report deferred instead of timeout.
  auto removal = std::async(std::launch::async, [&] { RemoveDeliveredFrameObserver(&observer); });
  // The read is still inside: the removal cannot have returned.
  EXPECT_EQ(removal.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  {
    std::lock_guard lock(observer.mutex);
    observer.open = true;
  }
  observer.released.notify_all();
  ASSERT_EQ(removal.wait_for(TEST_BOUND), std::future_status::ready);
  int callsAtRemoval;
  {
    std::lock_guard lock(observer.mutex);
    // Sampled and not assumed to be one, since the reader may enter again between the release and
    // the end of the removal.
    callsAtRemoval = observer.calls;
  }
  // Reads go on without it.
  const std::uint64_t deliveredThen = ReadCameraFigures().delivered;
  const auto deadline = std::chrono::steady_clock::now() + TEST_BOUND;
  // Twenty further deliveries give a call after removal the chance to show up; the deadline ends
  // the loop if reads have stalled.
  while (ReadCameraFigures().delivered < deliveredThen + 20 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  stop.store(true);
  reader.join();
  EXPECT_GE(ReadCameraFigures().delivered, deliveredThen + 20);
  std::lock_guard lock(observer.mutex);
  EXPECT_EQ(observer.calls, callsAtRemoval);
}

// Counts what it is handed.
class CountingObserver final : public DeliveredFrameObserver {
 public:
  void OnFrameDelivered(const DeliveredFrame&) noexcept override { calls.fetch_add(1); }
  std::atomic<int> calls{0};
};

TEST_F(CameraFiguresTest, EveryObserverGetsEveryFrameAndTheSlotsAreFew) {
  std::string error;
  ASSERT_TRUE(ActivateSimCamera({0, 0}, &error)) << error;
  // Built at full size because an atomic member makes the elements immovable. Their addresses
  // therefore stay valid while registered.
  std::vector<CountingObserver> observers(DELIVERED_FRAME_OBSERVERS_MAX + 1);
  for (std::size_t i = 0; i < DELIVERED_FRAME_OBSERVERS_MAX; ++i) {
    Watch(&observers[i]);
  }
  CountingObserver& extra = observers.back();
  // Refused, and said so: a full table, one already there, none at all.
  EXPECT_FALSE(AddDeliveredFrameObserver(&extra));
  EXPECT_FALSE(AddDeliveredFrameObserver(&observers.front()));
  EXPECT_FALSE(AddDeliveredFrameObserver(nullptr));
  ReadMany(4);
  for (std::size_t i = 0; i < DELIVERED_FRAME_OBSERVERS_MAX; ++i) {
    EXPECT_EQ(observers[i].calls.load(), 4) << "observer " << i;
  }
  // A slot given back is free again; the one removed hears nothing more.
  RemoveDeliveredFrameObserver(&observers[1]);
  RemoveDeliveredFrameObserver(&observers[1]);  // twice is harmless
  Watch(&extra);
  ReadMany(2);
  // 4 + 2 for an observer present throughout, 4 for the one removed between the batches, and 2 for
  // the one that took its slot.
  EXPECT_EQ(observers[0].calls.load(), 6);
  EXPECT_EQ(observers[1].calls.load(), 4);
  EXPECT_EQ(extra.calls.load(), 2);
}

TEST_F(CameraFiguresTest, RemovingOneObserverNeverWaitsForAReadInsideAnother) {
  std::string error;
  ASSERT_TRUE(ActivateSimCamera({0, 0}, &error)) << error;
  // Both orders in the table: the read has either passed the counting
  // observer or not yet reached it when it blocks.
  for (const bool countingFirst : {true, false}) {
    SCOPED_TRACE(countingFirst ? "counting observer first" : "blocking observer first");
    BlockingObserver blocking;
    CountingObserver counting;
    if (countingFirst) {
      Watch(&counting);
      Watch(&blocking);
    } else {
      Watch(&blocking);
      Watch(&counting);
    }
    std::thread reader([] { ReadMany(1); });
    {
      std::unique_lock lock(blocking.mutex);
      ASSERT_TRUE(blocking.entered.wait_for(lock, TEST_BOUND, [&] { return blocking.calls > 0; }));
    }
    // Returns with the read still held inside the other one.
    auto removal = std::async(std::launch::async, [&] { RemoveDeliveredFrameObserver(&counting); });
    // Not fatal, so a failure still reaches the lines that open the blocking observer; without
    // them the reader could not be joined.
    EXPECT_EQ(removal.wait_for(TEST_BOUND), std::future_status::ready);
    const int callsAtRemoval = counting.calls.load();
    {
      std::lock_guard lock(blocking.mutex);
      blocking.open = true;
    }
    blocking.released.notify_all();
    reader.join();
    RemoveDeliveredFrameObserver(&blocking);
    EXPECT_EQ(counting.calls.load(), callsAtRemoval);
    // Observers are called in table order: added first, the counting one got the single frame
    // before the read blocked; added second, it was removed before its turn.
    EXPECT_EQ(callsAtRemoval, countingFirst ? 1 : 0);
    // Both observers are already removed and die at the end of this pass, so TearDown must not be
    // left with their addresses.
    watching.clear();
  }
}

}  // namespace
}  // namespace cameratest
