#pragma once
// TMainEditor: the main window of quillbind. Owns the album being edited: the album tree
// on the left, and on the right either the album options panel or the canvas of the
// current page. Every menu item, tool button and context-menu item is one numbered
// command run through MainMenuClick; the file commands load and save through
// TAlbumStream.
#include <functional>
#include <memory>

#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QTreeWidget>

#include "album/album_stream.h"
#include "editor/image_layer_edit.h"
#include "editor/options_panel.h"
#include "editor/page_editor.h"
#include "editor/recovery.h"
#include "editor/text_layer_edit.h"
#include "platform/file_stamp.h"
#include "services/prompt_service.h"

class QAction;
class QLabel;
class QMenu;
class QMimeData;
class QProgressBar;
class QStackedWidget;
class QToolBar;
class QToolButton;

namespace vel {

class TAlbumConfig;
class TAlbumTree;

// Node kinds of the album tree; a node's kind is also its icon index. nkNone: no node.
enum TNodeKind { nkNone = -1, nkAlbum = 0, nkPage = 1, nkPicture = 2, nkText = 3 };

// How the program was started: the first command-line argument (quotes removed later).
struct TEditorStart {
  QString Argument;
};

// Command tags of the menus, tool buttons and the context menu.
enum TEditorCommand {
  cmNewAlbum = 101, cmOpen = 102, cmSave = 103, cmSaveAs = 104, cmFileProperties = 105,
  cmExit = 106,
  cmUndo = 201, cmRedo = 202, cmCopy = 203, cmPaste = 204,
  cmImageProperties = 301, cmFlipHorz = 302, cmFlipVert = 303, cmMirrorHorz = 304,
  cmMirrorVert = 305, cmGrayScale = 306, cmNegative = 307, cmSaveBmp = 308, cmSaveJpeg = 309,
  cmSaveGif = 310, cmSaveTiff = 311,
  cmNewPage = 401, cmDeletePage = 402, cmInsertPhoto = 403, cmInsertText = 404,
  cmDeleteObject = 405, cmBringToFront = 406, cmBringForward = 407, cmSendBackward = 408,
  cmSendToBack = 409, cmLockAll = 410, cmUnlockAll = 411,
  cmHelpContents = 501, cmAbout = 503,
};

enum class TSaveMode { Container = 0, SelfRunning = 1 };

class TMainEditor : public QMainWindow {
  Q_OBJECT

 public:
  // config: the settings store to use (not owned); null makes and owns the program's own
  // (Quillbind.ini in the app-data folder).
  explicit TMainEditor(const TEditorStart& start = {}, TAlbumConfig* config = nullptr,
                       QWidget* parent = nullptr);
  ~TMainEditor() override;

  // ---- window (main_editor.cpp) ----
  void UpdateCommandStates();
  void SetModified(bool value);
  bool AskSaveChanges();
  void ClearAlbum();
  void SetCurrentFile(const QString& path);
  bool OpenAlbum(const QString& path);
  bool SaveAlbum(const QString& path, TSaveMode mode);
  void AddRecentFile(const QString& path);
  void ShowProgress(TAlbumProgressKind kind, const QString& message, int percent);
  // Runs command, showing any error in a message box: no error leaves an event handler.
  void Guard(const std::function<void()>& command);
  // Runs the command of a tag, as its menu item, tool button or shortcut would.
  void RunCommand(int tag);
  void MainMenuClick(QAction* sender);
  void ZoomClick(QAction* sender);
  // Shows the whole current page in the view and moves the gauge to match, without zooming.
  void FitToPage();
  void ScaleBarChange(int position);
  void EmbedViewer1Click();
  void RecentFileClick(const QString& path);
  // File > Acqui&re: its entries are the scanner sources, found once.
  void BuildAcquireMenu();
  // Scans a picture from source and adds it as "Import " + n to the selected page (the last
  // page while the album node is selected; a new page when the album has none).
  void Acquire(const QString& source);
  void FillRecentMenu(QMenu* menu);
  // Enabled state and visibility of every menu item, as when its menu opens.
  void ComputeMenuStates();
  void PopupMenu1Popup(const QPoint& globalPos);
  // A shortcut key of the window: computes its menu's states and runs the item when it is
  // enabled. False when key is none of the window's shortcuts.
  bool ShortcutKey(const QKeySequence& key);
  // Keys the window sees before the focused control (Delete and the arrows). True when the
  // key moved or resized a layer: it is then used up.
  bool PreviewKey(int key, Qt::KeyboardModifiers modifiers);
  // The command of Ctrl+Z, Ctrl+Shift+Z or Ctrl+Y (redo), Ctrl+C and Ctrl+V; 0 for others.
  static int AlbumEditKey(QKeyCombination key);
  void OpenPendingFile();
  // The album's unsaved state, for the recovery copy.
  std::shared_ptr<TRecoveryState> RecoveryState() const;
  // Offers the recovery copies left by editors that no longer run: of the album albumFile,
  // or of any album when it is empty. True when one was restored.
  bool OfferRecovery(const QString& albumFile);
  // Restores a recovery copy: the album with its changes, marked modified.
  bool RestoreRecovery(const TRecoveryInfo& info);
  // SIGTERM, SIGHUP or SIGINT: unsaved changes are kept in the recovery copy, then every
  // event loop ends; the window closes the album (and removes its work folder) as it goes.
  void QuitOnSignal();
  TRecoveryCopy* Recovery = nullptr;
  void HistoryChanged();
  // The oldest undo steps were dropped to keep the snapshots within limit bytes: the
  // status bar says so, once a session.
  void HistoryTrimmed(qint64 limit);
  void HistoryLayerShown(TRotatedLayer* layer, const QString& caption, bool shown);
  // After an undo or redo: the selection follows the changed layer and the dialogs reload.
  void AfterUndoRedo();
  // Enabled states and hints of the Undo and Redo buttons (their menu items' captions are
  // set as the Edit menu opens).
  void UpdateUndoRedoButtons();
  // The picture layer of the selected node, or null.
  TCommentedImageLayer* SelectedPictureLayer() const;

  // ---- album tree (album_tree.cpp) ----
  QTreeWidgetItem* AlbumNode() const;
  QTreeWidgetItem* SelectedNode() const;
  static TNodeKind NodeKind(const QTreeWidgetItem* node);
  static TPageEditor* NodePage(const QTreeWidgetItem* node);      // page node's canvas
  static TRotatedLayer* NodeLayer(const QTreeWidgetItem* node);   // layer node's layer
  QTreeWidgetItem* PageNodeOf(QTreeWidgetItem* node) const;       // page of a page/layer node
  int PageCount() const;
  QTreeWidgetItem* FindNode(const void* object) const;
  void SelectNodeOf(const void* object);
  void TreeView1Change();
  void TreeView1Edited(QTreeWidgetItem* node, const QString& oldCaption);
  bool TreeView1DragOver(QTreeWidgetItem* dragged, QTreeWidgetItem* target) const;
  void TreeView1DragDrop(QTreeWidgetItem* dragged, QTreeWidgetItem* target);
  QTreeWidgetItem* NewPage();
  void DeletePage();
  void InsertPhotos(const QStringList& files);
  void InsertText();
  // Picture files dropped from the file manager on a node (or on the canvas of a page):
  // inserted as Insert Photo would, on that node's page.
  void DropFiles(QTreeWidgetItem* node, const QStringList& files);
  // The local files of a drag, empty when it carries none.
  static QStringList DroppedFiles(const QMimeData* data);
  void DeleteObject();
  void StackingOrder(int tag);
  void LockAll(bool lock);
  void CopyLayer();
  void Paste();
  void SetPageLayout(TPageLayout layout);
  void RelayoutAlbum(int pageIndex);
  // The user picks entry index of the options panel's layout list (the panel asks the
  // question of the manual to automatic switch, then the layout is set).
  void PageLayoutChosen(int index);
  int TreeNodeCount() const;
  void FillTree(TAlbumStream& album);
  void TakeItems(TAlbumStream& album) const;

  // ---- state ----
  bool Modified() const { return FModified; }
  TPageLayout PageLayout() const { return FPageLayout; }
  QString CurrentFile() const { return FCurrentFile; }
  QString WorkFolder() const { return FWorkFolder; }
  QString PendingFile() const { return FPendingFile; }
  QString WindowStateFile() const { return FWindowStateFile; }
  TPageEditor* CurrentPage() const { return FCurrentPage; }
  TAlbumConfig& Config() { return *FConfig; }
  bool TreeUpdating = false;
  bool ZoomSyncing = false;
  // The page whose scale the zoom readout shows.
  QPointer<TPageEditor> FReadoutPage;
  void ShowZoomReadout();
  bool AlbumSelected() const;
  bool PageSelected() const;
  bool PictureSelected() const;
  bool TextSelected() const;
  bool LayerSelected() const { return PictureSelected() || TextSelected(); }
  bool Manual() const { return FPageLayout == TPageLayout::Custom; }
  bool HasFile() const { return !FCurrentFile.isEmpty(); }
  bool CanPaste() const;
  // The current page's history can undo / redo, and undoing is available.
  bool CanUndo() const;
  bool CanRedo() const;

  // Every action carrying a tag, by tag (menu items and context-menu items).
  QList<QAction*> Actions(int tag) const { return FActions.value(tag); }
  QAction* MenuAction(int tag) const;     // the main menu's item of a tag
  QAction* PopupAction(int tag) const;    // the context menu's item of a tag
  QToolButton* Button(int tag) const { return FButtons.value(tag); }

  // ---- controls ----
  TAlbumTree* TreeView1 = nullptr;
  QStackedWidget* Panel1 = nullptr;
  vel::PanelOptions* PanelOptions = nullptr;
  // The floating layer dialogs: at most one is bound (and shown) at a time.
  TTextLayerEdit* TextLayerEdit = nullptr;
  TImageLayerEdit* ImageLayerEdit = nullptr;
  QToolBar* ToolBar1 = nullptr;
  TZoomGauge* ScaleBar = nullptr;
  QLabel* StatusPanels[4] = {};
  QProgressBar* ProgressBar1 = nullptr;
  QMenu* FileMenu = nullptr;
  QMenu* EditMenu = nullptr;
  QMenu* AlbumMenu = nullptr;
  QMenu* ImageMenu = nullptr;
  QMenu* HelpMenu = nullptr;
  QMenu* RecentMenu = nullptr;    // File > Recent Files
  QMenu* AcquireMenu = nullptr;   // File > Acqui&re
  QMenu* PopupMenu1 = nullptr;    // album tree and page canvas
  QMenu* PopupMenu2 = nullptr;    // the Open button's drop-down
  QMenu* RecentMenu2 = nullptr;   // its Recent Files
  QAction* EmbedViewerAction = nullptr;
  QAction* PortableViewerAction = nullptr;  // self-running albums carry the portable viewer
  QList<QAction*> ZoomActions;
  QToolButton* BtnUndo = nullptr;
  QToolButton* BtnRedo = nullptr;
  QToolButton* BtnZoomIn = nullptr;
  QToolButton* BtnFitToPage = nullptr;
  QToolButton* BtnZoomOut = nullptr;
  // The viewer copied into self-running albums; empty: leafturn-portable beside this program
  // when PortableViewerAction is on, else leafturn-embed (or leafturn) there.
  QString ViewerProgram;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // When a step of a long operation was last drawn.
  QElapsedTimer FProgressClock;
  void CreateMenus();
  void CreateToolBar();
  void CreateStatusBar();
  QAction* AddItem(QMenu* menu, int tag, const QString& caption,
                   const QKeySequence& shortcut = {});
  void AddShortcut(const QKeySequence& key, int tag);
  void PlaceProgressBar();
  void ReadWindowState();
  void WriteWindowState();
  void OpenCommand();
  void SaveCommand();
  void SaveAsCommand();
  // The save dialog titled caption, proposing proposed (default: the album's file).
  QString AskSaveName(const QString& caption, const QString& ext, const QString& filter,
                      const QString& proposed);
  // Whether path may be replaced by an album saved in mode: a file of another kind (an
  // album by a self-running one, a self-running album or another file by an album) is
  // replaced only after a question naming what goes.
  bool MayReplace(const QString& path, TSaveMode mode);
  // The album file as this window last read or wrote it: a save over it asks first when
  // another program has changed it since.
  void RememberAlbumFile(const QString& path, const TFileStamp& stamp);
  bool ChangedOnDisk(const QString& path) const;
  QString FStampFile;
  TFileStamp FStamp;
  void ConnectPage(TPageEditor* page);
  void DrawPageBackground(QTreeWidgetItem* pageNode);
  void BindLayer(TRotatedLayer* layer);
  void FreeLayer(TRotatedLayer* layer);
  TRotatedLayer* MoveLayerTo(QTreeWidgetItem* node, QTreeWidgetItem* pageNode);
  void StackingChanged(TRotatedLayer* layer);
  QTreeWidgetItem* AddLayerNode(QTreeWidgetItem* page, TRotatedLayer* layer, const QString& caption,
                                int position);
  void ClipboardChanged();

  std::unique_ptr<TAlbumConfig> FOwnConfig;
  TAlbumConfig* FConfig = nullptr;
  QHash<int, QList<QAction*>> FActions;
  QHash<int, QToolButton*> FButtons;
  QHash<QKeySequence, int> FShortcuts;
  bool FModified = false;
  TPageLayout FPageLayout = TPageLayout::Custom;
  QString FCurrentFile;
  QString FWorkFolder;
  // Inserted pictures are copied into the work folder under a name of their batch.
  int FInsertBatch = 0;
  QString InsertCopyFolder();
  QString FPendingFile;
  QString FWindowStateFile;
  TPageEditor* FCurrentPage = nullptr;
  TRotatedLayer* FBoundLayer = nullptr;
  TPageEditor* FBoundPage = nullptr;
  bool FTreeEntered = false;
  bool FStateWritten = false;
  bool FShownOnce = false;
  bool FBusy = false;
  bool FAcquireBuilt = false;
  // A signal ended the program with unsaved changes: their recovery copy stays.
  bool FKeepRecovery = false;
  bool FSignalled = false;
  bool FHistoryTrimTold = false;
  // The save dialog of the picture exports (its folder and name are kept between uses).
  TFileDialogOptions FExportDialog;
};

// The album tree: a tree widget whose drags stay inside it and whose drops follow the
// album's rules (TMainEditor::TreeView1DragOver / TreeView1DragDrop).
class TAlbumTree : public QTreeWidget {
  Q_OBJECT

 public:
  explicit TAlbumTree(TMainEditor* editor, QWidget* parent = nullptr);
  bool PopupEnabled = false;
  bool Editing() const { return state() == QAbstractItemView::EditingState; }

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  TMainEditor* FEditor;
};

}  // namespace vel
