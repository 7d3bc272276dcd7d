/*
 * Tests the file and image properties dialogs and the size and time texts they show. A
 * QApplication made once by App lets widgets exist. Each dialog test sets PropertiesDialogHook to
 * a lambda that gets the built dialog, casts it to its concrete type, then checks its labels and
 * boxes or clicks its buttons. The file tests clear the hook in TearDown, and the image test
 * clears it itself, so no later test sees a stale lambda. File tests use a 3072-byte file in a
 * temporary directory, so the size text they expect is fixed.
 */
#include "services/properties_dialog.h"

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include "services/file_properties.h"
#include "services/prompt_service.h"

using namespace vel;

namespace {

// Builds the application on the first call and returns the same one on every later call, so each
// test can call it freely; argc and argv are static because QApplication keeps referring to them
// for as long as it lives.
QApplication& App() {
  static int argc = 1;
  static char name[] = "properties_dialog_test";
  static char* argv[] = {name, nullptr};
  // Made with new and never deleted, so the application stays alive for the whole test run.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Boundary table: 1024 stays plain bytes and 1025 first adds KB; 1536 is 1.5 KB, rounded to 2;
// above 1,048,576 the unit becomes MB with two decimals, e.g. 1,500,000 / 1,048,576 = 1.4305 gives
// 1.43 MB; zero reads "None".
TEST(FormatFileSizeTest, EdgeValues) {
  struct Case {
    int64_t n;
    const char* text;
  };
  const Case cases[] = {
      {0, "None"},
      {1, "1 Bytes"},
      {1024, "1,024 Bytes"},
      {1025, "1,025 Bytes (1 KB)"},
      {1536, "1,536 Bytes (2 KB)"},
      {3072, "3,072 Bytes (3 KB)"},
      {1048576, "1,048,576 Bytes (1,024 KB)"},
      {1048577, "1,048,577 Bytes (1.00 MB)"},
      {3145728, "3,145,728 Bytes (3.00 MB)"},
      {1500000, "1,500,000 Bytes (1.43 MB)"},
      {1073741824, "1,073,741,824 Bytes (1,024.00 MB)"},
      {1073741825, "1,073,741,825 Bytes (1.00 GB)"},
      {5368709120, "5,368,709,120 Bytes (5.00 GB)"},
  };
  // Streaming c.n names the failing input in the message.
  for (const Case& c : cases) EXPECT_EQ(FormatFileSize(c.n), c.text) << c.n;
}

TEST(FormatPropertiesTimeTest, LongDateAndTwelveHourClock) {
  const QDateTime t(QDate(2024, 3, 5), QTime(14, 7, 9));
  // 14:07:09 becomes 02:07:09 PM, and the day of the month is padded to two digits.
  EXPECT_EQ(FormatPropertiesTime(t), "Tuesday, March 05, 2024 02:07:09 PM");
}

class FilePropertiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    // The name is fixed because the window title and name label are checked against it.
    path = dir.filePath("album.abm");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 3072 bytes, so the size label reads "3,072 Bytes (3 KB)".
    f.write(QByteArray(3072, 'x'));
  }
  void TearDown() override {
    PropertiesDialogHook = nullptr;
    // Gives the owner read and write back, whatever attribute state a test left the file in.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
  }
  bool XattrSupported() {
    // Reports whether this file system takes user extended attributes by setting one; on success
    // the probe attribute stays on the file.
    return ::setxattr(QFile::encodeName(path).constData(), "user.velloria-probe", "1", 1, 0) == 0;
  }
  QTemporaryDir dir;
  QString path;
  TScriptedPrompts prompts;
};

TEST_F(FilePropertiesTest, TheGeneralTabShowsTheFile) {
  // Exactly owner read-write and group read, so the permissions text checked below is predictable.
  ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
  bool shown = false;
  PropertiesDialogHook = [&](QDialog& d) {
    auto& dialog = static_cast<TFilePropertiesDialog&>(d);
    // Set only when the hook runs, which proves the dialog was actually built and shown.
    shown = true;
    EXPECT_EQ(dialog.windowTitle(), "album.abm Properties");
    EXPECT_EQ(dialog.NameLabel->text(), "album.abm");
    EXPECT_EQ(dialog.SizeLabel->text(), "3,072 Bytes (3 KB)");
    // Linux words: owner, group and permissions, no short name, no Archive or System.
    EXPECT_FALSE(dialog.OwnerLabel->text().isEmpty());
    EXPECT_FALSE(dialog.GroupLabel->text().isEmpty());
    EXPECT_EQ(dialog.PermissionsLabel->text(),
              "rw-r----- (owner: read and write; group: read only; others: none)");
    EXPECT_TRUE(dialog.ArchiveBox->isHidden());
    EXPECT_TRUE(dialog.SystemBox->isHidden());
    // No label on Linux may use the MS-DOS wording.
    for (const QLabel* label : dialog.findChildren<QLabel*>())
      EXPECT_FALSE(label->text().contains("MS-DOS")) << label->text().toStdString();
    EXPECT_EQ(dialog.LocationLabel->text(), QDir(dir.path()).absolutePath());
    EXPECT_FALSE(dialog.TypeLabel->text().isEmpty());
    EXPECT_FALSE(dialog.ModifiedLabel->text().isEmpty());
    EXPECT_FALSE(dialog.ReadOnlyBox->isChecked());
  };
  ShowFileProperties(path);
  EXPECT_TRUE(shown);
  // An album is named as one by its content, not as the ZIP archive it is.
  QFile::remove(path);
  {
    // Replaces the plain file with a real ZIP that holds a LayOut.txt, so only its content can
    // make the type label name it an album.
    QProcess zip;
    zip.setWorkingDirectory(dir.path());
    // Opened for writing only to create an empty file; zip runs in this folder so the entry name
    // has no path.
    QFile(dir.filePath("LayOut.txt")).open(QIODevice::WriteOnly);
    zip.start("zip", {"-q", "album.abm", "LayOut.txt"});
    ASSERT_TRUE(zip.waitForFinished() && zip.exitCode() == 0);
  }
  PropertiesDialogHook = [&](QDialog& d) {
    EXPECT_EQ(static_cast<TFilePropertiesDialog&>(d).TypeLabel->text(), "Velloria album");
  };
  ShowFileProperties(path);
  shown = false;
  // A missing file opens no dialog, so the hook never runs and shown stays false.
  ShowFileProperties(dir.filePath("missing.abm"));
  EXPECT_FALSE(shown);
}

TEST_F(FilePropertiesTest, OnlyApplyWritesAndCancelAfterApplyRestores) {
  // Read once, since the hidden attribute can only be stored when user extended attributes work
  // here.
  const bool xattr = XattrSupported();
  // OK without Apply: nothing written.
  PropertiesDialogHook = [&](QDialog& d) {
    auto& dialog = static_cast<TFilePropertiesDialog&>(d);
    dialog.ReadOnlyBox->setChecked(true);
    if (xattr) dialog.HiddenBox->setChecked(true);
    dialog.OkButton->click();
  };
  ShowFileProperties(path);
  // Zero bits: OK alone wrote neither read-only nor hidden.
  EXPECT_EQ(ReadFileAttributes(path).Bits, 0u);

  // Apply writes; Cancel then restores.
  uint32_t afterApply = 0;
  PropertiesDialogHook = [&](QDialog& d) {
    auto& dialog = static_cast<TFilePropertiesDialog&>(d);
    dialog.ReadOnlyBox->setChecked(true);
    if (xattr) dialog.HiddenBox->setChecked(true);
    dialog.ApplyButton->click();
    // Read between Apply and Cancel, while the dialog is still open.
    afterApply = ReadFileAttributes(path).Bits;
    dialog.CancelButton->click();
  };
  ShowFileProperties(path);
  EXPECT_EQ(afterApply, xattr ? uint32_t(faReadOnly | faHidden) : uint32_t(faReadOnly));
  // Cancel must give the owner write permission back as well as clearing the stored bits.
  EXPECT_TRUE(QFileInfo(path).permissions() & QFile::WriteOwner);
  EXPECT_EQ(ReadFileAttributes(path).Bits, 0u);
}

TEST_F(FilePropertiesTest, AttributesSurviveOnAReadOnlyFile) {
  if (!XattrSupported()) GTEST_SKIP() << "no user extended attributes here";
  // Read-only, system and archive together; read-only is visible as the missing owner write bit.
  WriteFileAttributes(path, faReadOnly | faSystem | faArchive);
  EXPECT_EQ(ReadFileAttributes(path).Bits, uint32_t(faReadOnly | faSystem | faArchive));
  EXPECT_FALSE(QFileInfo(path).permissions() & QFile::WriteOwner);
  // Dropping only the system bit still needs a write to the file, which succeeds although the file
  // is read-only.
  WriteFileAttributes(path, faReadOnly | faArchive);  // the write bit is lent for the change
  EXPECT_EQ(ReadFileAttributes(path).Bits, uint32_t(faReadOnly | faArchive));
  EXPECT_FALSE(QFileInfo(path).permissions() & QFile::WriteOwner);
}

TEST(ImagePropertiesTest, ThousandByFiveHundred) {
  App();
  // An in-memory 1000 x 500 bitmap, so the location field reads as not saved.
  TBitmap32 picture(1000, 500, 0xFF336699);
  bool shown = false;
  PropertiesDialogHook = [&](QDialog& d) {
    auto& dialog = static_cast<TImagePropertiesDialog&>(d);
    shown = true;
    EXPECT_EQ(dialog.windowTitle(), "Image Properties");
    // The thumbnail keeps the picture's 2:1 ratio.
    EXPECT_EQ(dialog.size(), QSize(382, 351));
    EXPECT_EQ(dialog.ThumbnailSize, QSize(120, 60));
    // 1000 x 500 pixels x 3 bytes = 1,500,000 bytes, shown as 1.43 MB.
    EXPECT_EQ(dialog.FileSizeLabel->text(), "1,500,000 Bytes (1.43 MB)");
    ASSERT_EQ(dialog.Fields.size(), 8);
    EXPECT_EQ(dialog.Fields[0]->text(), "Memory <Not Saved>");
    EXPECT_EQ(dialog.Fields[1]->text(), "Windows Bitmap");
    EXPECT_EQ(dialog.Fields[2]->text(), "1000 x 500 pixels");
    EXPECT_EQ(dialog.Fields[3]->text(), "Blue Green Red (BGR)");
    EXPECT_EQ(dialog.Fields[5]->text(), "24 bits");
    // 24 bits give 2^24 = 16,777,216 colours.
    EXPECT_EQ(dialog.Fields[6]->text(), "16,777,216 Colors");
    EXPECT_TRUE(dialog.Fields[7]->text().isEmpty());
  };
  ShowImageProperties(picture);
  // This test has no fixture TearDown, so it clears the hook itself.
  PropertiesDialogHook = nullptr;
  EXPECT_TRUE(shown);
}

}  // namespace
