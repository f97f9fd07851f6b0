// Threads: CreateThread on real host threads, waits, exit codes, the calling
// thread's pseudo-handle, priorities mapped onto host scheduling, the host
// name the started threads carry, Sleep, and CloseHandle for threads.
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "kernel/faults.h"
#include "kernel/guarded_call.h"
#include "kernel/handle_table.h"
#include "kernel/kernel_parts.h"
#include "platform.h"
#include "platform_seams.h"

namespace {

// The device's priority scale: 0 highest, 255 lowest; 251 is the normal
// priority of an application thread.
constexpr int THREAD_PRIORITY_HIGHEST_VALUE = 0;
constexpr int THREAD_PRIORITY_LOWEST_VALUE = 255;
constexpr int THREAD_PRIORITY_DEFAULT_VALUE = 251;
// Exit code of a thread that has not ended yet.
constexpr DWORD THREAD_STILL_ACTIVE = 259;

// A value no handle table ever issues (its kind bits are not a handle kind).
HANDLE const THREAD_CURRENT_PSEUDO_HANDLE =
    reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2));

// How the bottom of the device's scale maps onto the host. Everything above
// these rows runs as an ordinary host thread at nice 0. The device's lowest
// priority must stay below the device's own threads (the UI thread runs at
// the normal priority, nice 0), but not below every process on the host: in
// the host's idle class a capture worker got 3 to 38 pictures in 5 s of a
// 30 fps sim with two busy processes per core, and at nice 19 (about 1.5%
// of a core against each busy one) 24.8 fps. At nice 10 (about a tenth of a
// core against each) it kept the sensor's 30 fps in every run measured, and
// still yields to the UI thread and to anything at the normal priority.
struct HostScheduling {
  int lowestPriority;  // the row applies from this device priority down to 255
  int policy;
  int nice;
};
constexpr HostScheduling THREAD_HOST_SCHEDULING[] = {
    {255, SCHED_OTHER, 10},  // idle: the device's lowest, still served under host load
    {254, SCHED_OTHER, 8},   // above idle
    {253, SCHED_OTHER, 6},   // lowest
    {252, SCHED_OTHER, 3},   // below normal
    {THREAD_PRIORITY_HIGHEST_VALUE, SCHED_OTHER, 0},
};

constexpr int WEAKEST_NICE = 19;

// The host keeps 15 bytes of a thread's name and a terminating zero.
using ThreadName = std::array<char, 16>;

// What the threads CreateThread starts are called on the host (top -H,
// ps -L); all zero: they keep the name they inherit, the process's.
std::mutex startedNameMutex;
ThreadName startedName{};

// Threads the host would not start (no memory for a stack, no threads left).
std::atomic<std::uint64_t> threadStartFailures{0};

ThreadName StartedThreadName() {
  std::lock_guard lock(startedNameMutex);
  return startedName;
}

pid_t CurrentKernelThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// Best effort: a host that refuses to raise a thread back up (no privilege)
// leaves it where it was; the device priority is kept either way.
void ApplyHostScheduling(pid_t tid, int priority) {
  for (const HostScheduling& row : THREAD_HOST_SCHEDULING) {
    if (priority < row.lowestPriority) {
      continue;
    }
    // A thread the host put in another class is brought back to the
    // ordinary one first, where nice decides.
    const sched_param parameters{};
    ::sched_setscheduler(tid, row.policy, &parameters);
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), row.nice);
    return;
  }
}

// One thread, shared by its handle and by the running thread itself, so
// whichever lets go last frees it.
class ThreadObject : public std::enable_shared_from_this<ThreadObject> {
 public:
  explicit ThreadObject(pid_t tid = 0) : tid_(tid) {}

  void Started(pid_t tid) {
    std::lock_guard lock(mutex_);
    tid_ = tid;
    changed_.notify_all();
  }

  pid_t WaitUntilStarted() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return tid_ != 0; });
    return tid_;
  }

  void Finished(DWORD exitCode) {
    std::lock_guard lock(mutex_);
    exitCode_ = exitCode;
    finished_ = true;
    changed_.notify_all();
  }

  bool WaitUntilFinished(DWORD milliseconds) {
    std::unique_lock lock(mutex_);
    const auto done = [this] { return finished_; };
    if (milliseconds == INFINITE) {
      changed_.wait(lock, done);
      return true;
    }
    return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), done);
  }

  DWORD ExitCode() const {
    std::lock_guard lock(mutex_);
    return finished_ ? exitCode_ : THREAD_STILL_ACTIVE;
  }

  void SetPriority(int priority) {
    std::lock_guard lock(mutex_);
    priority_ = priority;
    // A finished thread's kernel id may already belong to another thread.
    if (!finished_ && tid_ != 0) {
      ApplyHostScheduling(tid_, priority);
    }
  }

  int Priority() const {
    std::lock_guard lock(mutex_);
    return priority_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  pid_t tid_;
  bool finished_ = false;
  DWORD exitCode_ = THREAD_STILL_ACTIVE;
  int priority_ = THREAD_PRIORITY_DEFAULT_VALUE;
};

platform::HandleTable<ThreadObject>& ThreadHandles() {
  static platform::HandleTable<ThreadObject> threads(platform::HandleKind::Thread);
  return threads;
}

// The object of the calling thread: set by CreateThread's trampoline, whose
// frame keeps it alive, or made on first use for threads the platform did not
// start (the main thread), which then own it. A plain pointer for the
// platform's own threads: a thread_local with a destructor makes glibc
// register one when the thread first touches it, and glibc aborts the process
// when that registration finds no memory.
thread_local ThreadObject* currentThread = nullptr;
thread_local std::shared_ptr<ThreadObject> adoptedThread;

std::shared_ptr<ThreadObject> CurrentThreadObject() {
  if (!currentThread) {
    adoptedThread = std::make_shared<ThreadObject>(CurrentKernelThreadId());
    currentThread = adoptedThread.get();
  }
  return currentThread->shared_from_this();
}

std::shared_ptr<ThreadObject> FindThread(HANDLE handle) {
  if (handle == THREAD_CURRENT_PSEUDO_HANDLE) {
    return CurrentThreadObject();
  }
  return ThreadHandles().Find(handle);
}

// Threads CreateThread started whose routine has not returned yet.
std::atomic<std::size_t> runningRoutines{0};

void RunThread(std::shared_ptr<ThreadObject> self, LPTHREAD_START_ROUTINE start, LPVOID parameter,
               ThreadName name) {
  // Best effort, before the routine runs: a name is only for people looking on.
  if (name[0] != '\0') {
    ::pthread_setname_np(::pthread_self(), name.data());
  }
  currentThread = self.get();
  // Counted before CreateThread returns, which waits for Started.
  runningRoutines.fetch_add(1);
  self->Started(CurrentKernelThreadId());
  const DWORD exitCode = start(parameter);
  runningRoutines.fetch_sub(1);
  self->Finished(exitCode);
  currentThread = nullptr;
}

}  // namespace

HANDLE CreateThread(SECURITY_ATTRIBUTES* /*threadAttributes*/, std::size_t /*stackSize*/,
                    LPTHREAD_START_ROUTINE startAddress, LPVOID parameter, DWORD creationFlags,
                    DWORD* threadId) {
  return platform::kernel::GuardCall(static_cast<HANDLE>(nullptr), [&]() -> HANDLE {
    // Threads always start at once here: no suspended creation.
    if (!startAddress || creationFlags != 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    if (platform::ShouldFail(platform::Fault::CreateThread)) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    std::shared_ptr<ThreadObject> thread;
    try {
      thread = std::make_shared<ThreadObject>();
      // Detached at once: the thread holds its own object and frees it when it
      // ends, whether or not its handle is still open.
      std::thread(RunThread, thread, startAddress, parameter, StartedThreadName()).detach();
    } catch (const std::bad_alloc&) {
      threadStartFailures.fetch_add(1);
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    } catch (const std::system_error&) {
      threadStartFailures.fetch_add(1);
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    // The kernel id is known once the thread runs; it is the thread id reported
    // and the one host scheduling calls address.
    const pid_t tid = thread->WaitUntilStarted();
    if (threadId) {
      *threadId = static_cast<DWORD>(tid);
    }
    return ThreadHandles().Insert(std::move(thread));
  });
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
  return platform::kernel::GuardCall(WAIT_FAILED, [&]() -> DWORD {
    const std::shared_ptr<ThreadObject> thread = ThreadHandles().Find(object);
    if (!thread) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    return thread->WaitUntilFinished(milliseconds) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
  });
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) {
  return platform::kernel::GuardCall(FALSE, [&]() -> BOOL {
    const std::shared_ptr<ThreadObject> found = FindThread(thread);
    if (!found) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    if (!exitCode) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    *exitCode = found->ExitCode();
    return TRUE;
  });
}

HANDLE GetCurrentThread() { return THREAD_CURRENT_PSEUDO_HANDLE; }

BOOL CeSetThreadPriority(HANDLE thread, int priority) {
  return platform::kernel::GuardCall(FALSE, [&]() -> BOOL {
    const std::shared_ptr<ThreadObject> found = FindThread(thread);
    if (!found) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    if (priority < THREAD_PRIORITY_HIGHEST_VALUE || priority > THREAD_PRIORITY_LOWEST_VALUE) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    found->SetPriority(priority);
    return TRUE;
  });
}

int CeGetThreadPriority(HANDLE thread) {
  return platform::kernel::GuardCall(THREAD_PRIORITY_ERROR_RETURN, [&]() -> int {
    const std::shared_ptr<ThreadObject> found = FindThread(thread);
    if (!found) {
      SetLastError(ERROR_INVALID_HANDLE);
      return THREAD_PRIORITY_ERROR_RETURN;
    }
    return found->Priority();
  });
}

void Sleep(DWORD milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void platform::ScheduleBelowTheTool() {
  // The ordinary class at its weakest nice value: below every row of the
  // table above, so a helper here never takes a core from a tool thread.
  // Not the idle class: a web server there would answer nobody, and its
  // stop would wait, while every core is busy.
  const sched_param parameters{};
  ::sched_setscheduler(0, SCHED_OTHER, &parameters);
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(CurrentKernelThreadId()), WEAKEST_NICE);
}

std::uint64_t platform::ThreadStartFailures() { return threadStartFailures.load(); }
std::size_t platform::RunningStartedThreads() { return runningRoutines.load(); }

void platform::SetStartedThreadName(std::string_view name) {
  ThreadName copy{};
  name.copy(copy.data(), copy.size() - 1);
  std::lock_guard lock(startedNameMutex);
  startedName = copy;
}

namespace platform::kernel {

bool CloseThreadHandle(HANDLE handle) {
  if (handle == THREAD_CURRENT_PSEUDO_HANDLE) {
    return true;
  }
  return ThreadHandles().Remove(handle) != nullptr;
}

std::size_t ThreadHandleCount() { return ThreadHandles().Count(); }

void ResetThreads() {
  ThreadHandles().Clear();
  SetStartedThreadName({});
  threadStartFailures.store(0);
  // The resetting thread (a test's main thread) outlives the test that may
  // have lowered it; give it the normal priority back.
  if (currentThread && currentThread->Priority() != THREAD_PRIORITY_DEFAULT_VALUE) {
    currentThread->SetPriority(THREAD_PRIORITY_DEFAULT_VALUE);
  }
}

}  // namespace platform::kernel
