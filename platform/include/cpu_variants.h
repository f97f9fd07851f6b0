// Kernel variants chosen for the CPU the program runs on: the checks for the
// instruction sets the vector kernels need, and the one pick over a table of
// variants that the tool's conversion and the drivers' kernels all use.
#pragma once

#include <cstddef>

// What every CPU of this build's architecture runs: the reference, SSE2 on
// x86-64 and NEON on aarch64 are part of the architecture itself.
inline bool CpuHasBaseline() { return true; }

#if defined(__x86_64__)
// Each answers false as well when the OS does not save the wider registers
// (the compiler's runtime reads XCR0), so a kernel is never picked only to
// fault on its first instruction.
inline bool CpuHasAvx2() { return __builtin_cpu_supports("avx2"); }
// The 512-bit registers, the mask registers and byte and word lanes.
inline bool CpuHasAvx512Bw() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}
// The same, and the byte permutes that look a table up in registers.
inline bool CpuHasAvx512Vbmi() { return CpuHasAvx512Bw() && __builtin_cpu_supports("avx512vbmi"); }
#endif

// A table of variants is an array of rows: the reference first, then the
// others from slowest to fastest. Each row has a `name`, its kernel (null
// where this build's architecture has no code for it) and `cpuHasIt`.
// `Kernel` names the row's member that holds the kernel, so that each table
// keeps the word its callers use for it.

// Whether the row's kernel is built and this CPU runs it.
template <auto Kernel, typename Row>
bool CpuRunsVariant(const Row& row) {
  return row.*Kernel != nullptr && row.cpuHasIt();
}

// The last row whose kernel is built and which this CPU runs, or the
// reference, which runs everywhere and is never checked.
template <auto Kernel, typename Row, std::size_t Count>
const Row& FindCpuVariant(const Row (&rows)[Count]) {
  for (std::size_t index = Count - 1; index > 0; --index) {
    if (CpuRunsVariant<Kernel>(rows[index])) {
      return rows[index];
    }
  }
  return rows[0];
}

// The same row, looked for on the first call only: the CPU does not change
// under a running program, and a function-local static is initialised once
// even when two threads make the first call together.
template <auto Kernel, const auto& Rows>
const auto& PickCpuVariant() {
  static const auto& picked = FindCpuVariant<Kernel>(Rows);
  return picked;
}
