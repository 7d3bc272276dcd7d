// Albums made on Windows (entry names and layout in Windows-1252, passwords encrypted under
// their code-page bytes) and archives and folders crafted to mislead the reader.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "album/album_container.h"
#include "album/code_page.h"
#include "album/regular_file.h"
#include "album/work_folder.h"
#include "formats/jpeg_writer.h"
#include "gfx/error.h"
#include "testutil_album.h"

using namespace vel;
using namespace vel::test;

namespace {

// Encodes a pattern picture as JPEG at quality 90 by a round trip through a scratch file in dir.
// The bytes are read back and the file is removed, so dir is left as it was and the result is
// exactly what a reader will find in an entry.
QByteArray Jpeg(const QTemporaryDir& dir, int w, int h, TColor32 colour) {
  const QString path = dir.path() + "/tmp.jpg";
  SavePictureJpeg(MakePicture(w, h, colour), path, 90);
  const QByteArray bytes = ReadFile(path);
  QFile::remove(path);
  return bytes;
}

// Encodes text in Windows-1252 for entry names, passwords and layouts. A character the code page
// cannot hold fails the current test, naming the text, and the test goes on with whatever bytes
// were left.
QByteArray Cp1252(const QString& text) {
  QByteArray bytes;
  EXPECT_TRUE(ToWindows1252(text, bytes)) << text.toStdString();
  return bytes;
}

// The layout of an album made on Windows: Custom, one picture a page, in Windows-1252.
QByteArray WindowsLayout(const QStringList& files) {
  // Item i goes on page i+1 and names its file twice, in FileName and inside the Comment's
  // guillemets. The CRLF line ends and the Title's accented letters make the layout readable only
  // as Windows-1252. For example, two files give ItemCount=2 with sections Item0 (Page=1) and
  // Item1 (Page=2).
  QString text = QString::fromUtf8("[Album]\r\nTitle=\u00c9t\u00e9 \u20ac 2003\r\n"
                                   "ItemPerPage=Custom\r\nItemCount=%1\r\n")
                     .arg(files.size());
  for (int i = 0; i < files.size(); ++i)
    text += QString("[Item%1]\r\nPage=%2\r\nPlacement=250^**^300,100,80,TRUE,0,255,,TRUE,FALSE,0,"
                    "\r\nComment=Photo \u00ab%3\u00bb\r\nFileName=%3\r\n")
                .arg(i)
                .arg(i + 1)
                .arg(files[i]);
  // Encoding happens last, so a file name with a character outside the code page fails the test
  // here.
  return Cp1252(text);
}

// Both names have characters outside ASCII, so their Windows-1252 bytes differ from their UTF-8
// bytes.
const QString kCafe = QString::fromUtf8("Caf\u00e9.jpg");
const QString kNoel = QString::fromUtf8("No\u00ebl \u2018bis\u2019.jpg");

}  // namespace

// A byte with no code-page character comes back as the control character of the same number, and
// ToWindows1252 returns false for a character the code page cannot hold.
TEST(CodePage, Windows1252BothWays) {
  EXPECT_EQ(FromWindows1252("Caf\xe9 \x80 \x93\x94 \x81"),
            QString::fromUtf8("Caf\u00e9 \u20ac \u201c\u201d \u0081"));
  QByteArray bytes;
  EXPECT_TRUE(ToWindows1252(QString::fromUtf8("\u20ac\u00e9\u0178x"), bytes));
  EXPECT_EQ(bytes, QByteArray("\x80\xe9\x9fx"));
  EXPECT_FALSE(ToWindows1252(QString::fromUtf8("\u65e5"), bytes));

  // Each case pins one rule of DecodeAlbumText: plain text is unchanged, valid UTF-8 is taken as
  // UTF-8 (with or without its mark), bytes that are not valid UTF-8 are read as Windows-1252, and
  // a UTF-16 mark selects UTF-16.
  const struct {
    QByteArray data;
    QString text;
  } texts[] = {
      {"plain", "plain"},
      {"\xef\xbb\xbf" "Caf\xc3\xa9", QString::fromUtf8("Caf\u00e9")},  // mark skipped
      {"Caf\xc3\xa9", QString::fromUtf8("Caf\u00e9")},
      {"Caf\xe9 \x80", QString::fromUtf8("Caf\u00e9 \u20ac")},          // not UTF-8
      {QByteArray("\xff\xfe" "A\0", 4), "A"},                            // UTF-16
  };
  // A failing case is reported by its bytes in hex, since the raw data may not print.
  for (const auto& t : texts) EXPECT_EQ(DecodeAlbumText(t.data), t.text) << t.data.toHex().data();
}

TEST(WindowsAlbum, NamesAndLayoutInTheCodePageMeet) {
  QTemporaryDir dir;
  // Every entry gets only a raw name, so the archive stores code-page bytes without the UTF-8
  // flag. The layout names the second picture in lower case.
  const QString file = dir.path() + "/windows.abm";
  // The layout names one picture in another case, as Windows did not mind.
  WriteRawZip(file, {{"", WindowsLayout({kCafe, kNoel.toLower()}), {}, "LayOut.txt"},
                     {"", Jpeg(dir, 40, 30, 0xFF336699), {}, Cp1252(kCafe)},
                     {"", Jpeg(dir, 30, 40, 0xFF993366), {}, Cp1252(kNoel)}});
  TAlbumStream album;
  // Loading must decode the names and the layout from the code page and match the lowercased name
  // to its entry. Item 1 then carries the entry's spelling, kNoel, not the layout's.
  ASSERT_TRUE(album.Load(file));
  EXPECT_EQ(album.Title, QString::fromUtf8("\u00c9t\u00e9 \u20ac 2003"));
  ASSERT_EQ(album.ItemCount, 2);
  EXPECT_EQ(album.GetItem(0).FileName, kCafe);
  EXPECT_EQ(album.GetItem(0).Comment, QString::fromUtf8("Photo \u00ab") + kCafe + u'\u00bb');
  EXPECT_EQ(album.GetItem(1).FileName, kNoel);
  for (const auto& item : album.Items) {
    EXPECT_FALSE(item->Missing);
    EXPECT_TRUE(item->HasPicture());
  }
  EXPECT_TRUE(QFileInfo::exists(album.WorkFolder + "/" + kCafe));
  EXPECT_TRUE(album.Warnings.isEmpty()) << album.Warnings.join('\n').toStdString();

  // Saved here, it keeps its names (UTF-8, flagged) and opens again. The items read their
  // pictures from the work folder, which the caller keeps until it is done with the album.
  const QString loadedFolder = album.WorkFolder;
  const QString resaved = dir.path() + "/resaved.abm";
  ASSERT_TRUE(album.Save(resaved, 0));
  CloseWorkFolder(loadedFolder);
  // A fresh stream shows the resaved archive stands on its own, without the first load's folder.
  TAlbumStream again;
  ASSERT_TRUE(again.Load(resaved));
  ASSERT_EQ(again.ItemCount, 2);
  EXPECT_EQ(again.GetItem(0).FileName, kCafe);
  EXPECT_TRUE(again.GetItem(1).HasPicture());
  CloseWorkFolder(again.WorkFolder);
}

// Both the layout and the picture are encrypted under the Windows-1252 bytes of the password, not
// its UTF-8 bytes.
TEST(WindowsAlbum, PasswordInTheCodePageOpens) {
  QTemporaryDir dir;
  const QString file = dir.path() + "/locked.abm";
  const QString password = QString::fromUtf8("cl\u00e9 \u20ac");
  const QByteArray key = Cp1252(password);
  WriteRawZip(file, {{"", WindowsLayout({kCafe}), key, "LayOut.txt"},
                     {"", Jpeg(dir, 40, 30, 0xFF336699), key, Cp1252(kCafe)}});
  // The asker answers "wrong" first and then the right password. Two questions asked shows that a
  // wrong answer leads to another question rather than a failed load.
  TScriptedAsker asker{{"wrong", password}, {}};
  TAlbumStream album;
  album.PasswordAsker = asker.Asker();
  ASSERT_TRUE(album.Load(file));
  EXPECT_EQ(asker.asked.size(), 2);
  EXPECT_TRUE(album.Protected);
  EXPECT_EQ(album.Password, password);
  ASSERT_EQ(album.ItemCount, 1);
  EXPECT_TRUE(album.GetItem(0).HasPicture());
  CloseWorkFolder(album.WorkFolder);

  // Why a load ended: a wrong password, or no password at all.
  const struct {
    QStringList answers;
    TLoadFailure why;
  } failures[] = {{{"wrong"}, TLoadFailure::WrongPassword}, {{}, TLoadFailure::Cancelled}};
  // After its one wrong answer the first case ends as WrongPassword, while the second case, with
  // no answers at all, ends as Cancelled.
  for (const auto& f : failures) {
    TScriptedAsker refused{f.answers, {}};
    TAlbumStream locked;
    locked.PasswordAsker = refused.Asker();
    EXPECT_FALSE(locked.Load(file));
    EXPECT_EQ(locked.LoadFailure, f.why);
  }
}

TEST(WindowsAlbum, ItemsWhosePictureIsAbsentStayAndAreTold) {
  QTemporaryDir dir;
  const QString file = dir.path() + "/gaps.abm";
  const QString longName = QString(300, u'x') + ".jpg";  // more than a file name may hold
  // The layout names three files but the archive holds only two pictures. absent.jpg has no entry
  // at all, and the long name has an entry that cannot be unpacked as a file.
  WriteRawZip(file, {{"LayOut.txt", WindowsLayout({"here.jpg", "absent.jpg", longName})},
                     {"here.jpg", Jpeg(dir, 20, 20, 0xFF202020)},
                     {longName, Jpeg(dir, 20, 20, 0xFF404040)}});
  TAlbumStream album;
  ASSERT_TRUE(album.Load(file));
  ASSERT_EQ(album.ItemCount, 3);
  EXPECT_FALSE(album.GetItem(0).Missing);
  // Missing items keep their place, so item i stays on page i+1 as the layout set it.
  for (int i : {1, 2}) {
    EXPECT_TRUE(album.GetItem(i).Missing) << i;
    EXPECT_FALSE(album.GetItem(i).HasPicture()) << i;
    EXPECT_EQ(album.GetItem(i).Page, i + 1);
  }
  EXPECT_EQ(album.GetItem(1).FileName, "absent.jpg");
  const QString warnings = album.Warnings.join('\n');
  // The warning names the missing file with its item index, counted from 0; the long name is
  // reported by its cause.
  EXPECT_TRUE(warnings.contains("\"absent.jpg\" of item 1 is missing")) << warnings.toStdString();
  EXPECT_TRUE(warnings.contains("too long")) << warnings.toStdString();
  CloseWorkFolder(album.WorkFolder);
}

TEST(CraftedAlbum, EntryDeclaringFourGigabytesIsDamaged) {
  QTemporaryDir dir;
  const QString file = dir.path() + "/huge.abm";
  // The archive is stored rather than compressed (store = true), so only the size fields need
  // patching.
  WriteRawZip(file, {{"LayOut.txt", "[Album]\r\nTitle=x\r\n"}, {"a.jpg", "0123456789"}}, true);
  QByteArray bytes = ReadFile(file);
  // The uncompressed size of "a.jpg" in its local header and in the central directory.
  for (qsizetype at = 0; (at = bytes.indexOf("a.jpg", at)) >= 0; at += 5) {
    const bool central = bytes.mid(at - 46, 4) == "PK\x01\x02";
    // The uncompressed size is at byte 24 of a central header and byte 22 of a local one; all ones
    // there claims about 4 GiB.
    const qsizetype field = central ? at - 46 + 24 : at - 30 + 22;
    bytes.replace(field, 4, QByteArray("\xff\xff\xff\xff", 4));
  }
  WriteFile(file, bytes);
  TAlbumStream album;
  // Load must throw an EVelloriaError that says "damaged". Returning at all, even with false,
  // fails the test.
  try {
    album.Load(file);
    ADD_FAILURE() << "loaded";
  } catch (const EVelloriaError& e) {
    EXPECT_NE(std::string(e.what()).find("damaged"), std::string::npos) << e.what();
  }
  // The refused load leaves no work folder behind.
  EXPECT_TRUE(album.WorkFolder.isEmpty());
}

TEST(CraftedFolder, OnlyRegularFilesAreReadAndTheRestIsNamed) {
  QTemporaryDir dir;
  const QString folder = dir.path() + "/album";
  QDir().mkpath(folder);
  WriteFile(folder + "/LayOut.txt", "[Album]\r\nTitle=Crafted\r\n");
  WriteFile(folder + "/real.jpg", Jpeg(dir, 16, 16, 0xFF808080));
  // Opening a FIFO for reading blocks until a writer appears, and /dev/zero reads without end.
  // Both carry picture extensions so that they look like album files.
  ASSERT_EQ(::mkfifo(QFile::encodeName(folder + "/pipe.jpg").constData(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(folder + "/zero.bmp").constData()), 0);
  // The relative link resolves to a regular file, so it is kept as an item under its own name.
  ASSERT_EQ(::symlink("real.jpg", QFile::encodeName(folder + "/link.jpg").constData()), 0);

  TAlbumStream album;
  ASSERT_TRUE(album.Load(folder));  // neither blocks nor reads without end
  QStringList names;
  for (const auto& item : album.Items) names << item->FileName;
  // Sorting removes any dependence on the order of directory entries.
  names.sort();
  EXPECT_EQ(names, (QStringList{"link.jpg", "real.jpg"}));
  QString warnings = album.Warnings.join('\n');
  for (const char* skipped : {"\"pipe.jpg\"", "\"zero.bmp\""})
    EXPECT_TRUE(warnings.contains(skipped)) << skipped << ": " << warnings.toStdString();

  // Packing the user's own folder follows the link to a regular file, and skips the rest.
  TAlbumStream pack;
  // Pack is given the folder directly as WorkFolder, with no Load first.
  pack.WorkFolder = folder;
  const QString packed = dir.path() + "/packed.abm";
  ASSERT_TRUE(pack.Pack(packed));
  warnings = pack.Warnings.join('\n');
  EXPECT_TRUE(warnings.contains("\"pipe.jpg\"")) << warnings.toStdString();
  EXPECT_TRUE(warnings.contains("\"zero.bmp\"")) << warnings.toStdString();
  TAlbumStream reread;
  ASSERT_TRUE(reread.Load(packed));
  // The entry for link.jpg holds the target's bytes, and zero.bmp got no entry at all.
  EXPECT_EQ(ReadFile(reread.WorkFolder + "/link.jpg"), ReadFile(folder + "/real.jpg"));
  EXPECT_FALSE(QFileInfo::exists(reread.WorkFolder + "/zero.bmp"));
  CloseWorkFolder(reread.WorkFolder);
}

TEST(FileErrors, AFullDiskIsSaidInWords) {
  EXPECT_EQ(FileErrorText(ENOSPC), "No space left on device");
  // /dev/full answers every write with ENOSPC.
  const int fd = ::open("/dev/full", O_WRONLY);
  if (fd < 0) GTEST_SKIP() << "no /dev/full";
  // errno is cleared first so the check below sees only what WriteAll left.
  errno = 0;
  EXPECT_FALSE(WriteAll(fd, "abc", 3));
  EXPECT_EQ(errno, ENOSPC);
  ::close(fd);
}
