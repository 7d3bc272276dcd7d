/*
 * Takes a stat-based stamp of a file and turns it to and from one line of four numbers, so that a
 * stored stamp can be compared with a fresh one.
 */
#include "platform/file_stamp.h"

#include <sys/stat.h>

#include <QFile>
#include <QStringList>

namespace vel {

TFileStamp TFileStamp::Of(const QString& path) {
  TFileStamp s;
  struct stat st {};
  // An empty path or a failed stat gives the default stamp, Exists false.
  if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0) return s;
  s.Exists = true;
  s.Device = quint64(st.st_dev);
  s.Inode = quint64(st.st_ino);
  s.Size = qint64(st.st_size);
  // For example 12 s and 500 ns give 12000000500.
  s.ModifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return s;
}

QString TFileStamp::ToText() const {
  if (!Exists) return {};
  return QStringLiteral("%1 %2 %3 %4").arg(Device).arg(Inode).arg(Size).arg(ModifiedNs);
}

TFileStamp TFileStamp::FromText(const QString& text) {
  const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  TFileStamp s;
  // A missing file's text is empty, which parses to the default stamp, equal to Of of a missing
  // file.
  if (parts.size() != 4) return s;
  bool ok[4] = {};
  s.Device = parts[0].toULongLong(&ok[0]);
  s.Inode = parts[1].toULongLong(&ok[1]);
  s.Size = parts[2].toLongLong(&ok[2]);
  s.ModifiedNs = parts[3].toLongLong(&ok[3]);
  // One bad field makes the whole stamp empty.
  for (bool b : ok)
    if (!b) return TFileStamp();
  s.Exists = true;
  return s;
}

}  // namespace vel
