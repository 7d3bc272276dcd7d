#include "common/test_files.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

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
  if (!process.waitForFinished(60000)) return false;
  return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

}  // namespace vel::test
