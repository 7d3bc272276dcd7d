/*
 * Drives TMp3Player against generated silent MP3 files through the "test" output driver. Each test
 * calls SetOutputDriver, init and Open before Play, and Stop, Close and deinit end the session.
 * Play returns at once while sound goes on in the background, so the tests poll GetPlayerMode
 * until playback leaves the playing mode. Positions and lengths are counted in samples, which is
 * why expectations use multiples of 1152.
 */
#include "services/mp3_player.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>

using vel::TMp3Player;

namespace {

// frames MPEG-1 Layer III frames of silence: 128 kbit/s, 44.1 kHz, mono, 417 bytes each
// (header, all-zero side information and main data), 1152 samples a frame.
QByteArray SilentMp3(int frames) {
  // The header described above is written over the first four bytes; the other 413 bytes stay
  // zero.
  QByteArray frame(417, '\0');
  frame[0] = char(0xFF);
  frame[1] = char(0xFB);
  frame[2] = char(0x90);
  frame[3] = char(0xC0);
  QByteArray data;
  // Frames are simply concatenated, so 40 frames hold 40 × 1152 = 46080 samples.
  for (int i = 0; i < frames; ++i) data += frame;
  return data;
}

// Uses EXPECT_TRUE because gtest's ASSERT macros only work in functions returning void.
QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& data) {
  const QString path = dir.filePath(name);
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(data);
  return path;
}

// Returns false if the player still plays after ms milliseconds, so a stuck player fails the test
// instead of hanging it.
bool WaitUntilStopped(const TMp3Player& player, int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (player.GetPlayerMode() == TMp3Player::kModePlaying) {
    if (std::chrono::steady_clock::now() > until) return false;
    QThread::msleep(10);
  }
  return true;
}

class Mp3PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  QTemporaryDir dir;
};

TEST_F(Mp3PlayerTest, PlaysInBackgroundStopsAndResumesWherePlaybackStopped) {
  const QString file = WriteFile(dir, "Sound.mp3", SilentMp3(40));  // about 1 s
  TMp3Player player;
  player.SetOutputDriver("test");
  player.init();
  player.Open(file);
  ASSERT_TRUE(player.IsOpen());
  const int64_t length = player.GetLength();
  // The bounds let the decoder report fewer samples than the frames hold, but never more.
  EXPECT_GT(length, 30 * 1152);
  EXPECT_LE(length, 40 * 1152);

  player.Play(0, -1);
  EXPECT_EQ(player.GetPlayerMode(), 3);
  // 300 ms lies well inside the roughly one-second sound, so the stop position must fall strictly
  // between 0 and the end.
  QThread::msleep(300);
  player.Stop();
  EXPECT_NE(player.GetPlayerMode(), 3);
  const int64_t stoppedAt = player.GetCurrentPos();
  EXPECT_GT(stoppedAt, 0);
  EXPECT_LT(stoppedAt, length);
  QThread::msleep(100);
  EXPECT_EQ(player.GetCurrentPos(), stoppedAt) << "a stopped sound keeps its place";

  player.Play(player.GetCurrentPos(), -1);
  EXPECT_EQ(player.GetPlayerMode(), 3);
  ASSERT_TRUE(WaitUntilStopped(player, 5000));
  // Playing out to the end leaves the position exactly at the length.
  EXPECT_EQ(player.GetCurrentPos(), length);

  // An end position stops playback there.
  player.Play(0, 1152 * 4);
  ASSERT_TRUE(WaitUntilStopped(player, 5000));
  EXPECT_EQ(player.GetCurrentPos(), 1152 * 4);

  player.Close();
  EXPECT_FALSE(player.IsOpen());
  player.deinit();
}

TEST_F(Mp3PlayerTest, OpeningAnotherSoundReplacesThePlayingOne) {
  const QString a = WriteFile(dir, "a.mp3", SilentMp3(200));
  const QString b = WriteFile(dir, "b.mp3", SilentMp3(10));
  TMp3Player player;
  player.SetOutputDriver("test");
  player.init();
  player.Open(a);
  player.Play(0, -1);
  // Opening while playing stops the old sound and resets the position to 0; the length becomes
  // b's, at most 11520.
  player.Open(b);
  EXPECT_NE(player.GetPlayerMode(), 3);
  EXPECT_EQ(player.GetCurrentPos(), 0);
  EXPECT_LE(player.GetLength(), 10 * 1152);
}

// No audio device, a missing file, a file that is no MP3: nothing plays, nothing is said.
TEST_F(Mp3PlayerTest, FailuresAreQuiet) {
  const QString good = WriteFile(dir, "Sound.mp3", SilentMp3(10));
  const QString junk = WriteFile(dir, "junk.mp3", QByteArray(5000, 'x'));
  const QString empty = WriteFile(dir, "empty.mp3", QByteArray());
  struct TCase {
    const char* name;
    QString file;
    const char* driver;
  } cases[] = {
      {"no device", good, "no-such-output"},
      {"system default, device or not", good, ""},
      {"missing file", dir.filePath("missing.mp3"), "test"},
      {"not an MP3", junk, "test"},
      {"empty file", empty, "test"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Both streams are captured so that any message the player prints fails the case; the player
    // is destroyed before the captures are read, so anything it prints on destruction counts too.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    {
      TMp3Player player;
      player.SetOutputDriver(c.driver);
      player.init();
      player.Open(c.file);
      player.Play(0, -1);
      // Even when nothing can play, the mode must leave playing within five seconds.
      EXPECT_TRUE(WaitUntilStopped(player, 5000));
      player.Stop();
      player.Close();
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

}  // namespace
