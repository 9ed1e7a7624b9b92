/*
 * Plays a local media file for TMediaPlayer through a replaceable TMediaBackend, by default one
 * built on QMediaPlayer. Open checks the name and file, hands an absolute path to the backend's
 * Load, then polls Loaded on a nested event loop until it is ready, fails or the timeout passes.
 * Only after that is open_ set, and Play, Stop and Mode need it. Errors from the backend arrive as
 * reason strings and every failure goes through Fail, which throws. Close and SetBackend unload
 * the current media before the state changes.
 */
#include "vcl/MPlayer.h"

#include <sys/stat.h>

#include <QAudioDevice>
#include <QAudioOutput>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>
#include <QVideoWidget>
#include <cctype>
#include <chrono>
#include <filesystem>

TMediaBackend::~TMediaBackend() = default;

namespace {

class QtMediaBackend : public TMediaBackend {
 public:
  // Unload touches the player and video widget only if they were made, so a backend that never
  // loaded tears down cleanly.
  ~QtMediaBackend() override { Unload(); }

  bool Load(const std::string& path, std::string& why) override {
    // Some backends crash on media with sound when there is nowhere to play
    // it; without a device nothing is handed to Qt at all.
    if (QMediaDevices::audioOutputs().isEmpty()) {
      why = "no audio output device";
      return false;
    }
    if (!player_) {
      // The player and its audio output are made on the first accepted load and reused for later
      // files. The error handler records Qt's message for Loaded, Play and Stop to report.
      player_ = std::make_unique<QMediaPlayer>();
      audio_ = std::make_unique<QAudioOutput>();
      player_->setAudioOutput(audio_.get());
      QObject::connect(player_.get(), &QMediaPlayer::errorOccurred,
                       [this](QMediaPlayer::Error, const QString& text) {
                         failed_ = true;
                         error_ = text.toStdString();
                       });
    }
    // The error state is reset before the new source is set, so an earlier file's error does not
    // fail this one.
    failed_ = false;
    error_.clear();
    player_->setSource(QUrl::fromLocalFile(QString::fromStdString(path)));
    return true;
  }

  LoadState Loaded() override {
    if (!player_ || failed_) return LoadState::Failed;
    // Loaded, buffering and end-of-media all count as playable. Statuses still in progress stay
    // Pending, so Open keeps polling.
    switch (player_->mediaStatus()) {
      case QMediaPlayer::LoadedMedia:
      case QMediaPlayer::BufferingMedia:
      case QMediaPlayer::BufferedMedia:
      case QMediaPlayer::EndOfMedia: return LoadState::Ready;
      case QMediaPlayer::InvalidMedia: return LoadState::Failed;
      default: return LoadState::Pending;
    }
  }

  bool Play(std::string& why) override {
    if (!player_) {
      why = "not loaded";
      return false;
    }
    if (player_->hasVideo()) {
      // The video window is made on the first media that has video, at 480x360, and is reused
      // after that.
      if (!video_) {
        video_ = std::make_unique<QVideoWidget>();
        video_->resize(480, 360);
        player_->setVideoOutput(video_.get());
      }
      video_->show();
    }
    player_->play();
    // An error signalled while play() runs, or still set from loading, is returned as the reason.
    if (failed_) why = error_;
    return !failed_;
  }

  bool Stop(std::string& why) override {
    if (!player_) {
      why = "not loaded";
      return false;
    }
    player_->stop();
    if (video_) video_->hide();
    if (failed_) why = error_;
    return !failed_;
  }

  void Unload() override {
    if (player_) {
      player_->stop();
      // Clearing the source releases the file. The player and audio output are kept for the next
      // Load.
      player_->setSource(QUrl());
    }
    if (video_) {
      // The widget is detached from the player before it is destroyed, so the player holds no
      // pointer to it.
      if (player_) player_->setVideoOutput(nullptr);
      video_.reset();
    }
    failed_ = false;
  }

  bool Playing() override { return player_ && player_->playbackState() == QMediaPlayer::PlayingState; }

 private:
  std::unique_ptr<QMediaPlayer> player_;
  std::unique_ptr<QAudioOutput> audio_;
  std::unique_ptr<QVideoWidget> video_;
  bool failed_ = false;
  std::string error_;
};

// "scheme:" in front of a name (two or more letters, so a drive letter is
// not taken for one).
bool HasUrlScheme(const AnsiString& name) {
  std::size_t i = 0;
  while (i < name.size() && (std::isalnum(static_cast<unsigned char>(name[i])) || name[i] == '+' ||
                             name[i] == '-' || name[i] == '.'))
    ++i;
  return i >= 2 && i < name.size() && name[i] == ':' && std::isalpha(static_cast<unsigned char>(name[0]));
}

}  // namespace

std::unique_ptr<TMediaBackend> NewQtMediaBackend() { return std::make_unique<QtMediaBackend>(); }

TMediaPlayer::TMediaPlayer(TComponent* owner) : TComponent(owner) {}

TMediaPlayer::~TMediaPlayer() {
  // Only an open player has media to unload. A backend that was never made is not created here.
  if (backend_ && open_) backend_->Unload();
}

TMediaBackend& TMediaPlayer::Backend() {
  // The backend is made lazily, and again after SetBackend(nullptr), so a null replacement falls
  // back to the Qt one.
  if (!backend_) backend_ = NewQtMediaBackend();
  return *backend_;
}

void TMediaPlayer::Fail(const std::string& why) {
  // An empty reason gets a generic text. Reasons are UTF-8 and are converted to ANSI for the
  // exception.
  throw EMCIDeviceError(win32::Utf8ToAnsi(why.empty() ? "media device error" : why));
}

void TMediaPlayer::SetBackend(std::unique_ptr<TMediaBackend> backend) {
  // Closing first unloads the media from the old backend before that backend is destroyed.
  Close();
  backend_ = std::move(backend);
}

void TMediaPlayer::Open() {
  Close();
  if (fileName_.empty()) Fail("no file name");
  // A '\0' inside the name would cut the path short at the C boundary, so such names are refused.
  if (fileName_.find('\0') != AnsiString::npos || HasUrlScheme(fileName_)) Fail("not a local file");
  const std::string path = win32::FileSystemName(fileName_);
  struct stat st {};
  // stat plus S_ISREG refuses missing paths, folders and devices before anything reaches the
  // backend.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) Fail("file not found");
  std::error_code ec;
  const std::string absolute = std::filesystem::absolute(path, ec).string();
  std::string why;
  TMediaBackend& b = Backend();
  // If making the path absolute fails, the converted path is passed as it is.
  if (!b.Load(ec ? path : absolute, why)) Fail(why);

  // The media loads on the backend's own threads; wait for its answer, for
  // a bounded time, handling everything but the operator's input.
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(openTimeoutMs_);
  TMediaBackend::LoadState state = b.Loaded();
  // With no QCoreApplication there is no loop to wait on, so a load still Pending fails at once as
  // not loaded in time.
  if (state == TMediaBackend::LoadState::Pending && QCoreApplication::instance()) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      state = b.Loaded();
      // The deadline is only checked on each 5 ms tick, so the wait can run a tick past
      // OpenTimeout.
      if (state != TMediaBackend::LoadState::Pending || Clock::now() >= deadline) loop.quit();
    });
    poll.start(5);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  if (state != TMediaBackend::LoadState::Ready) {
    // A failed or timed-out load is unloaded and open_ stays false, so the player is left closed.
    b.Unload();
    Fail(state == TMediaBackend::LoadState::Pending ? "media did not load in time" : "media not supported");
  }
  open_ = true;
}

void TMediaPlayer::Play() {
  if (!open_) Fail("not open");
  std::string why;
  if (!Backend().Play(why)) Fail(why);
}

void TMediaPlayer::Stop() {
  if (!open_) Fail("not open");
  std::string why;
  if (!Backend().Stop(why)) Fail(why);
}

void TMediaPlayer::Close() {
  if (!open_) return;
  // open_ is cleared before Unload, so a second Close returns early.
  open_ = false;
  Backend().Unload();
}

TMPModes TMediaPlayer::Mode() {
  if (!open_) return mpNotReady;
  // Any backend state other than playing, including paused or ended, reports mpStopped.
  return Backend().Playing() ? mpPlaying : mpStopped;
}
