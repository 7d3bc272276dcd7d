/*
 * Test helpers: whole-file reading and writing, running a program to completion, and building
 * picture bytes whose headers claim sizes their data cannot back. ClaimingEmf builds a metafile
 * from nothing, while WithClaimedJpegSize patches an existing JPEG. Both write fixed offsets,
 * little-endian for EMF and big-endian for JPEG.
 */
#include "common/test_files.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QtEndian>

namespace vel::test {

QByteArray ReadFileBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

void WriteFileBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
    ADD_FAILURE() << "cannot write " << path.toStdString();
}

bool RunProgram(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  // A program still running after 60 seconds, or one that crashed, fails like a nonzero exit.
  if (!process.waitForFinished(60000)) return false;
  return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QByteArray ClaimingEmf(qint32 width, qint32 height) {
  QByteArray b(88 + 20, '\0');
  auto put = [&b](int at, quint32 v) { qToLittleEndian<quint32>(v, b.data() + at); };
  put(0, 1);  // header record
  put(4, 88);
  put(16, quint32(width - 1));  // bounds, inclusive
  put(20, quint32(height - 1));
  put(40, 0x464D4520);  // " EMF"
  put(44, 0x10000);
  put(48, quint32(b.size()));
  put(52, 2);
  put(72, 1024);  // device size in pixels
  put(76, 768);
  put(80, 320);  // and in millimetres
  put(84, 240);
  put(88, 14);  // end record
  put(92, 20);
  return b;
}

QByteArray WithClaimedJpegSize(QByteArray jpeg, int width, int height) {
  // Height sits at sof+5, after the marker, segment length and precision byte; only the first
  // marker found is patched.
  const qsizetype sof = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
  if (sof < 0 || sof + 9 > jpeg.size()) return {};
  qToBigEndian<quint16>(quint16(height), jpeg.data() + sof + 5);
  qToBigEndian<quint16>(quint16(width), jpeg.data() + sof + 7);
  return jpeg;
}

}  // namespace vel::test
