/*
 * Supplies what the entries share: a headless host registered for an object's lifetime, input
 * bytes put on disk under a name, and a check on how much heap a reader took. The heap check rests
 * on process-wide counters that allocation hooks keep up to date. A meter notes the live count
 * when it is made, and CheckHeapWithin compares the peak above it with an allowance that grows
 * with the input. All meters share one peak, so making a new one restarts it for an older one too.
 */
#include "fuzz/entries/EntrySupport.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "archive/Archive.h"

namespace fs = std::filesystem;

// The sanitizer runtimes' heap hooks; absent from a build without a sanitizer.
extern "C" {
// Weak symbols link without a definition and then have a null address, which InstallHooks tests
// before calling.
__attribute__((weak)) int __sanitizer_install_malloc_and_free_hooks(
    void (*mallocHook)(const volatile void*, size_t), void (*freeHook)(const volatile void*));
__attribute__((weak)) size_t __sanitizer_get_allocated_size(const volatile void* p);
}

namespace fuzzentry {

// --- Host ----------------------------------------------------------------------------------

namespace {

platform::HeadlessOptions SmallScreen(std::string script) {
  platform::HeadlessOptions options = platform::WithScript(std::move(script));
  options.width = ScreenWidth;
  options.height = ScreenHeight;
  return options;
}

}  // namespace

// The member host_ is complete before its address is installed, and the destructor uninstalls it
// before host_ goes away.
InstalledHost::InstalledHost(std::string script) : host_(SmallScreen(std::move(script))) {
  platform::InstallHost(&host_);
}

InstalledHost::~InstalledHost() { platform::InstallHost(nullptr); }

std::string InstalledHost::BoxTexts() const {
  std::string texts;
  for (const platform::TranscriptEntry& box : host_.Transcript()) texts += " [" + box.caption + ": " + box.text + "]";
  return texts;
}

// --- Scratch files -------------------------------------------------------------------------

namespace {

// Memory-backed where the machine has it: the targets write a file every run.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::error_code ec;
    // With an error code passed, a missing /dev/shm counts as no directory instead of throwing.
    const fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    // The process id keeps fuzz processes running side by side out of each other's files.
    path_ = base / ("dubrel-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace

std::string WriteScratchFile(const std::string& name, const uint8_t* data, size_t size) {
  static ScratchFolder folder;
  const fs::path file = folder.path() / name;
  // Truncating leaves nothing of a longer earlier input under the same name. The stream closes on
  // return, so the bytes are written out before the caller opens the path.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return file.string();
}

std::vector<uint8_t> StoredBytes(CObject& object) {
  std::vector<uint8_t> out;
  CArchive ar(out);
  object.Serialize(ar);
  return out;
}

// --- Heap meter ----------------------------------------------------------------------------

namespace {

// The hooks run on every thread that allocates, libFuzzer's own included. Memory taken
// before they were installed is given back uncounted, so the count may go below zero.
std::atomic<int64_t> liveBytes{0};
std::atomic<int64_t> peakBytes{0};

void OnMalloc(const volatile void*, size_t size) {
  // fetch_add gives the count before the addition, so the size is added again: 100 live and 50
  // more make 150.
  const int64_t live = liveBytes.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed) +
                       static_cast<int64_t>(size);
  int64_t peak = peakBytes.load(std::memory_order_relaxed);
  // A failed exchange reloads peak, so the loop ends once this thread stores its count or another
  // has stored one as high.
  while (live > peak && !peakBytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
  }
}

void OnFree(const volatile void* p) {
  if (p == nullptr) return;
  // A free passes no size, so the runtime is asked for it.
  liveBytes.fetch_sub(static_cast<int64_t>(__sanitizer_get_allocated_size(p)), std::memory_order_relaxed);
}

bool InstallHooks() {
  if (__sanitizer_install_malloc_and_free_hooks == nullptr || __sanitizer_get_allocated_size == nullptr) {
    return false;
  }
  return __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
}

}  // namespace

bool HeapMeter::Watching() {
  // The static installs the hooks once, at the first call, and later calls repeat that answer.
  static const bool installed = InstallHooks();
  return installed;
}

HeapMeter::HeapMeter() : start_(0) {
  // The hooks must be in place before the starting count is read.
  Watching();
  start_ = liveBytes.load();
  peakBytes.store(start_);
}

size_t HeapMeter::Peak() const {
  const int64_t peak = peakBytes.load();
  return peak > start_ ? static_cast<size_t>(peak - start_) : 0;
}

std::string CheckHeap(const HeapMeter& meter, size_t size, size_t perFileByte, const char* what) {
  return CheckHeapWithin(meter, size, perFileByte, FixedHeap, what);
}

std::string CheckHeapWithin(const HeapMeter& meter, size_t size, size_t perFileByte, size_t fixed, const char* what) {
  if (!HeapMeter::Watching()) return {};
  // A 1000-byte file at 16 bytes each with a fixed 1048576 may take 1064576 bytes.
  const size_t allowed = perFileByte * size + fixed;
  if (meter.Peak() <= allowed) return {};
  return std::string(what) + " took " + std::to_string(meter.Peak()) + " bytes of heap for a file of " +
         std::to_string(size) + " bytes (allowed " + std::to_string(allowed) + ")";
}

}  // namespace fuzzentry
