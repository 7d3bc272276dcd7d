/*
 * Runs albumtool as a child process and makes or reads the files its tests use. Tool writes the
 * input, then closes standard input so the tool sees its end, and waits before collecting the exit
 * code and both output streams.
 */
#include "tools/testutil_tool.h"

#include <sys/stat.h>

#include <QFile>
#include <QImage>
#include <QProcess>

namespace vel::test {

TRun Tool(const QStringList& args, const QByteArray& input, int umask) {
  QProcess p;
  // The modifier runs in the child before albumtool starts, so the mask changes only that run.
  if (umask >= 0) p.setChildProcessModifier([umask] { ::umask(mode_t(umask)); });
  p.start(kTool, args);
  TRun r;
  if (!p.waitForStarted(20000)) return r;
  if (!input.isEmpty()) p.write(input);
  p.closeWriteChannel();
  p.waitForFinished(120000);
  r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
  r.err = QString::fromLocal8Bit(p.readAllStandardError());
  return r;
}

QString Picture(const QTemporaryDir& dir, const QString& name, int w, int h, QRgb color) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(color);
  const QString path = dir.path() + "/" + name;
  image.save(path);
  return path;
}

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace vel::test
