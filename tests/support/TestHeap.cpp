/*
 * Replaces the global allocation functions with malloc and free plus a few counters that tests can
 * set and read. Every form of new ends in the plain one, which records the size, asks whether the
 * request is to be refused, and only then allocates. The counters are atomics because any thread
 * may allocate.
 */
#include "tests/support/TestHeap.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

std::atomic<size_t> largest{0};
std::atomic<size_t> limit{SIZE_MAX};
std::atomic<size_t> countdown{0};  // 0: no request is marked to fail
std::atomic<bool> failed{false};

// A failed exchange reloads seen, so the loop ends once another thread has stored a size at least
// as large.
void Note(size_t size) {
  size_t seen = largest.load();
  while (size > seen && !largest.compare_exchange_weak(seen, size)) {
  }
}

// Each request lowers the countdown by one, and the one that finds it at 1 fails. With 3 the
// requests see 3, 2 and 1, and the third is refused; later ones see 0 and pass. A request over the
// limit is refused before it is counted.
bool Refused(size_t size) {
  if (size > limit.load()) return true;
  size_t left = countdown.load();
  while (left > 0 && !countdown.compare_exchange_weak(left, left - 1)) {
  }
  if (left != 1) return false;
  failed = true;
  return true;
}

}  // namespace

namespace fixture {

void ResetLargestAllocation() { largest = 0; }
size_t LargestAllocation() { return largest.load(); }

HeapLimit::HeapLimit(size_t bytes) { limit = bytes; }
// Lifts the limit entirely rather than restoring an earlier one, so limits do not nest.
HeapLimit::~HeapLimit() { limit = SIZE_MAX; }

FailNthAllocation::FailNthAllocation(size_t n) {
  // Cleared before the countdown is armed, so an earlier failure is not taken for this one.
  failed = false;
  countdown = n;
}
FailNthAllocation::~FailNthAllocation() { countdown = 0; }
bool FailNthAllocation::Failed() const { return failed.load(); }

}  // namespace fixture

void* operator new(size_t size) {
  Note(size);
  if (!Refused(size)) {
    // malloc(0) may return null, which would look like a failure, so an empty request asks for one
    // byte.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  }
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
// The nothrow forms are replaced too, so that every form pairs with the deletes below
// and a refused request gives null to `new (std::nothrow)`.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
