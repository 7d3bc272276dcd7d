#include "viewer/album_watcher.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

namespace vel {

TAlbumWatcher::TAlbumWatcher(QObject* parent) : QObject(parent) {
  FWatcher = new QFileSystemWatcher(this);
  FSettle = new QTimer(this);
  FSettle->setSingleShot(true);
  connect(FWatcher, &QFileSystemWatcher::fileChanged, this, &TAlbumWatcher::Event);
  connect(FWatcher, &QFileSystemWatcher::directoryChanged, this, &TAlbumWatcher::Event);
  connect(FSettle, &QTimer::timeout, this, &TAlbumWatcher::Settled);
}

void TAlbumWatcher::Watch(const QString& file, const TFileStamp& stamp) {
  FSettle->stop();
  const QStringList watched = FWatcher->files() + FWatcher->directories();
  if (!watched.isEmpty()) FWatcher->removePaths(watched);
  FFile = file;
  FSeen = stamp;
  if (file.isEmpty()) return;
  const QFileInfo info(file);
  FWatcher->addPath(info.absolutePath());
  FWatcher->addPath(info.absoluteFilePath());
  // A change between the stamp and the watch has raised no event.
  if (TFileStamp::Of(file) != FSeen) Event();
}

void TAlbumWatcher::Accept() {
  FSettle->stop();
  if (!FFile.isEmpty()) FSeen = TFileStamp::Of(FFile);
}

void TAlbumWatcher::Event() {
  if (FFile.isEmpty()) return;
  // A file renamed over the old one is a new file: watch it again.
  if (!FWatcher->files().contains(QFileInfo(FFile).absoluteFilePath()) && QFileInfo::exists(FFile))
    FWatcher->addPath(QFileInfo(FFile).absoluteFilePath());
  FSettle->start(SettleMilliseconds);
}

void TAlbumWatcher::Settled() {
  const TFileStamp now = TFileStamp::Of(FFile);
  // Gone (perhaps for a moment, between a writer's two steps): nothing to reload yet.
  if (!now.Exists || now == FSeen) return;
  FSeen = now;
  emit Changed();
}

}  // namespace vel
