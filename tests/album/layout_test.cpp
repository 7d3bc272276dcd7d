/*
 * Tests how TAlbumStream writes an album folder and reads it back: a LayOut.txt ini file, one JPEG
 * per picture item, optional cover, bar and page pictures, and a copied Sound.mp3. Each Layout
 * test gets its own temporary folder. The fixture's Read builds a fresh stream on that folder,
 * records every OnProgress report into progress, and calls ReadLayout. Most tests either fill an
 * album, call WriteLayout and compare what comes back, or hand-write LayOut.txt, loose pictures or
 * bad files to probe parsing, folder scanning, progress percentages and file-name cleaning. Near
 * absorbs JPEG colour loss, so pictures are checked by size and an approximate sample pixel.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "album/album_stream.h"
#include "testutil_album.h"
#include "album/placement.h"
#include "gfx/error.h"
#include "services/ini_file.h"

using namespace vel;

namespace {

// Every pixel is c, so any sample point can be compared against the same colour after a JPEG round
// trip.
TBitmap32 Solid(int w, int h, TColor32 c) { return TBitmap32(w, h, c); }

// JPEG colours come back close, not equal.
bool Near(TColor32 a, TColor32 b) {
  // Checks the three low bytes (shifts 0, 8 and 16) and ignores the top byte. For example,
  // 0xFFC00000 against 0xFFC60300 differs by 0, 3 and 6, so the colours count as near.
  for (int s = 0; s < 24; s += 8)
    if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > 8) return false;
  return true;
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  // An ASSERT inside a void helper only leaves the helper; the calling test keeps running with the
  // failure recorded.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  f.write(bytes);
}

QByteArray ReadBytes(const QString& path) {
  QFile f(path);
  // An unopenable file yields an empty array, so a missing file fails the byte comparisons instead
  // of throwing.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteJpeg(const QString& path, int w, int h, QColor colour) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(colour);
  // Quality 95 keeps the flat fill close to its colour, so Near's tolerance of 8 holds.
  ASSERT_TRUE(img.save(path, "JPEG", 95)) << path.toStdString();
}

// One recorded OnProgress call: its kind, message and percent.
struct TProgress {
  TAlbumProgressKind kind;
  QString message;
  int percent;
};

class Layout : public ::testing::Test {
 protected:
  // Removed with its contents when each test ends, so tests never see each other's files.
  QTemporaryDir dir;
  QString folder() const { return dir.path(); }
  QString file(const QString& name) const { return dir.filePath(name); }

  // Reads the folder into a new album, recording its progress.
  std::unique_ptr<TAlbumStream> Read(int base = 0, int containerEntries = 0) {
    auto a = std::make_unique<TAlbumStream>();
    a->WorkFolder = folder();
    a->ProgressBase = base;
    a->ContainerEntryCount = containerEntries;
    // Cleared on every call so progress holds only this read's reports; several tests call Read
    // twice and check the second run alone.
    progress.clear();
    // The callback only appends, so the order of progress matches the order in which reports were
    // made.
    a->OnProgress = [this](TAlbumStream&, TAlbumProgressKind k, const QString& m, int p) {
      progress.push_back({k, m, p});
    };
    // Runs after ProgressBase and ContainerEntryCount are set, because those two values shape the
    // reported percentages.
    a->ReadLayout();
    return a;
  }
  std::vector<TProgress> progress;
};

// An album with every field set to something other than its default.
void FillAlbum(TAlbumStream& a, TPageLayout layout, bool covers, bool sound,
               const QString& soundFile) {
  a.Clear();
  a.Title = "My Title";
  a.Author = "Ann \\ Author";
  // Mixes a real LF, the literal characters backslash-n and a CRLF; the round trip expects the
  // CRLF to come back as LF and the literal text to survive unchanged.
  a.Comment = "First line\nSecond line with \\n inside\r\nThird";
  a.Copyright = "(c) 2026";
  // Set so the round trip can check that neither the key nor its value is ever written to
  // LayOut.txt.
  a.Password = "secret";
  a.PageLayout = layout;
  a.ResizeMode = TResizeMode::rmKeep;
  a.JpegQuality = 95;
  a.IncludeCovers = covers;
  a.IncludeSound = sound;
  a.SoundFile = soundFile;
  a.SoundLoop = false;
  a.BarPicture = Solid(40, 10, 0xFF102030);
  a.BackgroundPicture = Solid(30, 20, 0xFF405060);
  a.BackgroundAlign = TPictureAlign::BestFit;
  a.BackgroundColor = 0xFF123456;
  a.FrontCoverPicture = Solid(25, 30, 0xFFC00000);
  a.FrontCoverAlign = TPictureAlign::Center;
  a.FrontCoverColor = 0xFF00007F;
  a.BackCoverAlign = TPictureAlign::Tile;  // no back cover picture: keys still written
  // The top byte is not 0xFF, so the exact equality check on read proves the whole 32-bit value is
  // stored.
  a.BackCoverColor = 0x80FF0000;
  a.LeftPagePicture = Solid(20, 24, 0xFF00C000);
  a.LeftPageAlign = TPictureAlign::BestFit;
  a.LeftPageColor = 0xFFBFBFBF;
  a.RightPagePicture = Solid(22, 26, 0xFF0000C0);
  a.RightPageAlign = TPictureAlign::Stretch;
  a.RightPageColor = 0xFF3F3F3F;
  const TBitmap32 p1 = Solid(64, 48, 0xFFE0A040), p2 = Solid(30, 60, 0xFF40A0E0),
                  p3 = Solid(50, 50, 0xFF808080);
  // Page 1 holds an image and a text item. The text item survives only under the Custom layout;
  // the other layouts drop it.
  a.AddItem(1, TItemKind::ikImage, &p1, "one.jpg", "multi\nline \\ comment",
            "250^**^300,420,310,TRUE,0,255,,TRUE,FALSE,0,");
  a.AddItem(1, TItemKind::ikText, nullptr, "", "text comment", "100^**^100,text,fields,");
  a.AddItem(2, TItemKind::ikImage, &p2, "two.jpg", "", "10^**^20,30,60,FALSE,45,128,,TRUE,FALSE,0,");
  a.AddItem(3, TItemKind::ikImage, &p3, "three.jpg", "third", "5^**^6,50,50,FALSE,0,255,,TRUE,FALSE,0,");
}

TEST_F(Layout, RoundTripsEveryLayoutWithAndWithoutCoversAndSound) {
  const QTemporaryDir soundDir;
  const QString soundSource = soundDir.filePath("sound.mp3");
  // The content is arbitrary; it only has to match byte for byte after being copied into the work
  // folder.
  WriteBytes(soundSource, QByteArray::fromHex("4944330300") + " fake mp3 bytes");
  // Twelve cases: six TPageLayout values, each with covers and sound both off and then both on.
  for (int l = 0; l < 6; ++l)
    for (int variant = 0; variant < 2; ++variant) {
      const TPageLayout layout = TPageLayout(l);
      const bool extras = variant == 1;
      SCOPED_TRACE(QStringLiteral("layout %1 extras %2").arg(l).arg(extras).toStdString());
      QTemporaryDir work;
      TAlbumStream a;
      FillAlbum(a, layout, extras, extras, soundSource);
      a.WorkFolder = work.path();
      a.WriteLayout();

      // Written fresh on every pass; its key set depends on both the layout and the extras flag.
      const QByteArray layoutText = ReadBytes(work.filePath("LayOut.txt"));
      EXPECT_FALSE(layoutText.contains("Password"));
      EXPECT_FALSE(layoutText.contains("secret"));
      EXPECT_EQ(QFile::exists(work.filePath("FrontCover.jpg")), extras);
      EXPECT_EQ(QFile::exists(work.filePath("Bar.jpg")), extras);
      EXPECT_FALSE(QFile::exists(work.filePath("BackCover.jpg")));  // empty picture
      EXPECT_EQ(QFile::exists(work.filePath("Sound.mp3")), extras);
      // The leading newline keeps "ItemPerPage=" from matching "Page=". Per-item Page and
      // Placement keys appear only for Custom.
      EXPECT_EQ(layoutText.contains("\nPage="), layout == TPageLayout::Custom);
      EXPECT_EQ(layoutText.contains("\nPlacement="), layout == TPageLayout::Custom);
      EXPECT_EQ(layoutText.contains("Align="), extras);

      TAlbumStream b;
      b.WorkFolder = work.path();
      b.ReadLayout();
      EXPECT_EQ(b.Title, a.Title);
      EXPECT_EQ(b.Author, a.Author);
      // Only the CRLF in the source comment changes: it is read back as a single LF.
      EXPECT_EQ(b.Comment, "First line\nSecond line with \\n inside\nThird");
      EXPECT_EQ(b.Copyright, a.Copyright);
      EXPECT_EQ(b.PageLayout, layout);
      EXPECT_EQ(b.IncludeCovers, extras);
      EXPECT_EQ(b.IncludeSound, extras);
      if (extras) {
        EXPECT_EQ(b.BarPicture.Width(), 40);
        EXPECT_EQ(b.BackgroundPicture.Width(), 30);
        EXPECT_EQ(b.FrontCoverPicture.Height(), 30);
        EXPECT_TRUE(Near(b.FrontCoverPicture.Pixel(5, 5), 0xFFC00000));
        EXPECT_EQ(AlphaOf(b.FrontCoverPicture.Pixel(5, 5)), 255);
        EXPECT_TRUE(b.BackCoverPicture.Empty());
        EXPECT_EQ(b.LeftPagePicture.Width(), 20);
        EXPECT_EQ(b.RightPagePicture.Height(), 26);
        for (auto [got, want] : {std::pair{b.BackgroundAlign, a.BackgroundAlign},
                                 {b.FrontCoverAlign, a.FrontCoverAlign},
                                 {b.BackCoverAlign, a.BackCoverAlign},
                                 {b.LeftPageAlign, a.LeftPageAlign},
                                 {b.RightPageAlign, a.RightPageAlign}})
          EXPECT_EQ(got, want);
        for (auto [got, want] : {std::pair{b.BackgroundColor, a.BackgroundColor},
                                 {b.FrontCoverColor, a.FrontCoverColor},
                                 {b.BackCoverColor, a.BackCoverColor},
                                 {b.LeftPageColor, a.LeftPageColor},
                                 {b.RightPageColor, a.RightPageColor}})
          EXPECT_EQ(got, want);
        // The sound is copied into the work folder under a fixed name, and SoundFile is read back
        // pointing at that copy.
        EXPECT_EQ(b.SoundFile, work.filePath("Sound.mp3"));
        EXPECT_EQ(ReadBytes(b.SoundFile), ReadBytes(soundSource));
        EXPECT_FALSE(b.SoundLoop);
      } else {
        EXPECT_TRUE(b.SoundFile.isEmpty());
        // Without extras no cover keys are written, so reading falls back to the defaults Tile,
        // 0xFF7F7F7F and a looping sound.
        EXPECT_EQ(b.BackgroundAlign, TPictureAlign::Tile);
        EXPECT_EQ(b.FrontCoverColor, 0xFF7F7F7Fu);
        EXPECT_TRUE(b.SoundLoop);  // read default
      }

      if (layout == TPageLayout::Custom) {
        // Items sit on pages 1, 1, 2 and 3, giving four items and a highest page of 3.
        ASSERT_EQ(b.ItemCount, 4);
        EXPECT_EQ(b.PageCount, 3);
        for (int i = 0; i < 4; ++i) {
          const TAlbumItem &x = a.GetItem(i), &y = b.GetItem(i);
          EXPECT_EQ(y.Page, x.Page) << i;
          EXPECT_EQ(y.Kind, x.Kind) << i;
          EXPECT_EQ(y.Placement, x.Placement) << i;
          EXPECT_EQ(y.Comment, x.Comment) << i;
          EXPECT_EQ(y.FileName, x.FileName) << i;
          EXPECT_EQ(y.HasPicture(), x.HasPicture()) << i;
          if (x.HasPicture()) {
            EXPECT_EQ(y.FullWidth(), x.FullWidth()) << i;
            EXPECT_EQ(y.FullHeight(), x.FullHeight()) << i;
            EXPECT_TRUE(Near(test::FullPicture(y).Pixel(3, 3), x.Picture->Pixel(3, 3))) << i;
          }
        }
      } else {
        // Text items are dropped and the pictures placed by the layout.
        ASSERT_EQ(b.ItemCount, 3);
        const int k = PicturesPerPage(layout);
        // Ceiling division. With k = 2 the three pictures need (3 + 1) / 2 = 2 pages; with k = 6
        // they need 8 / 6 = 1 page.
        EXPECT_EQ(b.PageCount, (3 + k - 1) / k);
        // FillAlbum's image items are at indices 0, 2 and 3; index 1 is the dropped text item.
        const int sourceIndex[] = {0, 2, 3};
        for (int i = 0; i < 3; ++i) {
          const TAlbumItem &x = a.GetItem(sourceIndex[i]), &y = b.GetItem(i);
          EXPECT_EQ(y.Kind, TItemKind::ikImage);
          EXPECT_EQ(y.FileName, x.FileName);
          EXPECT_EQ(y.Comment, x.Comment);
          EXPECT_EQ(y.Page, i / k + 1);
          // The placement is rebuilt from the picture's own size and its position in the layout;
          // the stored placement string is ignored.
          EXPECT_EQ(y.Placement,
                    AutoPlacementString(AutoPlaceRect(i, layout, x.Picture->Width(),
                                                      x.Picture->Height())));
        }
      }
    }
  // Deleted explicitly even though soundDir removes it too.
  QFile::remove(soundSource);
}

TEST_F(Layout, CustomPagesAndUnplacedItems) {
  TAlbumStream a;
  a.Clear();
  a.PageLayout = TPageLayout::Custom;
  a.WorkFolder = folder();
  const TBitmap32 p = Solid(80, 60, 0xFF000000);
  a.AddItem(3, TItemKind::ikImage, &p, "a.jpg", "", "1^**^1,80,60,");
  a.AddItem(1, TItemKind::ikImage, &p, "b.jpg", "", "1^**^1,80,60,");
  // Pages -1 and 0 are invalid. On read each such item gets its own new page after the highest
  // valid one, so they land on pages 4 and 5.
  a.AddItem(-1, TItemKind::ikImage, &p, "c.jpg", "", "");
  a.AddItem(0, TItemKind::ikImage, &p, "d.jpg", "", "");  // no valid page either
  a.WriteLayout();
  auto b = Read();
  ASSERT_EQ(b->ItemCount, 4);
  EXPECT_EQ(b->GetItem(0).Page, 3);
  EXPECT_EQ(b->GetItem(1).Page, 1);
  EXPECT_EQ(b->GetItem(2).Page, 4);
  EXPECT_EQ(b->GetItem(3).Page, 5);
  EXPECT_EQ(b->PageCount, 5);
  // An empty placement string comes back as a default placement, while a given string is kept
  // unchanged.
  EXPECT_EQ(b->GetItem(2).Placement, "250^**^300,420,310,TRUE,0,255,,TRUE,FALSE,0,");
  EXPECT_EQ(b->GetItem(0).Placement, "1^**^1,80,60,");

  // Pages 1 and 3 only: page 2 stays empty.
  TIniFile ini(file("LayOut.txt"));
  // Cutting ItemCount to 2 keeps only the items on pages 3 and 1. PageCount follows the highest
  // page, 3, even though page 2 stays empty.
  ini.WriteInteger("Album", "ItemCount", 2);
  ini.UpdateFile();
  EXPECT_EQ(Read()->PageCount, 3);
}

TEST_F(Layout, LoosePicturesFolderScan) {
  // Extensions are given in mixed case, including .jpeg; all seven pictures are expected to be
  // found.
  for (const char* name : {"p1.jpg", "P2.JPG", "p3.jpeg", "p4.jpg", "p5.jpg", "p6.jpg", "p7.jpg"})
    WriteJpeg(file(name), 40, 30, Qt::red);
  WriteJpeg(file("frontcover.JPG"), 10, 10, Qt::blue);
  WriteJpeg(file("Bar.jpg"), 10, 10, Qt::blue);
  WriteBytes(file("notes.txt"), "not a picture");
  // Named like a picture but not decodable, so it must not become an item.
  WriteBytes(file("broken.jpg"), "not a jpeg");

  // The folder has no LayOut.txt, so it is scanned, using progress base 20 and no container count.
  auto a = Read(20, 0);
  // Seven pictures at six per page put items 0 to 5 on page 1 and item 6 on page 2.
  EXPECT_EQ(a->PageLayout, TPageLayout::Six);
  ASSERT_EQ(a->ItemCount, 7);
  EXPECT_EQ(a->PageCount, 2);
  EXPECT_EQ(a->GetItem(1).FileName, "P2.JPG");
  EXPECT_EQ(a->GetItem(5).Page, 1);
  EXPECT_EQ(a->GetItem(6).Page, 2);
  EXPECT_EQ(a->GetItem(6).Placement,
            AutoPlacementString(AutoPlaceRect(6, TPageLayout::Six, 40, 30)));
  // The front cover name matches despite its upper-case extension.
  EXPECT_TRUE(a->IncludeCovers);  // the front cover counts
  EXPECT_EQ(a->FrontCoverPicture.Width(), 10);
  // One report per entry, counted against the folder's own eleven entries.
  ASSERT_EQ(progress.size(), 11u);
  for (const auto& p : progress) EXPECT_EQ(p.kind, TAlbumProgressKind::pkProcess);
  // The expected final percent is derived as shown, with the folder's 11 entries as the divisor.
  EXPECT_EQ(progress.back().percent, 20 + MulDiv(7, 50, 11));

  // With the container's entry count.
  Read(0, 100);
  // A container count of 100 replaces the folder's own 11 entries as the divisor.
  EXPECT_EQ(progress.back().percent, MulDiv(7, 50, 100));

  // Only the bar picture: no covers.
  QDir(folder()).remove("frontcover.JPG");
  // With only Bar.jpg left, IncludeCovers stays off, since a bar picture alone does not count as a
  // cover.
  EXPECT_FALSE(Read()->IncludeCovers);
}

TEST_F(Layout, LayoutWithoutItemCountScansTheFolder) {
  WriteJpeg(file("x.jpg"), 40, 30, Qt::red);
  WriteJpeg(file("y.jpg"), 40, 30, Qt::red);
  WriteJpeg(file("z.jpg"), 40, 30, Qt::red);
  // The lower-case file name is still found. With no ItemCount key the folder is scanned, and the
  // Two layout splits three pictures over two pages.
  WriteBytes(file("layout.txt"), "[Album]\r\nTitle=Loose\r\nItemPerPage=Two\r\n");
  auto a = Read();
  EXPECT_EQ(a->Title, "Loose");
  EXPECT_EQ(a->PageLayout, TPageLayout::Two);
  ASSERT_EQ(a->ItemCount, 3);
  EXPECT_EQ(a->PageCount, 2);
  EXPECT_EQ(a->GetItem(2).Page, 2);
}

TEST_F(Layout, ItemListProgressAndFailures) {
  WriteJpeg(file("a.jpg"), 40, 30, Qt::red);
  WriteJpeg(file("c.jpg"), 40, 30, Qt::red);
  WriteBytes(file("bad.jpg"), "garbage");
  // The file counts five items, but Item3 is absent and bad.jpg cannot be decoded. The Password
  // key in the file must be ignored on read.
  WriteBytes(file("LayOut.txt"),
             "[Album]\nItemPerPage=Custom\nItemCount=5\nPassword=leaked\n"
             "[Item0]\nPage=1\nFileName=a.jpg\nPlacement=p0\n"
             "[Item1]\nPage=1\nFileName=bad.jpg\n"
             "[Item2]\nPage=2\nKind=Text\nPlacement=t\nComment=x\\ny\n"
             "[Item4]\nPage=2\nFileName=c.jpg\n");
  auto a = Read(10);
  EXPECT_TRUE(a->Password.isEmpty());
  ASSERT_EQ(a->ItemCount, 3);  // the unreadable picture is left out, Item3 is missing
  EXPECT_EQ(a->GetItem(0).FileName, "a.jpg");
  EXPECT_EQ(a->GetItem(1).Kind, TItemKind::ikText);
  EXPECT_EQ(a->GetItem(1).Comment, "x\ny");
  EXPECT_EQ(a->GetItem(2).FileName, "c.jpg");
  // One report per section present, at its index's share of the count.
  ASSERT_EQ(progress.size(), 4u);
  // These values fit base + MulDiv(index, 50, ItemCount - 1). Item1 gives 10 + 13 = 23 (12.5
  // rounded), Item2 gives 35 and Item4 gives 60; the missing Item3 makes no report.
  const int percents[] = {10, 23, 35, 60};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(progress[i].percent, percents[i]) << i;
  EXPECT_EQ(progress[0].message, file("a.jpg"));
  EXPECT_EQ(progress[1].message, file("bad.jpg"));
  // Text items report an empty message; picture items report their full path.
  EXPECT_TRUE(progress[2].message.isEmpty());  // text item
  EXPECT_EQ(progress[3].message, file("c.jpg"));

  // A single item: MulDiv by zero gives base - 1.
  WriteBytes(file("LayOut.txt"), "[Album]\nItemCount=1\n[Item0]\nFileName=a.jpg\n");
  Read(10);
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0].percent, 9);
}

TEST_F(Layout, HostileLayoutValues) {
  WriteJpeg(file("a.jpg"), 40, 30, Qt::red);
  QDir(folder()).mkdir("sub");
  // The picture sits inside a subfolder; item names must not reach into it.
  WriteJpeg(dir.filePath("sub/inner.jpg"), 40, 30, Qt::red);
  // Names never reach outside the folder; absurd counts cost nothing.
  WriteBytes(file("LayOut.txt"),
             "[Album]\nItemPerPage=Custom\nItemCount=2000000000\n"
             "[Item0]\nPage=1\nFileName=../a.jpg\n"
             "[Item1]\nPage=1\nFileName=sub/inner.jpg\n"
             "[item2]\nPage=abc\nFileName=C:\\photos\\a.jpg\n"
             "[Item007]\nPage=1\nFileName=a.jpg\n");
  auto a = Read();
  // ../a.jpg -> a.jpg; sub/inner.jpg -> inner.jpg, absent: kept and marked missing.
  ASSERT_EQ(a->ItemCount, 3);
  EXPECT_EQ(a->GetItem(0).FileName, "a.jpg");
  EXPECT_EQ(a->GetItem(1).FileName, "inner.jpg");
  EXPECT_TRUE(a->GetItem(1).Missing);
  EXPECT_EQ(a->GetItem(2).FileName, "a.jpg");
  // A page that does not parse is treated as invalid, so the item moves to the page after the
  // highest one.
  EXPECT_EQ(a->GetItem(2).Page, 2);  // "abc" is no page
  EXPECT_EQ(progress.size(), 3u);

  WriteBytes(file("LayOut.txt"), "[Album]\nItemCount=-5\n[Item0]\nFileName=a.jpg\n");
  // A negative count reads no items, even though Item0 exists.
  EXPECT_EQ(Read()->ItemCount, 0);
  WriteBytes(file("LayOut.txt"),
             "[Album]\nItemCount=2147483647\n[Item2147483646]\nFileName=a.jpg\n");
  // Only the last possible index exists. As index equals ItemCount - 1, the single report is base
  // 0 + 50.
  EXPECT_EQ(Read()->ItemCount, 1);
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0].percent, 50);
}

TEST_F(Layout, IncludeCoversFalseReadsDefaults) {
  TAlbumStream a;
  a.Clear();
  a.WorkFolder = folder();
  a.IncludeCovers = false;
  a.BackgroundAlign = TPictureAlign::Stretch;
  a.FrontCoverPicture = Solid(5, 5, 0xFFFFFFFF);
  a.WriteLayout();
  const QByteArray text = ReadBytes(file("LayOut.txt"));
  // With covers off, the whole file is these three LF-ended lines. The front cover picture and the
  // changed align are not written.
  EXPECT_EQ(text, "[Album]\nItemPerPage=Six\nItemCount=0\n");
  // Changes the default used when reading. It is restored straight after Read so later tests, such
  // as the round trip expecting Tile, see the normal default.
  SetDefaultBackgroundAlign(TPictureAlign::Center);
  auto b = Read();
  SetDefaultBackgroundAlign(TPictureAlign::Tile);
  EXPECT_EQ(b->BackgroundAlign, TPictureAlign::Center);
  EXPECT_EQ(b->BackgroundColor, OpaqueButtonFaceColor());
  EXPECT_EQ(b->LeftPageColor, 0xFFFFFFFFu);
  // Every cover field comes back at its own read default, and none from what a held before
  // writing.
  EXPECT_EQ(b->FrontCoverAlign, TPictureAlign::Stretch);
  EXPECT_FALSE(b->IncludeCovers);
  EXPECT_EQ(b->PageCount, 0);
}

TEST_F(Layout, ResizeModes) {
  struct Case {
    TResizeMode mode;
    QString placement;
    int w, h;
  } cases[] = {
      {TResizeMode::rmKeep, "", 1000, 750},
      {TResizeMode::rmLimit, "", 400, 300},
      {TResizeMode::rmPlacement, "250^**^300,200,150,TRUE,0,255,,TRUE,FALSE,0,", 200, 150},
      {TResizeMode::rmPlacement, "250^**^300,2000,1500,TRUE,0,255,,TRUE,FALSE,0,", 1000, 750},
      {TResizeMode::rmPlacement, "broken", 1000, 750},
  };
  for (const auto& c : cases) {
    QTemporaryDir work;
    TAlbumStream a;
    a.Clear();
    a.PageLayout = TPageLayout::Custom;
    a.ResizeMode = c.mode;
    a.MaxWidth = 400;
    a.MaxHeight = 400;
    a.WorkFolder = work.path();
    const TBitmap32 big = Solid(1000, 750, 0xFF204080);
    a.AddItem(1, TItemKind::ikImage, &big, "big.jpg", "", c.placement);
    a.WriteLayout();
    // WriteLayout resizes only the saved file; the album's own bitmap keeps its size.
    EXPECT_EQ(a.GetItem(0).Picture->Width(), 1000);  // the album's picture is not touched
    const QImage saved(work.filePath("big.jpg"), "JPEG");
    // Under rmLimit, 1000 x 750 fits 400 x 400 at a scale of 0.4, giving 400 x 300. Under
    // rmPlacement the size matches the width and height in the placement string.
    EXPECT_EQ(saved.width(), c.w) << c.placement.toStdString();
    EXPECT_EQ(saved.height(), c.h) << c.placement.toStdString();
  }
}

TEST_F(Layout, JpegQualityAsAsked) {
  // Reads the JPEG quality with ImageMagick's identify using the %Q format, and is skipped where
  // the tool is missing.
  if (QStandardPaths::findExecutable("identify").isEmpty()) GTEST_SKIP() << "no identify";
  for (int quality : {25, 90}) {
    QTemporaryDir work;
    TAlbumStream a;
    a.Clear();
    a.JpegQuality = quality;
    a.IncludeCovers = true;
    a.WorkFolder = work.path();
    TBitmap32 noisy(64, 64);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) noisy.SetPixel(x, y, 0xFF000000u | TColor32(x * 97 + y * 31) * 2654435761u >> 8);
    a.FrontCoverPicture = noisy;
    a.AddItem(1, TItemKind::ikImage, &noisy, "n.jpg", "", "");
    a.WriteLayout();
    // Item pictures and the front cover must both be written at the requested JpegQuality.
    for (const char* name : {"n.jpg", "FrontCover.jpg"}) {
      QProcess p;
      p.start("identify", {"-format", "%Q", work.filePath(name)});
      // Waits up to 30 seconds for identify to finish.
      ASSERT_TRUE(p.waitForFinished(30000));
      EXPECT_EQ(p.readAllStandardOutput().trimmed().toInt(), quality) << name;
    }
  }
}

TEST_F(Layout, FileNamesMadeUniqueAndValid) {
  TAlbumStream a;
  a.Clear();
  a.PageLayout = TPageLayout::Custom;
  a.WorkFolder = folder();
  const char* names[] = {"a.jpg",          "A.JPG",         "",           "../evil.jpg",
                         "FrontCover.jpg", "photo.png",     "dir\\y.jpg", "LayOut.txt",
                         "what?.jpg",      "a.jpg",         "50%2.jpg",   "50%2.jpg"};
  // Rules shown here: name clashes are matched without case and get _2, _3 before the extension;
  // an empty name becomes Picture plus its one-based position; path parts are stripped; the names
  // FrontCover.jpg and LayOut.txt are avoided; other extensions become .jpg; '?' becomes '_' while
  // '%' is kept.
  const char* expected[] = {"a.jpg",           "A_2.JPG",   "Picture3.jpg", "evil.jpg",
                            "FrontCover_2.jpg", "photo.jpg", "y.jpg",        "LayOut.jpg",
                            "what_.jpg",        "a_3.jpg",   "50%2.jpg",     "50%2_2.jpg"};
  const int n = 12;
  for (int i = 0; i < n; ++i) {
    const TBitmap32 p = Solid(10 + i, 10, 0xFF000000);
    a.AddItem(1, TItemKind::ikImage, &p, names[i], "", "");
  }
  a.AddItem(1, TItemKind::ikText, nullptr, "", "", "");
  a.WriteLayout();
  for (int i = 0; i < n; ++i) EXPECT_EQ(a.GetItem(i).FileName, expected[i]) << i;
  // The text item is written without a file name.
  EXPECT_TRUE(a.GetItem(n).FileName.isEmpty());
  // The stripped path means nothing is written outside the work folder.
  EXPECT_FALSE(QFile::exists(dir.filePath("../evil.jpg")));
  // The item took FrontCover_2.jpg, so the reserved cover name stays free.
  EXPECT_FALSE(QFile::exists(file("FrontCover.jpg")));

  auto b = Read();
  ASSERT_EQ(b->ItemCount, n + 1);
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(b->GetItem(i).FileName, expected[i]) << i;
    // Widths 10 + i are all different, which proves each item read back its own file.
    EXPECT_EQ(b->GetItem(i).FullWidth(), 10 + i) << i;  // each its own file
  }
  // A picture named FrontCover_2.jpg is not mistaken for the front cover.
  EXPECT_TRUE(b->FrontCoverPicture.Empty());
}

TEST_F(Layout, WriteErrors) {
  TAlbumStream a;
  a.Clear();
  a.WorkFolder = dir.filePath("missing");
  // Writing into a folder that does not exist throws EVelloriaError.
  EXPECT_THROW(a.WriteLayout(), EVelloriaError);

  a.WorkFolder = folder();
  a.IncludeSound = true;
  a.SoundFile = dir.filePath("no-such.mp3");
  // With sound enabled, a missing source file also throws.
  EXPECT_THROW(a.WriteLayout(), EVelloriaError);

  // Rewriting a folder whose sound is already there keeps it.
  WriteBytes(file("Sound.mp3"), "sound");
  a.SoundFile = file("Sound.mp3");
  // The source is already the folder's own Sound.mp3; the write must leave its content intact
  // rather than empty it.
  a.WriteLayout();
  EXPECT_EQ(ReadBytes(file("Sound.mp3")), "sound");
}

}  // namespace
