#include "services/mp3_player.h"

#include <mpg123.h>
#include <out123.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace vel {

namespace {

// The output driver that opens on this machine for the wanted one (empty: the default
// list), or empty when none does. libout123 and the sound libraries under it print their
// failures to stderr whatever its quiet flag says, so the search runs once per wanted
// driver, with stderr silenced, and the answer is kept for the program's life; playback
// then opens the driver found by name and meets no failing module again.
QString ResolveOutput(const QString& wanted) {
  static std::mutex lock;
  static std::map<QString, QString> known;
  std::lock_guard<std::mutex> guard(lock);
  auto it = known.find(wanted);
  if (it != known.end()) return it->second;

  std::fflush(stderr);
  const int saved = ::dup(STDERR_FILENO);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
  QString found;
  if (out123_handle* ao = out123_new()) {
    out123_param_int(ao, OUT123_FLAGS, OUT123_QUIET);
    // By default only outputs to a sound server or a sound card count: the library's own
    // fallbacks (OpenAL's null device, "dummy") accept sound that is never played and can
    // keep a drain waiting for ever.
    const QByteArray name = wanted.isEmpty() ? QByteArray("pulse,alsa,jack,oss,sndio,portaudio")
                                             : wanted.toLatin1();
    if (out123_open(ao, name.constData(), nullptr) == OUT123_OK) {
      char* driver = nullptr;
      char* device = nullptr;
      if (out123_driver_info(ao, &driver, &device) == OUT123_OK && driver)
        found = QString::fromLatin1(driver);
    }
    out123_del(ao);
  }
  std::fflush(stderr);
  if (saved >= 0 && null >= 0) ::dup2(saved, STDERR_FILENO);
  if (saved >= 0) ::close(saved);
  if (null >= 0) ::close(null);
  known[wanted] = found;
  return found;
}

}  // namespace

TMp3Player::TMp3Player() = default;

TMp3Player::~TMp3Player() { Close(); }

TMp3Player& TMp3Player::Instance() {
  static TMp3Player player;
  return player;
}

void TMp3Player::init() {
  if (FInitialised) return;
  mpg123_init();  // a no-op on current libraries, required on old ones
  FInitialised = true;
}

void TMp3Player::deinit() {
  Close();
  FInitialised = false;
}

void TMp3Player::Open(const QString& path) {
  Close();
  int err = MPG123_OK;
  mpg123_handle* mh = mpg123_new(nullptr, &err);
  if (!mh) return;
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  long rate = 0;
  int channels = 0, encoding = 0;
  if (mpg123_open(mh, path.toLocal8Bit().constData()) != MPG123_OK ||
      mpg123_getformat(mh, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 ||
      channels <= 0) {
    mpg123_delete(mh);
    return;
  }
  // Keep the format fixed for the whole stream so the output never needs reopening.
  mpg123_format_none(mh);
  mpg123_format(mh, rate, channels, encoding);
  mpg123_scan(mh);  // exact length, also for streams without a length header
  const off_t length = mpg123_length(mh);
  mpg123_seek(mh, 0, SEEK_SET);
  FLength = length < 0 ? 0 : int64_t(length);
  FHandle = mh;
  FRate = rate;
  FChannels = channels;
  FEncoding = encoding;
  FPosition = 0;
}


void TMp3Player::Play(int64_t start, int64_t end) {
  JoinThread();
  if (!FHandle) return;
  if (start < 0) {
    FPosition = FLength;  // -1: the end; nothing is left to play
    return;
  }
  FOutput = ResolveOutput(FDriver);
  if (FOutput.isEmpty()) return;
  const off_t at = mpg123_seek(FHandle, off_t(start), SEEK_SET);
  if (at < 0) return;
  FPosition = int64_t(at);
  FStopRequest = false;
  FPlaying = true;
  FThread = std::thread([this, end] { Run(end); });
}

void TMp3Player::Run(int64_t end) {
  out123_handle* ao = out123_new();
  bool ok = ao != nullptr;
  if (ok) {
    out123_param_int(ao, OUT123_FLAGS, OUT123_QUIET);
    const QByteArray driver = FOutput.toLatin1();
    ok = out123_open(ao, driver.constData(), nullptr) == OUT123_OK &&
         out123_start(ao, FRate, FChannels, FEncoding) == OUT123_OK;
  }
  const bool paced = FDriver == QLatin1String("test");
  const int frameBytes = ok ? out123_encsize(FEncoding) * FChannels : 0;
  if (ok && frameBytes > 0) {
    std::vector<unsigned char> buffer(mpg123_outblock(FHandle));
    const auto t0 = std::chrono::steady_clock::now();
    int64_t played = 0;
    while (!FStopRequest) {
      size_t done = 0;
      const int r = mpg123_read(FHandle, buffer.data(), buffer.size(), &done);
      size_t bytes = done;
      const int64_t pos = FPosition.load();
      if (end >= 0 && pos + int64_t(bytes / size_t(frameBytes)) > end)
        bytes = size_t(std::max<int64_t>(0, end - pos)) * size_t(frameBytes);
      if (bytes > 0 && FMuted.load()) std::memset(buffer.data(), 0, bytes);  // signed samples
      if (bytes > 0) out123_play(ao, buffer.data(), bytes);
      const int64_t samples = int64_t(bytes / size_t(frameBytes));
      FPosition = pos + samples;
      played += samples;
      if (paced) {
        const auto due = t0 + std::chrono::microseconds(played * 1000000 / FRate);
        while (!FStopRequest && std::chrono::steady_clock::now() < due)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      if (r != MPG123_OK && r != MPG123_NEW_FORMAT) break;  // end of stream or damage
      if (end >= 0 && FPosition.load() >= end) break;
    }
    if (FStopRequest)
      out123_drop(ao);
    else
      out123_drain(ao);
  }
  if (ao) out123_del(ao);
  FPlaying = false;
}

void TMp3Player::JoinThread() {
  if (FThread.joinable()) {
    FStopRequest = true;
    FThread.join();
  }
  FStopRequest = false;
  FPlaying = false;
}

void TMp3Player::Stop() {
  JoinThread();
  // The decoder may have read ahead of what was played; continue from what was played.
  if (FHandle) mpg123_seek(FHandle, off_t(FPosition.load()), SEEK_SET);
}

void TMp3Player::Close() {
  JoinThread();
  if (FHandle) {
    mpg123_close(FHandle);
    mpg123_delete(FHandle);
    FHandle = nullptr;
  }
  FPosition = 0;
  FLength = 0;
}

}  // namespace vel
