// The locked memory pool, its driver steps and messages, and the platform's memory and
// page-lock device beneath it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/Platform.h"
#include "platform/backends/headless/HeadlessHost.h"
#include "sound/VGlobal.h"

namespace {

using Box = std::pair<std::string, std::string>;  // text, caption

// Every test gets its own headless host, which records message boxes instead of showing them. The
// host is uninstalled in TearDown, before the member that owns it is destroyed.
class PoolTest : public testing::Test {
 protected:
  void SetUp() override { FreshHost(); }
  void TearDown() override { platform::InstallHost(nullptr); }

  // A host with an empty transcript, for the next case of a table.
  void FreshHost() {
    host = std::make_unique<platform::HeadlessHost>();
    platform::InstallHost(host.get());
  }

  // Takes the whole transcript in order, so comparing it with a list also fails on a message too
  // many.
  std::vector<Box> Boxes() const {
    std::vector<Box> boxes;
    for (const auto& entry : host->Transcript()) boxes.emplace_back(entry.text, entry.caption);
    return boxes;
  }

  std::unique_ptr<platform::HeadlessHost> host;
};

// --- Page arithmetic and reservation --------------------------------------------------

TEST(PoolPages, PagesTouchedByARegion) {
  struct Case {
    uint64_t start, size, pageSize;
    uint32_t pages;
  };
  // What counts is the pages from the first byte's to the last byte's, not the size divided by the
  // page size. Two bytes that start at offset 4095 touch two pages, and so does a full 4096 bytes
  // that starts at offset 1.
  const Case cases[] = {
      {0x7F0000000000, SongPoolSize, 4096, 1024},
      {0x7F0000000000, TitlePoolSize, 4096, 32},
      {0x10000, 1, 4096, 1},
      {0x10000 + 4095, 2, 4096, 2},
      {0x10000 + 1, 4096, 4096, 2},
      {0x10000, SongPoolSize, 16384, 256},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CVGlobal::PagesTouched(c.start, c.size, c.pageSize), c.pages) << c.start << "+" << c.size;
  }
}

TEST_F(PoolTest, ReservesLockedPoolsOfTheShellsSizes) {
  for (uint32_t size : {SongPoolSize, TitlePoolSize}) {
    CVGlobal pool;
    ASSERT_EQ(pool.ReserveMemoryPool(size), 1);
    EXPECT_TRUE(pool.IsReserved());
    EXPECT_EQ(pool.poolSize, size);
    EXPECT_EQ(pool.Available(), size);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pool.poolBase) % pool.pageSize, 0u);
    // lockedPage equal to firstPage is the sign of a held lock; it is 0 while nothing is locked.
    EXPECT_EQ(pool.lockedPage, pool.firstPage);
    EXPECT_EQ(pool.driverHandle, nullptr) << "the driver is closed between steps";
    if (pool.pageSize == 4096) {
      EXPECT_EQ(pool.pageCount, size / 4096);
    }
    // Asking for the full size also shows that the pool keeps none of its bytes for its own
    // records.
    std::memset(pool.VAlloc(size), 0x5A, size);  // the whole region is writable
    EXPECT_EQ(pool.Release(), 1);
  }
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(PoolTest, CommitFailureIsShown) {
  CVGlobal pool;
  // Zero bytes is the request that cannot be committed: platform::CommitMemory(0) gives null. The
  // driver is not reached, so a single message appears.
  EXPECT_EQ(pool.ReserveMemoryPool(0), 0);
  EXPECT_FALSE(pool.IsReserved());
  EXPECT_EQ(Boxes(), (std::vector<Box>{{"VirutalAlloc Failed", "CVGlobal::ReserveMemoryPool Error"}}));
}

// --- Allocation ---------------------------------------------------------------------------

TEST_F(PoolTest, AllocationsAreAlignedAndResetHandsOutTheSameAddresses) {
  CVGlobal pool;
  ASSERT_EQ(pool.ReserveMemoryPool(TitlePoolSize), 1);
  // Each size is rounded up to a multiple of 16, so 1 takes 16 bytes and 17 takes 32. The blocks
  // start at offsets 0, 16, 32, 48, 80, 352, 368 and 368, the last two being equal because the 0
  // takes no room.
  const uint32_t sizes[] = {1, 15, 16, 17, 272, 3, 0, 5000};
  std::vector<void*> first;
  for (uint32_t n : sizes) first.push_back(pool.VAlloc(n));
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first[i]) % PoolAlignment, 0u) << sizes[i];
  }
  EXPECT_EQ(first[0], pool.poolBase);
  EXPECT_EQ(static_cast<uint8_t*>(first[1]) - static_cast<uint8_t*>(first[0]), 16);
  EXPECT_EQ(static_cast<uint8_t*>(first[4]) - static_cast<uint8_t*>(first[3]), 32);
  // Reset only rewinds the pool. The same sequence of sizes then gives the same addresses, so
  // whatever was placed earlier is overwritten.
  pool.Reset();
  EXPECT_EQ(pool.Available(), TitlePoolSize);
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(pool.VAlloc(sizes[i]), first[i]) << i;
  EXPECT_TRUE(Boxes().empty());
}

// A request for 0 bytes returns the next free address, not null, so null can still be read as
// failure. The address is shared with the allocation that comes next.
TEST_F(PoolTest, ZeroBytesLeaveTheNextFreeByteWhereItIs) {
  CVGlobal pool;
  ASSERT_EQ(pool.ReserveMemoryPool(TitlePoolSize), 1);
  pool.VAlloc(48);
  uint8_t* before = pool.nextFree;
  EXPECT_EQ(pool.VAlloc(0), before);
  EXPECT_EQ(pool.VAlloc(0), before);
  EXPECT_EQ(pool.nextFree, before);
}

TEST_F(PoolTest, ExhaustionShowsItsMessageAndChangesNothing) {
  CVGlobal pool;
  ASSERT_EQ(pool.ReserveMemoryPool(TitlePoolSize), 1);
  // 1000 bytes use up 1008, which keeps the next free byte aligned.
  pool.VAlloc(1000);
  uint8_t* before = pool.nextFree;
  uint32_t available = pool.Available();
  // One byte more than is left is refused without moving nextFree, so a caller may go on with a
  // smaller request.
  EXPECT_EQ(pool.VAlloc(available + 1), nullptr);
  EXPECT_EQ(pool.nextFree, before);
  EXPECT_EQ(pool.Available(), available);
  EXPECT_EQ(Boxes(), (std::vector<Box>{{"No more memory available.", "CVGlobal::VAlloc Error"}}));
  EXPECT_EQ(pool.VAlloc(available), before) << "exactly what is left still fits";
  EXPECT_EQ(pool.Available(), 0u);
}

// Available answers 0 quietly on a pool that was never reserved, while VAlloc shows a message even
// for one byte.
TEST_F(PoolTest, UninitializedPoolRefuses) {
  CVGlobal pool;
  EXPECT_EQ(pool.VAlloc(1), nullptr);
  EXPECT_EQ(pool.Available(), 0u);
  EXPECT_EQ(Boxes(), (std::vector<Box>{{"Uninitialized VGlobal Memory", "CVGlobal::VAlloc Error"}}));
}

TEST_F(PoolTest, ReleaseForgetsThePool) {
  CVGlobal pool;
  ASSERT_EQ(pool.ReserveMemoryPool(TitlePoolSize), 1);
  pool.VAlloc(100);
  // Release clears the sizes, page numbers and pointers together. VAlloc then gives the message of
  // a pool never reserved, not the one for a full pool.
  EXPECT_EQ(pool.Release(), 1);
  EXPECT_FALSE(pool.IsReserved());
  EXPECT_EQ(pool.Available(), 0u);
  EXPECT_EQ(pool.poolSize, 0u);
  EXPECT_EQ(pool.pageCount, 0u);
  EXPECT_EQ(pool.firstPage, 0u);
  EXPECT_EQ(pool.lockedPage, 0u);
  EXPECT_EQ(pool.nextFree, nullptr);
  EXPECT_EQ(pool.VAlloc(1), nullptr);
  EXPECT_EQ(Boxes(), (std::vector<Box>{{"Uninitialized VGlobal Memory", "CVGlobal::VAlloc Error"}}));
  ASSERT_EQ(pool.ReserveMemoryPool(TitlePoolSize), 1) << "a released pool can be reserved again";
}

// The constructor arguments show that PoolNew passes them on, and the 16-byte alignment shows that
// it places the object on a fitting address.
struct Placed {
  Placed(int a, double b) : first(a), second(b) {}
  alignas(16) int first;
  double second;
};

TEST_F(PoolTest, ObjectsPlacedInThePoolAndAddressesAsOffsets) {
  CVGlobal pool;
  ASSERT_EQ(pool.ReserveMemoryPool(TitlePoolSize), 1);
  // Three bytes push the next block to offset 16, so the offset checked below is neither 0 nor 3.
  pool.VAlloc(3);
  Placed* placed = PoolNew<Placed>(pool, 7, 2.5);
  EXPECT_EQ(placed->first, 7);
  EXPECT_EQ(placed->second, 2.5);
  EXPECT_EQ(pool.Offset(placed), 16u);
  EXPECT_EQ(pool.Address(pool.Offset(placed)), placed);
  // Uses up the pool to the last byte, so that even one more Placed cannot fit.
  pool.VAlloc(pool.Available());
  // PoolNew turns the null from VAlloc into an exception, after VAlloc has shown its message.
  EXPECT_THROW(PoolNew<Placed>(pool, 1, 1.0), CMemoryException);
  EXPECT_EQ(Boxes(), (std::vector<Box>{{"No more memory available.", "CVGlobal::VAlloc Error"}}));
}

// --- Driver steps -------------------------------------------------------------------------

struct DriverScript {
  bool opens = true;
  bool lockCallWorks = true;
  bool lockAnswersZero = false;
  bool lockEchoDiffers = false;
  bool unlockCallWorks = true;
  uint64_t unlockResult = 1;
};

// The two numbers are the first page and the page count. The defaulted comparison lets a whole log
// be checked against a list.
struct Request {
  uint32_t code;
  uint64_t a, b;
  bool operator==(const Request&) const = default;
};

// Answers as the device does, or fails as the script says; logs every request.
class ScriptedDriver : public platform::PageLockDevice {
 public:
  // Script and log are held by reference and belong to the pool. The device is closed between
  // steps, and this way its requests outlive it.
  ScriptedDriver(const DriverScript& script, std::vector<Request>& log, uint64_t pageSize)
      : script_(script), log_(log), pageSize_(pageSize) {}
  bool Control(uint32_t code, const uint64_t in[2], uint64_t out[2]) override {
    log_.push_back({code, in[0], in[1]});
    // A lock is answered with the address of the first page and an echo of its number: page 0x10
    // with pages of 4096 bytes gives 0x10000 and 0x10. Any other code is taken as an unlock and
    // gets a result word.
    if (code == 1) {
      out[0] = script_.lockAnswersZero ? 0 : in[0] * pageSize_;
      out[1] = script_.lockEchoDiffers ? in[0] + 1 : in[0];
      return script_.lockCallWorks;
    }
    out[0] = script_.unlockResult;
    return script_.unlockCallWorks;
  }

 private:
  const DriverScript& script_;
  std::vector<Request>& log_;
  uint64_t pageSize_;
};

// Replaces just the opening of the driver, so the locking, unlocking and messages under test are
// the pool's own.
class ScriptedPool : public CVGlobal {
 public:
  DriverScript script;
  std::vector<Request> requests;

 protected:
  // Called for each step that loads the driver, so a change to the script between two steps takes
  // effect. pageSize has to be set by then, as the device copies it.
  std::unique_ptr<platform::PageLockDevice> OpenDriver(const std::string&) override {
    if (!script.opens) return nullptr;
    return std::make_unique<ScriptedDriver>(script, requests, pageSize);
  }
};

// Builds the expected text from the pool's own fields, so it has to run before Release clears
// them. std::hex stays in force for every number: 32 pages read as 20.
std::string LockFailure(const CVGlobal& pool) {
  std::ostringstream text;
  text << std::hex << "Couldn't Lock Page " << pool.firstPage << " for " << pool.pageCount
       << " pages\nStarting byte: " << reinterpret_cast<uintptr_t>(pool.poolBase)
       << " numBytes: " << pool.poolSize;
  return text.str();
}

TEST_F(PoolTest, DriverRequestsCarryThePages) {
  ScriptedPool pool;
  ASSERT_EQ(pool.ReserveMemoryPool(TitlePoolSize), 1);
  // Saved now because Release sets both to 0, and the unlock must name the same pages as the lock
  // did.
  uint64_t first = pool.firstPage;
  uint32_t count = pool.pageCount;
  EXPECT_EQ(pool.Release(), 1);
  EXPECT_EQ(pool.requests, (std::vector<Request>{{1, first, count}, {2, first, count}}));
}

TEST_F(PoolTest, FailedReservationsShowWhy) {
  struct Case {
    const char* what;
    DriverScript script;
    bool lockMessage;  // else the message below
    Box box;
  };
  const char* lockCaption = "CVGlobal::PageLock Error";
  // A lock can fail in two ways. Either the call itself fails, or it succeeds with an answer that
  // is no use: address 0, or a page number other than the one asked for.
  const Case cases[] = {
      {"no driver", {.opens = false}, false, {"Couldn't Load dubrel.vxd", "CVGlobal::LoadVxD Error"}},
      {"lock call fails", {.lockCallWorks = false}, false, {"Bad call to VxD.", lockCaption}},
      {"address 0", {.lockAnswersZero = true}, true, {}},
      {"page not echoed", {.lockEchoDiffers = true}, true, {}},
  };
  for (const Case& c : cases) {
    FreshHost();
    ScriptedPool pool;
    pool.script = c.script;
    EXPECT_EQ(pool.ReserveMemoryPool(TitlePoolSize), 0) << c.what;
    Box expected = c.lockMessage ? Box{LockFailure(pool), lockCaption} : c.box;
    EXPECT_EQ(Boxes(), std::vector<Box>{expected}) << c.what;
    EXPECT_TRUE(pool.IsReserved()) << "the committed region stays until Release: " << c.what;
    // Page 0 marks the lock as not held, so Release has nothing to unlock and succeeds even though
    // the script still spoils lock answers.
    EXPECT_EQ(pool.lockedPage, 0u) << c.what;
    // Only the opening is repaired; the other scripted failures stay in place during Release.
    pool.script.opens = true;
    EXPECT_EQ(pool.Release(), 1) << c.what;
    EXPECT_FALSE(pool.IsReserved()) << c.what;
  }
}

// Memory whose pages may still be locked is not given back. The pool stays reserved after each
// failure, and Release can be tried again.
TEST_F(PoolTest, FailedUnlockKeepsThePool) {
  struct Case {
    const char* what;
    DriverScript script;
    std::vector<Box> boxes;
  };
  // An unlock answered with 0 fails without a message; the caller learns of it only from the
  // return value.
  const Case cases[] = {
      {"unlock call fails", {.unlockCallWorks = false}, {{"Bad Call to Vxd.", "CVGlobal::PageUnlock Error"}}},
      {"unlock answers 0", {.unlockResult = 0}, {}},
      {"no driver", {.opens = false}, {{"Couldn't Load dubrel.vxd", "CVGlobal::LoadVxD Error"}}},
  };
  for (const Case& c : cases) {
    FreshHost();
    ScriptedPool pool;
    ASSERT_EQ(pool.ReserveMemoryPool(TitlePoolSize), 1);
    pool.script = c.script;
    EXPECT_EQ(pool.Release(), 0) << c.what;
    EXPECT_EQ(Boxes(), c.boxes) << c.what;
    EXPECT_TRUE(pool.IsReserved()) << c.what;
    // Back to the defaults, a driver that works, for the second try.
    pool.script = {};
    EXPECT_EQ(pool.Release(), 1) << c.what;
  }
}

// The steps are called directly on a fresh pool, which has no driver handle. Each reports this in
// its own words and returns 0.
TEST_F(PoolTest, StepsWithoutAnOpenDriver) {
  struct Case {
    int (CVGlobal::*step)();
    Box box;
  };
  const Case cases[] = {
      {&CVGlobal::PageLock, {"Invalide VxD handle", "CVGlobal::PageLock Error"}},
      {&CVGlobal::UnLoadVxD, {"Couldn't UnLoad dubrel.vxd", "CVGlobal::UnLoadVxD Error"}},
  };
  for (const Case& c : cases) {
    FreshHost();
    CVGlobal pool;
    EXPECT_EQ((pool.*c.step)(), 0);
    EXPECT_EQ(Boxes(), std::vector<Box>{c.box});
  }
  CVGlobal pool;
  EXPECT_EQ(pool.PageUnlock(), 1) << "nothing locked, nothing to unlock";
}

// --- The platform beneath -----------------------------------------------------------------

TEST(PlatformMemory, CommittedMemoryIsZeroedAndPageAligned) {
  // One byte past three pages, so the last byte lies in a fourth page, which must be zeroed and
  // writable too.
  const size_t size = 3 * platform::PageSize() + 1;
  auto* p = static_cast<uint8_t*>(platform::CommitMemory(size));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % platform::PageSize(), 0u);
  EXPECT_TRUE(std::all_of(p, p + size, [](uint8_t b) { return b == 0; }));
  p[size - 1] = 1;
  platform::DecommitMemory(p, size);
  EXPECT_EQ(platform::CommitMemory(0), nullptr);
}

TEST(PlatformMemory, PageLockDeviceAnswersBothRequests) {
  // The device opens by name, and a name that is not the pool's driver path gives null.
  EXPECT_EQ(platform::OpenPageLockDevice("\\\\.\\OTHER.VXD"), nullptr);
  auto device = platform::OpenPageLockDevice(CVGlobal::DriverPath);
  ASSERT_NE(device, nullptr);
  const size_t page = platform::PageSize();
  void* region = platform::CommitMemory(4 * page);
  ASSERT_NE(region, nullptr);
  // The device counts in page numbers, not addresses. The division leaves no remainder because
  // committed memory starts on a page boundary.
  const uint64_t first = reinterpret_cast<uintptr_t>(region) / page;
  uint64_t out[2] = {0, 0};
  const uint64_t lock[2] = {first, 4};
  ASSERT_TRUE(device->Control(1, lock, out));
  EXPECT_EQ(out[0], reinterpret_cast<uintptr_t>(region));
  EXPECT_EQ(out[1], first);
  ASSERT_TRUE(device->Control(2, lock, out));
  EXPECT_EQ(out[0], 1u);
  // A request code it does not know fails the call itself, unlike a page that cannot be locked.
  EXPECT_FALSE(device->Control(3, lock, out));
  platform::DecommitMemory(region, 4 * page);
  // The first pages of the address space are never mapped: they cannot be locked.
  const uint64_t unmapped[2] = {1, 1};
  // The call succeeds and the refusal is in the answer, address 0, which is the case the scripted
  // driver imitates with lockAnswersZero.
  ASSERT_TRUE(device->Control(1, unmapped, out));
  EXPECT_EQ(out[0], 0u);
}

}  // namespace
