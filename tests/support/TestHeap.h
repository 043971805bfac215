// The test program's global operator new: it records the largest single request, so a
// test can show that hostile lengths never reach an allocation, and it can be made to
// fail, so a test can show what an allocation failure leaves behind. Unarmed, it is
// plain malloc.
#pragma once

#include <cstddef>

namespace fixture {

void ResetLargestAllocation();
size_t LargestAllocation();

// While it lives, every request for more than `bytes` fails with std::bad_alloc.
class HeapLimit {
 public:
  explicit HeapLimit(size_t bytes);
  ~HeapLimit();
  HeapLimit(const HeapLimit&) = delete;
  HeapLimit& operator=(const HeapLimit&) = delete;
};

// While it lives, the nth request from its construction on (counted from 1) fails with
// std::bad_alloc; the requests before and after it are served.
class FailNthAllocation {
 public:
  explicit FailNthAllocation(size_t n);
  ~FailNthAllocation();
  FailNthAllocation(const FailNthAllocation&) = delete;
  FailNthAllocation& operator=(const FailNthAllocation&) = delete;
  // The nth request came (and failed).
  bool Failed() const;
};

}  // namespace fixture
