// The media player component: plays a local sound or video file. It has no
// button bar here (the program keeps it hidden); video plays in a window of
// its own. The playing itself is done by a backend, Qt Multimedia unless
// another one is given, so the component behaves the same where a machine
// has no audio device and tests can stand in for the device.
#pragma once

#include <memory>
#include <string>

#include "vcl/Component.h"
#include "vcl/SysUtils.h"

// Raised by the player's operations when the device refuses them.
class EMCIDeviceError : public Exception {
 public:
  using Exception::Exception;
};

enum TMPModes { mpNotReady, mpStopped, mpPlaying, mpRecording, mpSeeking, mpPaused, mpOpen };

// What plays the media. Paths are file-system names (UTF-8), absolute, of
// regular files that exist.
class TMediaBackend {
 public:
  enum class LoadState { Pending, Ready, Failed };
  virtual ~TMediaBackend();
  // Starts loading; false (with a reason) when refused at once.
  virtual bool Load(const std::string& path, std::string& why) = 0;
  // Polled while the player waits for the load.
  virtual LoadState Loaded() = 0;
  virtual bool Play(std::string& why) = 0;
  virtual bool Stop(std::string& why) = 0;
  // Forgets the media; never fails.
  virtual void Unload() = 0;
  virtual bool Playing() = 0;
};

// The Qt Multimedia backend. Without an audio output device it refuses to
// load, so the program runs on and the player reports the failure.
std::unique_ptr<TMediaBackend> NewQtMediaBackend();

class TMediaPlayer : public TComponent {
  VCL_CLASS(TMediaPlayer)

 public:
  explicit TMediaPlayer(TComponent* owner);
  ~TMediaPlayer() override;

  // ANSI path of the media file.
  const AnsiString& FileName() const { return fileName_; }
  void SetFileName(const AnsiString& name) { fileName_ = name; }

  // Opens FileName, closing what was open. Local files only: a name with a
  // URL scheme, a missing file, a device or a folder is refused, and so is
  // media the backend cannot load within OpenTimeout real milliseconds.
  // Operator input waits meanwhile.
  void Open();
  void Play();
  void Stop();
  // Closing a player that is not open does nothing.
  void Close();
  TMPModes Mode();
  bool IsOpen() const { return open_; }

  int OpenTimeout() const { return openTimeoutMs_; }
  void SetOpenTimeout(int ms) { openTimeoutMs_ = ms > 0 ? ms : 1; }
  // Replaces the backend (closing what was open); null restores Qt's.
  void SetBackend(std::unique_ptr<TMediaBackend> backend);

 private:
  TMediaBackend& Backend();
  [[noreturn]] void Fail(const std::string& why);

  AnsiString fileName_;
  std::unique_ptr<TMediaBackend> backend_;  // made on first use
  bool open_ = false;
  int openTimeoutMs_ = 10000;
};
