// Each allocation of a title or song load failing in turn: the load ends with the
// loader's memory message and nothing half-read behind it, or (where the failure only
// left a picture not valid) it loads; no allocation failure escapes the loader.
#include <gtest/gtest.h>

#include "app/Shell.h"
#include "platform/backends/headless/HeadlessHost.h"
#include "song/Song.h"
#include "tests/support/DataFolder.h"
#include "tests/support/TestHeap.h"
#include "title/Title.h"

using namespace platform;

namespace {

struct LoadCase {
  const char* name;
  int (*load)(const std::string&);
  const char* file;
  const char* memoryMessage;
  bool (*nothingLoaded)();
  void (*unload)();  // what the shell does before it loads again
};

void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.name; }

const LoadCase kCases[] = {
    {"Title", &LoadTitle, kTitleFile,
     "Not enough physical memory to load this title.\nQuit other applications and try again.",
     [] { return Shell().title == nullptr && Shell().TitlePool.IsReserved() == 0; }, [] { DeleteTitle(); }},
    {"Song", &LoadSong, "songs\\song0.sng",
     "Not enough memory to load this song.\nQuit other applications and try again.",
     [] { return Shell().song == nullptr && Shell().SongPool.IsReserved() == 0 && SongStoragePool() == nullptr; },
     &DeleteSong},
};

class LoadRunningOutOfMemory : public testing::TestWithParam<LoadCase> {
 protected:
  void SetUp() override {
    ResetShell();
    InstallHost(&host_);
  }
  void TearDown() override {
    DeleteSong();
    DeleteTitle();
    Shell().SongPool.Release();
    SetSongStoragePool(nullptr);
    ResetShell();
    InstallHost(nullptr);
  }
  // Small backgrounds: the song loads once for every allocation it makes.
  static songfixture::SongRecipe SmallSong() {
    songfixture::SongRecipe r;
    r.backgroundWidth = r.backgroundHeight = 16;
    return r;
  }
  apptest::DataFolder data_{1, SmallSong()};
  HeadlessHost host_;
};

TEST_P(LoadRunningOutOfMemory, EveryFailureIsTheLoadersMemoryMessage) {
  const LoadCase& c = GetParam();
  const std::string file = c.file;
  size_t failures = 0;
  for (size_t n = 1;; ++n) {
    const size_t boxes = host_.Transcript().size();
    int result = -1;
    bool failed = false;
    {
      fixture::FailNthAllocation fail(n);
      EXPECT_NO_THROW(result = c.load(file)) << "allocation " << n;
      failed = fail.Failed();
    }
    if (!failed) {  // the load made fewer requests than n: it ran whole
      EXPECT_EQ(result, 1);
      EXPECT_EQ(host_.Transcript().size(), boxes);
      break;
    }
    ++failures;
    if (result == 1) {  // a picture that found no memory is only not valid
      c.unload();
      continue;
    }
    ASSERT_EQ(result, 0) << "allocation " << n;
    ASSERT_GT(host_.Transcript().size(), boxes) << "allocation " << n;
    EXPECT_EQ(host_.Transcript().back().text, c.memoryMessage) << "allocation " << n;
    EXPECT_TRUE(c.nothingLoaded()) << "allocation " << n;
    if (testing::Test::HasFailure()) break;
  }
  EXPECT_GT(failures, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, LoadRunningOutOfMemory, testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
