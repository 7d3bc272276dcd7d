#pragma once
// Fixtures of the album container tests: pictures, albums, raw ZIP archives, programs.
#include <utility>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "album/album_stream.h"

namespace vel::test {

// The item's picture at its full size (empty without one).
TBitmap32 FullPicture(const TAlbumItem& item);

// A small picture with a pattern, opaque.
TBitmap32 MakePicture(int width, int height, TColor32 base);

// Fills album with texts, three pictures and (Custom layout) one text item; covers and a
// sound file (written into soundDir) when asked.
void FillAlbum(TAlbumStream& album, TPageLayout layout, bool covers, bool sound,
               const QString& soundDir);

// A ZIP archive written by libzip with the entry names exactly as given; an entry with a
// password is encrypted with traditional PKWARE encryption.
struct TRawEntry {
  QString name;
  QByteArray data;
  QByteArray password = {};
  // When set, the name's bytes as they stand, without the UTF-8 flag (as albums made on
  // Windows store them); name is then unused.
  QByteArray rawName = {};
};
void WriteRawZip(const QString& path, const std::vector<TRawEntry>& entries,
                 bool store = false);

QByteArray ReadFile(const QString& path);
void WriteFile(const QString& path, const QByteArray& data);

// Runs a program; returns its exit code (-1 when it did not run), stdout+stderr in output.
int RunProgram(const QString& program, const QStringList& args, QString* output = nullptr,
               const QByteArray& input = {}, const QString& workDir = {});

// Entries of the Velloria application-data folder (work folders, temporary containers).
QStringList VelloriaEntries();

// An asker that answers from a list and records every question as "caption|label".
struct TScriptedAsker {
  QStringList answers;
  QStringList asked;
  TPasswordAsker Asker();
};

}  // namespace vel::test
