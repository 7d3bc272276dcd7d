#pragma once
// TMainViewer: the main window of leafturn. Opens albums (.abm containers, folders and
// self-running albums), builds the page-flip book from their pages, plays their sound and
// keeps the recent files and its placement in the settings store.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QElapsedTimer>
#include <QMainWindow>
#include <QStringList>

#include "album/album_stream.h"
#include "layers/page_renderer.h"
#include "platform/file_stamp.h"

class QAction;
class QHBoxLayout;
class QLabel;
class QMenu;
class QProgressBar;
class QShortcut;
class QToolBar;
class QTimer;
class QToolButton;

namespace vel {

class TPageBuilder;

class TAlbumConfig;
class TAlbumWatcher;
class TFlipAlbum;
class TInfoForm;
class TPageOverview;
class TPageSharpener;
class TSettingsForm;
class TSlideshow;
class TStartPanel;
class TWheelTurner;

// How the program was started: the first command-line argument (quotes removed later) and
// the program file, which may carry a self-running album.
struct TViewerStart {
  QString Argument;
  QString ProgramFile;
};

// path made absolute against the working directory of the moment (empty stays empty).
// Paths are made absolute where they enter (command line, dialogs, recent list), since the
// working directory then is the one the user meant.
QString AbsolutePath(const QString& path);

// True when file carries the self-running album marker (the 32-bit value 250 at 128).
bool HasSelfRunningMarker(const QString& file);

// wanted (a window's client rectangle) moved and shrunk so that, with its frame, it lies
// inside area; never smaller than minimum.
QRect FitIntoArea(const QRect& wanted, const QMargins& frame, const QRect& area,
                  const QSize& minimum);

class TMainViewer : public QMainWindow {
  Q_OBJECT

 public:
  // config: the settings store to use (not owned); null makes and owns the program's own
  // (Leafturn.ini in the app-data folder).
  explicit TMainViewer(const TViewerStart& start, TAlbumConfig* config = nullptr,
                       QWidget* parent = nullptr);
  ~TMainViewer() override;

  // Closes the open album, loads file and builds the book: it returns once the first
  // spread is shown, and the other pages follow while the window runs (BookComplete).
  // Errors are shown in a message box; false when the album could not be opened.
  bool OpenAlbum(const QString& file);
  void CloseAlbum();
  // Starts building the book from album, which must stay alive until BookComplete() or
  // CloseAlbum (OpenAlbum keeps it).
  void BuildBook(TAlbumStream& album);
  // Every page of the open album is in the book (true with no album open).
  bool BookComplete() const { return !FBuilder; }
  // Keeps the window drawn until the book is complete; false when building failed.
  bool WaitForBook();
  void AlbumProgress(TAlbumStream& album, TAlbumProgressKind kind, const QString& message,
                     int percent);
  void FillRecentMenu(QMenu* menu);
  void AddRecentFile(const QString& file);
  void RecentFileClick(const QString& file);
  void UpdateButtons();
  void ShowToolbarCaptions(bool on);
  // Applies the settings the settings dialog changes at once (bar picture, speed, comments,
  // captions).
  void ApplySettings();
  // Opens the file named at start-up, once.
  void OpenPendingFile();

  // Commands.
  void OpenClick();
  void PreviousClick();
  void NextClick();
  void ToggleViewClick();
  void InfoClick();
  void SettingsClick();
  void PropertiesClick();
  void CopyClick(int tag);
  void AlbumModeClick();
  void PhotoModeClick();
  void ContentsClick();
  void AboutClick();
  void ToggleFullScreen();

  // --- Where am I: position, go to, overview, slideshow, sound ---
  // Pages of the open album (0 with none).
  int AlbumPageCount() const { return FAlbumPages; }
  // Where the book is, as the status line says it: "Cover", "Page 1 of 24", "Pages 4-5 of
  // 24", "Back cover", or "Picture 7 of 60" in the photo view; empty with no album.
  QString PositionText() const;
  // Goes to album page `page` (1-based; beyond either end the nearest page) at once, as
  // Home and End do, in the album view.
  void GoToPage(int page);
  void GoToPageClick();
  // Asks for a page number (current page, page count); nothing when cancelled. Tests
  // answer instead of the dialog.
  std::function<std::optional<int>(int, int)> AskPageNumber;
  void ToggleOverview();
  bool OverviewShown() const;
  // The overview's tiles: the front cover, the album's pages, the back cover.
  void OverviewTileChosen(int tile);
  // The tiles of the spread on show.
  std::vector<int> CurrentTiles() const;
  void PlayClick();
  // Pause/continue and mute of the album's sound.
  void SoundPauseClick();
  void MuteClick();
  bool SoundPaused() const { return FSoundPaused; }

  TPageOverview* Overview = nullptr;
  TSlideshow* Slideshow = nullptr;
  TWheelTurner* WheelTurner = nullptr;
  TStartPanel* StartPanel = nullptr;
  QLabel* PageIndicator = nullptr;
  QAction* GoToPageAction = nullptr;
  QAction* OverviewAction = nullptr;
  QAction* PlayAction = nullptr;
  QAction* SoundPauseAction = nullptr;
  QAction* MuteAction = nullptr;
  QToolButton* PlayButton = nullptr;
  QToolButton* OverviewButton = nullptr;
  QToolButton* GoToButton = nullptr;
  QToolButton* SoundPauseButton = nullptr;
  QToolButton* MuteButton = nullptr;
  QAction* FullScreenAction = nullptr;
  QToolButton* FullScreenButton = nullptr;
  // The tool bar's overflow: the buttons that do not fit the window, in a menu.
  QToolButton* OverflowButton = nullptr;
  QMenu* OverflowMenu = nullptr;
  // Builds the overflow menu from the hidden buttons as they stand (runs as it opens).
  void FillOverflowMenu();
  // The menu, tool and status bars are shown (in full screen only near the screen's edges).
  bool BarsShown() const;

  // State.
  QString AlbumFile() const { return FAlbumFile; }
  QString WorkFolder() const { return FWorkFolder; }
  QString PendingFile() const { return FPendingFile; }
  QString ApplicationTitle() const { return FApplicationTitle; }
  bool PlayerInitialised() const { return FPlayerInitialised; }
  TAlbumConfig& Config() { return *FConfig; }
  TFlipAlbum* FlipAlbum1 = nullptr;
  TPageSharpener* PageSharpener = nullptr;  // the book's pages at the size shown
  TInfoForm* InfoForm = nullptr;
  TSettingsForm* SettingsForm() const { return FSettingsForm; }
  // The control bar's picture (empty when none).
  bool HasBarPicture() const { return FHasBarPicture; }

  // Widgets, for the settings dialog and tests.
  QLabel* StatusPanel0 = nullptr;  // "Wait" / "Ready"
  QLabel* StatusPanel1 = nullptr;  // the current step
  QProgressBar* ProgressBar = nullptr;
  QWidget* ControlBar = nullptr;
  QToolBar* ToolBar1 = nullptr;
  QToolButton* ToolButton1 = nullptr;  // Open
  QToolButton* ToolButton2 = nullptr;  // Previous
  QToolButton* ToolButton3 = nullptr;  // Next
  QToolButton* ToolButton4 = nullptr;  // View
  QToolButton* ToolButton5 = nullptr;  // Info
  QToolButton* ToolButton6 = nullptr;  // Settings
  QMenu* FileMenu = nullptr;
  QMenu* EditMenu = nullptr;
  QMenu* ViewMenu = nullptr;
  QMenu* RecentMenu = nullptr;   // File > Recent Files
  QMenu* PopupMenu1 = nullptr;   // the book's
  QMenu* PopupMenu2 = nullptr;   // the Open button's drop-down
  QMenu* RecentMenu2 = nullptr;  // its Recent Files
  QAction* PropertiesAction = nullptr;
  QAction* InfoAction = nullptr;
  QAction* NextAction = nullptr;
  QAction* PreviousAction = nullptr;
  QAction* AlbumModeAction = nullptr;
  QAction* PhotoModeAction = nullptr;
  QList<QAction*> EditActions;

  // The album on show was changed on disk by another program: asks whether to reload it
  // (at the page shown), once the window is not busy with something else.
  void OfferReload();
  TAlbumWatcher* AlbumWatcher = nullptr;

  // Runs once after the start-up album has been opened (the program's --screenshot).
  std::function<void()> OnStartupAlbumOpened;

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // When a step of a long operation was last drawn.
  QElapsedTimer FProgressClock;
  void CreateActions();
  void CreateToolBar();
  void LoadBarPicture();
  void CenterControlBar();
  // Places the window at wanted, kept inside its screen's available area.
  void FitToScreen(const QRect& wanted);
  void PlaceProgressBar();
  void SetCaption(const QString& caption);
  // Appends the pages the builder has ready (waiting up to timeoutMs for the first);
  // finishes the book when the last is in.
  void TakePages(int timeoutMs);
  void FinishBook();
  void FailBook(const QString& message);
  void ShowBuildProgress();
  void ShowReady();
  void StartupAlbumOpened();
  void SaveWindowState();
  void FileMenuShow();
  void EditMenuShow();
  void ViewMenuShow();
  // Runs a command, showing any error in a message box.
  void Guard(const std::function<void()>& command);
  void CreateNavigation();
  void UpdatePosition();
  // Hands the overview the book's pages it has not had yet.
  void FeedOverview();
  void ShowSlideshowState();
  void UpdateSoundActions();
  void ApplySlideshowSettings();
  void ShowBars(bool top, bool bottom);
  void FitToolBar();
  // The start panel shows while no album is open (and none is being opened).
  void UpdateStartPanel();

  std::unique_ptr<TAlbumConfig> FOwnConfig;
  QHBoxLayout* FBarRow = nullptr;
  TAlbumConfig* FConfig = nullptr;
  TSettingsForm* FSettingsForm = nullptr;
  QString FAlbumFile;
  QString FWorkFolder;
  QString FPendingFile;
  QString FApplicationTitle;
  QString FSaveName;
  bool FPlayerInitialised = false;
  bool FShownOnce = false;
  bool FStateSaved = false;
  bool FHasBarPicture = false;
  bool FOpening = false;
  // The album whose pages are still being built, its builder and what the pages are
  // rendered on; all gone once the book is complete.
  std::unique_ptr<TAlbumStream> FBuildAlbum;
  std::unique_ptr<TPageBuilder> FBuilder;
  QString FBuildFile;
  TFileStamp FBuildStamp;  // the album file as it was when its loading began
  // A reload of the album asked for and waiting for the window to be idle; the question
  // on show; the album page to show once the reloaded book is complete.
  bool FReloadWanted = false;
  bool FAskingReload = false;
  int FReloadPage = 0;
  QTimer* FReloadRetry = nullptr;
  // Opening, building, dragging a sheet, or a modal dialog or menu on show.
  bool Busy() const;
  TPageBackground FBuildLeft, FBuildRight;
  // The one picture of all blank right (0) and left (1) pages of the book being built.
  std::shared_ptr<const TBitmap32> FBlankPages[2];
  bool FBuildFailed = false;
  bool FTaking = false;
  bool FStartupWaiting = false;
  QTimer* FBuildTimer = nullptr;
  bool FMaximizedBeforeFullScreen = false;
  QShortcut* FLeaveFullScreen = nullptr;
  int FAlbumPages = 0;
  int FOverviewFed = 0;  // book pages handed to the overview
  bool FHasSound = false;
  bool FSoundPaused = false;
  QStringList FStartRecent;
  QList<QToolButton*> FOverflowActions;  // the buttons hidden for want of room  // the recent files the start panel shows
};

}  // namespace vel
