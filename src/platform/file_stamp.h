#pragma once
// What a file on disk is at one moment: which file (device and inode), its size and its
// modification time. Two stamps differ when another program wrote to the file in place
// (size or time move) or replaced it (a new inode), so a save can tell that it would undo
// a change it never saw. The change time is left out: a chmod is no change of content.
#include <QString>
#include <QtGlobal>

namespace vel {

struct TFileStamp {
  bool Exists = false;
  quint64 Device = 0, Inode = 0;
  qint64 Size = 0;
  qint64 ModifiedNs = 0;  // nanoseconds since the epoch

  // The stamp of path as it is now (Exists false when there is no such file).
  static TFileStamp Of(const QString& path);
  // A one-line text form, and back; FromText of anything else gives an empty stamp.
  QString ToText() const;
  static TFileStamp FromText(const QString& text);

  bool operator==(const TFileStamp&) const = default;
};

}  // namespace vel
