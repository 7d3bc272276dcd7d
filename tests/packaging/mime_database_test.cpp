// The album types as the programs themselves see them (QMimeDatabase gives the type names
// of the properties dialogs), after the per-user registration of an installed program.
// Content alone is left to the desktop's tools (mime_types_test.sh): Qt 6.4 takes the
// magic match of the last data folder that has one, so the system's ZIP and ELF rules
// hide the user's more specific ones.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "platform/app_data.h"
#include "services/file_association.h"

namespace {

QByteArray LocalHeader(const QByteArray& name) {
  // A ZIP local file header (stored) followed by its name and some data: enough for the
  // magic.
  QByteArray h("PK\x03\x04", 4);
  h += QByteArray(26, '\0');
  h[26] = char(name.size());
  return h + name + QByteArray(64, 'x');
}

void Write(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

TEST(MimeDatabase, KnowsAlbumsOnceRegistered) {
  if (QStandardPaths::findExecutable("update-mime-database").isEmpty())
    GTEST_SKIP() << "update-mime-database is not installed";
  // The system's types (ZIP, executables) stay visible; ours come from the user's folder.
  qputenv("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
  try {
    vel::RegisterFileTypes(true, "/opt/velloria");
  } catch (const std::exception& e) {
    FAIL() << e.what();
  }

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  Write(dir.filePath("album.abm"), LocalHeader("Bar.jpg"));
  Write(dir.filePath("ALBUM.ABM"), LocalHeader("LayOut.txt"));
  Write(dir.filePath("plain.zip"), LocalHeader("LayOut.txt"));
  Write(dir.filePath("zip-renamed"), LocalHeader("photo.jpg"));
  Write(dir.filePath("album.abm.zip"), LocalHeader("photo.jpg"));

  const QMimeDatabase db;
  struct TCase {
    const char* file;
    const char* type;
  } cases[] = {
      {"album.abm", "application/x-velloria-album"},
      {"ALBUM.ABM", "application/x-velloria-album"},
      {"plain.zip", "application/zip"},
      {"zip-renamed", "application/zip"},
      {"album.abm.zip", "application/zip"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(db.mimeTypeForFile(dir.filePath(c.file)).name().toStdString(), c.type) << c.file;

  const QMimeType album = db.mimeTypeForName("application/x-velloria-album");
  ASSERT_TRUE(album.isValid());
  EXPECT_EQ(album.comment().trimmed().toStdString(), "Velloria Files");
  EXPECT_TRUE(album.inherits("application/zip"));
  EXPECT_TRUE(db.mimeTypeForName("application/x-velloria-album-executable")
                  .inherits("application/x-executable"));
}

}  // namespace
