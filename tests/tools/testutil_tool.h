#pragma once
// Running albumtool as a user does, and the small files its tests feed it.
#include <QByteArray>
#include <QRgb>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace vel::test {

inline const QString kTool = QStringLiteral(VEL_BIN_DIR "/albumtool");

struct TRun {
  int code = -1;  // -1 when the program did not start or crashed
  QString out, err;
};

// Runs albumtool with args, feeding input on its standard input.
// umask: the file-creation mask of the run; -1 keeps the test's own.
TRun Tool(const QStringList& args, const QByteArray& input = {}, int umask = -1);
// A w x h picture of one colour saved as dir/name (format by the name's extension).
QString Picture(const QTemporaryDir& dir, const QString& name, int w, int h, QRgb color);
QByteArray ReadAll(const QString& path);

}  // namespace vel::test
