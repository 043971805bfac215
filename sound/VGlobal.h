// The locked memory pools: one committed region whose pages the page-lock device keeps
// resident, handed out by advancing a pointer and emptied only as a whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "archive/Exceptions.h"
#include "archive/Object.h"
#include "platform/Platform.h"

constexpr uint32_t SongPoolSize = 0x400000;  // the song and everything it owns
constexpr uint32_t TitlePoolSize = 0x20000;  // held reserved while a title is loaded
// Every allocation starts on this boundary, so objects placed in a pool are valid.
constexpr size_t PoolAlignment = 16;

class CVGlobal : public CObject {
  DECLARE_DYNAMIC(CVGlobal)

 public:
  static constexpr const char* DriverPath = "\\\\.\\DUBREL.VXD";

  CVGlobal();
  // Releases a reserved pool and hands its memory back.
  ~CVGlobal() override;
  CVGlobal(const CVGlobal&) = delete;
  CVGlobal& operator=(const CVGlobal&) = delete;

  // Commits, locks and opens a pool of `size` bytes; 1, or 0 after showing why.
  int ReserveMemoryPool(uint32_t size);
  // n bytes, 16-byte aligned and not cleared; null after showing why. Each allocation
  // takes n rounded up to the alignment (less only at the very end of the pool).
  void* VAlloc(uint32_t n);
  int IsReserved() const { return poolBase != nullptr ? 1 : 0; }
  // Empties the pool: later allocations hand out the same addresses again.
  void Reset() { nextFree = poolBase; }
  uint32_t Available() const;
  // Unlocks the pages, hands the region back and forgets the pool; 1, or 0 after
  // showing why (the pool then stays as it was).
  int Release();

  // The driver steps; each returns 1, or 0 after showing its message.
  int LoadVxD();
  int PageLock();
  int PageUnlock();
  int UnLoadVxD();

  // Records that keep an address in a 32-bit field keep this offset from poolBase.
  // Only for addresses inside the reserved pool.
  uint32_t Offset(const void* p) const {
    return static_cast<uint32_t>(static_cast<const uint8_t*>(p) - poolBase);
  }
  void* Address(uint32_t offset) const { return poolBase + offset; }

  // Pages touched by `size` bytes from address `start` (size > 0).
  static uint32_t PagesTouched(uint64_t start, uint64_t size, uint64_t pageSize);

  uint32_t poolSize = 0;
  uint32_t pageCount = 0;
  uint32_t pageSize = 0;
  // Page numbers of 64-bit addresses need more than 32 bits.
  uint64_t firstPage = 0;
  uint64_t lockedPage = 0;  // 0 when nothing is locked
  uint8_t* poolBase = nullptr;
  uint8_t* nextFree = nullptr;
  std::string driverPath = DriverPath;
  std::unique_ptr<platform::PageLockDevice> driverHandle;

 protected:
  // Where the driver comes from; tests put their own in its place.
  virtual std::unique_ptr<platform::PageLockDevice> OpenDriver(const std::string& path);

 private:
  void Forget();

  void* region_ = nullptr;  // the committed memory, handed back by Release
  size_t regionSize_ = 0;
};

// The pool that the song and everything it creates while it is read take their storage
// from: tracks, events, MIDI data, samples and their sound (the shell points it at its
// SongPool while a song is loaded). Null: no such storage can be had.
void SetSongStoragePool(CVGlobal* pool);
CVGlobal* SongStoragePool();
// Storage from that pool, 16-byte aligned; null when there is no pool or it is exhausted.
void* TakeSongStorage(size_t size);

// A T constructed in the pool; throws CMemoryException when the pool cannot supply it
// (the pool has shown its message). Deleting such an object gives nothing back: call
// its destructor, or let the pool's Reset forget it.
template <class T, class... Args>
T* PoolNew(CVGlobal& pool, Args&&... args) {
  static_assert(alignof(T) <= PoolAlignment, "pool allocations are 16-byte aligned");
  void* storage = pool.VAlloc(static_cast<uint32_t>(sizeof(T)));
  if (storage == nullptr) throw CMemoryException();
  return new (storage) T(std::forward<Args>(args)...);
}
