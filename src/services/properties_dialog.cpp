/*
 * Builds the file properties dialog and the image properties dialog. The file dialog reads the
 * path's attribute bits once, shows the file's details, and writes attributes only on Apply. It
 * remembers the bits it first read so that Cancel can put them back after an Apply. The image
 * dialog lays out fixed-position labels and read-only fields describing an in-memory bitmap. Both
 * show functions go through Run, which hands the dialog to PropertiesDialogHook instead of
 * executing it when the hook is set.
 */
#include "services/properties_dialog.h"

#include <QCheckBox>
#include <QDir>
#include <QDialogButtonBox>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMimeDatabase>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "album/album_container.h"
#include "album/placement.h"
#include "gfx/error.h"
#include "services/prompt_service.h"

namespace vel {

// Empty unless a caller assigns it; Run checks it before every dialog.
std::function<void(QDialog&)> PropertiesDialogHook;

namespace {

QString TypeDescription(const QFileInfo& info) {
  // Albums by their content: without the desktop's album type they would pass as ZIP
  // archives or programs.
  if (info.isFile()) {
    switch (AlbumFileKind(info.absoluteFilePath())) {
      case TAlbumFileKind::Container:
        return QStringLiteral("Velloria album");
      case TAlbumFileKind::SelfRunning:
        return QStringLiteral("Self-running Velloria album");
      case TAlbumFileKind::None:
        break;
    }
  }
  // Fallback built from the suffix, e.g. "photo.png" gives "PNG File". The MIME database's
  // description replaces it when it knows the file's type.
  const QString ext = info.suffix();
  QString type = ext.toUpper() + QStringLiteral(" File");
  const QMimeType mime = QMimeDatabase().mimeTypeForFile(info);
  if (mime.isValid() && !mime.isDefault() && !mime.comment().isEmpty()) type = mime.comment();
  return type;
}

// A label whose text the user can select and copy.
QLabel* Value(const QString& text) {
  auto* l = new QLabel(text);
  l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return l;
}

}  // namespace

QString PermissionsText(QFileDevice::Permissions p) {
  // One r, w or x letter per bit for a single class, e.g. owner bits read and write give "rw-".
  auto who = [p](QFileDevice::Permission r, QFileDevice::Permission w, QFileDevice::Permission x) {
    QString t;
    t += QLatin1Char(p & r ? 'r' : '-');
    t += QLatin1Char(p & w ? 'w' : '-');
    t += QLatin1Char(p & x ? 'x' : '-');
    return t;
  };
  const QString rwx = who(QFileDevice::ReadOwner, QFileDevice::WriteOwner, QFileDevice::ExeOwner) +
                      who(QFileDevice::ReadGroup, QFileDevice::WriteGroup, QFileDevice::ExeGroup) +
                      who(QFileDevice::ReadOther, QFileDevice::WriteOther, QFileDevice::ExeOther);
  // Write wins over read, so a class with only the write bit is still described as "read and
  // write".
  auto words = [p](QFileDevice::Permission r, QFileDevice::Permission w) {
    return (p & w) ? QStringLiteral("read and write")
                   : (p & r) ? QStringLiteral("read only") : QStringLiteral("none");
  };
  return rwx + QStringLiteral(" (owner: %1; group: %2; others: %3)")
                   .arg(words(QFileDevice::ReadOwner, QFileDevice::WriteOwner),
                        words(QFileDevice::ReadGroup, QFileDevice::WriteGroup),
                        words(QFileDevice::ReadOther, QFileDevice::WriteOther));
}

namespace {

// With the hook set, the dialog never executes and the hook alone decides what happens to it.
void Run(QDialog& dialog) {
  if (PropertiesDialogHook) {
    PropertiesDialogHook(dialog);
    return;
  }
  dialog.exec();
}

}  // namespace

TFilePropertiesDialog::TFilePropertiesDialog(const QString& path, QWidget* parent)
    : QDialog(parent), path_(path) {
  const QFileInfo info(path);
  setWindowTitle(info.fileName() + QStringLiteral(" Properties"));
  TFileAttributes attributes;
  try {
    // When the attributes cannot be read the error is swallowed, leaving attributes at its
    // defaults.
    attributes = ReadFileAttributes(path);
  } catch (const EVelloriaError&) {
  }
  // Kept for CancelClick, which rewrites these bits if Apply has changed the file.
  original_ = attributes.Bits;

  auto* tabs = new QTabWidget(this);
  auto* general = new QWidget;
  tabs->addTab(general, QStringLiteral("General"));
  auto* form = new QFormLayout(general);
  IconLabel = new QLabel;
  IconLabel->setPixmap(QFileIconProvider().icon(info).pixmap(32, 32));
  NameLabel = Value(info.fileName());
  form->addRow(IconLabel, NameLabel);
  // An empty row as a spacer below the name.
  form->addRow(new QLabel);
  TypeLabel = Value(TypeDescription(info));
  LocationLabel = Value(QDir::toNativeSeparators(info.absolutePath()));
  SizeLabel = Value(FormatFileSize(info.size()));
  form->addRow(QStringLiteral("Type:"), TypeLabel);
  form->addRow(QStringLiteral("Location:"), LocationLabel);
  form->addRow(QStringLiteral("Size:"), SizeLabel);
  // What a Linux file has in place of a short name: its owner, group and permissions.
  OwnerLabel = Value(info.owner().isEmpty() ? QString::number(info.ownerId()) : info.owner());
  GroupLabel = Value(info.group().isEmpty() ? QString::number(info.groupId()) : info.group());
  PermissionsLabel = Value(PermissionsText(info.permissions()));
  form->addRow(QStringLiteral("Owner:"), OwnerLabel);
  form->addRow(QStringLiteral("Group:"), GroupLabel);
  form->addRow(QStringLiteral("Permissions:"), PermissionsLabel);
  // Local time, as the file manager shows it.
  QDateTime created = info.birthTime();
  // Without a birth time, the metadata change time is shown as "Created".
  if (!created.isValid()) created = info.metadataChangeTime();
  CreatedLabel = Value(FormatPropertiesTime(created));
  ModifiedLabel = Value(FormatPropertiesTime(info.lastModified()));
  AccessedLabel = Value(FormatPropertiesTime(info.lastRead()));
  form->addRow(QStringLiteral("Created:"), CreatedLabel);
  form->addRow(QStringLiteral("Modified:"), ModifiedLabel);
  form->addRow(QStringLiteral("Accessed:"), AccessedLabel);
  auto* box = new QGroupBox(QStringLiteral("Attributes:"));
  auto* grid = new QGridLayout(box);
  ReadOnlyBox = new QCheckBox(QStringLiteral("&Read-only"));
  HiddenBox = new QCheckBox(QStringLiteral("Hi&dden"));
  ArchiveBox = new QCheckBox(QStringLiteral("Ar&chive"));
  SystemBox = new QCheckBox(QStringLiteral("&System"));
  grid->addWidget(ReadOnlyBox, 0, 0);
  grid->addWidget(HiddenBox, 0, 1);
  grid->addWidget(ArchiveBox, 1, 0);
  grid->addWidget(SystemBox, 1, 1);
  // Archive and System mean nothing to a Linux desktop: kept as they are, not shown.
  ArchiveBox->hide();
  SystemBox->hide();
  ReadOnlyBox->setChecked(attributes.Bits & faReadOnly);
  HiddenBox->setChecked(attributes.Bits & faHidden);
  ArchiveBox->setChecked(attributes.Bits & faArchive);
  SystemBox->setChecked(attributes.Bits & faSystem);
  // Read-only stays enabled whatever the platform supports; the other three follow
  // ExtendedSupported.
  for (QCheckBox* b : {HiddenBox, ArchiveBox, SystemBox}) b->setEnabled(attributes.ExtendedSupported);
  form->addRow(box);

  auto* buttons = new QDialogButtonBox;
  OkButton = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  CancelButton = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  ApplyButton = buttons->addButton(QStringLiteral("&Apply"), QDialogButtonBox::ApplyRole);
  // OK only closes the dialog; the boxes reach the file only through Apply.
  connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &TFilePropertiesDialog::CancelClick);
  connect(ApplyButton, &QPushButton::clicked, this, &TFilePropertiesDialog::ApplyClick);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs);
  layout->addWidget(buttons);
}

// The four attribute bits are rebuilt from the check boxes and every other bit of original_ is
// kept. Archive and System are hidden but keep their initial state, so they write back what was
// read. With original_ = faArchive and Read-only ticked, the result is faArchive | faReadOnly.
void TFilePropertiesDialog::ApplyClick() {
  // Set before the write, so Cancel restores the original bits even if this write fails.
  applied_ = true;
  uint32_t bits = original_ & ~uint32_t(faReadOnly | faHidden | faSystem | faArchive);
  if (ReadOnlyBox->isChecked()) bits |= faReadOnly;
  if (HiddenBox->isChecked()) bits |= faHidden;
  if (SystemBox->isChecked()) bits |= faSystem;
  if (ArchiveBox->isChecked()) bits |= faArchive;
  try {
    WriteFileAttributes(path_, bits);
  } catch (const EVelloriaError& e) {
    Prompts().ShowError(QString::fromStdString(e.what()), this);
  }
}

// Undoes an earlier Apply by writing back the bits read when the dialog opened, then closes. A
// failure is reported but still closes.
void TFilePropertiesDialog::CancelClick() {
  if (applied_) {
    try {
      WriteFileAttributes(path_, original_);
    } catch (const EVelloriaError& e) {
      Prompts().ShowError(QString::fromStdString(e.what()), this);
    }
  }
  reject();
}

TImagePropertiesDialog::TImagePropertiesDialog(const TBitmap32& bitmap, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("Image Properties"));
  // The fixed size matches the absolute geometry used for every child below.
  setFixedSize(382, 351);

  auto* frame = new QFrame(this);
  frame->setFrameShape(QFrame::Box);
  frame->setGeometry(8, 8, 126, 126);
  Thumbnail = new QLabel(frame);
  Thumbnail->setGeometry(3, 3, 120, 120);
  Thumbnail->setAlignment(Qt::AlignCenter);
  TBitmap32 copy;
  // The bitmap is shrunk into a 120 x 120 box; its real size can be smaller on one side.
  ShrinkCopy24(bitmap, copy, 120, 120);
  ThumbnailSize = QSize(copy.Width(), copy.Height());
  // An empty bitmap leaves the thumbnail blank.
  if (copy.Width() > 0 && copy.Height() > 0) {
    // This QImage points into copy's pixels. image.copy() makes a detached copy before copy goes
    // out of scope.
    const QImage image(reinterpret_cast<const uchar*>(copy.Bits()), copy.Width(), copy.Height(),
                       copy.Width() * 4, QImage::Format_ARGB32);
    Thumbnail->setPixmap(QPixmap::fromImage(image.copy()));
  }

  const QLocale english(QLocale::English, QLocale::UnitedStates);
  const QDateTime now = QDateTime::currentDateTime();
  (new QLabel(QStringLiteral("File Size"), this))->setGeometry(144, 10, 100, 16);
  // Size as 3 bytes per pixel, widened to 64 bits before multiplying; 100 x 50 gives 15000 bytes.
  FileSizeLabel = new QLabel(FormatFileSize(int64_t(bitmap.Width()) * bitmap.Height() * 3), this);
  FileSizeLabel->setGeometry(144, 28, 230, 16);
  (new QLabel(QStringLiteral("Created on"), this))->setGeometry(144, 56, 100, 16);
  // Today's date and time in a fixed English format, not a time taken from any file.
  CreatedDateLabel = new QLabel(english.toString(now.date(), QStringLiteral("MMM d, yyyy")), this);
  CreatedDateLabel->setGeometry(144, 74, 230, 16);
  CreatedTimeLabel = new QLabel(english.toString(now.time(), QStringLiteral("hh:mm:ss AP")), this);
  CreatedTimeLabel->setGeometry(144, 92, 230, 16);

  const QStringList names = {QStringLiteral("File Name"),       QStringLiteral("Image Type"),
                             QStringLiteral("Dimension"),       QStringLiteral("Color Scheme"),
                             QStringLiteral("Compression Type"), QStringLiteral("Bits Per Pixel"),
                             QStringLiteral("Maximum Color"),   QStringLiteral("Other Info")};
  const QStringList values = {
      QStringLiteral("Memory <Not Saved>"),
      QStringLiteral("Windows Bitmap"),
      QStringLiteral("%1 x %2 pixels").arg(bitmap.Width()).arg(bitmap.Height()),
      QStringLiteral("Blue Green Red (BGR)"),
      QStringLiteral("No Compression"),
      QStringLiteral("24 bits"),
      QStringLiteral("16,777,216 Colors"),
      QString()};
  // Rows are 22 pixels apart, with each field 2 pixels above its label: row 2 has its label at y
  // 190 and its field at y 188.
  for (int i = 0; i < names.size(); ++i) {
    (new QLabel(names[i], this))->setGeometry(8, 146 + 22 * i, 120, 20);
    auto* edit = new QLineEdit(values[i], this);
    edit->setReadOnly(true);
    edit->setGeometry(132, 144 + 22 * i, 242, 20);
    Fields << edit;
  }
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setGeometry(299, 320, 75, 25);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  // Centres the dialog over the parent's top-level window.
  if (parent) {
    const QRect p = parent->window()->geometry();
    move(p.center() - QPoint(width() / 2, height() / 2));
  }
}

void ShowFileProperties(const QString& path, QWidget* parent) {
  // Directories and missing paths return without a dialog.
  if (!QFileInfo(path).isFile()) return;
  TFilePropertiesDialog dialog(path, parent);
  Run(dialog);
}

void ShowImageProperties(const TBitmap32& bitmap, QWidget* parent) {
  TImagePropertiesDialog dialog(bitmap, parent);
  Run(dialog);
}

}  // namespace vel
