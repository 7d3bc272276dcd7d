#pragma once
// TMp3Player: the background-sound player of both programs. Every operation returns at
// once; playback runs on a thread of the player's own. A sound that cannot be opened or
// decoded, or a machine without an audio device, plays nothing and reports nothing.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include <QString>

struct mpg123_handle_struct;

namespace vel {

class TMp3Player {
 public:
  static constexpr int kModePlaying = 3;
  static constexpr int kModeStopped = 0;

  TMp3Player();
  ~TMp3Player();
  TMp3Player(const TMp3Player&) = delete;
  TMp3Player& operator=(const TMp3Player&) = delete;

  void init();
  void deinit();
  // The file becomes the current sound, replacing any earlier one.
  void Open(const QString& path);
  // Plays the current sound from start to end (positions from GetCurrentPos, 0 for the
  // beginning, -1 for the end) in the background.
  void Play(int64_t start, int64_t end = -1);
  // Stops playback; the position stays where it stopped.
  void Stop();
  // Releases the current sound.
  void Close();
  // Position in samples from the beginning of the current sound.
  int64_t GetCurrentPos() const { return FPosition.load(); }
  // kModePlaying (3) while playing.
  int GetPlayerMode() const { return FPlaying.load() ? kModePlaying : kModeStopped; }
  // Length of the current sound in samples; 0 when none is open.
  int64_t GetLength() const { return FLength; }

  // libout123 output driver: empty for the system's default device; "test" discards the
  // sound, paced at its real duration (for tests and machines without sound).
  void SetOutputDriver(const QString& driver) { FDriver = driver; }
  QString OutputDriver() const { return FDriver; }
  bool IsOpen() const { return FHandle != nullptr; }
  // Muted, the sound plays on in silence (its time goes on as if heard).
  void SetMuted(bool on) { FMuted = on; }
  bool Muted() const { return FMuted.load(); }

  // The program-wide player.
  static TMp3Player& Instance();

 private:
  void Run(int64_t end);
  void JoinThread();

  QString FDriver;
  QString FOutput;  // the driver that opened for FDriver
  mpg123_handle_struct* FHandle = nullptr;
  int64_t FLength = 0;
  long FRate = 0;
  int FChannels = 0;
  int FEncoding = 0;
  bool FInitialised = false;
  std::thread FThread;
  std::atomic<bool> FStopRequest{false};
  std::atomic<bool> FPlaying{false};
  std::atomic<bool> FMuted{false};
  std::atomic<int64_t> FPosition{0};
};

}  // namespace vel
