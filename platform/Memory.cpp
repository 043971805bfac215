// Committed memory for the pools and load buffers, and the page-lock device.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Platform.h"

namespace platform {

namespace {

constexpr const char* PageLockDevicePath = "\\\\.\\DUBREL.VXD";
constexpr uint32_t LockRequest = 1;
constexpr uint32_t UnlockRequest = 2;

// Request 1 (first page, page count) -> (address of the locked region, first page);
// request 2 (locked page, page count) -> (1, 0). A host that refuses to lock (the
// locked-memory limit) still gets success, so the pools work unlocked.
class MlockDevice : public PageLockDevice {
 public:
  bool Control(uint32_t code, const uint64_t in[2], uint64_t out[2]) override {
    const uint64_t page = PageSize();
    void* address = reinterpret_cast<void*>(static_cast<uintptr_t>(in[0] * page));
    const size_t length = static_cast<size_t>(in[1] * page);
    if (code == LockRequest) {
      // Refused locks are ignored; pages that are not mapped at all are no region.
      bool mapped = IsMapped(address, length);
      if (mapped) mlock(address, length);
      out[0] = mapped ? in[0] * page : 0;
      out[1] = in[0];
      return true;
    }
    if (code == UnlockRequest) {
      munlock(address, length);
      out[0] = 1;
      out[1] = 0;
      return true;
    }
    return false;
  }

 private:
  static bool IsMapped(void* address, size_t length) {
    return msync(address, length, MS_ASYNC) == 0 || errno != ENOMEM;
  }
};

}  // namespace

size_t PageSize() {
  long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<size_t>(size) : 4096;
}

void* CommitMemory(size_t size) {
  if (size == 0) return nullptr;
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void DecommitMemory(void* p, size_t size) {
  if (p != nullptr && size != 0) munmap(p, size);
}

std::unique_ptr<PageLockDevice> OpenPageLockDevice(const std::string& path) {
  if (path != PageLockDevicePath) return nullptr;
  return std::make_unique<MlockDevice>();
}

}  // namespace platform
