/*
 * Reserves a block of memory, has a device lock its pages, and hands out pieces by moving nextFree
 * forward. Reserving and releasing each open the device, make their request and close it again.
 * PageLock supplies the address that allocations start from, so VAlloc needs a successful lock
 * before it. Song code reaches the registered pool through the free functions at the end.
 */
#include "sound/VGlobal.h"

#include <algorithm>
#include <cstdio>

IMPLEMENT_DYNAMIC(CVGlobal, CObject)

namespace {

constexpr uint32_t LockRequest = 1;
constexpr uint32_t UnlockRequest = 2;

void Show(const std::string& text, const char* caption) {
  platform::host().MessageBox(text, caption, platform::Buttons::Ok);
}

// The mask works because PoolAlignment is a power of two: 0x1001 becomes 0x1010, and 0x1010 stays
// as it is.
uintptr_t AlignUp(uintptr_t address) {
  return (address + PoolAlignment - 1) & ~static_cast<uintptr_t>(PoolAlignment - 1);
}

}  // namespace

CVGlobal::CVGlobal() : pageSize(static_cast<uint32_t>(platform::PageSize())) {}

CVGlobal::~CVGlobal() {
  if (IsReserved()) Release();
  // Nothing can use the pool once its owner is gone, even when the driver failed.
  if (region_ != nullptr) platform::DecommitMemory(region_, regionSize_);
}

// Counts from the page of the first byte to the page of the last. With 4096-byte pages, 200 bytes
// from address 4000 end at 4199 and touch 2 pages.
uint32_t CVGlobal::PagesTouched(uint64_t start, uint64_t size, uint64_t pageSizeBytes) {
  uint64_t first = start / pageSizeBytes;
  return static_cast<uint32_t>((start + size - 1) / pageSizeBytes - first + 1);
}

int CVGlobal::ReserveMemoryPool(uint32_t size) {
  void* region = platform::CommitMemory(size);
  if (region == nullptr) {
    Show("VirutalAlloc Failed", "CVGlobal::ReserveMemoryPool Error");
    return 0;
  }
  region_ = region;
  regionSize_ = size;
  auto address = reinterpret_cast<uintptr_t>(region);
  // Provisional: PageLock prints poolBase if it fails, and on success replaces it with the address
  // the device returns. region_ keeps the committed address for the final decommit.
  poolBase = static_cast<uint8_t*>(region);
  poolSize = size;
  firstPage = address / pageSize;
  pageCount = PagesTouched(address, size, pageSize);
  if (!LoadVxD()) return 0;
  if (!PageLock()) {
    UnLoadVxD();
    return 0;
  }
  return UnLoadVxD();
}

void* CVGlobal::VAlloc(uint32_t n) {
  const char* caption = "CVGlobal::VAlloc Error";
  if (poolBase == nullptr) {
    Show("Uninitialized VGlobal Memory", caption);
    return nullptr;
  }
  auto end = reinterpret_cast<uintptr_t>(poolBase) + poolSize;
  uintptr_t start = AlignUp(reinterpret_cast<uintptr_t>(nextFree));
  // Aligning can carry start past end, where the unsigned subtraction would wrap to a huge room.
  uintptr_t room = start < end ? end - start : 0;
  if (room < n) {
    Show("No more memory available.", caption);
    return nullptr;
  }
  // The step is cut to the room left so nextFree cannot pass the end: with 4 bytes left, a request
  // for 4 advances by 4, not 16.
  nextFree = reinterpret_cast<uint8_t*>(start + std::min<uintptr_t>(AlignUp(n), room));
  return reinterpret_cast<void*>(start);
}

uint32_t CVGlobal::Available() const {
  if (poolBase == nullptr) return 0;
  return static_cast<uint32_t>(poolBase + poolSize - nextFree);
}

int CVGlobal::Release() {
  if (!LoadVxD() || !PageUnlock() || !UnLoadVxD()) return 0;
  // The pages are unlocked by now. This takes region_, not poolBase, which may hold a different
  // address since the lock.
  if (region_ != nullptr) platform::DecommitMemory(region_, regionSize_);
  Forget();
  return 1;
}

void CVGlobal::Forget() {
  poolSize = 0;
  pageCount = 0;
  firstPage = 0;
  lockedPage = 0;
  poolBase = nullptr;
  nextFree = nullptr;
  driverHandle.reset();
  region_ = nullptr;
  regionSize_ = 0;
}

std::unique_ptr<platform::PageLockDevice> CVGlobal::OpenDriver(const std::string& path) {
  return platform::OpenPageLockDevice(path);
}

int CVGlobal::LoadVxD() {
  driverHandle = OpenDriver(driverPath);
  if (driverHandle == nullptr) {
    Show("Couldn't Load dubrel.vxd", "CVGlobal::LoadVxD Error");
    return 0;
  }
  return 1;
}

int CVGlobal::UnLoadVxD() {
  if (driverHandle == nullptr) {
    Show("Couldn't UnLoad dubrel.vxd", "CVGlobal::UnLoadVxD Error");
    return 0;
  }
  driverHandle.reset();
  return 1;
}

int CVGlobal::PageLock() {
  const char* caption = "CVGlobal::PageLock Error";
  if (driverHandle == nullptr) {
    Show("Invalide VxD handle", caption);
    return 0;
  }
  const uint64_t in[2] = {firstPage, pageCount};
  uint64_t out[2] = {0, 0};
  if (!driverHandle->Control(LockRequest, in, out)) {
    Show("Bad call to VxD.", caption);
    return 0;
  }
  // A lock counts only if the device returns a nonzero address and repeats the page number it was
  // asked for.
  if (out[0] != 0 && out[1] == firstPage) {
    poolBase = nextFree = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(out[0]));
    lockedPage = out[0] / pageSize;
    return 1;
  }
  char text[160];
  std::snprintf(text, sizeof text, "Couldn't Lock Page %llx for %x pages\nStarting byte: %llx numBytes: %x",
                static_cast<unsigned long long>(firstPage), pageCount,
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(poolBase)), poolSize);
  Show(text, caption);
  return 0;
}

int CVGlobal::PageUnlock() {
  // Having nothing locked is a success, so Release can still hand back a region whose lock never
  // took place.
  if (lockedPage == 0) return 1;
  const uint64_t in[2] = {lockedPage, pageCount};
  uint64_t out[2] = {0, 0};
  if (driverHandle == nullptr || !driverHandle->Control(UnlockRequest, in, out)) {
    Show("Bad Call to Vxd.", "CVGlobal::PageUnlock Error");
    return 0;
  }
  return out[0] != 0 ? 1 : 0;
}

namespace {
CVGlobal* songStoragePool = nullptr;
}

void SetSongStoragePool(CVGlobal* pool) { songStoragePool = pool; }

CVGlobal* SongStoragePool() { return songStoragePool; }

void* TakeSongStorage(size_t size) {
  // Without the size test the cast below would drop the high bits: a request for 0x100000010 bytes
  // would be granted only 16.
  if (songStoragePool == nullptr || size > UINT32_MAX) return nullptr;
  return songStoragePool->VAlloc(static_cast<uint32_t>(size));
}
