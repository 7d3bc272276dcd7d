// Made self-running by the tests: finds the album appended to its own executable, opens it
// and prints what it read, as the viewer does at start-up.
#include <cstdio>
#include <exception>

#include <QCoreApplication>
#include <QFile>

#include "album/album_stream.h"
#include "album/self_running.h"
#include "album/work_folder.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QString self = QFile::symLinkTarget("/proc/self/exe");
  if (!vel::CarriesAlbum(self)) {
    std::printf("no album\n");
    return 3;
  }
  try {
    vel::TAlbumStream album;
    if (!album.Load(self)) {
      std::printf("not loaded\n");
      return 2;
    }
    std::printf("title: %s\nitems: %d\n", album.Title.toUtf8().constData(), album.ItemCount);
    vel::CloseWorkFolder(album.WorkFolder);
  } catch (const std::exception& e) {
    std::printf("error: %s\n", e.what());
    return 1;
  }
  return 0;
}
