#pragma once
// Stand-in for the album options panel while options_panel.h is not part of the build:
// it keeps the album's options as they were read, so that an album saves back unchanged.
#if __has_include("editor/options_panel.h")
#include "editor/options_panel.h"
#define VEL_HAVE_OPTIONS_PANEL 1
#else
#include <array>
#include <functional>

#include <QWidget>

#include "album/album_stream.h"

class QTabWidget;

namespace vel {

class TAlbumConfig;

struct TCoverSlot {
  TBitmap32 Picture;
  TPictureAlign Align = TPictureAlign::Stretch;
  TColor32 Color = 0xFFFFFFFF;
};

class TOptionsPanel : public QWidget {
 public:
  TOptionsPanel(TAlbumConfig* config, QWidget* parent = nullptr);

  void CopyToAlbum(TAlbumStream& album, TPageLayout layout) const;
  void CopyFromAlbum(const TAlbumStream& album);
  bool PasswordsDiffer() const { return false; }
  void ShowFirstTab();
  void SetSoundFile(const QString& path) { FSoundFile = path; }
  QString SoundFile() const { return FSoundFile; }
  void SetLayoutIndex(int index) { FLayoutIndex = index; }
  int LayoutIndex() const { return FLayoutIndex; }
  bool IncludeCovers() const { return FIncludeCovers; }
  const TCoverSlot& Slot(int index) const { return FSlots[size_t(index)]; }
  void ShutdownSound() {}

  std::function<void(int)> OnPageLayoutChosen;
  std::function<void()> OnCoversChanged;
  QTabWidget* PageControl1 = nullptr;

 private:
  std::array<TCoverSlot, 5> FSlots;
  bool FIncludeCovers = false;
  int FLayoutIndex = 0;
  QString FSoundFile;
  bool FIncludeSound = false;
  bool FSoundLoop = false;
  QString Title, Author, Copyright, Comment, Password;
  bool Protected = false;
  TResizeMode ResizeMode = TResizeMode::rmLimit;
  int JpegQuality = 90, MaxWidth = 800, MaxHeight = 600;
};

}  // namespace vel
#endif
