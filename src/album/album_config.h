#pragma once
// TAlbumConfig: the settings of one program (default covers and backgrounds, the viewer's
// display options, recent files, window placement), kept in an ini file in the user's
// application-data folder: Leafturn.ini for the viewer, Quillbind.ini for the editor.
#include <QHash>
#include <QString>
#include <QStringList>

#include "album/album_stream.h"

namespace vel {

class TAlbumConfig {
 public:
  static constexpr int kMaxRecentFiles = 10;

  // iniName is the file's name without folder ("Leafturn.ini"); the file lies in the
  // app-data folder "Velloria". programFolder holds the "Default" pictures; empty means
  // the running program's folder.
  explicit TAlbumConfig(const QString& iniName = QStringLiteral("Leafturn.ini"),
                        const QString& programFolder = QString());

  // Reads the file (missing or malformed keys give the defaults) and hands the layout
  // reader its default background placement.
  void Load();
  // Writes every field back; write errors are ignored.
  void Save();
  // Puts path at the front of the recent files (a path already listed, compared without
  // regard to case, moves there) and keeps at most kMaxRecentFiles.
  void AddRecentFile(const QString& path);
  // The factory values of the "Defaults" section.
  void ResetDefaults();

  QString FileName() const { return FFileName; }
  void SetFileName(const QString& path) { FFileName = path; }
  QString ProgramFolder() const { return FProgramFolder; }
  // ProgramFolder + "/Default/" + name.
  QString DefaultPath(const QString& name) const;

  // Section "Defaults".
  QString DefBarBackground;
  QString DefBackground;
  TPictureAlign DefBackgroundAlign = TPictureAlign::Tile;
  TColor32 DefBackgroundColor = 0xFFF0F0F0;
  QString DefFrontCover;
  TPictureAlign DefFrontCoverAlign = TPictureAlign::Stretch;
  TColor32 DefFrontCoverColor = 0xFF7F7F7F;
  QString DefBackCover;
  TPictureAlign DefBackCoverAlign = TPictureAlign::Stretch;
  TColor32 DefBackCoverColor = 0xFF7F7F7F;
  QString DefLeftPage;
  TPictureAlign DefLeftPageAlign = TPictureAlign::Stretch;
  TColor32 DefLeftPageColor = 0xFFFFFFFF;
  QString DefRightPage;
  TPictureAlign DefRightPageAlign = TPictureAlign::Stretch;
  TColor32 DefRightPageColor = 0xFFFFFFFF;
  int FlipSpeed = 5;
  bool AlwaysUseDefCovers = false;
  bool PlayBackgroundSound = true;
  bool ShowAlbumInfo = false;
  bool CheckAssociations = true;
  bool ShowComments = true;
  bool ShowCaptions = false;
  // The book fills the window with pages rendered at the size shown (off: 500 x 600 pages).
  bool FitBookToWindow = true;
  // Megabytes of decoded pictures the viewer holds at once while it builds pages.
  int DecodeMemory = 384;
  // Seconds between the slideshow's turns (1..60), and whether it starts over at the end.
  int SlideshowInterval = 5;
  bool SlideshowLoop = false;

  // Section "MRUList", most recent first.
  QStringList MRUList;
  // The albums' titles by path, for the recent files that have one (kept beside them in
  // the section, "Title<n>" for "Item<n>").
  QHash<QString, QString> RecentTitles;

  // Section "Form".
  int Left = 0;
  int Top = 0;
  int Width = 800;
  int Height = 600;
  bool Maximized = true;

 private:
  void DefaultForm();
  QString FFileName;
  QString FProgramFolder;
};

// The program-wide settings store, installed by the main window; null before.
TAlbumConfig* AlbumConfig();
void SetAlbumConfig(TAlbumConfig* config);

}  // namespace vel
