#pragma once
// The file properties dialog (both programs: the album file) and the image properties
// dialog (the editor: the selected picture). Both are modal and free themselves on close.
#include <functional>

#include <QDialog>
#include <QFileDevice>
#include <QString>

#include "gfx/bitmap32.h"
#include "services/file_properties.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QLineEdit;

namespace vel {

// "rw-r--r-- (owner: read and write; group: read only; others: read only)".
QString PermissionsText(QFileDevice::Permissions permissions);

class TFilePropertiesDialog : public QDialog {
 public:
  TFilePropertiesDialog(const QString& path, QWidget* parent = nullptr);

  QLabel* IconLabel;
  QLabel* NameLabel;
  QLabel* TypeLabel;
  QLabel* LocationLabel;
  QLabel* SizeLabel;
  QLabel* OwnerLabel;
  QLabel* GroupLabel;
  QLabel* PermissionsLabel;
  QLabel* CreatedLabel;
  QLabel* ModifiedLabel;
  QLabel* AccessedLabel;
  QCheckBox* ReadOnlyBox;
  QCheckBox* HiddenBox;
  QCheckBox* ArchiveBox;
  QCheckBox* SystemBox;
  QPushButton* OkButton;
  QPushButton* CancelButton;
  QPushButton* ApplyButton;

  void ApplyClick();
  void CancelClick();

 private:
  QString path_;
  uint32_t original_ = 0;
  bool applied_ = false;
};

class TImagePropertiesDialog : public QDialog {
 public:
  TImagePropertiesDialog(const TBitmap32& bitmap, QWidget* parent = nullptr);

  QLabel* Thumbnail;  // 120 x 120, the shrunk copy centred
  QSize ThumbnailSize;  // the shrunk copy's own size
  QLabel* FileSizeLabel;
  QLabel* CreatedDateLabel;
  QLabel* CreatedTimeLabel;
  // The read-only fields, in order: File Name, Image Type, Dimension, Color Scheme,
  // Compression Type, Bits Per Pixel, Maximum Color, Other Info.
  QList<QLineEdit*> Fields;
};

// The dialogs, modal. ShowFileProperties does nothing for a file that does not exist; an
// error writing attributes is shown through the prompt service. The viewer's
// "&Properties" and the editor's File Properties call it with the album file.
void ShowFileProperties(const QString& path, QWidget* parent = nullptr);
void ShowImageProperties(const TBitmap32& bitmap, QWidget* parent = nullptr);

// For tests: called with each dialog just before it runs modally; when set, the dialog is
// not run (the hook may press its buttons) and is freed after the hook returns.
extern std::function<void(QDialog&)> PropertiesDialogHook;

}  // namespace vel
