#pragma once
// TAlbumWatcher: notices when the album file a window shows is changed or replaced on
// disk by another program. Writers replace a file by renaming a new one over it, which
// ends a watch on the old file, so the folder is watched as well and the file is watched
// again as it reappears. A change is reported once it has settled (no event for a short
// while), and each state of the file at most once.
#include <QObject>
#include <QString>

#include "platform/file_stamp.h"

class QFileSystemWatcher;
class QTimer;

namespace vel {

class TAlbumWatcher : public QObject {
  Q_OBJECT

 public:
  explicit TAlbumWatcher(QObject* parent = nullptr);

  // Watches file, as it was when stamp was taken (a change since is reported). An empty
  // name stops watching.
  void Watch(const QString& file, const TFileStamp& stamp);
  void Stop() { Watch(QString(), TFileStamp()); }
  QString File() const { return FFile; }
  // The file as it is now counts as seen: nothing is reported until it changes again.
  void Accept();

  // Quiet time after the last event before a change is looked at (a writer may still be
  // at work).
  int SettleMilliseconds = 300;

 signals:
  // The file exists and differs from what was seen and reported so far.
  void Changed();

 private:
  void Event();
  void Settled();

  QFileSystemWatcher* FWatcher = nullptr;
  QTimer* FSettle = nullptr;
  QString FFile;
  TFileStamp FSeen;
};

}  // namespace vel
