/*
 * Gives picture tests known input and tolerant checks: pictures are gradients so every pixel is
 * known in advance, files are read or written whole with a failure giving empty data or doing
 * nothing, a program counts as succeeded only on a normal zero exit within a minute, and bitmaps
 * are compared by their largest colour channel difference.
 */
#include "testutil_pictures.h"

#include <climits>
#include <cstdlib>

#include <QFile>
#include <QProcess>

namespace vel::test {

TBitmap32 PatternPicture(int width, int height) {
  TBitmap32 picture(width, height);
  // Red rises with x from 0 to 255 and green with y; e.g. width 3 gives red 0, 127, 255, and
  // std::max keeps a width or height of 1 from dividing by zero.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      picture.SetPixel(x, y, Color32(uint8_t(x * 255 / std::max(width - 1, 1)),
                                     uint8_t(y * 255 / std::max(height - 1, 1)), 0x60));
  return picture;
}

QByteArray ReadFileBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

void WriteFileBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(bytes);
}

bool RunProgram(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(60000)) return false;
  return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

int MaxChannelDifference(const TBitmap32& a, const TBitmap32& b) {
  // INT_MAX when the sizes differ, so any tolerance check fails; alpha is left out of the
  // comparison.
  if (a.Width() != b.Width() || a.Height() != b.Height()) return INT_MAX;
  int worst = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) {
      const TColor32 p = a.Pixel(x, y), q = b.Pixel(x, y);
      worst = std::max({worst, std::abs(RedOf(p) - RedOf(q)), std::abs(GreenOf(p) - GreenOf(q)),
                        std::abs(BlueOf(p) - BlueOf(q))});
    }
  return worst;
}

bool AllAlphaZero(const TBitmap32& picture) {
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x)
      if (AlphaOf(picture.Pixel(x, y)) != 0) return false;
  return true;
}

}  // namespace vel::test
