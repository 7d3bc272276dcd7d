// The web album's files: encrypted files opened again with the password and compared with the
// album's entries, texts kept inert, and a target folder that is never left half-written.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "album/album_stream.h"
#include "common/test_files.h"
#include "testutil_web.h"
#include "gfx/error.h"
#include "web/web_cipher.h"
#include "web/web_export.h"

using namespace vel;
using namespace vel::test;

namespace {

// The password holds a non-ASCII letter, and the wrong password tried later differs from it in
// that letter alone.
const QString kPassword = QStringLiteral("Sesame \u00f6pen");
// The title mixes a closing script tag, an ampersand, quotes, U+2028 and an accented letter; the
// tests expect it back unchanged from the JSON while album.js holds no raw '<', '>' or U+2028
// bytes and index.html shows it as entities.
const QString kTitle = QStringLiteral("</script><script>alert(1)</script> & \"Trip\" \u2028 caf\u00e9");

// Only the %1 text field varies; every other field of the text placement is the same on each call.
QString TextPlacement(const QString& text) {
  return QStringLiteral("250^**^500,200,50,FALSE,0,255,%1|,Arial,20,FALSE,FALSE,FALSE,"
                        "4280295472,4294967295,2,0,0,TRUE,TRUE,")
      .arg(text);
}

// Three pages: two photos with comments and a caption on page 1, one photo on pages 2 and 3.
QString MakeAlbum(const QString& dir, const QString& password = {}) {
  TAlbumStream album;
  album.Clear();
  album.Title = kTitle;
  album.Author = QStringLiteral("Ann <ann@example.org>");
  album.Comment = QStringLiteral("Line one\nLine <two>");
  album.PageLayout = TPageLayout::Custom;
  album.JpegQuality = 90;
  album.ResizeMode = TResizeMode::rmKeep;
  // Builds a picture placement at x, y; the fields after them are the same for every photo.
  const auto at = [](int x, int y) {
    return QStringLiteral("%1^**^%2,200,150,FALSE,0,255,,TRUE,FALSE,0,").arg(x).arg(y);
  };
  // Three sizes and seeds make each bitmap different; a is added twice, as "a b.jpg" on page 1 and
  // "d.jpg" on page 3, so the export gets four picture entries.
  const TBitmap32 a = GradientPhoto(320, 240, 1), b = GradientPhoto(300, 200, 2),
                  c = GradientPhoto(280, 210, 3);
  // The caption goes in before the photos on page 1; the plain export joins it with the first
  // photo's comment, a newline between, into that page's alt text.
  album.AddItem(1, TItemKind::ikText, nullptr, "", "", TextPlacement(QStringLiteral("Harbour at dawn")));
  // The name holds a blank and the comment holds markup and quotes; the encrypted test checks that
  // neither appears readable in any exported file.
  album.AddItem(1, TItemKind::ikImage, &a, "a b.jpg", QStringLiteral("<b>Boats</b> & \"nets\""), at(150, 150));
  album.AddItem(1, TItemKind::ikImage, &b, "b.jpg", "", at(350, 400));
  album.AddItem(2, TItemKind::ikImage, &c, "c.jpg", QStringLiteral("Hill"), at(250, 300));
  album.AddItem(3, TItemKind::ikImage, &a, "d.jpg", "", at(250, 300));
  // Only a non-empty password makes the album protected, and loading it then needs TLoaded's
  // password answer.
  if (!password.isEmpty()) {
    album.Protected = true;
    album.Password = password;
  }
  const QString path = dir + (password.isEmpty() ? "/plain.abm" : "/locked.abm");
  album.Save(path, 0);
  return path;
}

struct TLoaded {
  TAlbumStream album;
  explicit TLoaded(const QString& path, const QString& password = {}) {
    // The asker hands back the given password and declines when it is empty.
    album.PasswordAsker = [password](const QString&, const QString&, QString& answer) {
      answer = password;
      return !password.isEmpty();
    };
    album.DefaultFolder = QStringLiteral(VEL_BIN_DIR "/Default");
    EXPECT_TRUE(album.Load(path));
  }
  // Removes the work folder, if the load set one, when the loaded album goes out of scope.
  ~TLoaded() {
    if (!album.WorkFolder.isEmpty()) QDir(album.WorkFolder).removeRecursively();
  }
  // Linear search by file name: the first match wins and nullptr means no such item; callers that
  // dereference the result assume the name exists.
  const TAlbumItem* Item(const QString& name) const {
    for (const auto& item : album.Items)
      if (item->FileName == name) return item.get();
    return nullptr;
  }
};

// The sealed bytes and the id of data/<id>.js.
QByteArray Sealed(const QString& out, const QString& id) {
  const QByteArray js = ReadFileBytes(out + "/data/" + id + ".js");
  // The file must hold exactly one Velloria.chunk("id","base64") call, optionally followed by
  // whitespace; capture 1 is the id, capture 2 the base64 payload.
  const QRegularExpression re(QStringLiteral("^Velloria\\.chunk\\(\"([^\"]+)\",\"([A-Za-z0-9+/=]*)\"\\);\\s*$"));
  const auto m = re.match(QString::fromLatin1(js));
  EXPECT_TRUE(m.hasMatch()) << id.toStdString();
  // The id inside the file must match its file name, so a chunk written under another id's file
  // name is caught here.
  EXPECT_EQ(m.captured(1), id);
  // Without a match both captures are empty, so the result is empty bytes and the EXPECT above has
  // already recorded the failure.
  return QByteArray::fromBase64(m.captured(2).toLatin1());
}

QJsonObject JsonCall(const QByteArray& js, const char* function) {
  const QByteArray head = QByteArray(function) + "(";
  EXPECT_TRUE(js.startsWith(head)) << js.left(40).constData();
  // For "Velloria.album({...});" the head is 15 bytes and the body runs from byte 15 up to the
  // last ");", leaving just the JSON object.
  const QByteArray body = js.mid(head.size(), js.lastIndexOf(");") - head.size());
  return QJsonDocument::fromJson(body).object();
}

QStringList FilesUnder(const QString& dir) {
  QStringList files;
  // Recurses into subfolders and includes hidden files, so a stray dot-file in the site shows up.
  QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) files << QDir(dir).relativeFilePath(it.next());
  // Sorted relative paths let tests compare against a fixed QStringList.
  files.sort();
  return files;
}

// Entries beside the target: a failed or cancelled export leaves no temporary folder.
QStringList Beside(const QString& parent) {
  // Hidden entries are listed too, so even a dot-named temporary folder left beside the target
  // makes the comparison fail.
  return QDir(parent).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

}  // namespace

TEST(WebExport, EncryptedFilesOpenWithThePasswordOnlyAndHoldTheAlbumsEntries) {
  QTemporaryDir dir;
  // The album is saved protected with kPassword and loaded back with the same answer.
  TLoaded loaded(MakeAlbum(dir.path(), kPassword), kPassword);
  ASSERT_TRUE(loaded.album.Protected);
  const QString out = dir.path() + "/web";
  TWebExportOptions options;
  options.Password = kPassword;
  ASSERT_TRUE(ExportWebAlbum(loaded.album, out, options));

  // key.js gives the salt and iteration count in the clear; the test derives the key from them and
  // the password alone.
  const QJsonObject key = JsonCall(ReadFileBytes(out + "/key.js"), "Velloria.locked");
  const QByteArray salt = QByteArray::fromBase64(key["salt"].toString().toLatin1());
  // The salt must be 16 bytes and the iteration count at least 600000.
  EXPECT_EQ(salt.size(), 16);
  EXPECT_GE(key["iterations"].toInt(), 600000);
  const TWebCipher cipher(kPassword, salt, key["iterations"].toInt());

  // The album data, then each photo against the album's own entry.
  QByteArray plain;
  // The album data is sealed under the name "album", and the same name must be passed to Open.
  ASSERT_TRUE(cipher.Open(Sealed(out, "album"), "album", plain));
  const QJsonObject data = QJsonDocument::fromJson(plain).object();
  EXPECT_EQ(data["title"].toString(), kTitle);
  const QJsonArray pictures = data["pictures"].toArray();
  // Four entries, since d.jpg reuses bitmap a but is an album item of its own.
  ASSERT_EQ(pictures.size(), 4);
  for (const QJsonValue& v : pictures) {
    const QJsonObject p = v.toObject();
    const TAlbumItem* item = loaded.Item(p["name"].toString());
    ASSERT_NE(item, nullptr) << p["name"].toString().toStdString();
    const QString id = p["ref"].toString();
    // Each photo is sealed under its ref as name, and its plaintext must equal the item's picture
    // file byte for byte.
    ASSERT_TRUE(cipher.Open(Sealed(out, id), id.toUtf8(), plain)) << id.toStdString();
    EXPECT_EQ(plain, ReadFileBytes(item->PictureFile)) << "photo " << id.toStdString();
  }
  // A sealed file opens under its own name and key only.
  const QByteArray photo = Sealed(out, pictures[0].toObject()["ref"].toString());
  // Opening a photo under "album" fails: the name is part of what Open checks.
  EXPECT_FALSE(cipher.Open(photo, "album", plain));
  // 'wrong' differs from kPassword in one letter, with the same salt and iterations.
  const TWebCipher wrong(QStringLiteral("Sesame open"), salt, key["iterations"].toInt());
  EXPECT_FALSE(wrong.Open(photo, pictures[0].toObject()["ref"].toString().toUtf8(), plain));
  // plain held the last photo before these calls, so a failed Open leaves it empty rather than
  // keeping older bytes.
  EXPECT_TRUE(plain.isEmpty());

  // Nothing readable without the password: no picture, no text of the album.
  for (const QString& f : FilesUnder(out)) {
    const QByteArray bytes = ReadFileBytes(out + "/" + f);
    // FF D8 FF begins every JPEG file, so no exported file may hold a photo in the clear.
    EXPECT_FALSE(bytes.contains("\xFF\xD8\xFF")) << f.toStdString();
    // Phrases with blanks and marks, which base64 text cannot hold by chance.
    EXPECT_FALSE(bytes.contains("& \"Trip\"") || bytes.contains("<b>Boats</b>") ||
                 bytes.contains("Harbour at dawn") || bytes.contains("a b.jpg"))
        << f.toStdString();
  }
}

TEST(WebExport, SealedFilesTakeAFreshNonceEachTime) {
  const QByteArray salt = TWebCipher::NewSalt();
  const TWebCipher cipher(kPassword, salt, 1000);
  // Seals the same bytes twice under the same name and key.
  const QByteArray one = cipher.Seal("same bytes", "x"), two = cipher.Seal("same bytes", "x");
  // The leading kWebNonceSize bytes are the nonce and must differ between the two seals.
  EXPECT_NE(one.left(kWebNonceSize), two.left(kWebNonceSize));
  // Ten plaintext bytes ("same bytes") plus nonce and tag: the seal adds nothing else.
  EXPECT_EQ(one.size(), kWebNonceSize + 10 + kWebTagSize);
  QByteArray plain;
  ASSERT_TRUE(cipher.Open(two, "x", plain));
  EXPECT_EQ(plain, "same bytes");
  QByteArray damaged = two;
  // Flips one bit two bytes into the ciphertext; Open must then refuse the whole file.
  damaged[kWebNonceSize + 2] = char(damaged[kWebNonceSize + 2] ^ 1);
  EXPECT_FALSE(cipher.Open(damaged, "x", plain));
}

TEST(WebExport, PlainAlbumKeepsPhotoBytesAndItsTextsInert) {
  QTemporaryDir dir;
  TLoaded loaded(MakeAlbum(dir.path()));
  const QString out = dir.path() + "/web";
  ASSERT_TRUE(ExportWebAlbum(loaded.album, out, {}));

  const QByteArray js = ReadFileBytes(out + "/album.js");
  // Nothing an album holds can end the script or start markup.
  EXPECT_FALSE(js.contains('<'));
  EXPECT_FALSE(js.contains('>'));
  EXPECT_FALSE(js.contains("\xE2\x80\xA8"));
  const QJsonObject data = JsonCall(js, "Velloria.album");
  EXPECT_EQ(data["title"].toString(), kTitle);
  EXPECT_EQ(data["comment"].toString(), QStringLiteral("Line one\nLine <two>"));
  EXPECT_EQ(data["pages"].toInt(), 3);
  // Front cover, inside cover, 3 pages, a blank left page, inside back cover, back cover.
  const QJsonArray book = data["book"].toArray();
  // Eight book entries for three pages, as listed above; book[2] is album page 1.
  ASSERT_EQ(book.size(), 8);
  EXPECT_EQ(book[2].toObject()["alt"].toString(),
            QStringLiteral("Harbour at dawn\n<b>Boats</b> & \"nets\""));
  // Every book entry names two files, under "s" and "d", and both must exist in the site.
  for (const QJsonValue& v : book)
    for (const char* size : {"s", "d"})
      EXPECT_TRUE(QFile::exists(out + "/" + v.toObject()[size].toString())) << size;

  // In album order, the top-most of a page first; each photo its album file, unchanged.
  const QJsonArray pictures = data["pictures"].toArray();
  QStringList names;
  for (const QJsonValue& v : pictures) {
    const QJsonObject p = v.toObject();
    names << p["name"].toString();
    // A plain export copies each photo's file unchanged rather than re-encoding it.
    EXPECT_EQ(ReadFileBytes(out + "/" + p["ref"].toString()),
              ReadFileBytes(loaded.Item(p["name"].toString())->PictureFile));
  }
  // "a b.jpg" went into page 1 before "b.jpg", so it comes first.
  EXPECT_EQ(names, (QStringList{"a b.jpg", "b.jpg", "c.jpg", "d.jpg"}));
  // The first photo lies on album page 1, whose book entry is index 2.
  EXPECT_EQ(pictures[0].toObject()["p"].toInt(), 2);

  const QByteArray html = ReadFileBytes(out + "/index.html");
  // The raw title must appear only as HTML entities inside the page's title element.
  EXPECT_TRUE(html.contains("<title>&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt; &amp; "
                            "&quot;Trip&quot;"));
  EXPECT_FALSE(html.contains("alert(1)</script>"));
  // The site is readable by a web server.
  EXPECT_TRUE(QFileInfo(out).permissions() & QFileDevice::ReadOther);
}

TEST(WebExport, MissingPictureShowsAsMissingAndTheRestIsWritten) {
  QTemporaryDir dir;
  TLoaded loaded(MakeAlbum(dir.path()));
  // Deletes c.jpg's picture file after loading, so the export meets one missing photo.
  ASSERT_TRUE(QFile::remove(loaded.Item("c.jpg")->PictureFile));
  const QString out = dir.path() + "/web";
  QStringList warnings;
  // The export still succeeds and reports the loss through the warning list.
  ASSERT_TRUE(ExportWebAlbum(loaded.album, out, {}, {}, &warnings));
  EXPECT_FALSE(warnings.isEmpty());
  const QJsonObject data = JsonCall(ReadFileBytes(out + "/album.js"), "Velloria.album");
  int withFile = 0;
  for (const QJsonValue& v : data["pictures"].toArray())
    if (!v.toObject()["ref"].toString().isEmpty()) ++withFile;
  // Three of the four entries keep a ref; the missing photo's ref is empty.
  EXPECT_EQ(withFile, 3);
  EXPECT_EQ(data["book"].toArray().size(), 8);
}

TEST(WebExport, TargetIsRefusedOrReplacedWholeNeverHalfWritten) {
  QTemporaryDir dir;
  TLoaded loaded(MakeAlbum(dir.path()));
  const QString parent = dir.path() + "/sites";
  ASSERT_TRUE(QDir().mkpath(parent));
  const QString out = parent + "/web";

  // A folder with other files: refused without force, left as it was.
  ASSERT_TRUE(QDir().mkpath(out));
  WriteFileBytes(out + "/notes.txt", "mine");
  // out already holds notes.txt, so without Force the export throws.
  EXPECT_THROW(ExportWebAlbum(loaded.album, out, {}), EVelloriaError);
  EXPECT_EQ(FilesUnder(out), QStringList{"notes.txt"});
  // The refused folder keeps only its own file, and nothing new appears beside it.
  EXPECT_EQ(Beside(parent), QStringList{"web"});

  // With force our files join theirs.
  TWebExportOptions force;
  force.Force = true;
  // Force lets the export write into the occupied folder while notes.txt stays as it was.
  ASSERT_TRUE(ExportWebAlbum(loaded.album, out, force));
  EXPECT_TRUE(QFile::exists(out + "/index.html"));
  EXPECT_EQ(ReadFileBytes(out + "/notes.txt"), "mine");
  EXPECT_EQ(Beside(parent), QStringList{"web"});

  // Cancelled at any step: nothing of it stays.
  const QString fresh = parent + "/fresh";
  for (int stopAt : {0, 1, 3, 6}) {
    int calls = 0;
    // The progress callback allows stopAt calls and refuses the next: stopAt 0 cancels at the
    // first report, 6 lets six through.
    const bool done = ExportWebAlbum(loaded.album, fresh, {}, [&](int, int) { return calls++ < stopAt; });
    // A cancelled export returns false instead of throwing, and fresh must not exist afterwards.
    EXPECT_FALSE(done) << stopAt;
    EXPECT_EQ(Beside(parent), QStringList{"web"}) << stopAt;
  }

  // A file in the way, and a folder that cannot be written to.
  WriteFileBytes(parent + "/file", "x");
  // The target path names a regular file, so it is refused with an error.
  EXPECT_THROW(ExportWebAlbum(loaded.album, parent + "/file", {}), EVelloriaError);
  // A disk that fills up while the site is written (files limited to 20 kB).
  {
    // With SIGXFSZ ignored, a write past the file size limit fails with an error rather than
    // ending the test process.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Only the soft limit drops, to 20000 bytes per file, and the saved limits are restored right
    // after.
    small.rlim_cur = 20000;
    setrlimit(RLIMIT_FSIZE, &small);
    EXPECT_THROW(ExportWebAlbum(loaded.album, fresh, {}), EVelloriaError);
    setrlimit(RLIMIT_FSIZE, &saved);
  }
  // root ignores permission bits, so this step runs for other users only.
  if (geteuid() != 0) {
    // Read and search only: nothing can be created in parent.
    ASSERT_EQ(chmod(parent.toLocal8Bit().constData(), 0555), 0);
    EXPECT_THROW(ExportWebAlbum(loaded.album, fresh, {}), EVelloriaError);
    // Restores write permission so the temporary directory can be removed.
    chmod(parent.toLocal8Bit().constData(), 0755);
  }
  // After every failure only the earlier file and the web folder remain, with no partial fresh
  // folder.
  EXPECT_EQ(Beside(parent), (QStringList{"file", "web"}));
}
