// Saving over files: what a save replaces, what it keeps and what it refuses.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

class SavingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep runs in parallel out of each other's folders. Anything left
    // under the same name is removed first.
    dir_ = fs::temp_directory_path() /
           ("dubrel-saving-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    // A test may leave the folder without write permission, and its entries could then not be
    // deleted. The error code keeps a failed cleanup from throwing.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }
  static void Write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
  static std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // The marker tells a file that cannot be opened from an empty one.
    return in ? std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) : "<missing>";
  }
  static bool Save(const fs::path& file, const std::string& text) {
    return WriteFileReplacing(file.string(), text.data(), text.size());
  }
  static std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    // Directory order is unspecified, so names are sorted before they are compared with a list.
    std::sort(names.begin(), names.end());
    return names;
  }
  static fs::perms Mode(const fs::path& file) { return fs::status(file).permissions(); }

  // A save of `imageBytes` over the mix "old" on a small disk of its own, mounted with
  // `options` and holding a filler of `fillerBytes` when not 0; none without the
  // superuser or a tmpfs.
  struct DiskSave {
    bool saved;
    std::string kept;                  // what the mix held after it
    std::vector<std::string> entries;  // what the disk held after it
  };
  std::optional<DiskSave> SaveOnSmallDisk(const char* options, size_t fillerBytes, size_t imageBytes) const {
    const fs::path disk = dir_ / "disk";
    fs::create_directories(disk);
    // The mount is tried only as the superuser. An empty result tells the caller to skip.
    if (::geteuid() != 0 || ::mount("tmpfs", disk.c_str(), "tmpfs", 0, options) != 0) return std::nullopt;
    Write(disk / "mix.mid", "old");
    // The filler comes after the mix and takes what is left. A stream that runs out of space only
    // sets its error state, so asking for more than fits does no harm.
    if (fillerBytes > 0) Write(disk / "filler", std::string(fillerBytes, 'f'));
    DiskSave save;
    save.saved = Save(disk / "mix.mid", std::string(imageBytes, 'x'));
    // The contents of a tmpfs vanish with the unmount, so everything is read before it.
    save.kept = Read(disk / "mix.mid");
    save.entries = Entries(disk);
    ::umount(disk.c_str());
    return save;
  }
  static constexpr const char* kNoSmallDisk = "a small disk needs the superuser to mount a tmpfs";

  fs::path dir_;
};

TEST_F(SavingTest, AnUnrelatedSavingFileSurvives) {
  Write(dir_ / "mix.mid", "old");
  // This is a likely name for a temporary file. A save that used it would overwrite or remove a
  // file that is not its own.
  Write(dir_ / "mix.mid.saving", "someone else's");
  ASSERT_TRUE(Save(dir_ / "mix.mid", "new"));
  EXPECT_EQ(Read(dir_ / "mix.mid"), "new");
  EXPECT_EQ(Read(dir_ / "mix.mid.saving"), "someone else's");
  EXPECT_EQ(Entries(dir_), (std::vector<std::string>{"mix.mid", "mix.mid.saving"}));
}

TEST_F(SavingTest, ANameAsLongAsTheSystemAllowsIsSaved) {
  // With the four characters of ".mid" the name has exactly NAME_MAX, so a temporary name made by
  // lengthening it would be refused by the system.
  const std::string longest(NAME_MAX - 4, 'n');
  ASSERT_TRUE(Save(dir_ / (longest + ".mid"), "new"));
  EXPECT_EQ(Read(dir_ / (longest + ".mid")), "new");
  EXPECT_EQ(Entries(dir_), std::vector<std::string>{longest + ".mid"});
}

TEST_F(SavingTest, AChainOfLinksIsFollowedAndTheLinksStay) {
  fs::create_directories(dir_ / "real");
  Write(dir_ / "real" / "target.mid", "old");
  // The links cover a relative target, which counts from the link's own folder, an absolute one,
  // and one whose file does not exist yet.
  fs::create_symlink("real/target.mid", dir_ / "inner.mid");
  fs::create_symlink(dir_ / "inner.mid", dir_ / "outer.mid");
  fs::create_symlink("real/later.mid", dir_ / "dangling.mid");
  ASSERT_TRUE(Save(dir_ / "outer.mid", "new"));
  ASSERT_TRUE(Save(dir_ / "dangling.mid", "made"));
  // is_symlink looks at the link itself. Renaming a new file over the link's name would have left
  // a plain file here.
  for (const char* link : {"inner.mid", "outer.mid", "dangling.mid"}) EXPECT_TRUE(fs::is_symlink(dir_ / link)) << link;
  EXPECT_EQ(Read(dir_ / "real" / "target.mid"), "new");
  EXPECT_EQ(Read(dir_ / "real" / "later.mid"), "made");
  EXPECT_EQ(Entries(dir_ / "real"), (std::vector<std::string>{"later.mid", "target.mid"}));
}

TEST_F(SavingTest, ALoopOfLinksIsRefused) {
  fs::create_symlink("b.mid", dir_ / "a.mid");
  fs::create_symlink("a.mid", dir_ / "b.mid");
  EXPECT_FALSE(Save(dir_ / "a.mid", "new"));
  // The refusal leaves both links in place and no temporary file beside them.
  EXPECT_EQ(Entries(dir_), (std::vector<std::string>{"a.mid", "b.mid"}));
}

TEST_F(SavingTest, TheTargetKeepsItsPermissionsAndANewFileTakesTheMask) {
  Write(dir_ / "mix.mid", "old");
  fs::permissions(dir_ / "mix.mid", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // A new file's usual 0666 under the mask 027 becomes 0640, the same mode the old file was given
  // above.
  const mode_t previousMask = ::umask(027);
  const bool replaced = Save(dir_ / "mix.mid", "new");
  const bool made = Save(dir_ / "fresh.mid", "new");
  ::umask(previousMask);
  // The mask belongs to the whole process, so it is restored before an assertion can leave the
  // test.
  ASSERT_TRUE(replaced && made);
  EXPECT_EQ(Mode(dir_ / "mix.mid"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(Mode(dir_ / "fresh.mid"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(SavingTest, AReadOnlyFileIsRefusedAndLeftAsItWas) {
  Write(dir_ / "mix.mid", "old");
  fs::permissions(dir_ / "mix.mid", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // This runs for the superuser too, whom the system would let write, so the refusal has to come
  // from the permission bits and not from a failed open.
  EXPECT_FALSE(Save(dir_ / "mix.mid", "new"));
  EXPECT_EQ(Read(dir_ / "mix.mid"), "old");
  EXPECT_EQ(Entries(dir_), std::vector<std::string>{"mix.mid"});
}

TEST_F(SavingTest, WhatIsNoPlainFileIsRefused) {
  fs::create_directories(dir_ / "folder.mid");
  EXPECT_FALSE(Save(dir_ / "folder.mid", "new"));
  // Replacing by rename would put a plain file where the device was, if run as the superuser.
  EXPECT_FALSE(Save("/dev/null", "new"));
  // A missing folder is not created for the save.
  EXPECT_FALSE(Save(dir_ / "missing" / "mix.mid", "new"));
  EXPECT_EQ(Entries(dir_), std::vector<std::string>{"folder.mid"});
}

// Over the limit the write fails with EFBIG; the process must not end of SIGXFSZ.
TEST_F(SavingTest, TheFileSizeLimitFailsTheSaveAndTheProcessGoesOn) {
  Write(dir_ / "mix.mid", "old");
  struct sigaction before {};
  // With no new action given, sigaction only reports the current one.
  sigaction(SIGXFSZ, nullptr, &before);
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
  rlimit small = limit;
  // Only the soft limit is lowered. An ordinary user could not raise a lowered hard limit again.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // 64 KiB against a limit of 4 KiB. The result is kept and checked only after the limit is
  // lifted, so it does not stay in force if a check fails.
  const bool saved = Save(dir_ / "mix.mid", std::string(64 * 1024, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &limit);
  EXPECT_FALSE(saved);
  EXPECT_EQ(Read(dir_ / "mix.mid"), "old");
  EXPECT_EQ(Entries(dir_), std::vector<std::string>{"mix.mid"});
  struct sigaction after {};
  sigaction(SIGXFSZ, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);  // the save's own handling is undone
}

TEST_F(SavingTest, AFullDiskFailsTheSaveAndLeavesNoTemporaryFile) {
  // The 256 KiB image cannot fit on the 64 KiB disk. With no filler a temporary file can be
  // started, so the check of the entries shows that it is removed again.
  const std::optional<DiskSave> save = SaveOnSmallDisk("size=64k", 0, 256 * 1024);
  if (!save) GTEST_SKIP() << kNoSmallDisk;
  EXPECT_FALSE(save->saved);
  EXPECT_EQ(save->kept, "old");
  EXPECT_EQ(save->entries, std::vector<std::string>{"mix.mid"});
}

// A disk with neither a free inode for a temporary file nor room for the new image: the
// save in place is refused before it changes a byte of the old file.
TEST_F(SavingTest, AFullDiskWithoutRoomForATemporaryFileKeepsTheOldFile) {
  // Three inodes: the disk's root, the mix and a filler that takes every free block.
  const std::optional<DiskSave> save = SaveOnSmallDisk("size=64k,nr_inodes=3", 64 * 1024, 16 * 1024);
  if (!save) GTEST_SKIP() << kNoSmallDisk;
  EXPECT_FALSE(save->saved);
  // Cutting the old file before finding room for 16 KiB would have lost these three bytes.
  EXPECT_EQ(save->kept, "old");
  EXPECT_EQ(save->entries, (std::vector<std::string>{"filler", "mix.mid"}));
}

// Permissions that only bind an ordinary user. As the superuser these cases run again
// as `nobody` in a child process (SavingAsNobody below).
class UnprivilegedSavingTest : public SavingTest {
 protected:
  void SetUp() override {
    // The skip leaves dir_ empty. TearDown still runs, and its calls report errors through the
    // code instead of throwing.
    if (::geteuid() == 0) GTEST_SKIP() << "runs as an ordinary user (SavingAsNobody runs it so)";
    SavingTest::SetUp();
  }
};

TEST_F(UnprivilegedSavingTest, AFolderWithoutRoomForATemporaryFileIsWrittenInPlace) {
  // 100 bytes replaced by 3: without a cut to the new length, 97 old ones would follow.
  Write(dir_ / "mix.mid", std::string(100, 'o'));
  // The inode tells the two ways of saving apart: writing in place keeps it, renaming a new file
  // over the old one changes it.
  const auto inode = [&] {
    struct stat s {};
    ::stat((dir_ / "mix.mid").c_str(), &s);
    return s.st_ino;
  };
  const auto before = inode();
  // Without write permission on the folder no file can be created or renamed in it, but the
  // existing file's own permissions still allow writing.
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_TRUE(Save(dir_ / "mix.mid", "new"));
  EXPECT_FALSE(Save(dir_ / "other.mid", "new"));  // nowhere to put a new file
  EXPECT_EQ(Read(dir_ / "mix.mid"), "new");       // cut to the new length
  EXPECT_EQ(inode(), before);
  EXPECT_EQ(Entries(dir_), std::vector<std::string>{"mix.mid"});
}

TEST_F(UnprivilegedSavingTest, AReadOnlyFileInAWritableFolderIsNotReplaced) {
  Write(dir_ / "mix.mid", "old");
  // A rename needs write permission only on the folder and would succeed here, so the file's own
  // mode must be respected.
  fs::permissions(dir_ / "mix.mid", fs::perms::owner_read);
  EXPECT_FALSE(Save(dir_ / "mix.mid", "new"));
  EXPECT_EQ(Read(dir_ / "mix.mid"), "old");
  EXPECT_EQ(Entries(dir_), std::vector<std::string>{"mix.mid"});
}

TEST(SavingAsNobody, TheUnprivilegedCasesPass) {
  if (::geteuid() != 0) GTEST_SKIP() << "already an ordinary user: the cases ran in this process";
  if (std::system("setpriv --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "setpriv is not installed";
  // The child is this same test program, found through /proc whatever the working directory.
  // Clearing the groups drops those of the superuser, which could still grant access.
  const std::string command = "setpriv --reuid=nobody --regid=nogroup --clear-groups " +
                              fs::read_symlink("/proc/self/exe").string() +
                              " --gtest_filter='UnprivilegedSavingTest.*' 2>&1";
  std::FILE* child = ::popen(command.c_str(), "r");
  ASSERT_NE(child, nullptr);
  std::string output;
  char buffer[512];
  // The output is read to its end before pclose, so the child can finish writing. The loop stops
  // when fread returns 0.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, child)) > 0;) output.append(buffer, n);
  EXPECT_EQ(::pclose(child), 0) << output;
  // Exit status 0 also comes from a run in which the filter matched nothing or every case was
  // skipped. So at least one case must have passed and none been skipped.
  EXPECT_NE(output.find("[       OK ] UnprivilegedSavingTest."), std::string::npos) << output;
  EXPECT_EQ(output.find("[  SKIPPED ]"), std::string::npos) << output;
}

}  // namespace
