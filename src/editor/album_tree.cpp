// The album tree of TMainEditor: nodes, pages, inserting, dragging and the automatic
// layouts, and filling the tree from an album and the album from the tree.
#include <map>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPersistentModelIndex>
#include <QUrl>
#include <QScopedValueRollback>
#include <QStackedWidget>
#include <QTreeWidgetItemIterator>

#include "album/placement.h"
#include "album/work_folder.h"
#include "editor/insert_reader.h"
#include "editor/main_editor.h"
#include "formats/picture_formats.h"
#include "gfx/error.h"
#include "services/prompt_service.h"

namespace vel {

namespace {

// These are data roles of column 0. They hold the node kind, the address of the page canvas or
// layer the node stands for (not owned by the node), and the caption as last accepted, which
// TreeView1Edited receives as the old caption.
constexpr int kKindRole = Qt::UserRole;
constexpr int kObjectRole = Qt::UserRole + 1;
constexpr int kCaptionRole = Qt::UserRole + 2;

// Icons are loaded from the resource ":/editor/node<kind>.xpm" and cached per kind. An icon that
// fails to load stays null, so it is tried again on the next call.
QIcon NodeIcon(TNodeKind kind) {
  // Read once: every node of a long album would otherwise read its icon again.
  static std::map<int, QIcon> icons;
  QIcon& icon = icons[int(kind)];
  if (icon.isNull()) icon = QIcon(QStringLiteral(":/editor/node%1.xpm").arg(int(kind)));
  return icon;
}

// Each node is created with drag and drop enabled, but TreeView1DragOver decides which moves are
// allowed. The album node alone cannot be renamed.
QTreeWidgetItem* MakeNode(TNodeKind kind, const void* object, const QString& caption) {
  auto* node = new QTreeWidgetItem(int(kind));
  node->setData(0, kKindRole, int(kind));
  node->setData(0, kObjectRole, QVariant::fromValue(quintptr(object)));
  node->setData(0, kCaptionRole, caption);
  node->setText(0, caption);
  node->setIcon(0, NodeIcon(kind));
  node->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled |
                 Qt::ItemIsDropEnabled | (kind == nkAlbum ? Qt::NoItemFlags : Qt::ItemIsEditable));
  return node;
}

// "name.ext" -> "name.jpg"; a name without extension gets one.
QString JpegName(const QString& name) {
  // A few traced names: "beach.png" becomes "beach.jpg", and "a.b.c" becomes "a.b.jpg". ".hidden"
  // has its dot at 0, so it is kept whole and becomes ".hidden.jpg".
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  return (dot > 0 ? name.left(dot) : name) + QStringLiteral(".jpg");
}

}  // namespace

// ---- nodes ----------------------------------------------------------------------------------

QTreeWidgetItem* TMainEditor::AlbumNode() const { return TreeView1->topLevelItem(0); }

// The current item counts only while it is selected, so a current item whose selection was cleared
// gives null.
QTreeWidgetItem* TMainEditor::SelectedNode() const {
  QTreeWidgetItem* node = TreeView1->currentItem();
  return node && node->isSelected() ? node : nullptr;
}

// Null gives nkNone, so callers can test the kind of a missing selection without checking it
// first.
TNodeKind TMainEditor::NodeKind(const QTreeWidgetItem* node) {
  return node ? TNodeKind(node->data(0, kKindRole).toInt()) : nkNone;
}

// The kind is checked before the stored address is cast, so a layer or album node never yields a
// page. The pointer is only as valid as the canvas it names.
TPageEditor* TMainEditor::NodePage(const QTreeWidgetItem* node) {
  if (!node || NodeKind(node) != nkPage) return nullptr;
  return reinterpret_cast<TPageEditor*>(node->data(0, kObjectRole).value<quintptr>());
}

// Only picture and text nodes hold a layer address. Every other kind gives null.
TRotatedLayer* TMainEditor::NodeLayer(const QTreeWidgetItem* node) {
  if (!node || (NodeKind(node) != nkPicture && NodeKind(node) != nkText)) return nullptr;
  return reinterpret_cast<TRotatedLayer*>(node->data(0, kObjectRole).value<quintptr>());
}

// A layer node gives its parent page node. The album node and null both give null.
QTreeWidgetItem* TMainEditor::PageNodeOf(QTreeWidgetItem* node) const {
  if (!node) return nullptr;
  switch (NodeKind(node)) {
    case nkPage: return node;
    case nkPicture:
    case nkText: return node->parent();
    default: return nullptr;
  }
}

// This is the number of children of the album node, or 0 when the tree has no album node.
int TMainEditor::PageCount() const { return AlbumNode() ? AlbumNode()->childCount() : 0; }

// This is a linear walk over every node. The album node is skipped because its stored address is
// null, so FindNode(nullptr) never returns it.
QTreeWidgetItem* TMainEditor::FindNode(const void* object) const {
  for (QTreeWidgetItemIterator it(TreeView1); *it; ++it) {
    if (*it == AlbumNode()) continue;
    if ((*it)->data(0, kObjectRole).value<quintptr>() == quintptr(object)) return *it;
  }
  return nullptr;
}

// TreeUpdating is held true so that TreeView1Change ignores the selection change; the rollback
// restores its previous value. A null object reselects the page of the selected node, which turns
// a selected layer node into its page.
void TMainEditor::SelectNodeOf(const void* object) {
  const QScopedValueRollback<bool> updating(TreeUpdating, true);
  QTreeWidgetItem* node = object ? FindNode(object) : PageNodeOf(SelectedNode());
  if (node) TreeView1->setCurrentItem(node);
}

// The node kind follows the layer's dynamic type. A position below 0 or past the last child
// appends the node. Position 0 puts it first, which RestackPage treats as top-most.
QTreeWidgetItem* TMainEditor::AddLayerNode(QTreeWidgetItem* page, TRotatedLayer* layer,
                                           const QString& caption, int position) {
  const TNodeKind kind = dynamic_cast<TTextLayer*>(layer) ? nkText : nkPicture;
  QTreeWidgetItem* node = MakeNode(kind, layer, caption);
  if (position < 0 || position > page->childCount()) position = page->childCount();
  page->insertChild(position, node);
  return node;
}

// This routes a page's history events and canvas signals to the editor. Every page is connected
// here before it is used.
void TMainEditor::ConnectPage(TPageEditor* page) {
  // A canvas joins the panel's stack when it is first shown (ShowCanvas): a stack of
  // thousands of pages makes every widget added to it slower than the one before.
  page->hide();
  page->History().OnChange = [this](TUndoRedo&) { HistoryChanged(); };
  page->History().OnTrimmed = [this](TUndoRedo&, qint64 limit) { HistoryTrimmed(limit); };
  page->History().OnLayerShown = [this](TUndoRedo&, TRotatedLayer* layer, const QString& caption,
                                        bool shown) { HistoryLayerShown(layer, caption, shown); };
  // Pressing a different layer binds it, selects its node and makes this page current. A press
  // with no layer unbinds and selects the page node.
  connect(page, &TPageEditor::LayerPressed, this, [this, page](TRotatedLayer* layer) {
    if (layer) {
      if (layer != FBoundLayer) {
        BindLayer(layer);
        SelectNodeOf(layer);
        FCurrentPage = page;
        UpdateCommandStates();
      } else {
        // A dialog the user closed comes back when its layer is pressed again.
        TLayerToolWindow* dialog = dynamic_cast<TCommentedTextLayer*>(layer)
                                       ? static_cast<TLayerToolWindow*>(TextLayerEdit)
                                       : static_cast<TLayerToolWindow*>(ImageLayerEdit);
        if (!dialog->isVisible()) dialog->ShowWithoutFocus();
      }
    } else {
      BindLayer(nullptr);
      SelectNodeOf(page);
      FCurrentPage = page;
      UpdateCommandStates();
    }
  });
  // Picture files dropped on the page go onto it.
  connect(page, &TPageEditor::FilesDropped, this, [this, page](const QStringList& files) {
    // FindNode locates the page's node by the canvas address stored in it.
    Guard([&] { DropFiles(FindNode(page), files); });
  });
  connect(page, &TPageEditor::ContextMenuRequested, this, &TMainEditor::PopupMenu1Popup);
  connect(page, &TPageEditor::LayerDragged, ImageLayerEdit, &TImageLayerEdit::ShowPlacement);
  connect(page, &TPageEditor::StackingChanged, this,
          [this](TRotatedLayer* layer, int, int) { StackingChanged(layer); });
  // Each zoom step moves the scale bar by 10.
  connect(page, &TPageEditor::ZoomRequested, this,
          [this](int steps) { ScaleBar->setValue(ScaleBar->value() + 10 * steps); });
}

// The order matters. The old page loses its selection first. Each dialog then receives the layer
// only when it is of that dialog's kind, and null otherwise. The page is found last through the
// layer's node, so a layer without a node leaves FBoundPage null.
void TMainEditor::BindLayer(TRotatedLayer* layer) {
  if (FBoundLayer == layer) return;
  if (FBoundPage) FBoundPage->SelectLayer(nullptr);
  // The dialog of the layer's kind binds it (and selects it); the other one is unbound.
  TextLayerEdit->BindLayer(dynamic_cast<TCommentedTextLayer*>(layer));
  ImageLayerEdit->BindLayer(dynamic_cast<TCommentedImageLayer*>(layer));
  FBoundLayer = layer;
  FBoundPage = nullptr;
  if (!layer) return;
  FBoundPage = NodePage(PageNodeOf(FindNode(layer)));
  if (FBoundPage) FBoundPage->SelectLayer(layer);
}

// The layer is unbound first so that neither FBoundLayer nor a dialog is left holding the layer
// being removed.
void TMainEditor::FreeLayer(TRotatedLayer* layer) {
  if (!layer) return;
  if (FBoundLayer == layer) BindLayer(nullptr);
  // Through its canvas, so that the page's history forgets the layer.
  if (auto* page = qobject_cast<TPageEditor*>(layer->OwnerView())) page->RemoveLayer(layer);
  else if (TLayerCollection* c = layer->LayerCollection()) c->Remove(layer);
}

// Even indexes take slot 4 and odd indexes take slot 3. For example, page 1 (index 0) uses slot 4
// and page 2 (index 1) uses slot 3. The last argument tells whether covers are excluded.
void TMainEditor::DrawPageBackground(QTreeWidgetItem* pageNode) {
  TPageEditor* page = NodePage(pageNode);
  if (!page) return;
  // The first page of the album is a right page.
  const int slot = AlbumNode()->indexOfChild(pageNode) % 2 == 1 ? 3 : 4;
  const TCoverSlot& s = PanelOptions->CoverSlots[size_t(slot)];
  page->DrawBackground(s.Picture, s.Align, s.Color, !PanelOptions->IncludeCovers());
}

// ---- selection and renaming ----------------------------------------------------------------

void TMainEditor::TreeView1Change() {
  // This does nothing while code is changing the tree under TreeUpdating. Such callers call it
  // once after their scope ends.
  if (TreeUpdating) return;
  QTreeWidgetItem* node = SelectedNode();
  if (!node) {
    UpdateCommandStates();
    return;
  }
  switch (NodeKind(node)) {
    case nkNone:
      break;
    case nkAlbum:
      FCurrentPage = nullptr;
      BindLayer(nullptr);
      Panel1->setCurrentWidget(PanelOptions);
      break;
    case nkPage:
      FCurrentPage = NodePage(node);
      BindLayer(nullptr);
      break;
    case nkPicture:
    case nkText:
      FCurrentPage = NodePage(node->parent());
      BindLayer(NodeLayer(node));
      break;
  }
  // A canvas is added to Panel1 only the first time it is shown, as ConnectPage expects.
  if (NodeKind(node) != nkAlbum && FCurrentPage) {
    DrawPageBackground(PageNodeOf(node));
    if (Panel1->indexOf(FCurrentPage) < 0) Panel1->addWidget(FCurrentPage);
    Panel1->setCurrentWidget(FCurrentPage);
  }
  // The album node gets no context menu.
  TreeView1->PopupEnabled = NodeKind(node) != nkAlbum;
  UpdateCommandStates();
}

// An empty caption is put back, under TreeUpdating so that setText does not trigger this handler
// again. The caption role is updated so that the next rename sees this caption as the old one.
// Page and text captions change only the tree.
void TMainEditor::TreeView1Edited(QTreeWidgetItem* node, const QString& oldCaption) {
  const QString caption = node->text(0);
  if (caption == oldCaption) return;
  const QScopedValueRollback<bool> updating(TreeUpdating, true);
  if (caption.isEmpty()) {
    node->setText(0, oldCaption);
    return;
  }
  node->setData(0, kCaptionRole, caption);
  if (NodeKind(node) == nkPicture) {
    if (auto* layer = dynamic_cast<TCommentedImageLayer*>(NodeLayer(node))) {
      layer->PictureName = caption;
      // The name becomes the picture's file name in the album, so it is worth saving.
      SetModified(true);
    }
  }
}

// ---- pages ----------------------------------------------------------------------------------

QTreeWidgetItem* TMainEditor::NewPage() {
  // The number is the count plus 1, skipping taken captions. For example, with "Page 1" and "Page
  // 3" left after a deletion, the count gives 3, which is taken, so the new page is "Page 4".
  QTreeWidgetItem* node;
  {
    const QScopedValueRollback<bool> updating(TreeUpdating, true);
    auto* page = new TPageEditor(Panel1);
    ConnectPage(page);
    // Counted from the number of pages, but never a caption a page already has (after a
    // deletion the count alone would repeat one).
    int number = PageCount() + 1;
    auto taken = [this](const QString& caption) {
      for (int i = 0; i < PageCount(); ++i)
        if (AlbumNode()->child(i)->text(0) == caption) return true;
      return false;
    };
    while (taken(QStringLiteral("Page %1").arg(number))) ++number;
    node = MakeNode(nkPage, page, QStringLiteral("Page %1").arg(number));
    AlbumNode()->addChild(node);
    AlbumNode()->setExpanded(true);
    TreeView1->setCurrentItem(node);
    FCurrentPage = page;
  }
  // SetModified and TreeView1Change run after the scope ends, when TreeUpdating is false again, so
  // the change handler actually runs.
  SetModified(true);
  TreeView1Change();
  return node;
}

// Only Yes deletes; No and Cancel keep the page. The album node becomes current before the page
// node is deleted, so the current item is never a deleted node. Deleting the node also removes its
// layer nodes.
void TMainEditor::DeletePage() {
  QTreeWidgetItem* page = PageNodeOf(SelectedNode());
  if (!page) return;
  if (Prompts().AskYesNoCancel(QStringLiteral("You're about to delete this page and all of its "
                                              "content. Are you sure?"),
                               TPromptKind::Warning, this) != TPromptAnswer::Yes)
    return;
  {
    const QScopedValueRollback<bool> updating(TreeUpdating, true);
    TPageEditor* canvas = NodePage(page);
    BindLayer(nullptr);
    FCurrentPage = nullptr;
    TreeView1->setCurrentItem(AlbumNode());
    delete page;
    delete canvas;
  }
  SetModified(true);
  TreeView1Change();
}

// ---- inserting ------------------------------------------------------------------------------

QString TMainEditor::InsertCopyFolder() {
  // The work folder is created at most once, lazily. If creating it fails, the result is empty.
  if (FWorkFolder.isEmpty()) {
    try {
      FWorkFolder = CreateNewWorkFolder();
    } catch (const std::exception&) {
      return {};  // the layers then refer to the user's own files
    }
  }
  return FWorkFolder;
}

// In manual layout the photos go onto the selected page, and the call does nothing without one. In
// automatic layout they go onto the last page, and a new page opens when that page holds k. For
// example, with k = 4, six photos in an empty album fill page 1 with four and page 2 with two.
void TMainEditor::InsertPhotos(const QStringList& files) {
  const bool manual = Manual();
  if (manual && (!PageNodeOf(SelectedNode()) || PageCount() == 0)) return;
  {
    const QScopedValueRollback<bool> updating(TreeUpdating, true);
    TreeView1->setUpdatesEnabled(false);
    const int k = PicturesPerPage(FPageLayout);
    ShowProgress(TAlbumProgressKind::pkStart, QStringLiteral("Inserting photos"), 0);
    // The pictures are read on every core, each held at the size its layer draws it: at
    // most the page (a manual layer larger than the page is fitted into it, an automatic
    // one fills a cell of it).
    TInsertReader reader(files, QSize(kPageWidth, kPageHeight),
                          InsertCopyFolder(),
                          QStringLiteral("~insert%1-").arg(++FInsertBatch));
    // Progress is f * 100 / count. For example, the third of four files (f = 2) shows 50.
    for (int f = 0; f < files.size(); ++f) {
      const QString name = QFileInfo(files[f]).fileName();
      ShowProgress(TAlbumProgressKind::pkProcess, name, f * 100 / int(files.size()));
      TInsertedPicture read = reader.Take(f);
      if (manual) {
        QTreeWidgetItem* page = PageNodeOf(SelectedNode());
        TPageEditor* canvas = NodePage(page);
        // An unreadable file still gives its layer, empty, named after the file.
        TRotatedLayer* layer = read.Ok
                                   ? canvas->AddPictureSource(read.Source, std::move(read.Held), name)
                                   : canvas->AddPictureLayer(TBitmap32(), name);
        QTreeWidgetItem* node = AddLayerNode(page, layer, name, 0);
        TreeView1->setCurrentItem(node);
        FCurrentPage = canvas;
        // Each inserted photo is its own history entry, so each one can be undone separately.
        canvas->History().Record(QStringLiteral("Insert Photo"), hkInsert, name, name, layer);
      } else {
        if (!read.Ok) continue;  // automatic layouts skip what cannot be read
        if (PageCount() == 0 || AlbumNode()->child(PageCount() - 1)->childCount() >= k) NewPage();
        QTreeWidgetItem* page = AlbumNode()->child(PageCount() - 1);
        TPageEditor* canvas = NodePage(page);
        FCurrentPage = canvas;
        const int width = read.Source.Width, height = read.Source.Height;
        TCommentedImageLayer* layer = canvas->AddPictureSource(read.Source, std::move(read.Held), name);
        QTreeWidgetItem* node = AddLayerNode(page, layer, name, -1);
        const int i = page->indexOfChild(node);
        // The placement comes from the layer's index among the page's children and the picture's
        // size, so where it lands depends on how many pictures the page already holds.
        layer->LoadFromString(AutoPlacementString(AutoPlaceRect(i, FPageLayout, width, height)));
        TreeView1->setCurrentItem(node);
        canvas->History().Record(QStringLiteral("Insert Photo"), hkInsert, name, name, layer);
      }
    }
    ShowProgress(TAlbumProgressKind::pkDone, QString(), 100);
    TreeView1->setUpdatesEnabled(true);
  }
  SetModified(true);
  TreeView1Change();
}

// The text layer is placed first on its page, which makes it top-most. The history entry is
// recorded after the scope, using the selected node, which is the new text node.
void TMainEditor::InsertText() {
  QTreeWidgetItem* page = PageNodeOf(SelectedNode());
  if (!page || PageCount() == 0) return;
  {
    const QScopedValueRollback<bool> updating(TreeUpdating, true);
    TPageEditor* canvas = NodePage(page);
    TRotatedLayer* layer = canvas->AddTextLayer();
    TreeView1->setCurrentItem(AddLayerNode(page, layer, QStringLiteral("Text"), 0));
    FCurrentPage = canvas;
  }
  SetModified(true);
  NodePage(page)->History().Record(QStringLiteral("Insert Text"), hkInsert, QStringLiteral("Text"),
                                   QStringLiteral("Text"), NodeLayer(SelectedNode()));
  TreeView1Change();
}

// The drop target is made current, and TreeView1Change runs, before InsertPhotos so that it sees
// that page as the selected one.
void TMainEditor::DropFiles(QTreeWidgetItem* node, const QStringList& files) {
  if (!node || files.isEmpty()) return;
  if (Manual() && !PageNodeOf(node)) return;  // a manual album needs a page to insert on
  {
    const QScopedValueRollback<bool> updating(TreeUpdating, true);
    TreeView1->setCurrentItem(node);
  }
  TreeView1Change();
  InsertPhotos(files);
}

// Only local URLs that name existing regular files are kept. Folders and remote URLs are dropped.
QStringList TMainEditor::DroppedFiles(const QMimeData* data) {
  QStringList files;
  if (!data || !data->hasUrls()) return files;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile()) files << url.toLocalFile();
  return files;
}

// ---- layer commands -------------------------------------------------------------------------

void TMainEditor::DeleteObject() {
  // Only picture and text nodes can be deleted. In an automatic layout the album is laid out again
  // from the page that lost the picture.
  QTreeWidgetItem* node = SelectedNode();
  if (NodeKind(node) != nkPicture && NodeKind(node) != nkText) return;
  {
    const QScopedValueRollback<bool> updating(TreeUpdating, true);
    QTreeWidgetItem* page = node->parent();
    TRotatedLayer* layer = NodeLayer(node);
    const QString caption = node->text(0);
    BindLayer(nullptr);
    // Hidden, not freed: undo can show it again.
    NodePage(page)->DeleteLayer(*layer, caption);
    delete node;
    TreeView1->setCurrentItem(page);
    if (!Manual()) RelayoutAlbum(AlbumNode()->indexOfChild(page));
  }
  SetModified(true);
  TreeView1Change();
}

// Gives the page's layers the order of its children (first child top-most); hidden layers
// go below them.
static void RestackPage(QTreeWidgetItem* page) {
  // The walk goes from the last child to the first, raising each layer to the top. For children A,
  // B, C it raises C, then B, then A, which leaves A top-most.
  for (int i = page->childCount() - 1; i >= 0; --i) {
    TRotatedLayer* layer = TMainEditor::NodeLayer(page->child(i));
    layer->SetIndex(layer->LayerCollection()->Count() - 1);
  }
}

// The tag is passed through unchanged. The node moves later, when StackingChanged is told of the
// change.
void TMainEditor::StackingOrder(int tag) {
  QTreeWidgetItem* node = SelectedNode();
  if (!FCurrentPage || (NodeKind(node) != nkPicture && NodeKind(node) != nkText)) return;
  // The canvas records the change (which marks the album modified) and tells
  // StackingChanged, which moves the node.
  NodePage(node->parent())->ChangeStacking(*NodeLayer(node), tag);
}

// The node is taken out first so that inserting it at the canvas's position counts only the other
// children.
void TMainEditor::StackingChanged(TRotatedLayer* layer) {
  QTreeWidgetItem* node = FindNode(layer);
  if (!node) return;
  const QScopedValueRollback<bool> updating(TreeUpdating, true);
  const bool selected = node == SelectedNode();
  QTreeWidgetItem* page = node->parent();
  page->takeChild(page->indexOfChild(node));
  // The position counts the visible layers above, which all have nodes: never outside the
  // page's children.
  const int position = NodePage(page)->TreePositionOf(*layer);
  page->insertChild(std::min(position, page->childCount()), node);
  if (selected) TreeView1->setCurrentItem(node);
}

// This acts only when a page node itself is selected; a layer node does nothing.
void TMainEditor::LockAll(bool lock) {
  QTreeWidgetItem* page = SelectedNode();
  if (NodeKind(page) != nkPage) return;
  NodePage(page)->LockAll(lock);
  SetModified(true);
}

// Only layer nodes copy anything. A page or album node does nothing.
void TMainEditor::CopyLayer() {
  QTreeWidgetItem* node = SelectedNode();
  if (!node) return;
  if (NodeKind(node) == nkPicture || NodeKind(node) == nkText)
    TPageEditor::CopyToClipboard(*NodeLayer(node));
}

// A failed paste returns from inside the scope, which skips SetModified and TreeView1Change.
void TMainEditor::Paste() {
  QTreeWidgetItem* page = PageNodeOf(SelectedNode());
  if (!page || PageCount() == 0) return;
  TPageEditor* canvas = NodePage(page);
  {
    const QScopedValueRollback<bool> updating(TreeUpdating, true);
    QString caption;
    TRotatedLayer* layer = canvas->PasteFromClipboard(&caption);
    if (!layer) return;
    TreeView1->setCurrentItem(AddLayerNode(page, layer, caption, 0));
  }
  FCurrentPage = canvas;
  SetModified(true);
  TreeView1Change();
}

// ---- dragging -------------------------------------------------------------------------------

bool TMainEditor::TreeView1DragOver(QTreeWidgetItem* dragged, QTreeWidgetItem* target) const {
  // Pages move onto the album node or another page. Layers move onto a page or onto a layer of any
  // page. Nothing can be dropped onto itself, and the album node cannot be dragged.
  if (!dragged || !target || dragged == target) return false;
  const TNodeKind d = NodeKind(dragged), t = NodeKind(target);
  switch (d) {
    case nkPage: return t == nkAlbum || t == nkPage;
    case nkPicture:
    case nkText: return t == nkPage || t == nkPicture || t == nkText;
    default: return false;
  }
  return false;
}

// The node is pointed at the copy before the old layer is freed, so the node never refers to a
// freed layer.
TRotatedLayer* TMainEditor::MoveLayerTo(QTreeWidgetItem* node, QTreeWidgetItem* pageNode) {
  // A copy on the target canvas replaces the layer, even on its own page (it then stands
  // on top).
  TRotatedLayer* old = NodeLayer(node);
  TPageEditor* canvas = NodePage(pageNode);
  TRotatedLayer* copy = canvas->CopyLayer(*old);
  node->setData(0, kObjectRole, QVariant::fromValue(quintptr(copy)));
  FreeLayer(old);
  return copy;
}

// A page dropped on the album node goes first. A page dropped on another page lands just before
// it. For example, dropping page 1 onto page 3 gives the order 2, 1, 3, because the index of page
// 3 drops by one after page 1 is taken out. A layer dropped on a page becomes its first child.
void TMainEditor::TreeView1DragDrop(QTreeWidgetItem* dragged, QTreeWidgetItem* target) {
  if (!TreeView1DragOver(dragged, target)) return;
  QTreeWidgetItem* album = AlbumNode();
  {
    const QScopedValueRollback<bool> updating(TreeUpdating, true);
    BindLayer(nullptr);
    if (NodeKind(dragged) == nkPage) {
      album->takeChild(album->indexOfChild(dragged));
      album->insertChild(NodeKind(target) == nkAlbum ? 0 : album->indexOfChild(target), dragged);
      TreeView1->setCurrentItem(dragged);
      if (!Manual()) RelayoutAlbum(album->indexOfChild(dragged));
    } else if (NodeKind(target) == nkPage) {
      QTreeWidgetItem* oldPage = dragged->parent();
      oldPage->takeChild(oldPage->indexOfChild(dragged));
      target->insertChild(0, dragged);
      if (Manual()) {
        MoveLayerTo(dragged, target);
        TreeView1->setCurrentItem(dragged);
      } else {
        RelayoutAlbum(album->indexOfChild(target));
      }
    } else {
      // A layer dropped on another layer lands just before it. A manual page is then restacked to
      // match its new child order.
      QTreeWidgetItem* oldPage = dragged->parent();
      QTreeWidgetItem* newPage = target->parent();
      oldPage->takeChild(oldPage->indexOfChild(dragged));
      newPage->insertChild(newPage->indexOfChild(target), dragged);
      if (Manual()) {
        if (newPage != oldPage) MoveLayerTo(dragged, newPage);
        RestackPage(newPage);
        TreeView1->setCurrentItem(dragged);
      } else {
        RelayoutAlbum(album->indexOfChild(newPage));
      }
    }
  }
  SetModified(true);
  TreeView1Change();
}

// ---- layouts --------------------------------------------------------------------------------

void TMainEditor::SetPageLayout(TPageLayout layout) {
  // The names are indexed by the layout value, and index 0 is Manual. The whole album is laid out
  // again, with -1 selecting the album node.
  if (layout == FPageLayout) return;
  FPageLayout = layout;
  static const char* kNames[] = {"Manual", "Auto (1/pg)", "Auto (2/pg)", "Auto (4/pg)",
                                 "Auto (6/pg)", "Auto (8/pg)"};
  StatusPanels[2]->setText(QString::fromLatin1(kNames[int(layout)]));
  RelayoutAlbum(-1);
  Panel1->setCurrentWidget(PanelOptions);
  UpdateCommandStates();
}

// The choice goes through the options panel's combo box, so both paths end in ComboBox3Change.
void TMainEditor::PageLayoutChosen(int index) {
  PanelOptions->ComboBox3->setCurrentIndex(index);
  PanelOptions->ComboBox3Change();
}

// The count includes the album node.
int TMainEditor::TreeNodeCount() const {
  int nodes = 0;
  for (QTreeWidgetItemIterator it(TreeView1); *it; ++it) ++nodes;
  return nodes;
}

// In automatic layout the pictures are dealt out in tree order, k per new page, and text layers
// are freed. For example, with k = 2, pages [A, text, B] and [C] become [A, B] and [C]. In manual
// layout the anchors are only unlocked.
void TMainEditor::RelayoutAlbum(int pageIndex) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const QScopedValueRollback<bool> updating(TreeUpdating, true);
  TreeView1->setUpdatesEnabled(false);
  BindLayer(nullptr);
  if (!Manual()) {
    QTreeWidgetItem* oldAlbum = AlbumNode();
    QTreeWidgetItem* newAlbum = MakeNode(nkAlbum, nullptr, QStringLiteral("Album"));
    // The new album node is added second. AlbumNode() therefore still returns the old album node
    // throughout the loop, and returns the new one once the old one is deleted.
    TreeView1->addTopLevelItem(newAlbum);
    const int k = PicturesPerPage(FPageLayout);
    int n = 0;
    QTreeWidgetItem* newest = nullptr;
    for (int p = 0; p < oldAlbum->childCount(); ++p) {
      QTreeWidgetItem* page = oldAlbum->child(p);
      for (int c = 0; c < page->childCount(); ++c) {
        QTreeWidgetItem* node = page->child(c);
        if (NodeKind(node) == nkText) {
          FreeLayer(NodeLayer(node));  // text layers do not survive an automatic layout
          continue;
        }
        if (n % k == 0) {
          auto* canvas = new TPageEditor(Panel1);
          ConnectPage(canvas);
          newest = MakeNode(nkPage, canvas,
                            QStringLiteral("Page %1").arg(newAlbum->childCount() + 1));
          newAlbum->addChild(newest);
        }
        auto* old = static_cast<TCommentedImageLayer*>(NodeLayer(node));
        TCommentedImageLayer* copy = NodePage(newest)->CopyPictureLayer(*old);
        QTreeWidgetItem* moved = AddLayerNode(newest, copy, node->text(0), -1);
        const int i = newest->indexOfChild(moved);
        copy->LoadFromString(AutoPlacementString(
            AutoPlaceRect(i, FPageLayout, copy->PictureWidth(), copy->PictureHeight())));
        FreeLayer(old);
        ++n;
      }
    }
    // FCurrentPage is cleared before the old canvases are deleted so that it does not point at a
    // deleted canvas.
    FCurrentPage = nullptr;
    for (int p = 0; p < oldAlbum->childCount(); ++p) delete NodePage(oldAlbum->child(p));
    delete oldAlbum;
    newAlbum->setExpanded(true);
    for (int p = 0; p < newAlbum->childCount(); ++p) newAlbum->child(p)->setExpanded(true);
  } else {
    for (QTreeWidgetItemIterator it(TreeView1); *it; ++it)
      if (TRotatedLayer* layer = NodeLayer(*it)) layer->SetLockAnchor(false);
  }
  const int pages = PageCount();
  QTreeWidgetItem* select = AlbumNode();
  // The page index is clamped to the pages that exist. For example, index 5 with 3 pages selects
  // page 3. An index of -1, or an album with no pages, selects the album node.
  if (pageIndex != -1 && pages > 0) {
    int position = std::min(pageIndex, pages - 1);
    if (position < 0) position = 0;
    select = AlbumNode()->child(position);
  }
  TreeView1->setCurrentItem(select);
  FCurrentPage = NodePage(PageNodeOf(select));
  TreeView1->setUpdatesEnabled(true);
  QApplication::restoreOverrideCursor();
}

// ---- album <-> tree -------------------------------------------------------------------------

void TMainEditor::FillTree(TAlbumStream& album) {
  // The layout is set first. Only the pages beyond those the tree already has are created.
  SetPageLayout(album.PageLayout);
  {
    const QScopedValueRollback<bool> updating(TreeUpdating, true);
    // All pages at once: a tree that takes them one by one lays itself out again for each.
    QList<QTreeWidgetItem*> pages;
    for (int p = PageCount(); p < album.PageCount; ++p) {
      // Without a parent until it is first shown: thousands of hidden siblings make
      // every widget event of the panel slow.
      auto* canvas = new TPageEditor(nullptr);
      ConnectPage(canvas);
      pages << MakeNode(nkPage, canvas, QStringLiteral("Page %1").arg(p + 1));
    }
    AlbumNode()->addChildren(pages);
    std::vector<TImageLayer*> held;
    // Items are walked backwards and each one is inserted at position 0. The album's first item
    // therefore ends up as the first child, which is top-most, matching the order in which
    // TakeItems writes them.
    for (int i = int(album.Items.size()) - 1; i >= 0; --i) {
      const TAlbumItem& item = *album.Items[size_t(i)];
      // Items whose page is outside 1..PageCount() are skipped.
      if (item.Page < 1 || item.Page > PageCount()) continue;
      QTreeWidgetItem* page = AlbumNode()->child(item.Page - 1);
      TPageEditor* canvas = NodePage(page);
      TRotatedLayer* layer;
      QString caption;
      if (item.Kind == TItemKind::ikImage) {
        TCommentedImageLayer* picture;
        if (!item.PictureFile.isEmpty() && !item.Missing) {
          // Held by reference: the pixels are decoded below, at the size the layer draws.
          picture = canvas->AddPictureSource(
              TPictureSource{item.PictureFile, item.PictureFormat, item.PictureWidth,
                             item.PictureHeight, true},
              TBitmap32(), item.FileName);
          held.push_back(picture);
        } else {
          // An in-memory picture, or one that cannot be read (an empty layer).
          TBitmap32 source;
          try {
            item.LoadPicture(source, 0, 0);
          } catch (const EVelloriaError&) {
            source.SetSize(0, 0);
          }
          picture = canvas->AddPictureLayer(source, item.FileName);
        }
        picture->PictureFolder = album.WorkFolder;
        picture->Comment = item.Comment;
        layer = picture;
        caption = item.FileName;
      } else {
        TCommentedTextLayer* text = canvas->AddTextLayer();
        text->Comment = item.Comment;
        layer = text;
        caption = QStringLiteral("Text");
      }
      try {
        // If reading a placement fails, the layer keeps whatever was read before the failure.
        layer->LoadFromString(item.Placement);
      } catch (const std::exception&) {
        // A damaged placement keeps what could be read; the item is not lost.
      }
      AddLayerNode(page, layer, caption, 0);
    }
    // The held pictures are decoded together once every layer exists.
    DecodeHeldPictures(held);
    FWorkFolder = album.WorkFolder;
    PanelOptions->ShowFirstTab();
    TreeView1->setCurrentItem(AlbumNode());
  }
  // A freshly filled tree matches its album, so it starts unmodified.
  SetModified(false);
  TreeView1Change();
  TreeView1->expandAll();
}

// Pages are numbered from 1. Items are written page by page, in child order. Hidden layers, such
// as deleted ones kept for undo, are skipped.
void TMainEditor::TakeItems(TAlbumStream& album) const {
  QTreeWidgetItem* albumNode = AlbumNode();
  for (int p = 0; p < albumNode->childCount(); ++p) {
    QTreeWidgetItem* page = albumNode->child(p);
    for (int c = 0; c < page->childCount(); ++c) {
      QTreeWidgetItem* node = page->child(c);
      TRotatedLayer* layer = NodeLayer(node);
      if (!layer || !layer->IsVisible()) continue;
      if (auto* picture = dynamic_cast<TCommentedImageLayer*>(layer)) {
        if (picture->HeldByReference()) {
          // Decoded one at a time while the album is written, only as large as it is saved.
          const TPictureSource& source = picture->Source();
          album.AddPictureFileItem(p + 1, source.File, source.Format, source.Width,
                                   source.Height, JpegName(picture->PictureName),
                                   picture->Comment, picture->SaveToString(), source.FromAlbum);
        } else {
          album.AddItem(p + 1, TItemKind::ikImage, &picture->Picture(),
                        JpegName(picture->PictureName), picture->Comment,
                        picture->SaveToString());
        }
      } else if (auto* text = dynamic_cast<TCommentedTextLayer*>(layer)) {
        // A text layer takes its size from its text when it is drawn; one changed since
        // its page was last drawn is brought up to date first.
        if (text->NeedsRender()) {
          // A 1-by-1 scratch bitmap is enough, because only the size the paint computes is kept.
          TBitmap32 scratch(1, 1);
          text->Paint(scratch);
          // Only its size was wanted: its pixels are made again when its page is shown.
          text->ReleaseContent();
        }
        album.AddItem(p + 1, TItemKind::ikText, nullptr, QString(), text->Comment,
                      text->SaveToString());
      }
    }
  }
}

// ---- the tree control -----------------------------------------------------------------------

TAlbumTree::TAlbumTree(TMainEditor* editor, QWidget* parent) : QTreeWidget(parent), FEditor(editor) {
  setHeaderHidden(true);
  setColumnCount(1);
  // Each tree level is indented by 19 pixels.
  setIndentation(19);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setDragEnabled(true);
  setAcceptDrops(true);
  setDropIndicatorShown(true);
  setDragDropMode(QAbstractItemView::InternalMove);
  // Renaming starts from the edit key or from clicking a node that is already selected.
  setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  connect(this, &QTreeWidget::itemSelectionChanged, this, [this] { FEditor->TreeView1Change(); });
  // Edits made by code under TreeUpdating are ignored. A user's edit passes the stored caption as
  // the old one.
  connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* node, int) {
    if (FEditor->TreeUpdating) return;
    FEditor->TreeView1Edited(node, node->data(0, kCaptionRole).toString());
  });
}

void TAlbumTree::dragEnterEvent(QDragEnterEvent* event) {
  // An internal drag, or a drag carrying at least one local file, is accepted.
  if (event->source() == this || !TMainEditor::DroppedFiles(event->mimeData()).isEmpty())
    event->acceptProposedAction();
  else
    event->ignore();
}

void TAlbumTree::dragMoveEvent(QDragMoveEvent* event) {
  // A drag of files from outside needs a node under the cursor. An internal drag is checked
  // against the current item, which is the node being dragged.
  QTreeWidgetItem* target = itemAt(event->position().toPoint());
  if (event->source() != this) {
    if (target && !TMainEditor::DroppedFiles(event->mimeData()).isEmpty())
      event->acceptProposedAction();
    else
      event->ignore();
  } else if (FEditor->TreeView1DragOver(currentItem(), target))
    event->accept();
  else
    event->ignore();
}

void TAlbumTree::dropEvent(QDropEvent* event) {
  QTreeWidgetItem* target = itemAt(event->position().toPoint());
  QTreeWidgetItem* dragged = currentItem();
  if (event->source() != this) {
    const QStringList files = TMainEditor::DroppedFiles(event->mimeData());
    event->acceptProposedAction();
    // The file drop runs queued, after the drag has ended, through a persistent index. If the
    // target is gone, or there was none, nothing is inserted.
    const QPersistentModelIndex to(indexFromItem(target));
    QMetaObject::invokeMethod(this, [this, to, files] {
      if (to.isValid()) FEditor->Guard([&] { FEditor->DropFiles(itemFromIndex(to), files); });
    }, Qt::QueuedConnection);
    return;
  }
  // The tree moves nothing itself: the album's rules decide.
  event->setDropAction(Qt::IgnoreAction);
  event->accept();
  // The drop runs once the drag has ended; nodes gone by then are not touched.
  if (event->source() == this && FEditor->TreeView1DragOver(dragged, target)) {
    const QPersistentModelIndex from(indexFromItem(dragged)), to(indexFromItem(target));
    QMetaObject::invokeMethod(this, [this, from, to] {
      if (from.isValid() && to.isValid())
        FEditor->Guard([&] { FEditor->TreeView1DragDrop(itemFromIndex(from), itemFromIndex(to)); });
    }, Qt::QueuedConnection);
  }
}

void TAlbumTree::contextMenuEvent(QContextMenuEvent* event) {
  // The menu opens only while PopupEnabled is set, which TreeView1Change clears for the album
  // node.
  if (PopupEnabled) FEditor->PopupMenu1Popup(event->globalPos());
}

}  // namespace vel
