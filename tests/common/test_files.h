#pragma once
// File and process helpers shared by every test folder.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vel::test {

// An empty array when the file cannot be read.
QByteArray ReadFileBytes(const QString& path);
// A failed write fails the test.
void WriteFileBytes(const QString& path, const QByteArray& bytes);
// Runs a program; true when it exited with 0.
bool RunProgram(const QString& program, const QStringList& arguments);
// An enhanced metafile of its header and end record alone, claiming a width x height
// canvas: a few bytes that can only be drawn whole.
QByteArray ClaimingEmf(qint32 width, qint32 height);
// A baseline JPEG's bytes with its frame header claiming width x height pixels (its data
// then ends early); empty when it has no baseline frame header.
QByteArray WithClaimedJpegSize(QByteArray jpeg, int width, int height);

}  // namespace vel::test
