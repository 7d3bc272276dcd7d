/*
 * Builds and runs the album editor's main window: an album tree beside a stacked panel that shows
 * either the options panel or a page canvas, plus menus, a tool bar and a status bar whose
 * progress strip reports long loads and saves. Each menu item, tool button and keyboard shortcut
 * carries an integer command tag and ends in RunCommand, which wraps the work in Guard so thrown
 * errors become messages. ComputeMenuStates and UpdateCommandStates recompute enabled states from
 * the selected node, the modified flag and the current page's undo history. Opening, saving and
 * self-running export go through TAlbumStream, with ShowProgress drawing its steps. SetModified
 * keeps a recovery copy current, which OfferRecovery and RestoreRecovery bring back at the next
 * start and QuitOnSignal preserves when a signal ends the program.
 */
#include "editor/main_editor.h"

#include <cmath>

#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTextEdit>
#include <QCheckBox>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QShortcut>
#include <QSplitter>
#include <QScopedValueRollback>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include "album/album_config.h"
#include "album/album_container.h"
#include "album/self_running.h"
#include "album/work_folder.h"
#include "gfx/error.h"
#include "editor/about_box.h"
#include "editor/picture_commands.h"
#include "editor/scanner.h"
#include "editor/web_export_command.h"
#include "icons/tool_icons.h"
#include "formats/picture_formats.h"
#include "formats/picture_plugin.h"
#include "platform/app_data.h"
#include "services/file_association.h"
#include "services/ini_file.h"
#include "services/mp3_player.h"
#include "services/help.h"
#include "services/prompt_service.h"
#include "services/recent_menu_widget.h"
#include "services/properties_dialog.h"

// The editor's icons live in a static library, so their resource is registered by hand.
static void InitEditorResources() { Q_INIT_RESOURCE(editor); }

namespace vel {

namespace {

// The window caption when no album file is set; SetCurrentFile appends " - " and the file's name
// to it.
const QString kTitle = QStringLiteral("Marlowen Velloria Editor");
// Filters are written as "description|pattern" pairs and turned into dialog filters by
// FilterFromPipes before use.
const QString kAlbumFilter = QStringLiteral("Velloria Files (*.abm)|*.abm");
const QString kExeFilter = QStringLiteral("Executable Files (*.exe)|*.exe");
// Shown by SaveAlbum when the options panel reports differing passwords; nothing is written in
// that case.
const QString kMismatch = QStringLiteral(
    "The password you supplied for the album doesn't match.\nPlease correct it first.");

// Turns a caught exception's what() text into a message for the prompts; QString::fromStdString
// reads the bytes as UTF-8.
QString ErrorText(const std::exception& e) { return QString::fromStdString(e.what()); }

}  // namespace

// The order below matters: the config is loaded before the options panel reads its cover slots,
// the menus exist before the tool bar hangs PopupMenu2 on its Open button, and the album node
// exists before SetCurrentFile and UpdateCommandStates query the selection.
TMainEditor::TMainEditor(const TEditorStart& start, TAlbumConfig* config, QWidget* parent)
    : QMainWindow(parent) {
  // Registers the editor's resource so the ":/editor/..." icon paths used below resolve.
  InitEditorResources();
  setFont(QFont(QStringLiteral("Tahoma"), 8));
  resize(1000, 700);

  // Settings first: the options panel loads its cover slots from them.
  if (config) {
    FConfig = config;
  } else {
    // Without a caller's config the window owns one through FOwnConfig; FConfig points at
    // whichever is in use, and the destructor saves it.
    FOwnConfig = std::make_unique<TAlbumConfig>(QStringLiteral("Quillbind.ini"));
    FConfig = FOwnConfig.get();
  }

  // Window layout: the album tree on the left, the options panel or a page on the right.
  auto* splitter = new QSplitter(Qt::Horizontal, this);
  TreeView1 = new TAlbumTree(this, splitter);
  TreeView1->setMinimumWidth(2);
  Panel1 = new QStackedWidget(splitter);
  splitter->addWidget(TreeView1);
  splitter->addWidget(Panel1);
  splitter->setStretchFactor(1, 1);
  // Initial widths in pixels, 201 for the tree and 800 for the panel; on resize only the panel
  // grows, since it alone has stretch factor 1.
  splitter->setSizes({201, 800});
  splitter->setChildrenCollapsible(false);
  setCentralWidget(splitter);

  // CreateToolBar uses PopupMenu2 from CreateMenus, and UpdateCommandStates later needs the tool
  // bar's buttons and scale bar, so these three calls keep this order.
  CreateMenus();
  CreateToolBar();
  CreateStatusBar();

  // The layer dialogs: tool windows over this one; their changes mark the album modified.
  TextLayerEdit = new TTextLayerEdit(this);
  ImageLayerEdit = new TImageLayerEdit(this);
  // Both dialogs get the same handler: the loop walks pointers to their OnModified members and
  // assigns one lambda to each.
  for (auto* setModified : {&TextLayerEdit->OnModified, &ImageLayerEdit->OnModified})
    *setModified = [this] {
      SetModified(true);
      UpdateCommandStates();
    };

  // The maximized state lives in its own small ini file under the application data folder, read by
  // ReadWindowState and written by WriteWindowState.
  FWindowStateFile = AppDataSubfolder(QStringLiteral("Velloria")) + QStringLiteral("/ZAlbum.tmp");
  RegisterPictureFormats();

  FConfig->Load();
  // FConfig becomes the shared album config; the destructor clears it again only if it still
  // points at FConfig then.
  SetAlbumConfig(FConfig);
  // The association names this program, so only an installed copy writes it (never one in
  // a build or temporary folder); it is written again at every start.
  if (ProgramPlace(QCoreApplication::applicationFilePath(), false) == TProgramPlace::Installed) {
    try {
      RegisterFileTypes(true, QCoreApplication::applicationDirPath());
    } catch (const std::exception& e) {
      // Nothing else at start-up depends on the association.
      Prompts().ShowError(ErrorText(e), this);
    }
  }

  FPendingFile = start.Argument;
  // Quotes are stripped from the start argument, so "\"/a b/c.abm\"" becomes /a b/c.abm. The file
  // is opened later by OpenPendingFile, once the window is shown or activated.
  FPendingFile.remove(QLatin1Char('"'));

  PanelOptions = new vel::PanelOptions(Panel1);
  PanelOptions->LoadCoverSlots(*FConfig);
  // The play button's two pictures are the program's own resources.
  PanelOptions->GlyphPlay = QIcon(QStringLiteral(":/editor/GLYPH_PLAY"));
  PanelOptions->GlyphPause = QIcon(QStringLiteral(":/editor/GLYPH_PAUSE"));
  PanelOptions->RefreshPlayButton();
  // The panel reads the current layout and the tree's node count through these callbacks rather
  // than keeping copies of them.
  PanelOptions->CurrentPageLayout = [this] { return FPageLayout; };
  PanelOptions->TreeNodeCount = [this] { return TreeNodeCount(); };
  Panel1->addWidget(PanelOptions);
  Panel1->setCurrentWidget(PanelOptions);
  connect(PanelOptions, &vel::PanelOptions::PageLayoutChosen, this, [this](TPageLayout layout) {
    // Choosing the layout already in use changes nothing and leaves the album unmodified.
    if (layout == FPageLayout) return;
    SetPageLayout(layout);
    SetModified(true);
    UpdateCommandStates();
  });
  // Every option is saved with the album: a change there is an unsaved change.
  connect(PanelOptions, &vel::PanelOptions::Changed, this, [this] {
    SetModified(true);
    UpdateCommandStates();
  });
  // New cover pictures redraw the background of the page that holds the selected node, but only
  // while a page is on show.
  connect(PanelOptions, &vel::PanelOptions::CoversChanged, this,
          [this] { if (FCurrentPage) DrawPageBackground(PageNodeOf(SelectedNode())); });

  {
    // TreeUpdating stays raised while the album node is built and selected; QScopedValueRollback
    // puts back its earlier value when the block ends.
    const QScopedValueRollback<bool> updating(TreeUpdating, true);
    auto* album = new QTreeWidgetItem(TreeView1, nkAlbum);
    album->setText(0, QStringLiteral("Album"));
    // The node kind is stored both as the item's type and under Qt::UserRole in column 0.
    album->setData(0, Qt::UserRole, int(nkAlbum));
    album->setIcon(0, QIcon(QStringLiteral(":/editor/node0.xpm")));
    // The album node's caption cannot be edited in place.
    album->setFlags(album->flags() & ~Qt::ItemIsEditable);
    TreeView1->setCurrentItem(album);
  }
  FPageLayout = TPageLayout::Custom;
  // An empty path shows the bare title.
  SetCurrentFile(QString());

  // The Paste button follows the clipboard from now on; the direct call below sets it for whatever
  // the clipboard already holds at start.
  connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
          &TMainEditor::ClipboardChanged);
  ClipboardChanged();

  // The recovery copy takes its snapshot through Capture, which calls RecoveryState when asked;
  // SetModified drives its Changed and Discard calls.
  Recovery = new TRecoveryCopy(this);
  Recovery->Capture = [this] { return RecoveryState(); };

  // The window filters the events of every object in the application, which lets keys pressed in
  // the layer dialogs reach the album's edit commands; the destructor removes the filter first.
  qApp->installEventFilter(this);
  TreeView1->setFocus();
  UpdateCommandStates();
}

// Playback is stopped and the started player closed before the album is cleared; then the settings
// are saved, the shared config reset if it is still ours, and the picture formats unregistered
// last.
TMainEditor::~TMainEditor() {
  qApp->removeEventFilter(this);
  PanelOptions->StopPlaying();
  if (TMp3Player* player = PanelOptions->StartedPlayer()) {
    player->Stop();
    player->Close();
    player->deinit();
  }
  ClearAlbum();
  FConfig->Save();
  // The shared config is reset only if no other code has replaced it since the constructor set it.
  if (AlbumConfig() == FConfig) SetAlbumConfig(nullptr);
  UnregisterPictureFormats();
}

// ---- menus and tool bar ---------------------------------------------------------------

QAction* TMainEditor::AddItem(QMenu* menu, int tag, const QString& caption,
                              const QKeySequence& shortcut) {
  // Each action is parented to its menu and tagged with its command number; one tag may appear in
  // several menus, and FActions keeps all of its actions in order of creation.
  auto* a = new QAction(caption, menu);
  a->setData(tag);
  if (!shortcut.isEmpty()) {
    // The menu shows the key; the window's own shortcut runs it, after computing the
    // menu's states.
    a->setShortcut(shortcut);
    // With WidgetShortcut the key fires through the action only while its menu widget itself has
    // focus; the window QShortcut from AddShortcut handles it otherwise, so ComputeMenuStates runs
    // before the command.
    a->setShortcutContext(Qt::WidgetShortcut);
  }
  connect(a, &QAction::triggered, this, [this, a] { MainMenuClick(a); });
  menu->addAction(a);
  // MenuAction and PopupAction search this list to find a tag's action in a particular menu.
  FActions[tag] << a;
  return a;
}

void TMainEditor::AddShortcut(const QKeySequence& key, int tag) {
  // A window-wide shortcut; FShortcuts maps its key to the command tag so ShortcutKey can also be
  // called with a key coming from the event filter.
  auto* s = new QShortcut(key, this);
  s->setContext(Qt::WindowShortcut);
  FShortcuts.insert(key, tag);
  connect(s, &QShortcut::activated, this, [this, key] { ShortcutKey(key); });
}

// Returns true for any registered key, even when its command is disabled, so callers treat the key
// as used; only an enabled main-menu action runs. Example: Ctrl+D with the album node selected is
// consumed yet deletes nothing, because ComputeMenuStates ties cmDeleteObject to LayerSelected().
bool TMainEditor::ShortcutKey(const QKeySequence& key) {
  const auto it = FShortcuts.constFind(key);
  if (it == FShortcuts.constEnd()) return false;
  // Enabled states are stale until computed here, since menus otherwise compute them only when
  // about to show.
  ComputeMenuStates();
  if (QAction* a = MenuAction(*it); a && a->isEnabled()) MainMenuClick(a);
  return true;
}

void TMainEditor::CreateMenus() {
  // The file menu.
  FileMenu = menuBar()->addMenu(QStringLiteral("&File"));
  // A key passed here only labels the entry; the same keys are registered as window shortcuts at
  // the end of this method.
  AddItem(FileMenu, cmNewAlbum, QStringLiteral("&New Album ..."), QKeySequence(QStringLiteral("Ctrl+N")));
  AddItem(FileMenu, cmOpen, QStringLiteral("&Open"), QKeySequence(QStringLiteral("Ctrl+O")));
  AddItem(FileMenu, cmSave, QStringLiteral("&Save"), QKeySequence(QStringLiteral("Ctrl+S")));
  AddItem(FileMenu, cmSaveAs, QStringLiteral("Save &As"), QKeySequence(QStringLiteral("Ctrl+A")));
  FileMenu->addSeparator();
  RecentMenu = FileMenu->addMenu(QStringLiteral("Recent Files"));
  FileMenu->addSeparator();
  // Embed Viewer is not a tagged command: it bypasses RunCommand and guards EmbedViewer1Click
  // itself, so states are refreshed only by SaveAlbum's own UpdateCommandStates on success.
  EmbedViewerAction = FileMenu->addAction(QStringLiteral("&Embed Viewer"));
  connect(EmbedViewerAction, &QAction::triggered, this,
          [this] { Guard([this] { EmbedViewer1Click(); }); });
  PortableViewerAction =
      FileMenu->addAction(QStringLiteral("Portable (runs on any 64-bit Linux desktop)"));
  PortableViewerAction->setCheckable(true);
  // The checked state is read by SaveAlbum only when writing a self-running album and no
  // ViewerProgram is set.
  PortableViewerAction->setChecked(true);
  AddWebExportCommand(*this, FileMenu);
  FileMenu->addSeparator();
  AcquireMenu = FileMenu->addMenu(QStringLiteral("Acqui&re"));
  // Greyed through its item only: a disabled menu would grey its entries for good.
  AcquireMenu->menuAction()->setEnabled(false);
  FileMenu->addSeparator();
  AddItem(FileMenu, cmFileProperties, QStringLiteral("&File Properties"), QKeySequence(Qt::Key_F10));
  FileMenu->addSeparator();
  AddItem(FileMenu, cmExit, QStringLiteral("E&xit"));
  // Each opening of the File menu recomputes states, rebuilds the recent list and calls
  // BuildAcquireMenu, which does its work only the first time.
  connect(FileMenu, &QMenu::aboutToShow, this, [this] {
    ComputeMenuStates();
    FillRecentMenu(RecentMenu);
    BuildAcquireMenu();
  });

  // The edit menu. Undo and redo are shown, as users of an editor expect them.
  EditMenu = menuBar()->addMenu(QStringLiteral("&Edit"));
  AddItem(EditMenu, cmUndo, QStringLiteral("&Undo"), QKeySequence(QStringLiteral("Ctrl+Z")));
  AddItem(EditMenu, cmRedo, QStringLiteral("&Redo"), QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
  EditMenu->addSeparator();
  AddItem(EditMenu, cmCopy, QStringLiteral("&Copy"), QKeySequence(QStringLiteral("Ctrl+C")));
  AddItem(EditMenu, cmPaste, QStringLiteral("&Paste"), QKeySequence(QStringLiteral("Ctrl+V")));
  EditMenu->addSeparator();
  // Zoom items stay out of FActions: their tags are scale-bar positions rather than commands, and
  // ZoomClick handles them.
  auto zoomItem = [this](QMenu* menu, const QString& caption, int tag) {
    QAction* a = menu->addAction(caption);
    a->setData(tag);
    connect(a, &QAction::triggered, this, [this, a] { ZoomClick(a); });
    ZoomActions << a;
  };
  zoomItem(EditMenu, QStringLiteral("&Fit to Page"), 0);
  QMenu* zoomIn = EditMenu->addMenu(QStringLiteral("Zoom &In"));
  // The tag is a scale-bar position, not the caption's percentage: "500 %" sets the bar to 50, and
  // ScaleBarChange passes 50 to the page's ApplyZoom. Tag 0 means fit to page.
  for (auto [caption, tag] : {std::pair{"200 %", 20}, {"500 %", 50}, {"750 %", 75}, {"1000 %", 100}})
    zoomItem(zoomIn, QString::fromLatin1(caption), tag);
  QMenu* zoomOut = EditMenu->addMenu(QStringLiteral("Zoom &Out"));
  // Zoom-out entries use negative positions, from -25 down to -100.
  for (auto [caption, tag] : {std::pair{"75 %", -25}, {"50 %", -50}, {"25 %", -75}, {"10 %", -100}})
    zoomItem(zoomOut, QString::fromLatin1(caption), tag);
  // The Edit menu computes states before it shows, which also updates the undo and redo captions.
  connect(EditMenu, &QMenu::aboutToShow, this, &TMainEditor::ComputeMenuStates);

  AlbumMenu = menuBar()->addMenu(QStringLiteral("&Album"));
  AddItem(AlbumMenu, cmNewPage, QStringLiteral("&New Page"));
  AddItem(AlbumMenu, cmDeletePage, QStringLiteral("&Delete Page"));
  AlbumMenu->addSeparator();
  AddItem(AlbumMenu, cmInsertPhoto, QStringLiteral("Insert &Photo ..."));
  AddItem(AlbumMenu, cmInsertText, QStringLiteral("Insert &Text ..."));
  AlbumMenu->addSeparator();
  AddItem(AlbumMenu, cmDeleteObject, QStringLiteral("&Delete Object"), QKeySequence(QStringLiteral("Ctrl+D")));
  AlbumMenu->addSeparator();
  AddItem(AlbumMenu, cmBringToFront, QStringLiteral("Bring to &Front"));
  AddItem(AlbumMenu, cmBringForward, QStringLiteral("Bring F&orward"));
  AddItem(AlbumMenu, cmSendBackward, QStringLiteral("Send Back&ward"));
  AddItem(AlbumMenu, cmSendToBack, QStringLiteral("Send to &Back"));
  AlbumMenu->addSeparator();
  AddItem(AlbumMenu, cmLockAll, QStringLiteral("&Lock All"), QKeySequence(QStringLiteral("Ctrl+L")));
  AddItem(AlbumMenu, cmUnlockAll, QStringLiteral("&Unlock All"), QKeySequence(QStringLiteral("Ctrl+U")));
  connect(AlbumMenu, &QMenu::aboutToShow, this, &TMainEditor::ComputeMenuStates);

  ImageMenu = menuBar()->addMenu(QStringLiteral("&Image"));
  AddItem(ImageMenu, cmImageProperties, QStringLiteral("Image &Properties"), QKeySequence(Qt::Key_F9));
  ImageMenu->addSeparator();
  AddItem(ImageMenu, cmFlipHorz, QStringLiteral("&Flip Horizontal"));
  AddItem(ImageMenu, cmFlipVert, QStringLiteral("Flip &Vertical"));
  AddItem(ImageMenu, cmMirrorHorz, QStringLiteral("&Mirror Horizontal"));
  AddItem(ImageMenu, cmMirrorVert, QStringLiteral("Mirror Ver&tical"));
  ImageMenu->addSeparator();
  AddItem(ImageMenu, cmSaveBmp, QStringLiteral("Save as &BMP"));
  AddItem(ImageMenu, cmSaveJpeg, QStringLiteral("Save as &JPEG"));
  AddItem(ImageMenu, cmSaveGif, QStringLiteral("Save as &GIF"));
  AddItem(ImageMenu, cmSaveTiff, QStringLiteral("Save as &TIFF"));
  connect(ImageMenu, &QMenu::aboutToShow, this, &TMainEditor::ComputeMenuStates);

  HelpMenu = menuBar()->addMenu(QStringLiteral("&Help"));
  AddItem(HelpMenu, cmHelpContents, QStringLiteral("Contents"), QKeySequence(Qt::Key_F1));
  HelpMenu->addSeparator();
  AddItem(HelpMenu, cmAbout, QStringLiteral("About"));

  // The context menu of the tree and the page canvas.
  PopupMenu1 = new QMenu(this);
  AddItem(PopupMenu1, cmCopy, QStringLiteral("&Copy"), QKeySequence(QStringLiteral("Ctrl+C")));
  AddItem(PopupMenu1, cmPaste, QStringLiteral("&Paste"), QKeySequence(QStringLiteral("Ctrl+V")));
  PopupMenu1->addSeparator();
  AddItem(PopupMenu1, cmBringToFront, QStringLiteral("Bring to &Front"));
  AddItem(PopupMenu1, cmBringForward, QStringLiteral("Bring F&orward"));
  AddItem(PopupMenu1, cmSendBackward, QStringLiteral("Send Back&ward"));
  AddItem(PopupMenu1, cmSendToBack, QStringLiteral("Send to Bac&k"));
  PopupMenu1->addSeparator();
  AddItem(PopupMenu1, cmDeleteObject, QStringLiteral("&Delete Object"), QKeySequence(QStringLiteral("Ctrl+D")));
  PopupMenu1->addSeparator();
  AddItem(PopupMenu1, cmFlipHorz, QStringLiteral("Flip Horizontal"));
  AddItem(PopupMenu1, cmFlipVert, QStringLiteral("Flip Vertical"));
  AddItem(PopupMenu1, cmMirrorHorz, QStringLiteral("Mirror Horizontal"));
  AddItem(PopupMenu1, cmMirrorVert, QStringLiteral("Mirror Vertical"));
  PopupMenu1->addSeparator();
  AddItem(PopupMenu1, cmGrayScale, QStringLiteral("Gra&yscale"));
  AddItem(PopupMenu1, cmNegative, QStringLiteral("&Negative"));
  PopupMenu1->addSeparator();
  AddItem(PopupMenu1, cmSaveBmp, QStringLiteral("Save as &BMP"));
  AddItem(PopupMenu1, cmSaveJpeg, QStringLiteral("Save as &JPEG"));
  AddItem(PopupMenu1, cmSaveGif, QStringLiteral("Save as &GIF"));
  AddItem(PopupMenu1, cmSaveTiff, QStringLiteral("Save as &TIFF"));
  PopupMenu1->addSeparator();
  AddItem(PopupMenu1, cmFileProperties, QStringLiteral("&File Properties"));
  AddItem(PopupMenu1, cmImageProperties, QStringLiteral("&Image Properties"));

  // Serves as the drop-down of the Open tool button, with its own recent-files submenu filled on
  // each opening.
  PopupMenu2 = new QMenu(this);
  AddItem(PopupMenu2, cmOpen, QStringLiteral("&Open"));
  PopupMenu2->addSeparator();
  RecentMenu2 = PopupMenu2->addMenu(QStringLiteral("&Recent Files"));
  connect(PopupMenu2, &QMenu::aboutToShow, this, [this] { FillRecentMenu(RecentMenu2); });

  // One window shortcut per menu key above. Ctrl+Y is not among them; the event filter sends it on
  // as Ctrl+Shift+Z.
  for (auto [key, tag] :
       {std::pair{"Ctrl+N", cmNewAlbum}, {"Ctrl+O", cmOpen}, {"Ctrl+S", cmSave},
        {"Ctrl+A", cmSaveAs}, {"F10", cmFileProperties}, {"Ctrl+Z", cmUndo},
        {"Ctrl+Shift+Z", cmRedo}, {"Ctrl+C", cmCopy}, {"Ctrl+V", cmPaste},
        {"Ctrl+D", cmDeleteObject}, {"Ctrl+L", cmLockAll}, {"Ctrl+U", cmUnlockAll},
        {"F9", cmImageProperties}, {"F1", cmHelpContents}})
    AddShortcut(QKeySequence(QString::fromLatin1(key)), tag);
}

void TMainEditor::CreateToolBar() {
  ToolBar1 = addToolBar(QStringLiteral("Tools"));
  ToolBar1->setMovable(false);
  ToolBar1->setFloatable(false);
  ToolBar1->setIconSize(QSize(20, 20));
  // Icons are named by their file in the drawn set (icons/tool_icons.h).
  auto button = [&](int tag, const QString& hint, const char* icon) {
    auto* b = new QToolButton(ToolBar1);
    b->setToolTip(hint);
    b->setIcon(ToolIcon(QString::fromLatin1(icon)));
    b->setAutoRaise(true);
    connect(b, &QToolButton::clicked, this, [this, tag] { RunCommand(tag); });
    ToolBar1->addWidget(b);
    FButtons.insert(tag, b);
    return b;
  };
  QToolButton* open = button(cmOpen, QStringLiteral("Open"), "open");
  open->setMenu(PopupMenu2);
  // MenuButtonPopup splits the button: a click opens the file dialog, while its arrow shows
  // PopupMenu2.
  open->setPopupMode(QToolButton::MenuButtonPopup);
  button(cmSave, QStringLiteral("Save"), "save");
  ToolBar1->addSeparator();
  button(cmCopy, QStringLiteral("Copy To Clipboard"), "copy");
  button(cmPaste, QStringLiteral("Paste From Clipboard"), "paste");
  ToolBar1->addSeparator();
  BtnUndo = button(cmUndo, QStringLiteral("Undo"), "undo");
  BtnRedo = button(cmRedo, QStringLiteral("Redo"), "redo");
  ToolBar1->addSeparator();

  // Zoom buttons are not commands: they move the scale bar or fit the page, and the bar's
  // valueChanged signal applies the zoom.
  auto zoomButton = [&](const QString& hint, const char* icon, auto step) {
    auto* b = new QToolButton(ToolBar1);
    b->setToolTip(hint);
    b->setIcon(ToolIcon(QString::fromLatin1(icon)));
    b->setAutoRaise(true);
    connect(b, &QToolButton::clicked, this, step);
    ToolBar1->addWidget(b);
    return b;
  };
  BtnZoomIn = zoomButton(QStringLiteral("Zoom In"), "zoom-in",
                         [this] { ScaleBar->setValue(ScaleBar->value() + 10); });
  BtnFitToPage = zoomButton(QStringLiteral("Fit to Page"), "zoom-fit",
                            [this] { FitToPage(); });
  BtnZoomOut = zoomButton(QStringLiteral("Zoom Out"), "zoom-out",
                          [this] { ScaleBar->setValue(ScaleBar->value() - 10); });
  ScaleBar = new TZoomGauge(ToolBar1);
  // The bar stays disabled until a page is selected; UpdateCommandStates enables it together with
  // the zoom buttons.
  ScaleBar->setEnabled(false);
  ScaleBar->setFixedSize(112, 22);
  connect(ScaleBar, &QScrollBar::valueChanged, this, &TMainEditor::ScaleBarChange);
  ToolBar1->addWidget(ScaleBar);
  ToolBar1->addSeparator();
  button(cmNewPage, QStringLiteral("New Page"), "page-new");
  button(cmDeletePage, QStringLiteral("Delete Page"), "page-delete");
  ToolBar1->addSeparator();
  button(cmLockAll, QStringLiteral("Lock All"), "lock");
  button(cmUnlockAll, QStringLiteral("Unlock All"), "unlock");
  ToolBar1->addSeparator();
  button(cmInsertPhoto, QStringLiteral("Insert Photo"), "insert-photo");
  button(cmInsertText, QStringLiteral("Insert Text"), "insert-text");
  button(cmDeleteObject, QStringLiteral("Delete"), "delete");
  ToolBar1->addSeparator();
  button(cmFlipHorz, QStringLiteral("Flip Horizontally"), "flip-horizontal");
  button(cmFlipVert, QStringLiteral("Flip Vertically"), "flip-vertical");
  button(cmMirrorHorz, QStringLiteral("Mirror Horizontally"), "mirror-horizontal");
  button(cmMirrorVert, QStringLiteral("Mirror Vertically"), "mirror-vertical");
  ToolBar1->addSeparator();
  button(cmGrayScale, QStringLiteral("Grayscale"), "grayscale");
  button(cmNegative, QStringLiteral("Negative"), "negative");
  ToolBar1->addSeparator();
  button(cmFileProperties, QStringLiteral("File Properties"), "file-properties");
  button(cmImageProperties, QStringLiteral("Image Properties"), "image-properties");
}

void TMainEditor::CreateStatusBar() {
  // Panel 0 shows Ready, Wait or the zoom readout, panel 1 the modified mark, panel 2 starts as
  // Manual, and panel 3 holds progress messages; only panel 3 stretches.
  const int widths[4] = {70, 70, 80, 50};
  for (int i = 0; i < 4; ++i) {
    StatusPanels[i] = new QLabel(this);
    StatusPanels[i]->setMinimumWidth(widths[i]);
    StatusPanels[i]->setAlignment(i == 3 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
    statusBar()->addWidget(StatusPanels[i], i == 3 ? 1 : 0);
  }
  StatusPanels[0]->setText(QStringLiteral("Ready"));
  StatusPanels[2]->setText(QStringLiteral("Manual"));
  // The bar is a child of the status bar but not part of its layout, so PlaceProgressBar positions
  // it by hand after every show and resize.
  ProgressBar1 = new QProgressBar(statusBar());
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setTextVisible(false);
  ProgressBar1->resize(300, 15);
  ProgressBar1->hide();
}

// Returns the first action of the tag that belongs to neither context menu, that is the main-menu
// one, or null when the tag has none there, as with cmGrayScale, which only PopupMenu1 holds.
QAction* TMainEditor::MenuAction(int tag) const {
  for (QAction* a : FActions.value(tag))
    if (a->parent() != PopupMenu1 && a->parent() != PopupMenu2) return a;
  return nullptr;
}

// Returns the first action of the tag inside PopupMenu1, or null.
QAction* TMainEditor::PopupAction(int tag) const {
  for (QAction* a : FActions.value(tag))
    if (a->parent() == PopupMenu1) return a;
  return nullptr;
}

// ---- states -------------------------------------------------------------------------------

bool TMainEditor::AlbumSelected() const { return NodeKind(SelectedNode()) == nkAlbum; }
// These and AlbumSelected compare the selected node's kind, so at most one of the four is true for
// a given selection.
bool TMainEditor::PageSelected() const { return NodeKind(SelectedNode()) == nkPage; }
bool TMainEditor::PictureSelected() const { return NodeKind(SelectedNode()) == nkPicture; }
bool TMainEditor::TextSelected() const { return NodeKind(SelectedNode()) == nkText; }

// Undo and redo follow the history of the page on show; with no page on show both are false.
bool TMainEditor::CanUndo() const {
  return FCurrentPage && FCurrentPage->History().CanUndo();
}

bool TMainEditor::CanRedo() const {
  return FCurrentPage && FCurrentPage->History().CanRedo();
}

// Pasting needs clipboard content that TPageEditor accepts and a page or layer selection: nothing
// pastes onto the album node.
bool TMainEditor::CanPaste() const { return TPageEditor::CanPaste() && !AlbumSelected(); }

// Enables the tool buttons from the current selection, mirroring the rules ComputeMenuStates
// applies to menu actions. Insert Photo is off only in manual layout with the album node selected.
// Example: with a text node selected, Copy and Delete turn on while the image buttons stay off.
void TMainEditor::UpdateCommandStates() {
  const bool album = AlbumSelected(), layer = LayerSelected(), picture = PictureSelected();
  auto set = [this](int tag, bool on) {
    if (QToolButton* b = FButtons.value(tag)) b->setEnabled(on);
  };
  set(cmOpen, true);
  set(cmSave, FModified);
  set(cmCopy, layer);
  set(cmPaste, CanPaste());
  set(cmNewPage, Manual());
  set(cmDeletePage, !album);
  set(cmLockAll, PageSelected() && Manual());
  set(cmUnlockAll, PageSelected() && Manual());
  set(cmInsertPhoto, !(album && Manual()));
  set(cmInsertText, Manual() && !album);
  set(cmDeleteObject, layer);
  // Image operations and properties need a picture node; a selected text layer does not qualify.
  for (int tag : {cmFlipHorz, cmFlipVert, cmMirrorHorz, cmMirrorVert, cmGrayScale, cmNegative,
                  cmImageProperties})
    set(tag, picture);
  set(cmFileProperties, HasFile());
  // Zoom controls act on a page, so they are off while the album node is selected.
  for (QWidget* w : std::initializer_list<QWidget*>{BtnZoomIn, BtnFitToPage, BtnZoomOut, ScaleBar})
    w->setEnabled(!album);
  if (ScaleBar->isEnabled() && FCurrentPage) {
    // The bar is set to the page's own zoom position under ZoomSyncing, so ScaleBarChange returns
    // at once instead of zooming the page a second time; the readout is then rewritten only when
    // another page has come on show.
    const QScopedValueRollback<bool> syncing(ZoomSyncing, true);
    ScaleBar->setValue(FCurrentPage->ZoomPosition);
  }
  // The readout shows the scale of the page on show.
  if (ScaleBar->isEnabled() && FCurrentPage && FCurrentPage != FReadoutPage) ShowZoomReadout();
  UpdateUndoRedoButtons();
}

// Tooltips carry the history's captions so hovering names the step; without a page, or on the
// album node, both buttons are off with plain tips.
void TMainEditor::UpdateUndoRedoButtons() {
  if (AlbumSelected() || !FCurrentPage) {
    BtnUndo->setEnabled(false);
    BtnRedo->setEnabled(false);
    BtnUndo->setToolTip(QStringLiteral("Undo"));
    BtnRedo->setToolTip(QStringLiteral("Redo"));
    return;
  }
  const TUndoRedo& history = FCurrentPage->History();
  BtnUndo->setEnabled(history.CanUndo());
  BtnRedo->setEnabled(history.CanRedo());
  BtnUndo->setToolTip(history.UndoCaption());
  BtnRedo->setToolTip(history.RedoCaption());
}

// Runs before any menu opens and before a shortcut fires, so enabled states match the selection,
// history and clipboard at that moment.
void TMainEditor::ComputeMenuStates() {
  const bool album = AlbumSelected(), layer = LayerSelected(), picture = PictureSelected();
  auto set = [this](int tag, bool on) {
    for (QAction* a : FActions.value(tag)) a->setEnabled(on);
  };
  set(cmSave, FModified);
  set(cmFileProperties, HasFile());
  set(cmUndo, CanUndo());
  set(cmRedo, CanRedo());
  // The items name the step they would undo or redo.
  for (QAction* a : FActions.value(cmUndo))
    a->setText(QStringLiteral("&") + (FCurrentPage ? FCurrentPage->History().UndoCaption()
                                                   : QStringLiteral("Undo")));
  // The leading ampersand makes the caption's first letter the mnemonic; with no page on show the
  // plain words Undo and Redo are used.
  for (QAction* a : FActions.value(cmRedo))
    a->setText(QStringLiteral("&") + (FCurrentPage ? FCurrentPage->History().RedoCaption()
                                                   : QStringLiteral("Redo")));
  set(cmCopy, layer);
  set(cmPaste, CanPaste());
  // Zoom entries are off on the album node, like the zoom tool buttons.
  for (QAction* a : ZoomActions) a->setEnabled(!album);
  // The Edit menu's child menus are Zoom In and Zoom Out; they are greyed through their menu
  // actions.
  for (QMenu* m : EditMenu->findChildren<QMenu*>()) m->menuAction()->setEnabled(!album);
  set(cmNewPage, Manual());
  set(cmDeletePage, !album);
  set(cmInsertPhoto, !(album && Manual()));
  set(cmInsertText, Manual() && !album);
  // Stacking and deletion need a selected layer of either kind.
  for (int tag : {cmDeleteObject, cmBringToFront, cmBringForward, cmSendBackward, cmSendToBack})
    set(tag, layer);
  set(cmLockAll, PageSelected() && Manual());
  set(cmUnlockAll, PageSelected() && Manual());
  // Image properties, flips, colour operations and exports need a picture node.
  for (int tag : {cmImageProperties, cmFlipHorz, cmFlipVert, cmMirrorHorz, cmMirrorVert,
                  cmGrayScale, cmNegative, cmSaveBmp, cmSaveJpeg, cmSaveGif, cmSaveTiff})
    set(tag, picture);
  // The context menu shows only what applies to the selection.
  const QList<QAction*> items = PopupMenu1->actions();
  // Separators and items in menu order: copy, paste, sep, 4 stacking, sep, delete, sep,
  // 4 flips, sep, grayscale, negative, sep, 4 exports, sep, file props, image props.
  for (int i = 0; i < items.size(); ++i) {
    // Example: with a text layer selected and a file set, items 0 to 8 (copy, paste, stacking,
    // delete) and 22 to 23 show, while items 9 to 21 and image properties at 24 hide.
    bool visible = true;
    if (i >= 2 && i <= 8) visible = layer;
    else if (i >= 9 && i <= 21) visible = picture;
    else if (i == 22 || i == 23) visible = HasFile();
    else if (i == 24) visible = picture;
    items[i]->setVisible(visible);
  }
}

// Any change refreshes the recovery copy, even when the album was already modified; clearing the
// flag discards the copy only if the flag was set.
void TMainEditor::SetModified(bool value) {
  // Every change brings the recovery copy up to date; a save (or an album let go) ends it.
  if (Recovery && value) Recovery->Changed();
  else if (Recovery && FModified) Recovery->Discard();
  // Repeated calls with the same value stop here, after the recovery step; the Save button and
  // panel 1 change only when the flag flips.
  if (value == FModified) return;
  FModified = value;
  if (QToolButton* b = FButtons.value(cmSave)) b->setEnabled(value);
  StatusPanels[1]->setText(value ? QStringLiteral("Modified") : QString());
}

// Only the title follows the path; the recent list and the modified flag are left to callers.
// Example: "/albums/trip.abm" gives the title followed by " - trip.abm".
void TMainEditor::SetCurrentFile(const QString& path) {
  FCurrentFile = path;
  const QString title =
      path.isEmpty() ? kTitle : kTitle + QStringLiteral(" - ") + QFileInfo(path).fileName();
  // The window's title is also its task-bar title.
  setWindowTitle(title);
}

// ---- commands -----------------------------------------------------------------------------

void TMainEditor::Guard(const std::function<void()>& command) {
  // Only std::exception and types derived from it are caught; the progress strip is closed first
  // so a failure midway through a load or save does not leave it showing.
  try {
    command();
  } catch (const std::exception& e) {
    ShowProgress(TAlbumProgressKind::pkDone, QString(), 100);
    Prompts().ShowError(ErrorText(e), this);
  }
}

// The command tag comes from the action's data; a null sender is ignored.
void TMainEditor::MainMenuClick(QAction* sender) {
  if (sender) RunCommand(sender->data().toInt());
}

// Every command runs inside Guard and ends with UpdateCommandStates; a case that returns early
// skips that refresh. The lambda captures the tag by value.
void TMainEditor::RunCommand(int tag) {
  Guard([this, tag] {
    switch (tag) {
      case cmNewAlbum:
        // Unsaved changes are asked about first; cancelling, or a save that fails, keeps the
        // current album unchanged.
        if (!AskSaveChanges()) return;
        ClearAlbum();
        // A new album starts from the defaults, not from the options of the one before.
        PanelOptions->ResetToDefaults();
        SetCurrentFile(QString());
        SetModified(false);
        // Selecting the album node and calling TreeView1Change reruns the tree's selection
        // handling for the new, empty album.
        TreeView1->setCurrentItem(AlbumNode());
        TreeView1Change();
        break;
      case cmOpen: OpenCommand(); break;
      case cmSave: SaveCommand(); break;
      case cmSaveAs: SaveAsCommand(); break;
      case cmFileProperties:
        if (HasFile()) ShowFileProperties(FCurrentFile, this);
        break;
      // close() goes through closeEvent, which can still cancel when unsaved changes are declined.
      case cmExit: close(); break;
      case cmUndo:
      case cmRedo:
        // Undo and redo apply only to a page on show, never on the album node.
        if (AlbumSelected() || !FCurrentPage) return;
        if (tag == cmUndo) FCurrentPage->History().Undo();
        else FCurrentPage->History().Redo();
        // AfterUndoRedo brings the tree, the layer dialogs and the modified mark in line with the
        // layer the step touched.
        AfterUndoRedo();
        break;
      case cmImageProperties:
        if (TCommentedImageLayer* layer = SelectedPictureLayer()) {
          TBitmap32 full;
          // The dialog is given a fresh bitmap filled by LoadFullPicture rather than the layer's
          // shown picture.
          layer->LoadFullPicture(full);
          ShowImageProperties(full, this);
        }
        break;
      case cmFlipHorz:
      case cmFlipVert:
      case cmMirrorHorz:
      case cmMirrorVert:
      case cmGrayScale:
      case cmNegative:
        // The operation index is the tag's offset from cmFlipHorz, 0 for flip horizontal up to 5
        // for negative, so these six tags must stay consecutive in this order; the step is
        // recorded in the layer's history.
        if (TCommentedImageLayer* layer = SelectedPictureLayer())
          if (TUndoRedo* history = HistoryOf(layer))
            ApplyQuickOperation(*history, layer, tag - cmFlipHorz);
        break;
      case cmSaveBmp:
      case cmSaveJpeg:
      case cmSaveGif:
      case cmSaveTiff:
        // The same scheme picks the format: the offset from cmSaveBmp runs from 0 for BMP to 3 for
        // TIFF.
        ExportPicture(SelectedPictureLayer(), tag - cmSaveBmp, FExportDialog, this);
        break;
      case cmCopy: CopyLayer(); break;
      case cmPaste: Paste(); break;
      case cmNewPage: NewPage(); break;
      case cmDeletePage: DeletePage(); break;
      case cmInsertPhoto: {
        const bool manual = Manual();
        // In manual layout a photo needs a page or layer target; in other layouts it may also be
        // inserted with the album node selected.
        if (manual && (!SelectedNode() || PageCount() == 0 || AlbumSelected())) return;
        TFileDialogOptions o;
        o.Caption = QStringLiteral("Insert Photo");
        o.Filter = FilterFromPipes(PictureFilterString());
        const QStringList files = Chooser().OpenFiles(o, this);
        // A cancelled dialog returns an empty list and inserts nothing.
        if (!files.isEmpty()) InsertPhotos(files);
        break;
      }
      case cmInsertText: InsertText(); break;
      case cmDeleteObject: DeleteObject(); break;
      case cmBringToFront:
      case cmBringForward:
      case cmSendBackward:
      case cmSendToBack: StackingOrder(tag); break;
      case cmLockAll: LockAll(true); break;
      case cmUnlockAll: LockAll(false); break;
      case cmHelpContents:
        OpenHelp(QStringLiteral("quillbind"), this);
        break;
      case cmAbout: {
        TAboutBox box(this);
        box.exec();
        break;
      }
      default:
        break;
    }
    UpdateCommandStates();
  });
}

// Tag 0 fits the page; any other tag becomes the scale-bar position, which reaches the page
// through ScaleBarChange.
void TMainEditor::ZoomClick(QAction* sender) {
  if (!sender) return;
  const int tag = sender->data().toInt();
  if (tag == 0) FitToPage();
  else ScaleBar->setValue(tag);
}

// The page chooses its own zoom, then the bar is moved to match under ZoomSyncing so the move is
// not applied back; nothing happens without pages, without a page on show, or while the bar is
// disabled.
void TMainEditor::FitToPage() {
  if (PageCount() == 0 || !FCurrentPage || !ScaleBar->isEnabled()) return;
  FCurrentPage->FitToPage();
  {
    const QScopedValueRollback<bool> syncing(ZoomSyncing, true);
    ScaleBar->setValue(FCurrentPage->ZoomPosition);
  }
  ShowZoomReadout();
}

// Remembers which page the readout describes, so UpdateCommandStates rewrites it only when another
// page comes on show.
void TMainEditor::ShowZoomReadout() {
  FReadoutPage = FCurrentPage;
  if (FCurrentPage) StatusPanels[0]->setText(ScaleReadout(FCurrentPage->Scale()));
}

// Moves made under ZoomSyncing or with no page are ignored; otherwise the page applies the
// position and panel 0 shows the resulting scale.
void TMainEditor::ScaleBarChange(int position) {
  if (PageCount() == 0 || ZoomSyncing || !FCurrentPage) return;
  ScaleBar->update();
  FCurrentPage->ApplyZoom(position);
  ShowZoomReadout();
}

// Returns true when the caller may drop the album: it is unmodified, the answer was No, or the
// answer was Yes and the save cleared the flag. Example: Yes followed by cancelling the save
// dialog leaves FModified set, so the result is false and the caller stops.
bool TMainEditor::AskSaveChanges() {
  if (!FModified) return true;
  switch (Prompts().AskYesNoCancel(QStringLiteral("Save changes to current album?"),
                                   TPromptKind::Confirmation, this)) {
    case TPromptAnswer::Cancel: return false;
    case TPromptAnswer::Yes:
      // A save that failed or was cancelled must not let the album go unsaved.
      Guard([this] { SaveCommand(); });
      return !FModified;
    case TPromptAnswer::No: return true;
  }
  // Reached only if the prompt returns an answer outside the three handled.
  return true;
}

// Leaves an empty album node with the options panel on show, the work folder closed and the layout
// back to Custom; callers reset the file name and the modified flag themselves.
void TMainEditor::ClearAlbum() {
  {
    const QScopedValueRollback<bool> updating(TreeUpdating, true);
    // The layer dialogs are unbound and the page pointer dropped before the page editors are
    // deleted below, so neither keeps pointing at a deleted object.
    BindLayer(nullptr);
    FCurrentPage = nullptr;
    Panel1->setCurrentWidget(PanelOptions);
    QTreeWidgetItem* album = AlbumNode();
    // All pages leave the tree at once: one by one, the tree lays itself out for each.
    const QList<QTreeWidgetItem*> pages = album ? album->takeChildren() : QList<QTreeWidgetItem*>();
    // Pages are deleted last one first, each page editor before the node that NodePage read it
    // from.
    for (auto it = pages.rbegin(); it != pages.rend(); ++it) {
      delete NodePage(*it);
      delete *it;
    }
    TreeView1->setCurrentItem(album);
  }
  // The album's changes go with it, unless a signal ends the program: then they stay in
  // the recovery copy (whose pictures are links that outlive the work folder).
  if (Recovery && !FKeepRecovery) Recovery->Discard();
  if (!FWorkFolder.isEmpty()) {
    // The album's files go; the working directory must not stay inside the folder.
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    CloseWorkFolder(FWorkFolder);
  }
  FWorkFolder.clear();
  // The sound file and the layout list are reset; the other options stay.
  PanelOptions->ResetForNewAlbum();
  FPageLayout = TPageLayout::Custom;
  StatusPanels[2]->setText(QStringLiteral("Manual"));
}

// FBusy refuses a second load while one runs, since ShowProgress lets timers and other non-input
// events run during loading. Returns true only when the new album replaced the one in the window.
bool TMainEditor::OpenAlbum(const QString& path) {
  if (FBusy) return false;
  const QScopedValueRollback<bool> busy(FBusy, true);
  FCurrentFile.clear();
  auto album = std::make_unique<TAlbumStream>();
  album->OnProgress = [this](TAlbumStream&, TAlbumProgressKind kind, const QString& message,
                             int percent) { ShowProgress(kind, message, percent); };
  album->ViewerProgram = ViewerProgram;
  bool loaded = false;
  try {
    // Load returns false for quiet failures and throws for errors; either way the stream's work
    // folder is closed and the window's album stays in place.
    loaded = album->Load(path);
  } catch (const std::exception& e) {
    ShowProgress(TAlbumProgressKind::pkDone, QString(), 100);
    CloseWorkFolder(album->WorkFolder);
    SetCurrentFile(FCurrentFile);
    Prompts().ShowError(ErrorText(e), this);
    return false;
  }
  if (!loaded) {
    ShowProgress(TAlbumProgressKind::pkDone, QString(), 100);
    CloseWorkFolder(album->WorkFolder);
    SetCurrentFile(FCurrentFile);
    // A cancelled password or an empty archive is quiet; a file that is no album is worth a
    // word.
    if (album->LoadFailure == TLoadFailure::NotAnAlbum)
      Prompts().ShowWarning(QStringLiteral("\"%1\" is not a Velloria album.").arg(path), this);
    return false;
  }
  // The new album starts unmodified; if the old one was modified this also ends its recovery copy,
  // and ClearAlbum below removes its pages and work folder.
  SetModified(false);
  FCurrentFile = path;
  AddRecentFile(path);
  ClearAlbum();
  {
    const QScopedValueRollback<bool> updating(TreeUpdating, true);
    PanelOptions->CopyFromAlbum(*album);
  }
  FillTree(*album);
  // The stream is released once the tree holds the pages.
  album.reset();
  SetCurrentFile(FCurrentFile);
  UpdateCommandStates();
  return true;
}

// Checks run in order: matching passwords, at least one page, a writable target, consent to
// replace a file of another kind, and confirmation of an encryption change; any refusal returns
// false with nothing written.
bool TMainEditor::SaveAlbum(const QString& path, TSaveMode mode) {
  if (PanelOptions->PasswordsDiffer()) {
    Prompts().ShowError(kMismatch, this);
    return false;
  }
  if (PageCount() == 0) {
    Prompts().ShowError(QStringLiteral("Nothing to save."), this);
    return false;
  }
  try {
    RefuseReadOnlyTarget(path);
  } catch (const std::exception& e) {
    // A file the user may not write is never replaced; another name is offered.
    if (!Prompts().AskYesNo(ErrorText(e) + QStringLiteral("\nSave the album under another "
                                                          "name?"),
                            TPromptKind::Warning, this))
      return false;
    const bool exe = mode == TSaveMode::SelfRunning;
    const QString other =
        exe ? AskSaveName(QStringLiteral("Embed Viewer"), QStringLiteral("exe"), kExeFilter, path)
            : AskSaveName(QStringLiteral("Save As"), QStringLiteral("abm"), kAlbumFilter, path);
    // The other name is saved through this same method, so it passes every check again; an empty
    // name from a cancelled dialog returns false.
    return !other.isEmpty() && SaveAlbum(other, mode);
  }
  if (!MayReplace(path, mode)) return false;
  if (!PanelOptions->ConfirmEncryptionUpgrade()) return false;
  auto album = std::make_unique<TAlbumStream>();
  album->OnProgress = [this](TAlbumStream&, TAlbumProgressKind kind, const QString& message,
                             int percent) { ShowProgress(kind, message, percent); };
  album->ViewerProgram = ViewerProgram;
  if (mode == TSaveMode::SelfRunning && ViewerProgram.isEmpty() &&
      PortableViewerAction->isChecked())
    album->ViewerProgram = PortableViewerProgram();
  PanelOptions->CopyToAlbum(*album, FPageLayout);
  // TakeItems fills the stream with the album's pages and layers before it is written.
  TakeItems(*album);
  try {
    album->Save(path, int(mode));
  } catch (const std::exception& e) {
    // The album stays in the window, modified; the file on disk is untouched.
    ShowProgress(TAlbumProgressKind::pkDone, QString(), 100);
    Prompts().ShowError(ErrorText(e), this);
    return false;
  }
  album.reset();
  // Only a target with the .abm suffix, compared without case, becomes the current file and enters
  // the recent list; an executable written by Embed Viewer leaves both alone.
  if (QFileInfo(path).suffix().compare(QLatin1String("abm"), Qt::CaseInsensitive) == 0) {
    AddRecentFile(path);
    SetCurrentFile(path);
  }
  // Only the album written to the file it is edited as is saved: a self-running copy (or
  // one under a name that Save does not write to) leaves the changes unsaved.
  if (mode == TSaveMode::Container && path == FCurrentFile) SetModified(false);
  UpdateCommandStates();
  return true;
}

QString TMainEditor::AskSaveName(const QString& caption, const QString& ext,
                                 const QString& filter, const QString& proposed) {
  // Returns an empty string when the dialog is cancelled; otherwise the chosen name after
  // WithDefaultExt with ext, made absolute.
  TFileDialogOptions o;
  o.Caption = caption;
  o.DefaultExt = ext;
  o.Filter = FilterFromPipes(filter);
  o.FileName = proposed;
  o.OverwritePrompt = true;
  const QString name = Chooser().SaveFile(o, this);
  return name.isEmpty() ? name : QFileInfo(WithDefaultExt(name, ext)).absoluteFilePath();
}

// Asks only when the target holds data of a different kind from what the save writes. Example:
// saving a container over an existing .abm container passes silently, over a non-empty
// self-running file it asks. Missing, empty or directory targets pass without a question.
bool TMainEditor::MayReplace(const QString& path, TSaveMode mode) {
  const QFileInfo target(path);
  if (!target.exists() || target.isDir() || target.size() == 0) return true;
  const QString name = target.fileName();
  QString question;
  switch (AlbumFileKind(path)) {
    case TAlbumFileKind::Container:
      if (mode == TSaveMode::Container) return true;
      question = QStringLiteral("\"%1\" is a Velloria album. Replacing it with a self-running "
                                "album deletes that album file.\nReplace it?")
                     .arg(name);
      break;
    case TAlbumFileKind::SelfRunning:
      if (mode == TSaveMode::SelfRunning) return true;
      question = QStringLiteral("\"%1\" is a self-running album. Replacing it with an album "
                                "file deletes that program and the album it carries.\n"
                                "Replace it?")
                     .arg(name);
      break;
    case TAlbumFileKind::None:
      question = QStringLiteral("\"%1\" is not a Velloria album. Replacing it deletes what "
                                "the file holds.\nReplace it?")
                     .arg(name);
      break;
  }
  return Prompts().AskYesNo(question, TPromptKind::Warning, this);
}

// The dialog starts at the current file; the chosen path is made absolute before loading.
void TMainEditor::OpenCommand() {
  if (!AskSaveChanges()) return;
  TFileDialogOptions o;
  o.Caption = QStringLiteral("Open");
  o.DefaultExt = QStringLiteral("abm");
  o.Filter = FilterFromPipes(kAlbumFilter);
  o.FileName = FCurrentFile;
  const QString file = Chooser().OpenFile(o, this);
  if (!file.isEmpty()) OpenAlbum(QFileInfo(file).absoluteFilePath());
}

// A current file whose trimmed name ends in .abm, compared without case, is saved in place;
// otherwise, for example for a new album, a name is asked first.
void TMainEditor::SaveCommand() {
  if (QFileInfo(FCurrentFile.trimmed()).suffix().toLower() == QLatin1String("abm")) {
    SaveAlbum(FCurrentFile, TSaveMode::Container);
    return;
  }
  const QString name =
      AskSaveName(QStringLiteral("Save"), QStringLiteral("abm"), kAlbumFilter, FCurrentFile);
  if (name.isEmpty()) return;
  // FCurrentFile is set without touching the title; SaveAlbum updates the title on success, and
  // because its path equals FCurrentFile it also clears the modified mark.
  FCurrentFile = name;
  SaveAlbum(FCurrentFile, TSaveMode::Container);
}

// The new name becomes the current file before saving, so SaveAlbum sees path equal to
// FCurrentFile and clears the modified mark on success.
void TMainEditor::SaveAsCommand() {
  const QString name =
      AskSaveName(QStringLiteral("Save As"), QStringLiteral("abm"), kAlbumFilter, FCurrentFile);
  if (name.isEmpty()) return;
  SetCurrentFile(name);
  SaveAlbum(FCurrentFile, TSaveMode::Container);
}

void TMainEditor::EmbedViewer1Click() {
  // The album's own name without ".abm", in its folder: never the album file itself.
  QString proposed;
  if (!FCurrentFile.isEmpty()) {
    const QFileInfo album(FCurrentFile);
    // Example: /albums/trip.abm proposes /albums/trip; a current file without the .abm suffix
    // proposes nothing.
    proposed = album.suffix().compare(QLatin1String("abm"), Qt::CaseInsensitive) == 0
                   ? album.absolutePath() + QLatin1Char('/') + album.completeBaseName()
                   : QString();
  }
  const QString name =
      AskSaveName(QStringLiteral("Embed Viewer"), QStringLiteral("exe"), kExeFilter, proposed);
  // A self-running save neither changes the current file nor clears the modified mark.
  if (!name.isEmpty()) SaveAlbum(name, TSaveMode::SelfRunning);
}

void TMainEditor::AddRecentFile(const QString& path) { FConfig->AddRecentFile(path); }

// The menu is rebuilt from FConfig's MRU list each time it opens; each entry calls RecentFileClick
// with its path.
void TMainEditor::FillRecentMenu(QMenu* menu) {
  FillRecentFilesMenu(menu, FConfig->MRUList, [this](const QString& path) { RecentFileClick(path); });
}

// Choosing the album already open does nothing (paths compared without case); a missing file is
// reported and every copy of its path is dropped from the list.
void TMainEditor::RecentFileClick(const QString& path) {
  if (path.compare(FCurrentFile, Qt::CaseInsensitive) == 0) return;
  if (!QFileInfo::exists(path)) {
    Prompts().ShowError(
        QStringLiteral("Unable to find \"%1\".\nThe file was moved or removed.").arg(path), this);
    FConfig->MRUList.removeAll(path);
    return;
  }
  // Another album replaces this one: its unsaved changes are asked about first, as Open does.
  if (!AskSaveChanges()) return;
  OpenAlbum(path);
}

// Runs once, on the first opening of the File menu; later openings keep the entries found then.
void TMainEditor::BuildAcquireMenu() {
  if (FAcquireBuilt) return;
  FAcquireBuilt = true;
  const QList<TScannerSource> sources = ScannerSources();
  auto labelOf = [](const TScannerSource& s) { return s.Label.isEmpty() ? s.Name : s.Label; };
  for (const TScannerSource& source : sources) {
    QString label = labelOf(source);
    // Sources with the same name are told apart by their device names.
    if (std::count_if(sources.begin(), sources.end(),
                      [&](const TScannerSource& s) { return labelOf(s) == label; }) > 1)
      label += QStringLiteral(" (%1)").arg(source.Name);
    // A single ampersand would be read as a mnemonic marker; doubling it shows the character as
    // written.
    label.replace(QLatin1Char('&'), QLatin1String("&&"));
    QAction* a = AcquireMenu->addAction(label);
    // The source name is captured by value, so each entry scans from its own source.
    connect(a, &QAction::triggered, this,
            [this, name = source.Name] { Guard([&] { Acquire(name); }); });
  }
  // Without the scanner library the menu says how to get it instead of staying grey.
  if (const QString problem = ScannerLibraryProblem();
      AcquireMenu->actions().isEmpty() && !problem.isEmpty()) {
    QAction* a = AcquireMenu->addAction(QStringLiteral("How to Enable Scanning..."));
    connect(a, &QAction::triggered, this, [this, problem] { Prompts().ShowInfo(problem, this); });
  }
  // The submenu itself stays enabled; only its entry in the File menu is greyed, and only when it
  // has no items at all.
  AcquireMenu->setEnabled(true);
  AcquireMenu->menuAction()->setEnabled(!AcquireMenu->actions().isEmpty());
}

// The scan runs between pkStart and pkDone of the progress strip; if ScanPicture throws, the
// caller's Guard closes the strip.
void TMainEditor::Acquire(const QString& source) {
  ShowProgress(TAlbumProgressKind::pkStart, QStringLiteral("Scanning ..."), 0);
  TBitmap32 picture = ScanPicture(source);
  ShowProgress(TAlbumProgressKind::pkDone, QString(), 100);
  // Without pages one is created first; the picture goes to the page holding the selected node, or
  // to the last page when the album node is selected.
  if (PageCount() == 0) NewPage();
  QTreeWidgetItem* page = PageNodeOf(SelectedNode());
  if (!page) page = AlbumNode()->child(PageCount() - 1);
  TPageEditor* canvas = NodePage(page);
  {
    const QScopedValueRollback<bool> updating(TreeUpdating, true);
    QString caption;
    // The canvas fills caption with the picture's name; its node becomes the first child of the
    // page, at position 0.
    TRotatedLayer* layer = canvas->AddImportedPicture(picture, &caption);
    TreeView1->setCurrentItem(AddLayerNode(page, layer, caption, 0));
    FCurrentPage = canvas;
  }
  // A scanned picture exists nowhere else: closing must not lose it unasked.
  SetModified(true);
  TreeView1Change();
}

void TMainEditor::ShowProgress(TAlbumProgressKind kind, const QString& message, int percent) {
  // A step of the work is drawn at most every 30 ms: drawing each of a hundred thousand
  // items would take longer than reading them.
  if (kind == TAlbumProgressKind::pkStart || kind == TAlbumProgressKind::pkDone) {
    FProgressClock.invalidate();
  } else {
    // Example: steps at 0, 10 and 35 ms after a pkStart: the first finds the clock invalid and is
    // drawn, the one at 10 ms is skipped, the one at 35 ms is drawn and restarts the clock.
    // pkStart and pkDone are always drawn.
    if (FProgressClock.isValid() && FProgressClock.elapsed() < 30) return;
    FProgressClock.start();
  }
  // The percentage is kept within 0 to 100, so 120 shows as a full bar.
  ProgressBar1->setValue(std::clamp(percent, 0, 100));
  switch (kind) {
    case TAlbumProgressKind::pkStart:
      PlaceProgressBar();
      ProgressBar1->show();
      StatusPanels[0]->setText(QStringLiteral("Wait"));
      StatusPanels[3]->setText(message);
      break;
    case TAlbumProgressKind::pkExtract:
      StatusPanels[3]->setText(QStringLiteral("Extracting ... ") + message);
      break;
    case TAlbumProgressKind::pkPack:
      StatusPanels[3]->setText(QStringLiteral("Packing ... ") + message);
      break;
    case TAlbumProgressKind::pkProcess:
      StatusPanels[3]->setText(QStringLiteral("Processing ... ") + message);
      break;
    case TAlbumProgressKind::pkDone:
      StatusPanels[3]->clear();
      StatusPanels[0]->setText(QStringLiteral("Ready"));
      ProgressBar1->hide();
      break;
  }
  ProgressBar1->repaint();
  // Keeps the window drawn during long work; input waits until it is done.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Puts the bar 5 pixels from the status bar's right edge and 3 from its top: with a 700-pixel
// status bar and the 300-pixel bar, x is 700 − 300 − 5 = 395.
void TMainEditor::PlaceProgressBar() {
  ProgressBar1->move(statusBar()->width() - ProgressBar1->width() - 5, 3);
}

// States are computed before showing, which also hides entries that do not suit the selection.
void TMainEditor::PopupMenu1Popup(const QPoint& globalPos) {
  ComputeMenuStates();
  PopupMenu1->popup(globalPos);
}

// Only the Paste button follows the clipboard here; the menu items catch up in ComputeMenuStates.
void TMainEditor::ClipboardChanged() {
  if (QToolButton* b = FButtons.value(cmPaste)) b->setEnabled(CanPaste());
}

// Marks the album modified and refreshes the buttons, including the undo and redo captions.
void TMainEditor::HistoryChanged() {
  SetModified(true);
  UpdateCommandStates();
  // A move, resize or undo shows in the picture dialog's place and size fields.
  ImageLayerEdit->ShowPlacement();
}

// Null unless a picture node is selected and its layer is a TCommentedImageLayer.
TCommentedImageLayer* TMainEditor::SelectedPictureLayer() const {
  QTreeWidgetItem* node = SelectedNode();
  return NodeKind(node) == nkPicture ? dynamic_cast<TCommentedImageLayer*>(NodeLayer(node))
                                     : nullptr;
}

void TMainEditor::AfterUndoRedo() {
  if (!FCurrentPage) return;
  QTreeWidgetItem* remembered = SelectedNode();
  // LastLayer names the layer the undone or redone step touched, and may be null.
  TRotatedLayer* last = FCurrentPage->History().LastLayer;
  // The tree is the album's saved order: a layer whose stacking was undone or redone takes
  // its node along.
  if (last && FindNode(last)) StackingChanged(last);
  if (last) {
    // A layer that was just hidden has no node: then nothing stays selected.
    const QScopedValueRollback<bool> updating(TreeUpdating, true);
    // If the layer has no node, setCurrentItem receives null and the selection is then cleared.
    TreeView1->setCurrentItem(FindNode(last));
    if (!FindNode(last)) TreeView1->clearSelection();
  }
  QTreeWidgetItem* node = SelectedNode();
  // When the same node stays selected its open dialog reloads the layer's values; a different
  // layer node rebinds the dialogs; anything else unbinds them.
  if (node && node == remembered) {
    if (NodeKind(node) == nkText) TextLayerEdit->ReloadFromLayer();
    else if (NodeKind(node) == nkPicture) ImageLayerEdit->ReloadFromLayer();
  } else if (NodeKind(node) == nkPicture || NodeKind(node) == nkText) {
    FBoundLayer = nullptr;  // bind anew: the dialog of the node's kind follows it
    BindLayer(NodeLayer(node));
  } else {
    BindLayer(nullptr);
  }
  UpdateCommandStates();
  // The album is marked modified after every undo or redo, even when it returns to its saved
  // state.
  SetModified(true);
}

// Hiding removes the layer's node and unbinds the dialogs if they show it; showing adds a node
// back at the layer's tree position on the current page, unless it already has one. TreeUpdating
// is raised throughout.
void TMainEditor::HistoryLayerShown(TRotatedLayer* layer, const QString& caption, bool shown) {
  const QScopedValueRollback<bool> updating(TreeUpdating, true);
  if (!shown) {
    if (layer == FBoundLayer) BindLayer(nullptr);
    // Deleting a null pointer does nothing, so a layer without a node is fine here.
    delete FindNode(layer);
    return;
  }
  // A layer shown again gets its node back where its stacking puts it among the visible
  // layers of its page.
  if (!layer || FindNode(layer) || !FCurrentPage) return;
  QTreeWidgetItem* page = FindNode(FCurrentPage);
  if (!page) return;
  AddLayerNode(page, layer, caption, FCurrentPage->TreePositionOf(*layer));
}

// ---- keys, focus, window state ------------------------------------------------------------

bool TMainEditor::PreviewKey(int key, Qt::KeyboardModifiers modifiers) {
  // Returns true only when an arrow key moved or resized a picture or text layer; Delete is
  // scheduled as a command and still passed on.
  QTreeWidgetItem* node = SelectedNode();
  if (!node) return false;
  const TNodeKind kind = NodeKind(node);
  if (key == Qt::Key_Delete) {
    // Runs after the key has been handled, as a posted message would.
    if (kind == nkPage)
      QTimer::singleShot(0, this, [this] { RunCommand(cmDeletePage); });
    else if (kind == nkPicture || kind == nkText)
      QTimer::singleShot(0, this, [this] { RunCommand(cmDeleteObject); });
    // The focused control still gets the key.
    return false;
  }
  if (key != Qt::Key_Left && key != Qt::Key_Right && key != Qt::Key_Up && key != Qt::Key_Down)
    return false;
  if (kind != nkPicture && kind != nkText) return false;
  TRotatedLayer* layer = NodeLayer(node);
  TPageEditor* page = NodePage(PageNodeOf(node));
  if (!layer || !page) return false;
  // The canvas records the move or resize, which marks the album modified.
  page->ArrowKey(*layer, key, modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
  UpdateCommandStates();
  return true;
}

bool TMainEditor::eventFilter(QObject* watched, QEvent* event) {
  // Undo, redo, copy and paste act on the text inside a text field, and on the album
  // everywhere else in the window and its layer dialogs: the tree would otherwise copy a
  // node's caption, and a dialog that had the focus would swallow them.
  if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
    // The application filter sees every delivery of an event, including those propagated to parent
    // widgets; requiring watched == focus limits handling to the delivery to the focused widget.
    QWidget* focus = QApplication::focusWidget();
    auto* ke = static_cast<QKeyEvent*>(event);
    const int tag = AlbumEditKey(ke->keyCombination());
    if (tag != 0 && watched == focus && focus &&
        (focus->window() == this || focus->window() == TextLayerEdit ||
         focus->window() == ImageLayerEdit) &&
        !qobject_cast<QLineEdit*>(focus) && !qobject_cast<QPlainTextEdit*>(focus) &&
        !qobject_cast<QTextEdit*>(focus) && !qobject_cast<QAbstractSpinBox*>(focus) &&
        !TreeView1->Editing()) {
      // Accepting ShortcutOverride makes Qt deliver the key as a KeyPress rather than fire a
      // shortcut; returning true keeps both events from the widget.
      event->accept();
      // Redo always goes through Ctrl+Shift+Z, the key registered for it, so Ctrl+Y also finds its
      // shortcut; the other keys are looked up as typed, such as Ctrl+C.
      if (event->type() == QEvent::KeyPress)
        ShortcutKey(QKeySequence(tag == cmRedo ? QStringLiteral("Ctrl+Shift+Z")
                                               : QKeySequence(ke->keyCombination()).toString()));
      return true;
    }
  }
  if (event->type() == QEvent::KeyPress) {
    // Only the first delivery of a key (to the focused control) is previewed; the tree's
    // caption editor keeps its keys.
    QWidget* focus = QApplication::focusWidget();
    if (watched == focus && focus && focus->window() == this &&
        !TreeView1->Editing()) {
      auto* ke = static_cast<QKeyEvent*>(event);
      // A key that moved or resized a layer is used up: passed on, it would also move the
      // tree's selection, and the next press would change another layer.
      if (PreviewKey(ke->key(), ke->modifiers())) return true;
    }
  }
  // The first time the tree gets focus, the saved maximized state is applied.
  if (watched == TreeView1 && event->type() == QEvent::FocusIn && !FTreeEntered) {
    FTreeEntered = true;
    ReadWindowState();
  }
  return QMainWindow::eventFilter(watched, event);
}

// Maps exactly Control with Z, Y, C or V, and Control+Shift+Z, to their tags; any other
// combination, such as Control+Alt+C, gives 0.
int TMainEditor::AlbumEditKey(QKeyCombination key) {
  if (key.keyboardModifiers() == Qt::ControlModifier) {
    switch (key.key()) {
      case Qt::Key_Z: return cmUndo;
      case Qt::Key_Y: return cmRedo;
      case Qt::Key_C: return cmCopy;
      case Qt::Key_V: return cmPaste;
      default: return 0;
    }
  }
  if (key.keyboardModifiers() == (Qt::ControlModifier | Qt::ShiftModifier) && key.key() == Qt::Key_Z)
    return cmRedo;
  return 0;
}

// A non-zero Main/Maximize value maximizes the window; a missing value reads as 0 and leaves the
// window as it is.
void TMainEditor::ReadWindowState() {
  const TIniFile ini(FWindowStateFile);
  if (ini.ReadInteger(QStringLiteral("Main"), QStringLiteral("Maximize"), 0) != 0)
    setWindowState(windowState() | Qt::WindowMaximized);
}

// Writes "1" or "0"; UpdateFile puts the value on disk.
void TMainEditor::WriteWindowState() {
  TIniFile ini(FWindowStateFile);
  ini.WriteString(QStringLiteral("Main"), QStringLiteral("Maximize"),
                  isMaximized() ? QStringLiteral("1") : QStringLiteral("0"));
  ini.UpdateFile();
}

// The progress bar's place depends on the status bar's width, so it is set on every show.
void TMainEditor::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  PlaceProgressBar();
  if (FShownOnce) return;
  FShownOnce = true;
  // The window manager may never activate the window (no focus under a bare X server), so
  // the pending album is also opened once the window has been shown.
  if (!FPendingFile.isEmpty()) QTimer::singleShot(0, this, &TMainEditor::OpenPendingFile);
  // Without an album to open, the changes a crashed editor left are offered at once.
  else QTimer::singleShot(0, this, [this] { Guard([this] { OfferRecovery(QString()); }); });
}

// This and showEvent may both schedule OpenPendingFile; the first run clears FPendingFile, so the
// album is opened only once.
void TMainEditor::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && !FPendingFile.isEmpty())
    QTimer::singleShot(0, this, &TMainEditor::OpenPendingFile);
}

// A recovery copy left for this very file is offered first; if it is restored the file on disk is
// not opened, and declined copies are deleted.
void TMainEditor::OpenPendingFile() {
  if (FPendingFile.isEmpty()) return;
  const QString file = QFileInfo(FPendingFile).absoluteFilePath();
  FPendingFile.clear();
  bool restored = false;
  Guard([&] { restored = OfferRecovery(file); });
  if (!restored) OpenAlbum(file);
}

// Keeps the progress bar at the status bar's right edge as the width changes.
void TMainEditor::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  PlaceProgressBar();
}

// After a signal the window closes without questions, since QuitOnSignal has kept the changes in
// the recovery copy.
void TMainEditor::closeEvent(QCloseEvent* event) {
  if (FSignalled) {
    event->accept();
    return;
  }
  if (!AskSaveChanges()) {
    event->ignore();
    return;
  }
  // Only what this editor put on the clipboard is its to clear; another program's stays.
  QClipboard* clipboard = QGuiApplication::clipboard();
  const QMimeData* data = clipboard->mimeData();
  const bool own = TPageEditor::ClipboardIsOwn();
  // Text this editor put on the clipboard is cleared silently; a picture is cleared only if the
  // user agrees.
  if (own && data && data->hasText() && !data->hasImage()) clipboard->clear();
  data = clipboard->mimeData();
  if (own && data && data->hasImage() &&
      Prompts().AskYesNo(QStringLiteral("You left a bitmap image in the clipboard. Should "
                                        "Velloria clear it before quitting?"),
                         TPromptKind::Confirmation, this))
    clipboard->clear();
  // The maximized state is written only when the close goes ahead.
  WriteWindowState();
  event->accept();
}

// ---- recovery copy --------------------------------------------------------------------------

std::shared_ptr<TRecoveryState> TMainEditor::RecoveryState() const {
  // Pages are numbered from 1 in tree order, and each visible layer's kind, caption, comment,
  // picture and placement string is recorded; hidden layers are left out.
  auto state = std::make_shared<TRecoveryState>();
  const vel::PanelOptions& o = *PanelOptions;
  state->AlbumFile = FCurrentFile;
  // Never the password: only that the album is protected.
  state->Protected = o.CheckBox3->isChecked();
  state->Title = o.LabeledEdit1->text();
  state->Author = o.LabeledEdit2->text();
  state->Copyright = o.LabeledEdit3->text();
  state->Comment = o.Memo1->toPlainText();
  state->IncludeCovers = o.IncludeCovers();
  for (int i = 0; i < 5; ++i) {
    const TCoverSlot& slot = o.CoverSlots[size_t(i)];
    state->Aligns[i] = slot.Align;
    state->Colors[i] = slot.Color;
    // A cover still present as a file is recorded by path; otherwise its pixels are copied into a
    // shared bitmap, and with neither the slot stays empty. Picture layers follow the same rule
    // below.
    if (!slot.File.isEmpty() && QFileInfo::exists(slot.File))
      state->Covers[i].File = slot.File;
    else if (!slot.Picture.Empty())
      state->Covers[i].Pixels = std::make_shared<TBitmap32>(slot.Picture);
  }
  state->IncludeSound = o.CheckBox2->isChecked();
  state->SoundFile = o.Edit1->text();
  state->SoundLoop = o.CheckBox4->isChecked();
  // A scratch stream collects the export settings the panel would write, and only those four
  // values are read from it.
  TAlbumStream settings;
  o.CopyToAlbumSettings(settings);
  state->JpegQuality = settings.JpegQuality;
  state->ResizeMode = settings.ResizeMode;
  state->MaxWidth = settings.MaxWidth;
  state->MaxHeight = settings.MaxHeight;
  state->PageLayout = FPageLayout;
  QTreeWidgetItem* albumNode = AlbumNode();
  for (int p = 0; p < albumNode->childCount(); ++p) {
    QTreeWidgetItem* page = albumNode->child(p);
    for (int c = 0; c < page->childCount(); ++c) {
      QTreeWidgetItem* node = page->child(c);
      TRotatedLayer* layer = NodeLayer(node);
      if (!layer || !layer->IsVisible()) continue;
      TRecoveryState::TItem item;
      item.Page = p + 1;
      item.Caption = node->text(0);
      if (auto* picture = dynamic_cast<TCommentedImageLayer*>(layer)) {
        item.Kind = TItemKind::ikImage;
        item.Comment = picture->Comment;
        if (picture->HeldByReference() && QFileInfo::exists(picture->Source().File))
          item.Picture.File = picture->Source().File;
        else if (!picture->PictureEmpty())
          item.Picture.Pixels = std::make_shared<TBitmap32>(picture->Picture());
      } else if (auto* text = dynamic_cast<TCommentedTextLayer*>(layer)) {
        item.Kind = TItemKind::ikText;
        item.Comment = text->Comment;
        // A text layer that reports it needs rendering is painted once onto a one-pixel scratch
        // bitmap before its placement string is read below.
        if (text->NeedsRender()) {
          TBitmap32 scratch(1, 1);
          text->Paint(scratch);
        }
      }
      item.Placement = layer->SaveToString();
      state->Items.push_back(std::move(item));
    }
  }
  return state;
}

// With an album file only copies left for that file are offered; with an empty one, every leftover
// copy. The first copy accepted is restored and ends the search, and each declined copy is
// deleted.
bool TMainEditor::OfferRecovery(const QString& albumFile) {
  for (const TRecoveryInfo& info : TRecoveryCopy::Orphans()) {
    if (!albumFile.isEmpty() && info.AlbumFile != albumFile) continue;
    const QString name = info.AlbumFile.isEmpty() ? QStringLiteral("a new album")
                                                  : QFileInfo(info.AlbumFile).fileName();
    // The question names the album file, or a new album when the copy has none, and gives the
    // copy's time in the locale's short format.
    const QString question =
        QStringLiteral("Velloria found unsaved changes to %1 from %2. Restore them?")
            .arg(name, QLocale().toString(info.Time, QLocale::ShortFormat));
    if (Prompts().AskYesNo(question, TPromptKind::Confirmation, this))
      return RestoreRecovery(info);
    TRecoveryCopy::Remove(info.Folder);
  }
  return false;
}

bool TMainEditor::RestoreRecovery(const TRecoveryInfo& info) {
  // The copy's files come into a work folder of this album as links (nothing is copied);
  // the copy itself goes once the album is shown, and this editor writes its own.
  const QString work = CreateNewWorkFolder();
  const QDir from(info.Folder);
  for (const QString& f : from.entryList(QDir::Files)) {
    // The copy's own description file stays out of the work folder.
    if (f == QLatin1String("Recovery.ini")) continue;
    const QString source = from.filePath(f), target = work + u'/' + f;
    // A hard link takes no extra space; where linking fails, for example across file systems, the
    // file is copied, and if both fail the new folder is closed and the window is left unchanged.
    if (::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0 &&
        !QFile::copy(source, target)) {
      CloseWorkFolder(work);
      Prompts().ShowError(QStringLiteral("Unable to restore the unsaved changes: %1 cannot be "
                                         "read.").arg(source), this);
      return false;
    }
  }
  TAlbumStream album;
  album.ViewerProgram = ViewerProgram;
  album.OnProgress = [this](TAlbumStream&, TAlbumProgressKind kind, const QString& message,
                            int percent) { ShowProgress(kind, message, percent); };
  try {
    // A Load that returns false is turned into an error, so both failures take the same path.
    if (!album.Load(work)) throw EVelloriaError("the copy holds no album");
  } catch (const std::exception& e) {
    ShowProgress(TAlbumProgressKind::pkDone, QString(), 100);
    CloseWorkFolder(work);
    Prompts().ShowError(QStringLiteral("Unable to restore the unsaved changes: %1")
                            .arg(QString::fromUtf8(e.what())), this);
    return false;
  }
  ClearAlbum();
  {
    const QScopedValueRollback<bool> updating(TreeUpdating, true);
    PanelOptions->CopyFromAlbum(album);
  }
  FillTree(album);
  FWorkFolder = work;
  // The captions the tree showed (the files were named for the copy).
  int index = 0;
  // Captions are matched by one running index across every page's layers in tree order: after a
  // first page with 3 layers, the first layer of page 2 takes index 3. An empty caption keeps the
  // loaded name.
  for (int p = 0; p < PageCount(); ++p)
    for (int c = 0; c < AlbumNode()->child(p)->childCount(); ++c, ++index) {
      QTreeWidgetItem* node = AlbumNode()->child(p)->child(c);
      const QString caption = info.Captions.value(index);
      if (caption.isEmpty()) continue;
      const QScopedValueRollback<bool> updating(TreeUpdating, true);
      node->setText(0, caption);
      if (auto* picture = dynamic_cast<TCommentedImageLayer*>(NodeLayer(node)))
        picture->PictureName = caption;
    }
  if (info.Protected) {
    // The password was never written: it is asked for again on the Password tab.
    const QSignalBlocker block(PanelOptions->CheckBox3);
    PanelOptions->CheckBox3->setChecked(true);
    PanelOptions->CheckBox3Click();
  }
  SetCurrentFile(info.AlbumFile);
  // The old copy is removed only after the album is in place; SetModified(true) then starts this
  // editor's own copy.
  TRecoveryCopy::Remove(info.Folder);
  SetModified(true);
  UpdateCommandStates();
  return true;
}

// Only a modified album is written to the recovery copy; FKeepRecovery stops ClearAlbum, run from
// the destructor, from discarding it.
void TMainEditor::QuitOnSignal() {
  if (FModified) {
    Recovery->WriteNow();
    FKeepRecovery = true;
  }
  // No question holds the end up: the changes are safe in the copy.
  FSignalled = true;
  // FSignalled makes any later closeEvent accept at once, and exit(0) ends the event loop.
  QCoreApplication::exit(0);
}

}  // namespace vel
