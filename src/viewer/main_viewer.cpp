#include "viewer/main_viewer.h"

#include <utility>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QComboBox>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTextEdit>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QMimeData>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>
#include <QtEndian>
#include <QScopedValueRollback>

#include "gfx/error.h"
#include "icons/tool_icons.h"
#include "layers/page_pipeline.h"
#include "layers/page_renderer.h"
#include "album/album_config.h"
#include "album/album_container.h"
#include "album/self_running.h"
#include "album/work_folder.h"
#include "services/file_association.h"
#include "services/mp3_player.h"
#include "formats/picture_formats.h"
#include "formats/picture_plugin.h"
#include "services/help.h"
#include "services/prompt_service.h"
#include "services/recent_menu_widget.h"
#include "services/properties_dialog.h"
#include "viewer/album_watcher.h"
#include "viewer/convert.h"
#include "viewer/flip_album.h"
#include "viewer/goto_page_dialog.h"
#include "viewer/info_form.h"
#include "viewer/page_overview.h"
#include "viewer/page_sharpener.h"
#ifndef VEL_LEAN_VIEWER
#include "viewer/print_actions.h"
#include "viewer/web_actions.h"
#endif
#include "viewer/settings_form.h"
#include "viewer/slideshow.h"
#include "viewer/start_panel.h"
#include "viewer/wheel_turner.h"
#include "vel_version.h"

namespace vel {

namespace {

const QString kProduct = QStringLiteral("Marlowen Velloria");
// A self-running album made here is a program without an extension: "All files" lets it be
// chosen, and Load knows any album by its content.
const QString kOpenFilter = QStringLiteral(
    "Velloria Files (*.abm)|*.abm|Self-running albums (*)|*|All files (*)|*");
// Shows every hint of the application for kHintHidePause, not Qt's own length-based time.
class THintPause : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::ToolTip) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->toolTip().isEmpty()) return false;
    auto* help = static_cast<QHelpEvent*>(event);
    QToolTip::showText(help->globalPos(), widget->toolTip(), widget, QRect(), kHintHidePause);
    return true;
  }
};

QString ErrorText(const std::exception& e) { return QString::fromStdString(e.what()); }

// text with the pictures of the work folder `folder` named as the album names them: the
// private folder a protected album is unpacked into is nobody's business.
QString WithoutWorkFolder(QString text, const QString& folder) {
  if (folder.isEmpty()) return text;
  const QString clean = QDir::cleanPath(folder);
  text.replace(clean + QLatin1Char('/'), QString());
  text.replace(QDir::toNativeSeparators(clean) + QDir::separator(), QString());
  return text;
}

// The keys that turn the book.
bool IsPageKey(const QKeyEvent& key) {
  if (key.modifiers() & ~Qt::KeypadModifier) return false;
  switch (key.key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Space:
      return true;
    default:
      return false;
  }
}

// Widgets that keep the page keys for their text.
bool IsTextField(const QWidget* w) {
  if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
      qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w))
    return true;
  const auto* combo = qobject_cast<const QComboBox*>(w);
  return combo && combo->isEditable();
}

// The page keys turn the book wherever the focus is in the window (the tool bar, the menu
// bar after a menu was closed), except in a text field and in the page overview, whose
// arrows move between its tiles.
class TPageKeys : public QObject {
 public:
  TPageKeys(QWidget* window, TFlipAlbum* book, QWidget* overview)
      : QObject(window), FWindow(window), FBook(book), FOverview(overview) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
      return false;
    auto* w = qobject_cast<QWidget*>(watched);
    // Without pages there is nothing to turn: the keys stay with the start panel's buttons.
    if (!w || w == FBook || w->window() != FWindow || !FBook->isVisible() ||
        FBook->PageCount() == 0)
      return false;
    const auto& key = *static_cast<QKeyEvent*>(event);
    if (!IsPageKey(key) || IsTextField(w) || w == FOverview || FOverview->isAncestorOf(w))
      return false;
    if (event->type() == QEvent::ShortcutOverride) {
      // Ours, before any shortcut of the widget.
      event->accept();
      return true;
    }
    // The menu bar leaves its keyboard mode when the book takes the focus back.
    if (qobject_cast<QMenuBar*>(w)) FBook->setFocus(Qt::OtherFocusReason);
    const std::unique_ptr<QKeyEvent> copy(key.clone());
    QCoreApplication::sendEvent(FBook, copy.get());
    return true;
  }

 private:
  QWidget* FWindow;
  TFlipAlbum* FBook;
  QWidget* FOverview;
};



// Ends a book update however the building ends, so a failed album leaves a usable book.
class TBookUpdate {
 public:
  explicit TBookUpdate(TFlipAlbum* book) : FBook(book) { FBook->BeginUpdate(); }
  ~TBookUpdate() {
    if (FActive) FBook->EndUpdate();
  }
  void End() {
    FBook->EndUpdate();
    FActive = false;
  }
  void Begin() {
    FBook->BeginUpdate();
    FActive = true;
  }

 private:
  TFlipAlbum* FBook;
  bool FActive = true;
};

// The default pictures come from the settings: one that cannot be read leaves its part of
// the book plain, as a missing one does (the book has emptied its copy already).
void LoadDefaultPicture(TFlipAlbum* book,
                        void (TFlipAlbum::*load)(const QString&, TPictureAlign, TColor32),
                        const QString& file, TPictureAlign placement, TColor32 colour) {
  try {
    const TAlbumConfig* config = AlbumConfig();
    (book->*load)(config ? config->PictureOrBuiltIn(file) : file, placement, colour);
  } catch (const EVelloriaError&) {
  }
}

}  // namespace

QString AbsolutePath(const QString& path) {
  if (path.isEmpty()) return path;
  return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool HasSelfRunningMarker(const QString& file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly) || !f.seek(kSelfRunningMarkerPos)) return false;
  uchar bytes[4];
  if (f.read(reinterpret_cast<char*>(bytes), 4) != 4) return false;
  return qFromLittleEndian<quint32>(bytes) == kSelfRunningMarker;
}

TMainViewer::TMainViewer(const TViewerStart& start, TAlbumConfig* config, QWidget* parent)
    : QMainWindow(parent) {
  setMinimumSize(200, 200);
  resize(729, 534);
  SetCaption(kProduct);
  RegisterPictureFormats();

  // The file to open: the argument without its quotes, else this program when it carries
  // an album.
  FPendingFile = start.Argument;
  FPendingFile.remove(QLatin1Char('"'));
  if (FPendingFile.isEmpty() && !start.ProgramFile.isEmpty() &&
      HasSelfRunningMarker(start.ProgramFile))
    FPendingFile = start.ProgramFile;
  FPendingFile = AbsolutePath(FPendingFile);
  if (qApp) qApp->installEventFilter(new THintPause(this));

  // Status bar: state panel, step panel and the progress bar lying on it.
  StatusPanel0 = new QLabel(QStringLiteral("Ready"));
  StatusPanel0->setAlignment(Qt::AlignCenter);
  StatusPanel0->setFixedWidth(100);
  StatusPanel1 = new QLabel;
  StatusPanel1->setMinimumWidth(50);
  statusBar()->addWidget(StatusPanel0);
  statusBar()->addWidget(StatusPanel1, 1);
  PageIndicator = new QLabel;
  PageIndicator->setAlignment(Qt::AlignCenter);
  PageIndicator->setMinimumWidth(130);
  statusBar()->addWidget(PageIndicator);
  // The progress bar keeps its own place at the status bar's right end, so the step's
  // message is never drawn under it.
  ProgressBar = new QProgressBar(statusBar());
  ProgressBar->setRange(0, 100);
  ProgressBar->setTextVisible(false);
  ProgressBar->setFixedSize(300, 15);
  statusBar()->addPermanentWidget(ProgressBar);
  ProgressBar->hide();
  AlbumWatcher = new TAlbumWatcher(this);
  connect(AlbumWatcher, &TAlbumWatcher::Changed, this, [this] { Guard([this] { OfferReload(); }); });
  FReloadRetry = new QTimer(this);
  FReloadRetry->setSingleShot(true);
  FReloadRetry->setInterval(500);
  connect(FReloadRetry, &QTimer::timeout, this, [this] {
    if (FReloadWanted) Guard([this] { OfferReload(); });
  });
  FBuildTimer = new QTimer(this);
  FBuildTimer->setInterval(0);
  connect(FBuildTimer, &QTimer::timeout, this, [this] {
    // Nothing may escape into the event loop: a page that cannot be built ends the book.
    try {
      TakePages(10);
    } catch (const std::exception& e) {
      FailBook(ErrorText(e));
    }
  });

  if (config) {
    FConfig = config;
  } else {
    FOwnConfig = std::make_unique<TAlbumConfig>();
    FConfig = FOwnConfig.get();
  }
  FConfig->Load();
  // A relative recent file (written by hand or by an older version) names no file for
  // certain: the folder it was relative to is unknown, so it is dropped, not guessed.
  FConfig->MRUList.removeIf([](const QString& f) { return QFileInfo(f).isRelative(); });
  SetAlbumConfig(FConfig);

  auto* central = new QWidget(this);
  // Full screen shows the bars when the pointer reaches an edge, wherever it is.
  central->setMouseTracking(true);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  ControlBar = new QWidget(central);
  ControlBar->setAutoFillBackground(true);
  auto* barRow = FBarRow = new QHBoxLayout;
  barRow->setContentsMargins(0, 5, 0, 0);
  barRow->addStretch(1);
  barRow->addWidget(ControlBar);
  barRow->addStretch(1);
  column->addLayout(barRow);

  // Only an installed viewer names itself in the association, never a self-running album.
  if (FConfig->CheckAssociations &&
      ProgramPlace(start.ProgramFile, HasSelfRunningMarker(start.ProgramFile)) ==
          TProgramPlace::Installed) {
    try {
      RegisterFileTypes(false, QCoreApplication::applicationDirPath());
    } catch (const std::exception& e) {
      // Nothing else at start-up depends on the association.
      Prompts().ShowError(ErrorText(e), this);
    }
  }

  CreateActions();
  CreateToolBar();
  LoadBarPicture();

  FlipAlbum1 = new TFlipAlbum(central);
  FlipAlbum1->SetPopUpMenu(PopupMenu1);
  FlipAlbum1->SetShowComments(FConfig->ShowComments);
  // The book's pages are rendered again at the size shown, from the album kept for it.
  PageSharpener = new TPageSharpener(FlipAlbum1, this);
  PageSharpener->SetMemoryBudget(int64_t(FConfig->DecodeMemory) << 20);
  FlipAlbum1->SetFitToWindow(FConfig->FitBookToWindow);
  FlipAlbum1->SetOnePageMode(TOnePageMode(std::clamp(FConfig->OnePageMode, 0, 2)));
  FlipAlbum1->SetBmpSaver([](const QString& s, const QString& t) { SaveAsBMP(s, t, true); });
  FlipAlbum1->SetJpgSaver([](const QString& s, const QString& t) { SaveAsJPG(s, t, 90, true); });
  FlipAlbum1->SetGifSaver([](const QString& s, const QString& t) { SaveAsGIF(s, t, true); });
  connect(FlipAlbum1, &TFlipAlbum::OnChange, this, &TMainViewer::UpdateButtons);
  connect(FlipAlbum1, &TFlipAlbum::ViewChanged, this, &TMainViewer::UpdateButtons);
  column->addWidget(FlipAlbum1, 1);
  Overview = new TPageOverview(central);
  Overview->hide();
  column->addWidget(Overview, 1);
  setCentralWidget(central);
  CreateNavigation();
  if (qApp) qApp->installEventFilter(new TPageKeys(this, FlipAlbum1, Overview));
  LoadDefaultPicture(FlipAlbum1, &TFlipAlbum::LoadBackground, FConfig->DefBackground,
                     FConfig->DefBackgroundAlign, FConfig->DefBackgroundColor);
  FlipAlbum1->SetSpeed(std::clamp(FConfig->FlipSpeed, 1, 10));
  ControlBar->raise();
  FlipAlbum1->setFocus();

  StartPanel = new TStartPanel(FlipAlbum1);
  StartPanel->OnOpen = [this] { Guard([this] { OpenClick(); }); };
  StartPanel->OnRecent = [this](const QString& file) { RecentFileClick(file); };
  FlipAlbum1->installEventFilter(this);  // keeps the start panel centred
  // Album files dropped from a file manager open as Open opens them.
  setAcceptDrops(true);

  InfoForm = new TInfoForm(this);

  // Esc belongs to the book except in full screen, so this shortcut is only on there.
  FLeaveFullScreen = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  FLeaveFullScreen->setEnabled(false);
  connect(FLeaveFullScreen, &QShortcut::activated, this, &TMainViewer::ToggleFullScreen);

  UpdateButtons();
}

TMainViewer::~TMainViewer() {
  SaveWindowState();
  CloseAlbum();
  if (AlbumConfig() == FConfig) SetAlbumConfig(nullptr);
  UnregisterPictureFormats();
}

void TMainViewer::SetCaption(const QString& caption) {
  FApplicationTitle = caption;
  setWindowTitle(caption);
}

void TMainViewer::CreateActions() {
  auto action = [this](const QString& text, auto slot) {
    auto* a = new QAction(text, this);
    connect(a, &QAction::triggered, this, slot);
    return a;
  };

  FileMenu = menuBar()->addMenu(QStringLiteral("&File"));
  QAction* open = action(QStringLiteral("&Open"), [this] { Guard([this] { OpenClick(); }); });
  open->setShortcut(QKeySequence::Open);
  FileMenu->addAction(open);
  RecentMenu = FileMenu->addMenu(QStringLiteral("&Recent Files"));
  PropertiesAction = action(QStringLiteral("&Properties"),
                            [this] { Guard([this] { PropertiesClick(); }); });
  FileMenu->addAction(PropertiesAction);
  InfoAction = action(QStringLiteral("&Info"), [this] { InfoClick(); });
  FileMenu->addAction(InfoAction);
  FileMenu->addSeparator();
#ifndef VEL_LEAN_VIEWER
  // Print, PDF and the web album are the installed viewer's; the copy in self-running
  // albums goes without.
  AddPrintActions(*this, FileMenu);
  AddWebExportAction(*this, FileMenu);
  FileMenu->addSeparator();
#endif
  FileMenu->addAction(action(QStringLiteral("E&xit"), [this] { close(); }));
  connect(FileMenu, &QMenu::aboutToShow, this, &TMainViewer::FileMenuShow);

  EditMenu = menuBar()->addMenu(QStringLiteral("&Edit"));
  PopupMenu1 = new QMenu(this);
  const QStringList editTexts = {QStringLiteral("&Copy"), QStringLiteral("Save Image as &BMP"),
                                 QStringLiteral("Save Image as &JPEG"),
                                 QStringLiteral("Save Image as GIF")};
  const QStringList popupTexts = {QStringLiteral("&Copy"), QStringLiteral("Save to &BMP"),
                                  QStringLiteral("Save to &JPG"), QStringLiteral("Save to &GIF")};
  for (int tag = 0; tag < 4; ++tag) {
    QAction* e = action(editTexts[tag], [this, tag] { CopyClick(tag); });
    e->setData(tag);
    EditMenu->addAction(e);
    EditActions << e;
    QAction* p = action(popupTexts[tag], [this, tag] { CopyClick(tag); });
    p->setData(tag);
    PopupMenu1->addAction(p);
  }
  connect(EditMenu, &QMenu::aboutToShow, this, &TMainViewer::EditMenuShow);

  ViewMenu = menuBar()->addMenu(QStringLiteral("&View"));
  NextAction = action(QStringLiteral("&Next"), [this] { NextClick(); });
  PreviousAction = action(QStringLiteral("&Previous"), [this] { PreviousClick(); });
  // The menu shows the book's own keys; the book answers them itself (a window-wide
  // shortcut would take them from the overview's grid and the dialogs' fields).
  NextAction->setShortcut(QKeySequence(Qt::Key_Right));
  PreviousAction->setShortcut(QKeySequence(Qt::Key_Left));
  for (QAction* a : {NextAction, PreviousAction}) a->setShortcutContext(Qt::WidgetShortcut);
  GoToPageAction = action(QStringLiteral("&Go to Page..."), [this] { GoToPageClick(); });
  GoToPageAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
  OverviewAction = action(QStringLiteral("Page &Overview"), [this] { ToggleOverview(); });
  OverviewAction->setShortcut(QKeySequence(Qt::Key_T));
  OverviewAction->setCheckable(true);
  PlayAction = action(QStringLiteral("P&lay"), [this] { PlayClick(); });
  PlayAction->setShortcut(QKeySequence(Qt::Key_P));
  SoundPauseAction = action(QStringLiteral("Pause &Sound"), [this] { SoundPauseClick(); });
  SoundPauseAction->setShortcut(QKeySequence(Qt::Key_S));
  MuteAction = action(QStringLiteral("&Mute"), [this] { MuteClick(); });
  MuteAction->setShortcut(QKeySequence(Qt::Key_M));
  MuteAction->setCheckable(true);
  AlbumModeAction = action(QStringLiteral("&Album Mode"), [this] { AlbumModeClick(); });
  PhotoModeAction = action(QStringLiteral("&Photo Mode"), [this] { PhotoModeClick(); });
  AlbumModeAction->setCheckable(true);
  PhotoModeAction->setCheckable(true);
  ViewMenu->addAction(NextAction);
  ViewMenu->addAction(PreviousAction);
  ViewMenu->addAction(GoToPageAction);
  ViewMenu->addAction(OverviewAction);
  ViewMenu->addSeparator();
  ViewMenu->addAction(PlayAction);
  ViewMenu->addAction(SoundPauseAction);
  ViewMenu->addAction(MuteAction);
  ViewMenu->addSeparator();
  ViewMenu->addAction(AlbumModeAction);
  ViewMenu->addAction(PhotoModeAction);
  ViewMenu->addSeparator();
  FullScreenAction = action(QStringLiteral("&Full Screen"), [this] { ToggleFullScreen(); });
  FullScreenAction->setShortcut(QKeySequence(Qt::Key_F11));
  FullScreenAction->setCheckable(true);
  // The menu bar hides in full screen; the key stays.
  addAction(FullScreenAction);
  ViewMenu->addAction(FullScreenAction);
  ViewMenu->addSeparator();
  // The book zooms the photo or the open pages, about the pointer.
  const struct {
    QString caption;
    Qt::Key key;
    void (TFlipAlbum::*zoom)();
  } zooms[] = {{QStringLiteral("Zoom &In"), Qt::Key_Plus, &TFlipAlbum::ZoomIn},
               {QStringLiteral("Zoom &Out"), Qt::Key_Minus, &TFlipAlbum::ZoomOut},
               {QStringLiteral("&Fit"), Qt::Key_0, &TFlipAlbum::ZoomFit}};
  for (const auto& z : zooms) {
    QAction* a = action(z.caption, [this, zoom = z.zoom] { (FlipAlbum1->*zoom)(); });
    a->setShortcut(QKeySequence(z.key));
    ViewMenu->addAction(a);
  }
  connect(ViewMenu, &QMenu::aboutToShow, this, &TMainViewer::ViewMenuShow);

  QMenu* options = menuBar()->addMenu(QStringLiteral("&Options"));
  options->addAction(action(QStringLiteral("&Settings"), [this] { SettingsClick(); }));

  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  QAction* contents = action(QStringLiteral("&Contents"), [this] { ContentsClick(); });
  contents->setShortcut(QKeySequence(Qt::Key_F1));
  help->addAction(contents);
  help->addAction(action(QStringLiteral("&About"), [this] { AboutClick(); }));

  PopupMenu2 = new QMenu(this);
  PopupMenu2->addAction(action(QStringLiteral("&Open"), [this] { Guard([this] { OpenClick(); }); }));
  RecentMenu2 = PopupMenu2->addMenu(QStringLiteral("&Recent Files"));
  connect(PopupMenu2, &QMenu::aboutToShow, this, [this] { FillRecentMenu(RecentMenu2); });
}

void TMainViewer::CreateToolBar() {
  ToolBar1 = new QToolBar(ControlBar);
  ToolBar1->setIconSize(QSize(24, 24));
  ToolBar1->setMovable(false);
  ToolBar1->setFloatable(false);
  ToolBar1->setStyleSheet(QStringLiteral("QToolBar { background: transparent; border: none; }"));
  auto* barLayout = new QHBoxLayout(ControlBar);
  barLayout->setContentsMargins(6, 2, 6, 2);
  barLayout->setSpacing(0);
  barLayout->addWidget(ToolBar1);
  // What does not fit in the window's width goes into this button's menu.
  OverflowButton = new QToolButton(ControlBar);
  OverflowButton->setText(QStringLiteral("\u00BB"));
  OverflowButton->setToolTip(QStringLiteral("More commands"));
  OverflowButton->setAutoRaise(true);
  OverflowButton->setPopupMode(QToolButton::InstantPopup);
  OverflowMenu = new QMenu(OverflowButton);
  OverflowButton->setMenu(OverflowMenu);
  connect(OverflowMenu, &QMenu::aboutToShow, this, &TMainViewer::FillOverflowMenu);
  OverflowButton->hide();
  barLayout->addWidget(OverflowButton);

  auto button = [&](const QString& caption, const QString& hint, const QIcon& icon,
                    auto slot) {
    auto* b = new QToolButton(ToolBar1);
    b->setText(caption);
    b->setToolTip(hint);
    b->setIcon(icon);
    b->setAutoRaise(true);
    connect(b, &QToolButton::clicked, this, slot);
    ToolBar1->addWidget(b);
    return b;
  };
  ToolButton1 = button(QStringLiteral("Open"), QStringLiteral("Open an album file"),
                       ToolIcon(QStringLiteral("open")), [this] { Guard([this] { OpenClick(); }); });
  ToolButton1->setMenu(PopupMenu2);
  ToolButton1->setPopupMode(QToolButton::MenuButtonPopup);
  ToolBar1->addSeparator();
  ToolButton2 = button(QStringLiteral("Previous"), QStringLiteral("Go to previous page / image"),
                       ToolIcon(QStringLiteral("previous")), [this] { PreviousClick(); });
  ToolButton3 = button(QStringLiteral("Next"), QStringLiteral("Go to next page / image"),
                       ToolIcon(QStringLiteral("next")), [this] { NextClick(); });
  ToolBar1->addSeparator();
  ToolButton4 = button(QStringLiteral("View"), QStringLiteral("Toggle page / image views"),
                       ToolIcon(QStringLiteral("view")), [this] { ToggleViewClick(); });
  ToolButton5 = button(QStringLiteral("Info"), QStringLiteral("Show album info"),
                       ToolIcon(QStringLiteral("info")), [this] { InfoClick(); });
  ToolBar1->addSeparator();
  OverviewButton = button(QStringLiteral("Overview"), QStringLiteral("Show all pages (T)"),
                          ToolIcon(QStringLiteral("overview")), [this] { ToggleOverview(); });
  OverviewButton->setCheckable(true);
  GoToButton = button(QStringLiteral("Go To"), QStringLiteral("Go to a page (Ctrl+G)"),
                      ToolIcon(QStringLiteral("goto")), [this] { GoToPageClick(); });
  PlayButton = button(QStringLiteral("Play"), QStringLiteral("Play a slideshow (P)"),
                      ToolIcon(QStringLiteral("play")), [this] { PlayClick(); });
  SoundPauseButton = button(QStringLiteral("Sound"), QStringLiteral("Pause the album's sound (S)"),
                            ToolIcon(QStringLiteral("pause")), [this] { SoundPauseClick(); });
  MuteButton = button(QStringLiteral("Mute"), QStringLiteral("Mute the album's sound (M)"),
                      ToolIcon(QStringLiteral("mute")), [this] { MuteClick(); });
  MuteButton->setCheckable(true);
  FullScreenButton = button(QStringLiteral("Full Screen"), QStringLiteral("Full screen (F11)"),
                            ToolIcon(QStringLiteral("fullscreen")), [this] { ToggleFullScreen(); });
  FullScreenButton->setCheckable(true);
  ToolBar1->addSeparator();
  ToolButton6 = button(QStringLiteral("Settings"), QStringLiteral("Velloria Viewer settings"),
                       ToolIcon(QStringLiteral("settings")), [this] { SettingsClick(); });
}

void TMainViewer::LoadBarPicture() {
  QPalette pal = ControlBar->palette();
  FHasBarPicture = false;
  const QString file = FConfig->PictureOrBuiltIn(FConfig->DefBarBackground);
  if (!file.isEmpty() && QFileInfo(file).isFile()) {
    try {
      TBitmap32 picture;
      LoadPictureFile(picture, file);
      if (!picture.Empty()) {
        picture.SetAlpha(0xFF);
        pal.setBrush(QPalette::Window, QBrush(QPixmap::fromImage(picture.ToQImage())));
        FHasBarPicture = true;
      }
    } catch (const EVelloriaError&) {
      // An unreadable bar picture leaves the bar plain, as a missing one does.
    }
  }
  if (!FHasBarPicture) pal.setBrush(QPalette::Window, QApplication::palette().window());
  ControlBar->setPalette(pal);
  ControlBar->update();
}

void TMainViewer::CenterControlBar() {
  // The bar row's stretches keep the control bar centred; nothing to move by hand.
  ControlBar->updateGeometry();
}

void TMainViewer::PlaceProgressBar() {
  // The status bar's layout places it, 5 pixels from the right end.
  statusBar()->setContentsMargins(0, 0, 5, 0);
}

void TMainViewer::ShowToolbarCaptions(bool on) {
  const auto style = on ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly;
  for (QToolButton* b : {ToolButton1, ToolButton2, ToolButton3, ToolButton4, ToolButton5,
                         ToolButton6, OverviewButton, GoToButton, PlayButton, SoundPauseButton,
                         MuteButton, FullScreenButton}) {
    b->setToolButtonStyle(style);
    if (on)
      b->setMinimumSize(48, 44);
    else
      b->setMinimumSize(40, 32);
  }
  ToolBar1->setToolButtonStyle(style);
  OverflowButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
  OverflowButton->setMinimumSize(on ? QSize(24, 44) : QSize(24, 32));
  FBarRow->setContentsMargins(0, on ? 5 : 10, 0, 0);
  FitToolBar();
}

void TMainViewer::FitToolBar() {
  if (!ToolBar1) return;
  const QList<QAction*> actions = ToolBar1->actions();
  for (QAction* a : actions) a->setVisible(true);
  ToolBar1->adjustSize();
  const QSize full = ToolBar1->sizeHint();
  // The bar never reaches beyond the window: the buttons that do not fit are hidden from
  // the right and offered in the overflow button's menu.
  const int room = std::max(0, width() - 13);
  FOverflowActions.clear();
  if (full.width() > room) {
    const int overflow = OverflowButton->sizeHint().width();
    for (int i = int(actions.size()) - 1; i > 0; --i) {
      ToolBar1->layout()->invalidate();
      if (ToolBar1->sizeHint().width() + overflow <= room) break;
      actions[i]->setVisible(false);
      if (auto* b = qobject_cast<QToolButton*>(ToolBar1->widgetForAction(actions[i])))
        FOverflowActions.prepend(b);
    }
    ToolBar1->layout()->invalidate();
    ToolBar1->adjustSize();
  }
  OverflowButton->setVisible(!FOverflowActions.isEmpty());
  ControlBar->setFixedSize(ToolBar1->sizeHint().width() +
                               (OverflowButton->isVisible() ? OverflowButton->sizeHint().width() : 0) + 13,
                           std::max(ToolBar1->sizeHint().height(), full.height()) + 4);
  CenterControlBar();
  // Hiding or showing a button's action resets its enabled state: set them anew.
  if (FlipAlbum1) UpdateButtons();
}

void TMainViewer::FillOverflowMenu() {
  UpdateButtons();
  OverflowMenu->clear();
  for (QToolButton* b : FOverflowActions) {
    QAction* a = OverflowMenu->addAction(b->icon(), b->text());
    a->setToolTip(b->toolTip());
    // A button hidden in the bar is disabled with its action; UpdateButtons has just set
    // those that depend on the album, the others are always on.
    const bool managed = b == ToolButton2 || b == ToolButton3 || b == ToolButton4 ||
                         b == ToolButton5 || b == GoToButton || b == PlayButton ||
                         b == OverviewButton || b == SoundPauseButton || b == MuteButton;
    a->setEnabled(!managed || !b->testAttribute(Qt::WA_ForceDisabled));
    a->setCheckable(b->isCheckable());
    a->setChecked(b->isChecked());
    connect(a, &QAction::triggered, b, [b] {
      if (b->isCheckable()) b->setChecked(!b->isChecked());
      emit b->clicked(b->isChecked());
    });
  }
}

void TMainViewer::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (FShownOnce) return;
  FShownOnce = true;
  FitToScreen(QRect(FConfig->Left, FConfig->Top, FConfig->Width, FConfig->Height));
  // The window manager's frame is known only once it has framed the window.
  QTimer::singleShot(0, this, [this] {
    if (!isMaximized() && !isFullScreen()) FitToScreen(geometry());
  });
  ShowToolbarCaptions(FConfig->ShowCaptions);
  if (FConfig->Maximized) QTimer::singleShot(0, this, [this] { setWindowState(windowState() | Qt::WindowMaximized); });
  // The window manager may never activate the window (no focus under a bare X server), so
  // the pending album is also opened once the window has been shown.
  if (!FPendingFile.isEmpty()) QTimer::singleShot(0, this, &TMainViewer::OpenPendingFile);
}

QRect FitIntoArea(const QRect& wanted, const QMargins& frame, const QRect& area,
                  const QSize& minimum) {
  const int w = std::max(minimum.width(),
                         std::min(wanted.width(), area.width() - frame.left() - frame.right()));
  const int h = std::max(minimum.height(),
                         std::min(wanted.height(), area.height() - frame.top() - frame.bottom()));
  auto place = [](int at, int low, int high) { return high < low ? low : std::clamp(at, low, high); };
  const int x = place(wanted.left(), area.left() + frame.left(),
                      area.left() + area.width() - frame.right() - w);
  const int y = place(wanted.top(), area.top() + frame.top(),
                      area.top() + area.height() - frame.bottom() - h);
  return QRect(x, y, w, h);
}

void TMainViewer::FitToScreen(const QRect& wanted) {
  QScreen* on = QGuiApplication::screenAt(wanted.center());
  if (!on) on = screen();
  if (!on) on = QGuiApplication::primaryScreen();
  const QRect frame = frameGeometry(), client = geometry();
  const QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
                         frame.right() - client.right(), frame.bottom() - client.bottom());
  const QRect fitted =
      on ? FitIntoArea(wanted, margins, on->availableGeometry(), minimumSize()) : wanted;
  if (fitted != geometry()) setGeometry(fitted);
}

void TMainViewer::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && !FPendingFile.isEmpty())
    QTimer::singleShot(0, this, &TMainViewer::OpenPendingFile);
}

void TMainViewer::OpenPendingFile() {
  if (FPendingFile.isEmpty()) return;
  const QString file = FPendingFile;
  FPendingFile.clear();
  OpenAlbum(file);
  // The start-up album counts as opened once its book is complete (or has failed).
  if (BookComplete())
    StartupAlbumOpened();
  else
    FStartupWaiting = true;
}

void TMainViewer::StartupAlbumOpened() {
  FStartupWaiting = false;
  if (OnStartupAlbumOpened) OnStartupAlbumOpened();
}

void TMainViewer::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  FitToolBar();
  PlaceProgressBar();
  CenterControlBar();
}

void TMainViewer::closeEvent(QCloseEvent* event) {
  SaveWindowState();
  CloseAlbum();
  QMainWindow::closeEvent(event);
}

void TMainViewer::SaveWindowState() {
  if (FStateSaved) return;
  FStateSaved = true;
  const bool full = isFullScreen();
  FConfig->Maximized = full ? FMaximizedBeforeFullScreen : isMaximized();
  if (!FConfig->Maximized && FShownOnce) {
    const QRect g = full ? normalGeometry() : geometry();
    FConfig->Left = g.left();
    FConfig->Top = g.top();
    FConfig->Width = g.width();
    FConfig->Height = g.height();
  }
  FConfig->Save();
}

void TMainViewer::Guard(const std::function<void()>& command) {
  try {
    command();
  } catch (const std::exception& e) {
    Prompts().ShowError(WithoutWorkFolder(ErrorText(e), FWorkFolder), this);
  }
}

bool TMainViewer::OpenAlbum(const QString& path) {
  // Progress keeps events flowing while an album loads; an open started from one of them
  // would close the album being built under its own feet.
  if (FOpening) return false;
  FOpening = true;
  UpdateStartPanel();
  struct TOpening {
    TMainViewer* Window;
    ~TOpening() {
      Window->FOpening = false;
      Window->UpdateStartPanel();
    }
  } opening{this};
  const QString file = AbsolutePath(path);
  // Taken before reading: a change made while the album loads is offered for reloading.
  const TFileStamp stamp = TFileStamp::Of(file);
  auto album = std::make_unique<TAlbumStream>();
  album->OnProgress = [this](TAlbumStream& a, TAlbumProgressKind kind, const QString& message,
                             int percent) { AlbumProgress(a, kind, message, percent); };
  // The open album stays until the new one has loaded: a cancelled password, a file that
  // is no album or a damaged archive leave the window as it was.
  bool closed = false;
  try {
    if (!album->Load(file)) {
      ShowReady();
      // A cancelled password or an empty archive is quiet; a file that is no album at all
      // is worth a word.
      const QFileInfo info(file);
      const bool albumType = info.isDir() || info.suffix().toLower() == QLatin1String("abm") ||
                             AlbumFileKind(file) != TAlbumFileKind::None;
      if (!albumType)
        Prompts().ShowWarning(QStringLiteral("\"%1\" is not a Velloria album.").arg(file), this);
      return false;
    }
    CloseAlbum();
    closed = true;
    FWorkFolder = album->WorkFolder;
    // The album lives on while its pages are built; FinishBook names the window after it.
    FBuildAlbum = std::move(album);
    FBuildFile = file;
    FBuildStamp = stamp;
    FBuildFailed = false;
    BuildBook(*FBuildAlbum);
    UpdateButtons();
    return !FBuildFailed;
  } catch (const std::exception& e) {
    // A failed build keeps the pages made so far; its work folder goes with the next close.
    if (!album) album = std::move(FBuildAlbum);
    if (closed && FWorkFolder.isEmpty() && album) FWorkFolder = album->WorkFolder;
    FailBook(ErrorText(e));
    return false;
  }
}

void TMainViewer::TakePages(int timeoutMs) {
  if (!FBuilder || FTaking) return;
  // Pages wait while a sheet is dragged: redrawing the spread would tear the turning frame.
  if (FlipAlbum1->IsDragging()) return;
  FTaking = true;
  struct TTaking {
    bool& Flag;
    ~TTaking() { Flag = false; }
  } taking{FTaking};
  QElapsedTimer clock;
  clock.start();
  TRenderedPage page;
  bool added = false;
  FlipAlbum1->BeginUpdate();
  // A few pages at a time, so input and painting get their turn between them.
  while (FBuilder->TakeNext(page, timeoutMs)) {
    if (!page.Error.isEmpty()) {
      FailBook(page.Error);
      return;
    }
    for (const TPictureRecord& r : page.Records)
      FlipAlbum1->AddPicture(r.Page, r.X, r.Y, r.Width, r.Height, r.Angle, r.FileName, r.Comment);
    if (page.Blank) {
      std::shared_ptr<const TBitmap32>& blank = FBlankPages[page.PageIndex % 2];
      if (!blank) blank = TFlipAlbum::SharedPage(std::move(page.Picture));
      FlipAlbum1->AddSharedPage(blank);
    } else {
      FlipAlbum1->AddPage(std::move(page.Picture));
    }
    page = TRenderedPage();
    added = true;
    timeoutMs = 0;
    if (clock.elapsed() >= 40) break;
  }
  if (FBuilder->Done()) {
    FlipAlbum1->EndUpdate();
    FinishBook();
    return;
  }
  if (added) {
    FlipAlbum1->EndUpdate();
    FeedOverview();
    UpdateButtons();
  } else {
    FlipAlbum1->CancelUpdate();
  }
  ShowBuildProgress();
}

void TMainViewer::ShowBuildProgress() {
  if (!FBuilder) return;
  const int total = std::max(1, FBuilder->Total());
  ProgressBar->setValue(FBuilder->Delivered() * 100 / total);
  ProgressBar->show();
  StatusPanel0->setText(QStringLiteral("Wait"));
  StatusPanel1->setText(QStringLiteral("Building pages ... %1 of %2")
                            .arg(FBuilder->Delivered())
                            .arg(FBuilder->Total()));
}

void TMainViewer::ShowReady() {
  if (FBuilder) {
    // Another album's pages are still on their way.
    ShowBuildProgress();
    return;
  }
  StatusPanel1->clear();
  StatusPanel0->setText(QStringLiteral("Ready"));
  ProgressBar->hide();
}

void TMainViewer::FinishBook() {
  FBuildTimer->stop();
  const int pageCount = FBuildAlbum ? FBuildAlbum->PageCount : 0;
  const QString title = FBuildAlbum ? FBuildAlbum->Title : QString();
  const QStringList warnings = FBuilder ? FBuilder->Warnings() : QStringList();
  FBuilder.reset();  // before the album it reads
  PageSharpener->SetAlbum(std::move(FBuildAlbum), FBuildLeft, FBuildRight);
  {
    TBookUpdate update(FlipAlbum1);
    if (pageCount % 2 == 1) FlipAlbum1->AddBlankLeftPage();
    FlipAlbum1->AddBlankRightPage();
    FlipAlbum1->AddBackCoverPage();
  }
  FeedOverview();
  // The photo view opens with the first picture.
  if (FlipAlbum1->HasPictures()) FlipAlbum1->PrefetchPhoto(0);
  FAlbumFile = FBuildFile;
  // An album file is watched for changes by other programs (a folder is read in place).
  AlbumWatcher->Watch(QFileInfo(FBuildFile).isFile() ? FBuildFile : QString(), FBuildStamp);
  AddRecentFile(FBuildFile);
  if (title.isEmpty())
    FConfig->RecentTitles.remove(AbsolutePath(FBuildFile));
  else
    FConfig->RecentTitles.insert(AbsolutePath(FBuildFile), title);
  SetCaption(kProduct + QStringLiteral(" - ") + QFileInfo(FBuildFile).fileName());
  ShowReady();
  UpdateButtons();
  if (FReloadPage > 0) GoToPage(std::exchange(FReloadPage, 0));
  if (!warnings.isEmpty()) {
    // Pictures shown as missing or reduced: the pages are usable, the user should know why.
    QStringList shown;
    for (const QString& w : warnings.mid(0, 10)) shown << WithoutWorkFolder(w, FWorkFolder);
    if (warnings.size() > 10)
      shown << QStringLiteral("... and %1 more.").arg(warnings.size() - 10);
    Prompts().ShowWarning(shown.join(QLatin1Char('\n')), this);
  }
  if (FStartupWaiting) StartupAlbumOpened();
}

void TMainViewer::FailBook(const QString& message) {
  FBuildTimer->stop();
  FReloadPage = 0;
  // The pages built so far stay in the book, shown.
  FlipAlbum1->EndUpdate();
  FBuildFailed = true;
  if (FBuilder) FBuilder->Cancel();
  FBuilder.reset();
  FBuildAlbum.reset();
  // The pages that were built keep their thumbnails; the others stay placeholders.
  FeedOverview();
  ShowReady();
  UpdateButtons();
  Prompts().ShowError(WithoutWorkFolder(message, FWorkFolder), this);
  if (FStartupWaiting) StartupAlbumOpened();
}

bool TMainViewer::WaitForBook() {
  while (FBuilder) {
    TakePages(50);
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
  return !FBuildFailed;
}

void TMainViewer::BuildBook(TAlbumStream& album) {
  FAlbumPages = std::max(0, album.PageCount);
  {
    QStringList captions{QStringLiteral("Cover")};
    for (int p = 1; p <= FAlbumPages; ++p) captions << QString::number(p);
    captions << QStringLiteral("Back cover");
    Overview->Reset(captions);
    FOverviewFed = 0;
  }
  InfoForm->SetInfo(album.Title, album.Author, album.Copyright, album.Comment);
  if (FConfig->ShowAlbumInfo && InfoForm->HasInfo()) {
    InfoForm->show();
    InfoForm->repaint();
  }

  // An album opened as a folder is read in place: its pictures stay in that folder.
  QString folder = album.WorkFolder;
  if (folder.isEmpty() && QFileInfo(album.AlbumFile).isDir()) folder = album.AlbumFile;
  FlipAlbum1->SetAlbumFolder(folder);
  TBookUpdate update(FlipAlbum1);
  TPageBackground left, right;
  if (album.IncludeCovers && !FConfig->AlwaysUseDefCovers) {
    FlipAlbum1->SetBackground(album.BackgroundPicture, album.BackgroundAlign, album.BackgroundColor);
    FlipAlbum1->SetFrontCover(album.FrontCoverPicture, album.FrontCoverAlign, album.FrontCoverColor);
    FlipAlbum1->SetBackCover(album.BackCoverPicture, album.BackCoverAlign, album.BackCoverColor);
    FlipAlbum1->SetLeftPage(album.LeftPagePicture, album.LeftPageAlign, album.LeftPageColor);
    FlipAlbum1->SetRightPage(album.RightPagePicture, album.RightPageAlign, album.RightPageColor);
    left = LeftPageBackground(album);
    right = RightPageBackground(album);
  } else {
    const TAlbumConfig& c = *FConfig;
    TFlipAlbum* book = FlipAlbum1;
    LoadDefaultPicture(book, &TFlipAlbum::LoadBackground, c.DefBackground, c.DefBackgroundAlign,
                       c.DefBackgroundColor);
    LoadDefaultPicture(book, &TFlipAlbum::LoadFrontCover, c.DefFrontCover, c.DefFrontCoverAlign,
                       c.DefFrontCoverColor);
    LoadDefaultPicture(book, &TFlipAlbum::LoadBackCover, c.DefBackCover, c.DefBackCoverAlign,
                       c.DefBackCoverColor);
    LoadDefaultPicture(book, &TFlipAlbum::LoadLeftPage, c.DefLeftPage, c.DefLeftPageAlign,
                       c.DefLeftPageColor);
    LoadDefaultPicture(book, &TFlipAlbum::LoadRightPage, c.DefRightPage, c.DefRightPageAlign,
                       c.DefRightPageColor);
    // The pages are rendered on the pictures the book has just read.
    left = {&book->LeftPagePicture(), c.DefLeftPageAlign, c.DefLeftPageColor};
    right = {&book->RightPagePicture(), c.DefRightPageAlign, c.DefRightPageColor};
  }

  FlipAlbum1->AddFrontCoverPage();
  update.End();
  update.Begin();
  FlipAlbum1->AddBlankLeftPage();

  if (album.IncludeSound && FConfig->PlayBackgroundSound) {
    TMp3Player& player = TMp3Player::Instance();
    if (!FPlayerInitialised) {
      player.init();
      FPlayerInitialised = true;
    }
    QString sound = album.SoundFile;
    if (!sound.isEmpty() && QFileInfo(sound).isRelative() && !album.WorkFolder.isEmpty())
      sound = QDir(album.WorkFolder).filePath(sound);
    player.Open(sound);
    player.Play(0, -1);
    FHasSound = true;
    FSoundPaused = false;
  }

  update.End();

  // The pages are built in album order, their pictures decoded on a pool of threads, each
  // at the size its page shows it. The first spread is waited for; the others arrive while
  // the window runs (TakePages from the timer) and are appended in album order.
  FBuildLeft = left;
  FBuildRight = right;
  FBlankPages[0].reset();
  FBlankPages[1].reset();
  FBuilder = std::make_unique<TPageBuilder>(album, FBuildLeft, FBuildRight);
  FBuilder->SetMemoryBudget(int64_t(FConfig->DecodeMemory) << 20);
  FBuilder->Start();
  ShowBuildProgress();
  while (FBuilder && FBuilder->Delivered() < 1 && !FBuilder->Done()) {
    TakePages(50);
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
  if (FBuilder) FBuildTimer->start();
}

void TMainViewer::AlbumProgress(TAlbumStream& album, TAlbumProgressKind kind,
                                const QString& text, int percent) {
  const QString message = WithoutWorkFolder(text, album.WorkFolder);
  // A step of the work is drawn at most every 30 ms: drawing each of a hundred thousand
  // items would take longer than reading them.
  if (kind == TAlbumProgressKind::pkStart || kind == TAlbumProgressKind::pkDone) {
    FProgressClock.invalidate();
  } else {
    if (FProgressClock.isValid() && FProgressClock.elapsed() < 30) return;
    FProgressClock.start();
  }
  ProgressBar->setValue(std::clamp(percent, 0, 100));
  switch (kind) {
    case TAlbumProgressKind::pkStart:
      PlaceProgressBar();
      ProgressBar->show();
      StatusPanel0->setText(QStringLiteral("Wait"));
      StatusPanel1->setText(message);
      break;
    case TAlbumProgressKind::pkExtract:
      StatusPanel1->setText(QStringLiteral("Extracting ... ") + message);
      break;
    case TAlbumProgressKind::pkPack:
      StatusPanel1->setText(QStringLiteral("Packing ... ") + message);
      break;
    case TAlbumProgressKind::pkProcess:
      StatusPanel1->setText(QStringLiteral("Processing ... ") + message);
      break;
    case TAlbumProgressKind::pkDone:
      // Loading is done, not the book: "Ready" waits until its pages are in (ShowReady).
      if (FOpening) {
        StatusPanel1->setText(QStringLiteral("Building pages ..."));
        ProgressBar->setValue(0);
      } else {
        ShowReady();
      }
      break;
  }
  ProgressBar->repaint();
  // Keeps the window drawn during long loads; input waits until the album is open.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TMainViewer::CloseAlbum() {
  AlbumWatcher->Stop();
  FReloadWanted = false;
  // A book still being built stops first: its builder reads the work folder.
  if (FBuilder) {
    FBuildTimer->stop();
    FBuilder->Cancel();
    FBuilder.reset();
    FBuildAlbum.reset();
    ShowReady();
  }
  if (FPlayerInitialised) {
    TMp3Player::Instance().Stop();
    TMp3Player::Instance().Close();
  }
  FHasSound = false;
  FSoundPaused = false;
  Slideshow->Stop();
  if (OverviewShown()) ToggleOverview();
  FAlbumPages = 0;
  Overview->Reset({});
  FOverviewFed = 0;
  PageSharpener->Clear();  // it reads the work folder
  FlipAlbum1->Clear();
  if (!FWorkFolder.isEmpty()) CloseWorkFolder(FWorkFolder);
  FWorkFolder.clear();
  InfoForm->ClearInfo();
  UpdatePosition();
}

bool TMainViewer::Busy() const {
  return FOpening || FBuilder || FTaking || FlipAlbum1->IsDragging() ||
         QApplication::activeModalWidget() || QApplication::activePopupWidget();
}

void TMainViewer::OfferReload() {
  const QString file = AlbumWatcher->File();
  if (file.isEmpty() || file != FAlbumFile) return;
  // The answer to the question on show covers this change too.
  if (FAskingReload) return;
  if (Busy()) {
    FReloadWanted = true;
    FReloadRetry->start();
    return;
  }
  FReloadWanted = false;
  bool reload = false;
  {
    const QScopedValueRollback<bool> asking(FAskingReload, true);
    reload = Prompts().AskYesNo(
        QStringLiteral("%1 was changed by another program. Reload it?").arg(QFileInfo(file).fileName()),
        TPromptKind::Confirmation, this);
  }
  if (!reload) {
    // What is loaded stays on show; this change is not asked about again.
    AlbumWatcher->Accept();
    return;
  }
  // The album page on show comes back where the new album has it.
  const std::vector<int> tiles = CurrentTiles();
  const int page = tiles.empty() ? 0 : tiles.front();
  FReloadPage = page >= 1 && page <= FAlbumPages ? page : 0;
  if (!OpenAlbum(file)) {
    FReloadPage = 0;
    // The album shown before stays (or what was built of the new one): no question again
    // for the same change.
    AlbumWatcher->Watch(FAlbumFile, TFileStamp::Of(FAlbumFile));
  }
}

void TMainViewer::AddRecentFile(const QString& file) {
  FConfig->AddRecentFile(AbsolutePath(file));
}

void TMainViewer::FillRecentMenu(QMenu* menu) {
  FillRecentFilesMenu(menu, FConfig->MRUList, [this](const QString& path) { RecentFileClick(path); });
}

void TMainViewer::RecentFileClick(const QString& file) {
  if (file.toUpper() == FAlbumFile.toUpper()) return;
  if (!QFileInfo::exists(file)) {
    Prompts().ShowError(QStringLiteral("Unable to find \"%1\".\nThe file was moved or removed.").arg(file),
                        this);
    FConfig->MRUList.removeAll(file);
    return;
  }
  OpenAlbum(file);
}

void TMainViewer::UpdateButtons() {
  ToolButton2->setEnabled(FlipAlbum1->CanPrevious());
  ToolButton3->setEnabled(FlipAlbum1->CanNext());
  ToolButton4->setEnabled(FlipAlbum1->HasPictures());
  ToolButton5->setEnabled(InfoForm && InfoForm->HasInfo());
  UpdatePosition();
  UpdateSoundActions();
  UpdateStartPanel();
}

void TMainViewer::UpdateStartPanel() {
  if (!StartPanel) return;
  const bool show = FlipAlbum1->PageCount() == 0 && !FOpening && !FBuilder;
  if (show && (FConfig->MRUList != FStartRecent || StartPanel->isHidden())) {
    FStartRecent = FConfig->MRUList;
    StartPanel->SetRecent(FStartRecent, FConfig->RecentTitles);
  }
  StartPanel->setVisible(show);
  if (show) {
    StartPanel->adjustSize();
    const QSize size = StartPanel->sizeHint().boundedTo(FlipAlbum1->size());
    StartPanel->setGeometry(QRect(QPoint((FlipAlbum1->width() - size.width()) / 2,
                                         (FlipAlbum1->height() - size.height()) / 2),
                                  size));
    StartPanel->raise();
  }
}

void TMainViewer::dragEnterEvent(QDragEnterEvent* event) {
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) {
      event->acceptProposedAction();
      return;
    }
}

void TMainViewer::dropEvent(QDropEvent* event) {
  for (const QUrl& url : event->mimeData()->urls()) {
    if (!url.isLocalFile()) continue;
    event->acceptProposedAction();
    const QString file = AbsolutePath(url.toLocalFile());
    // Opened once the drop has ended, so the file manager is not kept waiting.
    QTimer::singleShot(0, this, [this, file] { OpenAlbum(file); });
    return;
  }
}

void TMainViewer::FileMenuShow() {
  PropertiesAction->setEnabled(!FAlbumFile.isEmpty());
  InfoAction->setEnabled(InfoForm->HasInfo());
  FillRecentMenu(RecentMenu);
}

void TMainViewer::EditMenuShow() {
  for (QAction* a : EditActions) a->setEnabled(FlipAlbum1->IsPhotoView());
}

void TMainViewer::ViewMenuShow() {
  NextAction->setEnabled(FlipAlbum1->CanNext());
  PreviousAction->setEnabled(FlipAlbum1->CanPrevious());
  AlbumModeAction->setChecked(!FlipAlbum1->IsPhotoView());
  PhotoModeAction->setChecked(FlipAlbum1->IsPhotoView());
}

void TMainViewer::OpenClick() {
  TFileDialogOptions o;
  o.Caption = QStringLiteral("Open");
  o.DefaultExt = QStringLiteral("abm");
  o.Filter = FilterFromPipes(kOpenFilter);
  // Where the last album came from.
  const QString last = !FAlbumFile.isEmpty() ? FAlbumFile
                       : FConfig->MRUList.isEmpty() ? QString()
                                                    : FConfig->MRUList.first();
  if (!last.isEmpty() && QFileInfo(last).dir().exists()) o.Folder = QFileInfo(last).absolutePath();
  o.HideReadOnly = true;
  const QString file = AbsolutePath(Chooser().OpenFile(o, this));
  if (!file.isEmpty()) OpenAlbum(file);
}

void TMainViewer::PreviousClick() {
  Guard([this] { FlipAlbum1->PreviousPage(); });
  UpdateButtons();
}

void TMainViewer::NextClick() {
  Guard([this] { FlipAlbum1->NextPage(); });
  UpdateButtons();
}

void TMainViewer::ToggleViewClick() {
  Guard([this] { FlipAlbum1->ToggleView(); });
  UpdateButtons();
}

void TMainViewer::AlbumModeClick() {
  if (FlipAlbum1->IsPhotoView()) Guard([this] { FlipAlbum1->ToggleView(); });
  UpdateButtons();
}

void TMainViewer::PhotoModeClick() {
  if (!FlipAlbum1->IsPhotoView()) Guard([this] { FlipAlbum1->ToggleView(); });
  UpdateButtons();
}

void TMainViewer::InfoClick() { InfoForm->ShowModalInfo(); }

void TMainViewer::SettingsClick() {
  if (!FSettingsForm) FSettingsForm = new TSettingsForm(this, *FConfig);
  FSettingsForm->LoadFromSettings();
  FSettingsForm->exec();
}

void TMainViewer::ApplySettings() {
  LoadBarPicture();
  ToolBar1->update();
  FlipAlbum1->SetSpeed(std::clamp(FConfig->FlipSpeed, 1, 10));
  FlipAlbum1->SetShowComments(FConfig->ShowComments);
  FlipAlbum1->SetFitToWindow(FConfig->FitBookToWindow);
  FlipAlbum1->SetOnePageMode(TOnePageMode(std::clamp(FConfig->OnePageMode, 0, 2)));
  ShowToolbarCaptions(FConfig->ShowCaptions);
  ApplySlideshowSettings();
}

void TMainViewer::PropertiesClick() {
  if (FAlbumFile.isEmpty()) return;
  ShowFileProperties(FAlbumFile, this);
}

void TMainViewer::CopyClick(int tag) {
  // The picture's own name, in the folder saved to last (the album's work folder is no
  // place for it).
  const QString picture = QFileInfo(FlipAlbum1->CurrentPictureFile()).completeBaseName();
  const QString base =
      picture.isEmpty() ? QFileInfo(FSaveName).completeBaseName() : picture;
  FSaveName = FSaveName.isEmpty() ? base
                                  : QFileInfo(FSaveName).path() + QLatin1Char('/') + base;
  Guard([&] {
    if (tag == 0) {
      FlipAlbum1->CopyPicture();
      return;
    }
    static const char* const kFilters[] = {"", "Bitmap Images (*.bmp)|*.bmp",
                                           "JPEG Images (*.jpg)|*.jpg", "GIF Images (*.gif)|*.gif"};
    static const char* const kExts[] = {"", "bmp", "jpg", "gif"};
    if (tag < 1 || tag > 3) return;
    TFileDialogOptions o;
    o.Caption = QStringLiteral("Save As");
    o.Filter = FilterFromPipes(QString::fromLatin1(kFilters[tag]));
    o.DefaultExt = QString::fromLatin1(kExts[tag]);
    o.FileName = FSaveName;
    o.OverwritePrompt = true;
    const QString target = AbsolutePath(Chooser().SaveFile(o, this));
    if (target.isEmpty()) return;
    FSaveName = target;
    if (tag == 1) FlipAlbum1->SavePictureAsBMP(target);
    if (tag == 2) FlipAlbum1->SavePictureAsJPG(target);
    if (tag == 3) FlipAlbum1->SavePictureAsGIF(target);
  });
}

void TMainViewer::ContentsClick() { OpenHelp(QStringLiteral("leafturn"), this); }

void TMainViewer::AboutClick() {
  Prompts().ShowInfo(kProduct + QStringLiteral("\n" VEL_VERSION_LABEL "\nThe Velloria album viewer."), this);
}

void TMainViewer::ToggleFullScreen() {
  const bool full = !isFullScreen();
  if (!full) {
    FLeaveFullScreen->setEnabled(false);
    if (FMaximizedBeforeFullScreen)
      showMaximized();
    else
      showNormal();
  } else {
    FMaximizedBeforeFullScreen = isMaximized();
    FLeaveFullScreen->setEnabled(true);
    showFullScreen();
  }
  FullScreenAction->setChecked(full);
  FullScreenButton->setChecked(full);
  // In full screen the book has the screen; the bars come back while the pointer is at the
  // screen's top or bottom edge.
  ShowBars(!full, !full);
  if (full)
    qApp->installEventFilter(this);
  else
    qApp->removeEventFilter(this);
}

void TMainViewer::ShowBars(bool top, bool bottom) {
  menuBar()->setVisible(top);
  ControlBar->setVisible(top);
  statusBar()->setVisible(bottom);
}

bool TMainViewer::BarsShown() const { return menuBar()->isVisible() && statusBar()->isVisible(); }

bool TMainViewer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FlipAlbum1 && event->type() == QEvent::Resize) UpdateStartPanel();
  if (event->type() == QEvent::MouseMove && isFullScreen()) {
    auto* w = qobject_cast<QWidget*>(watched);
    if (w && w->window() == this) {
      const QPoint at = mapFromGlobal(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
      constexpr int kEdge = 3;
      // Shown, a bar stays while the pointer is over it.
      const int topBars = menuBar()->isVisible()
                              ? ControlBar->mapTo(this, QPoint(0, ControlBar->height())).y() + 10
                              : kEdge;
      const int bottomBar = statusBar()->isVisible() ? height() - statusBar()->height() : height() - kEdge;
      ShowBars(at.y() < topBars, at.y() >= bottomBar);
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------- where am I

void TMainViewer::CreateNavigation() {
  AskPageNumber = [this](int current, int count) {
    return TGoToPageDialog::Ask(current, count, this);
  };

  Slideshow = new TSlideshow(FlipAlbum1, this);
  Slideshow->PlayButton = PlayButton;
  Slideshow->MoreComing = [this] { return !BookComplete(); };
  Slideshow->TurnNext = [this] { NextClick(); };
  Slideshow->TurnFirst = [this] {
    FlipAlbum1->FirstPage();
    UpdateButtons();
  };
  connect(Slideshow, &TSlideshow::StateChanged, this, &TMainViewer::ShowSlideshowState);
  ApplySlideshowSettings();

  WheelTurner = new TWheelTurner(FlipAlbum1, this);
  WheelTurner->Turn = [this](int direction) {
    if (direction > 0)
      NextClick();
    else
      PreviousClick();
  };
  FlipAlbum1->installEventFilter(WheelTurner);

  connect(Overview, &TPageOverview::TileChosen, this, &TMainViewer::OverviewTileChosen);
  connect(Overview, &TPageOverview::CloseRequested, this, [this] {
    if (OverviewShown()) ToggleOverview();
  });
  UpdateSoundActions();
}

void TMainViewer::ApplySlideshowSettings() {
  Slideshow->SetInterval(FConfig->SlideshowInterval);
  Slideshow->SetLoop(FConfig->SlideshowLoop);
}

std::vector<int> TMainViewer::CurrentTiles() const {
  if (FlipAlbum1->PageCount() == 0) return {};
  if (FlipAlbum1->OnePage()) {
    // Entry p + 1 of the page list is album page p; past them the back cover.
    const int entry = FlipAlbum1->CurrentPage();
    if (entry <= 0) return {0};
    return {std::min(entry - 1, FAlbumPages + 1)};
  }
  const int spread = FlipAlbum1->CurrentSpread();
  if (spread == 0) return {0};
  // Spread s shows album pages 2s-2 (left) and 2s-1 (right); the first left page is the
  // inside of the cover.
  std::vector<int> tiles;
  for (const int page : {2 * spread - 2, 2 * spread - 1})
    if (page >= 1 && page <= FAlbumPages) tiles.push_back(page);
  if (tiles.empty()) tiles.push_back(FAlbumPages + 1);
  return tiles;
}

QString TMainViewer::PositionText() const {
  if (FlipAlbum1->PageCount() == 0) return QString();
  if (FlipAlbum1->IsPhotoView()) {
    const int count = int(FlipAlbum1->Pictures().size());
    const int index = std::clamp(FlipAlbum1->CurrentPhotoIndex(), 0, std::max(0, count - 1));
    return QStringLiteral("Picture %1 of %2").arg(index + 1).arg(count);
  }
  if (FlipAlbum1->OnePage() ? FlipAlbum1->CurrentPage() == 0 : FlipAlbum1->CurrentSpread() == 0)
    return QStringLiteral("Cover");
  const std::vector<int> tiles = CurrentTiles();
  if (tiles.size() == 2)
    return QStringLiteral("Pages %1-%2 of %3").arg(tiles[0]).arg(tiles[1]).arg(FAlbumPages);
  if (tiles.size() == 1 && tiles[0] <= FAlbumPages)
    return QStringLiteral("Page %1 of %2").arg(tiles[0]).arg(FAlbumPages);
  return QStringLiteral("Back cover");
}

void TMainViewer::UpdatePosition() {
  if (!PageIndicator) return;
  PageIndicator->setText(PositionText());
  const bool pages = FAlbumPages > 0 && FlipAlbum1->PageCount() > 0;
  GoToPageAction->setEnabled(pages);
  GoToButton->setEnabled(pages);
  PlayButton->setEnabled(FlipAlbum1->PageCount() > 0);
  PlayAction->setEnabled(FlipAlbum1->PageCount() > 0);
  OverviewAction->setEnabled(FlipAlbum1->PageCount() > 0 || OverviewShown());
  OverviewButton->setEnabled(FlipAlbum1->PageCount() > 0 || OverviewShown());
  if (OverviewShown()) Overview->SetCurrent(CurrentTiles());
}

void TMainViewer::GoToPage(int page) {
  if (FAlbumPages <= 0 || FlipAlbum1->PageCount() == 0) return;
  page = std::clamp(page, 1, FAlbumPages);
  if (OverviewShown()) ToggleOverview();
  // Album page p is entry p + 1 of the book's page list.
  Guard([&] { FlipAlbum1->ShowPage(page + 1); });
  UpdateButtons();
}

void TMainViewer::GoToPageClick() {
  if (FAlbumPages <= 0 || FlipAlbum1->PageCount() == 0) return;
  const std::vector<int> tiles = CurrentTiles();
  const int current = std::clamp(tiles.empty() ? 1 : tiles.front(), 1, FAlbumPages);
  const std::optional<int> page = AskPageNumber(current, FAlbumPages);
  if (page) GoToPage(*page);
}

bool TMainViewer::OverviewShown() const { return Overview && !Overview->isHidden(); }

void TMainViewer::ToggleOverview() {
  const bool show = !OverviewShown();
  if (show) {
    Slideshow->Pause();
    FlipAlbum1->hide();
    Overview->show();
    Overview->SetCurrent(CurrentTiles());
    if (!Overview->Current().empty())
      Overview->scrollToItem(Overview->item(Overview->Current().front()));
    Overview->setFocus();
  } else {
    Overview->hide();
    FlipAlbum1->show();
    FlipAlbum1->setFocus();
  }
  OverviewAction->setChecked(show);
  OverviewButton->setChecked(show);
}

void TMainViewer::OverviewTileChosen(int tile) {
  if (tile < 0 || tile > FAlbumPages + 1 || FlipAlbum1->PageCount() == 0) return;
  if (OverviewShown()) ToggleOverview();
  if (tile == 0)
    FlipAlbum1->GoToSpread(0);
  else if (tile == FAlbumPages + 1)
    FlipAlbum1->GoToSpread(FlipAlbum1->Spreads());
  else
    GoToPage(tile);
  UpdateButtons();
}

void TMainViewer::FeedOverview() {
  const int count = FlipAlbum1->PageCount();
  for (; FOverviewFed < count; ++FOverviewFed) {
    const int i = FOverviewFed;
    // The front cover, the album's pages (from entry 2), and the back cover as the last
    // entry of a complete book; the blank insides of the covers have no tile.
    int tile = -1;
    if (i == 0)
      tile = 0;
    else if (i >= 2 && i <= FAlbumPages + 1)
      tile = i - 1;
    else if (BookComplete() && i == count - 1)
      tile = FAlbumPages + 1;
    if (tile >= 0 && FlipAlbum1->PageShared(i))
      Overview->SetSharedPicture(tile, FlipAlbum1->PageAt(i));
    else if (tile >= 0)
      Overview->SetPicture(tile, FlipAlbum1->PageAt(i));
  }
}

// ---------------------------------------------------------------- slideshow and sound

void TMainViewer::PlayClick() {
  if (OverviewShown()) ToggleOverview();
  Slideshow->Toggle();
}

void TMainViewer::ShowSlideshowState() {
  const bool playing = Slideshow->IsPlaying();
  StatusPanel1->setText(Slideshow->StatusText());
  PlayAction->setText(playing ? QStringLiteral("P&ause Slideshow") : QStringLiteral("P&lay"));
  PlayButton->setText(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
  PlayButton->setToolTip(playing ? QStringLiteral("Pause the slideshow (P)")
                                 : QStringLiteral("Play a slideshow (P)"));
  PlayButton->setIcon(ToolIcon(playing ? QStringLiteral("pause") : QStringLiteral("play")));
}

void TMainViewer::SoundPauseClick() {
  if (!FHasSound) return;
  TMp3Player& player = TMp3Player::Instance();
  if (FSoundPaused) {
    player.Play(player.GetCurrentPos(), -1);
    FSoundPaused = false;
  } else {
    player.Stop();  // the position stays for the way back
    FSoundPaused = true;
  }
  UpdateSoundActions();
}

void TMainViewer::MuteClick() {
  TMp3Player& player = TMp3Player::Instance();
  player.SetMuted(!player.Muted());
  UpdateSoundActions();
}

void TMainViewer::UpdateSoundActions() {
  const bool muted = TMp3Player::Instance().Muted();
  SoundPauseAction->setEnabled(FHasSound);
  SoundPauseButton->setEnabled(FHasSound);
  SoundPauseAction->setText(FSoundPaused ? QStringLiteral("Continue &Sound")
                                         : QStringLiteral("Pause &Sound"));
  SoundPauseButton->setToolTip(FSoundPaused ? QStringLiteral("Continue the album's sound (S)")
                                            : QStringLiteral("Pause the album's sound (S)"));
  SoundPauseButton->setIcon(ToolIcon(FSoundPaused ? QStringLiteral("sound-paused") : QStringLiteral("pause")));
  SoundPauseButton->setText(FSoundPaused ? QStringLiteral("Paused") : QStringLiteral("Sound"));
  MuteAction->setChecked(muted);
  MuteButton->setChecked(muted);
  MuteButton->setIcon(ToolIcon(muted ? QStringLiteral("mute") : QStringLiteral("sound")));
  MuteButton->setToolTip(muted ? QStringLiteral("Turn the album's sound on again (M)")
                               : QStringLiteral("Mute the album's sound (M)"));
  // Without an album there is nothing to mute.
  const bool album = FlipAlbum1 && FlipAlbum1->PageCount() > 0;
  MuteAction->setEnabled(album);
  MuteButton->setEnabled(album);
}

}  // namespace vel
