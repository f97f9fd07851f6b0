// Injected failures: which calls a test asked to fail, and the question each call asks.
#include "kernel/faults.h"

#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace platform {
namespace {

std::mutex faultMutex;
std::map<Fault, std::function<bool()>> faultPredicates;

}  // namespace

void SetFault(Fault fault, std::function<bool()> shouldFail) {
  std::lock_guard lock(faultMutex);
  if (shouldFail) {
    faultPredicates[fault] = std::move(shouldFail);
  } else {
    faultPredicates.erase(fault);
  }
}

void FailCalls(Fault fault, int skip, int times) {
  // The predicate only ever runs under faultMutex, so plain counters suffice.
  auto remainingSkips = std::make_shared<int>(skip);
  auto remainingFailures = std::make_shared<int>(times);
  SetFault(fault, [remainingSkips, remainingFailures] {
    if (*remainingSkips > 0) {
      --*remainingSkips;
      return false;
    }
    if (*remainingFailures > 0) {
      --*remainingFailures;
      return true;
    }
    return false;
  });
}

void ClearFaults() {
  std::lock_guard lock(faultMutex);
  faultPredicates.clear();
}

bool ShouldFail(Fault fault) {
  std::lock_guard lock(faultMutex);
  const auto found = faultPredicates.find(fault);
  return found != faultPredicates.end() && found->second();
}

}  // namespace platform
