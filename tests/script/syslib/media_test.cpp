// MediaPlay and MediaStop on the script window's media player: through a
// backend of the test's own where the sequence matters (this machine may
// have no audio device), and through Qt Multimedia itself.
#include <QAudioDevice>
#include <QMediaDevices>
#include <chrono>
#include <cstdint>
#include <memory>

#include "tests/script/syslib/syslib_fixture.h"
#include "vcl/MPlayer.h"

namespace systest {
namespace {

// A mono 16-bit WAV of n samples.
std::string Wav(int samples) {
  auto le = [](std::uint32_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
  };
  std::string data;
  for (int i = 0; i < samples; ++i) data += le(static_cast<std::uint16_t>((i % 40) * 800), 2);
  return "RIFF" + le(36 + static_cast<std::uint32_t>(data.size()), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) +
         le(8000, 4) + le(16000, 4) + le(2, 2) + le(16, 2) + "data" + le(static_cast<std::uint32_t>(data.size()), 4) +
         data;
}

// Stands in for the device: records what the player asks of it.
struct Device {
  std::vector<std::string> calls;
  bool refuseLoad = false;
  TMediaBackend::LoadState load = TMediaBackend::LoadState::Ready;
  bool failStop = false;
  bool playing = false;
};

class FakeBackend : public TMediaBackend {
 public:
  explicit FakeBackend(std::shared_ptr<Device> d) : d_(std::move(d)) {}
  bool Load(const std::string& path, std::string& why) override {
    d_->calls.push_back("load " + path);
    if (d_->refuseLoad) why = "refused";
    return !d_->refuseLoad;
  }
  LoadState Loaded() override { return d_->load; }
  bool Play(std::string&) override {
    d_->calls.push_back("play");
    d_->playing = true;
    return true;
  }
  bool Stop(std::string& why) override {
    d_->calls.push_back("stop");
    if (d_->failStop) {
      why = "stuck";
      return false;
    }
    d_->playing = false;
    return true;
  }
  void Unload() override {
    d_->calls.push_back("unload");
    d_->playing = false;
  }
  bool Playing() override { return d_->playing; }

 private:
  std::shared_ptr<Device> d_;
};

class MediaTest : public SysWindowTest {
 protected:
  void SetUp() override {
    SysWindowTest::SetUp();
    WriteBytes(File("tone.wav"), Wav(8000));
    WriteBytes(File("other.wav"), Wav(4000));
  }
  void UseFake() {
    device = std::make_shared<Device>();
    ScrForm->MPlay->SetBackend(std::make_unique<FakeBackend>(device));
  }
  // Runs with @LastError set beforehand, so a change shows.
  std::string RunKeeping(const std::string& script) {
    return Run("@LastError=\"before\";\r\n" + script + "\r\ndone=1;");
  }
  std::shared_ptr<Device> device;
};

TEST_F(MediaTest, PlayThenStop) {
  UseFake();
  EXPECT_EQ(Run("MediaPlay(" + Lit(File("tone.wav")) + ");"), "");
  EXPECT_EQ(device->calls, (std::vector<std::string>{"load " + File("tone.wav"), "play"}));
  EXPECT_EQ(ScrForm->MPlay->Mode(), mpPlaying);
  // Playing something else stops first.
  device->calls.clear();
  EXPECT_EQ(Run("MediaPlay(" + Lit(File("other.wav")) + ");"), "");
  EXPECT_EQ(device->calls, (std::vector<std::string>{"stop", "unload", "load " + File("other.wav"), "play"}));
  device->calls.clear();
  EXPECT_EQ(Run("MediaStop();"), "");
  EXPECT_EQ(device->calls, (std::vector<std::string>{"stop", "unload"}));
  EXPECT_EQ(ScrForm->MPlay->Mode(), mpNotReady);
  // Nothing open: nothing to do.
  EXPECT_EQ(Run("MediaStop();"), "");
}

TEST_F(MediaTest, PlayFailuresSetOnlyTheErrorText) {
  UseFake();
  // Script expressions of names that never reach the device ("//" would
  // start a comment in a script line).
  const std::string names[] = {
      Lit(File("missing.wav")),
      "\"http:/\"+\"/127.0.0.1/tone.wav\"",
      Lit("file:" + File("tone.wav")),
      Lit(folder.string()),
      Lit("/dev/zero"),
      Lit(""),
  };
  for (const std::string& name : names) {
    device->calls.clear();
    EXPECT_EQ(RunKeeping("StopOnError(0);\r\nMediaPlay(" + name + ");"), "") << name;
    EXPECT_EQ(Eout(), (std::vector<std::string>{"Media Play Error.(3)"})) << name;
    EXPECT_EQ(Var("@LastError"), "\"before\"") << name;
    EXPECT_EQ(Var("done"), "1") << name;
    EXPECT_TRUE(device->calls.empty()) << name;
  }
  // Media the device refuses, or does not load in time.
  device->refuseLoad = true;
  EXPECT_EQ(RunKeeping("MediaPlay(" + Lit(File("tone.wav")) + ");"), "Media Play Error.");
  device->refuseLoad = false;
  device->load = TMediaBackend::LoadState::Failed;
  EXPECT_EQ(RunKeeping("MediaPlay(" + Lit(File("tone.wav")) + ");"), "Media Play Error.");
  device->load = TMediaBackend::LoadState::Pending;
  ScrForm->MPlay->SetOpenTimeout(100);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunKeeping("MediaPlay(" + Lit(File("tone.wav")) + ");"), "Media Play Error.");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(device->calls.back(), "unload");
  EXPECT_EQ(Var("@LastError"), "\"before\"");
  EXPECT_EQ(Var("done"), "<none>");  // the failed statement ended the run
  EXPECT_EQ(ScrForm->MPlay->Mode(), mpNotReady);
}

TEST_F(MediaTest, StopFailureSetsOnlyTheErrorText) {
  UseFake();
  EXPECT_EQ(Run("MediaPlay(" + Lit(File("tone.wav")) + ");"), "");
  device->failStop = true;
  EXPECT_EQ(RunKeeping("MediaStop();"), "Media Stop Error.");
  EXPECT_EQ(Var("@LastError"), "\"before\"");
  device->failStop = false;
}

TEST_F(MediaTest, QtMultimediaPlaysOrFailsCleanly) {
  // The player's own backend: a missing file never reaches it.
  EXPECT_EQ(RunKeeping("MediaPlay(" + Lit(File("missing.wav")) + ");"), "Media Play Error.");
  EXPECT_EQ(Var("@LastError"), "\"before\"");
  if (QMediaDevices::audioOutputs().isEmpty()) {
    // Without an audio device the program runs on and the call fails.
    EXPECT_EQ(RunKeeping("StopOnError(0);\r\nMediaPlay(" + Lit(File("tone.wav")) + ");\r\nMediaStop();"), "");
    EXPECT_EQ(Eout(), (std::vector<std::string>{"Media Play Error.(3)"}));
    EXPECT_EQ(Var("done"), "1");
    EXPECT_EQ(ScrForm->MPlay->Mode(), mpNotReady);
  } else {
    EXPECT_EQ(RunKeeping("MediaPlay(" + Lit(File("tone.wav")) + ");\r\nMediaStop();"), "");
    EXPECT_EQ(ScrForm->MPlay->Mode(), mpNotReady);
  }
}

}  // namespace
}  // namespace systest
