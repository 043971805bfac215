// A shell with its title loaded from a fixture data folder, driven message by message.
#pragma once

#include <gtest/gtest.h>

#include "app/Shell.h"
#include "mixer/Mixer.h"
#include "platform/backends/headless/HeadlessHost.h"
#include "song/Song.h"
#include "tests/midi/TrackFixture.h"
#include "tests/support/DataFolder.h"
#include "title/Title.h"

namespace apptest {

using namespace platform;

class ShellTest : public ::testing::Test {
 protected:
  // A far-off item keeps the host from ending the session when the queue runs dry.
  explicit ShellTest(const std::string& script = "") : host_(WithScript(script + "at 100000000 close\n")) {}

  void SetUp() override {
    ResetShell();
    InstallHost(&host_);
    host_.RegisterWindowClass(&MainWindowProc);
    host_.CreateMainWindow();
    MixerOpen(20, 44100);
    ASSERT_EQ(LoadTitle(kTitleFile), 1);
    Shell().TitleLoaded = Shell().TitleShown = 1;
  }
  void TearDown() override {
    if (Shell().TitleLoaded || Shell().SongLoaded) MainWindowProc({WM_CLOSE, 0, 0});
    ResetShell();
    InstallHost(nullptr);
  }

  void Send(uint32_t message, uint32_t w, uint32_t l = 0) { MainWindowProc({message, w, l}); }
  void KeyDown(int key, bool repeat = false) { Send(WM_KEYDOWN, key, repeat ? KeyRepeatBit | 1u : 1u); }
  void KeyUp(int key) { Send(WM_KEYUP, key, 0xC0000001u); }
  // Takes what the handlers posted, without handling it.
  std::vector<Message> Posted() {
    std::vector<Message> out;
    Message m;
    while (host_.PeekMessage(m) && m.message != WM_PAINT) {
      host_.GetMessage(m);
      out.push_back(m);
    }
    return out;
  }
  // Handles everything posted (key messages from clicks) as the loop would.
  void Pump() {
    Message m;
    while (host_.PeekMessage(m)) {
      host_.GetMessage(m);
      MainWindowProc(m);
    }
  }
  void PickSelectedSong() { KeyUp(VK_RETURN); }
  CSong& Song() { return *Shell().song; }
  std::vector<std::pair<uint32_t, tracktest::Bytes>> Recorded() {
    return tracktest::EntriesOf(Song().recordTrack->GetMemFile());
  }
  size_t Boxes() const { return host_.Transcript().size(); }

  apptest::DataFolder data_{3};
  HeadlessHost host_;
};

}  // namespace apptest
