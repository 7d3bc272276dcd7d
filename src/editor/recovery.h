#pragma once
// The recovery copy of the album being edited: its unsaved state kept in the data folder,
// so that a crash, a power cut or a killed session loses at most the last few seconds of
// work. It is written in the background shortly after changes stop (and at least every
// minute while they go on), atomically, as an album folder whose pictures are hard links
// to the work folder's files (copies only where a link cannot be made, files only for
// pictures that exist in memory alone). The password is never written.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>

#include "album/album_stream.h"
#include "gfx/bitmap32.h"

class QTimer;

namespace vel {

// A picture of the recovery copy: a file to link (preferred) or pixels to write.
struct TRecoveryPicture {
  QString File;
  std::shared_ptr<const TBitmap32> Pixels;
  bool Empty() const { return File.isEmpty() && (!Pixels || Pixels->Empty()); }
};

// Everything of the album that a save would write, taken on the window's thread.
struct TRecoveryState {
  QString AlbumFile;  // empty for an album never saved
  QString AlbumStamp;  // TFileStamp::ToText of the album file as last read or written
  bool Protected = false;
  QString Title, Author, Comment, Copyright;
  bool IncludeCovers = false;
  // Background, front cover, back cover, left page, right page.
  TRecoveryPicture Covers[5];
  TPictureAlign Aligns[5] = {};
  TColor32 Colors[5] = {};
  bool IncludeSound = false;
  QString SoundFile;
  bool SoundLoop = false;
  int JpegQuality = kDefaultJpegQuality;
  TResizeMode ResizeMode = TResizeMode::rmLimit;
  int MaxWidth = kDefaultMaxWidth;
  int MaxHeight = kDefaultMaxHeight;
  TPageLayout PageLayout = TPageLayout::Custom;
  struct TItem {
    int Page = 1;
    TItemKind Kind = TItemKind::ikImage;
    QString Placement, Comment, Caption;
    TRecoveryPicture Picture;
  };
  std::vector<TItem> Items;
};

// A recovery copy left by an editor that no longer runs.
struct TRecoveryInfo {
  QString Folder;     // the album folder to restore from
  QString AlbumFile;  // the album it belongs to (empty: a new album)
  QString AlbumStamp;  // that file as the editor knew it (TFileStamp text; may be empty)
  QDateTime Time;     // when it was written
  bool Protected = false;
  QStringList Captions;  // the tree captions of the picture and text items, in item order
};

class TRecoveryCopy : public QObject {
  Q_OBJECT
 public:
  explicit TRecoveryCopy(QObject* parent = nullptr);
  ~TRecoveryCopy() override;

  // Takes the album's state; set by the window.
  std::function<std::shared_ptr<TRecoveryState>()> Capture;

  // The album changed: a copy is written a few seconds after changes stop, and at least
  // every minute while they go on.
  void Changed();
  // Writes the state at once and waits until it is on disk (a signal ends the program).
  void WriteNow();
  // The album was saved or closed without its changes: the copy goes, and nothing is
  // written until the next change.
  void Discard();
  // Waits until no copy is being written (tests and benchmarks).
  void Wait();
  // The folder of this process's copy (it exists once a copy was written).
  QString Folder() const { return FFolder; }
  // Writes of the copy so far.
  int Written() const;

  // The delays, changeable for tests.
  int QuietMilliseconds = 3000;
  int MaxMilliseconds = 60000;

  // Where every copy lives: AppDataSubfolder("Velloria") + "/Recovery", private.
  static QString RecoveryRoot();
  // Copies whose editor no longer runs, newest first.
  static std::vector<TRecoveryInfo> Orphans();
  // Removes a copy's folder.
  static void Remove(const QString& folder);
  // Writes state into folder as an album folder with its recovery notes (used by the
  // background thread; public for tests).
  static void WriteState(const TRecoveryState& state, const QString& folder);

 private:
  void Schedule();
  void Worker();

  QString FFolder;
  QTimer* FQuiet = nullptr;
  QElapsedTimer FDirtySince;
  std::thread FThread;
  mutable std::mutex FMutex;
  std::condition_variable FWake;
  std::condition_variable FIdle;
  std::shared_ptr<TRecoveryState> FPending;
  bool FWriting = false;
  bool FStop = false;
  bool FDiscard = false;
  int FWritten = 0;
};

}  // namespace vel
