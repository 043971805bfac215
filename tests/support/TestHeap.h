// Records the largest single request to the global operator new, so a test can show
// that hostile lengths never reach an allocation.
#pragma once

#include <cstddef>

namespace fixture {

void ResetLargestAllocation();
size_t LargestAllocation();

}  // namespace fixture
