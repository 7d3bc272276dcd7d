/*
 * Tests the text forms used in album layout files (colours, alignments, page layouts, yes/no
 * flags, item kinds), the MulDiv helper, the escape that keeps multi-line text on one line, and
 * the in-memory TAlbumStream. The TAlbumStream tests cover its defaults, what Clear resets and
 * what it keeps, adding and fetching items, adding items from files, and progress callbacks. Most
 * tests are tables of input and expected output. Each row streams its input into the failure
 * message, so a failing row names itself.
 */
#include "album/album_stream.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include "gfx/error.h"

using namespace vel;

namespace {

// Opaque colours that match a named colour print as the name. Any other value, including a named
// colour with alpha below FF and fully transparent values, prints as $ with eight upper-case hex
// digits.
TEST(TextForms, ColorToText) {
  struct Case {
    TColor32 value;
    const char* text;
  } cases[] = {
      {0xFF7F7F7F, "Gray"},      {0xFF000000, "Black"},     {0xFF00FFFF, "Aqua"},
      {0xFF3F3F3F, "DimGray"},   {0x7F7F7F7F, "$7F7F7F7F"}, {0x00C0C0C0, "$00C0C0C0"},
      {0x00000000, "$00000000"}, {0xFFABCDEF, "$FFABCDEF"},
  };
  for (const auto& c : cases) EXPECT_EQ(ColorToText(c.value), QString(c.text)) << c.text;
}

// Names ignore case and surrounding spaces. $ takes one to eight hex digits in either case. Signed
// decimal must fit a 32-bit int and is taken as its bit pattern, so -16777216 gives 0xFF000000.
// Anything else returns d: empty or blank text, unknown names, trailing junk, an inner space, too
// many digits, or a decimal above 2147483647.
TEST(TextForms, TextToColor) {
  // The fallback is a value no valid row produces, so a fallback can be told apart from a parse.
  const TColor32 d = 0x12345678;
  struct Case {
    const char* text;
    TColor32 expected;
  } cases[] = {
      {" gray ", 0xFF7F7F7F},
      {"LIGHTGRAY", 0xFFBFBFBF},
      {"fuchsia", 0xFFFF00FF},
      {"$FF102030", 0xFF102030},
      {"$ff102030", 0xFF102030},
      {"$1", 0x00000001},
      {"-16777216", 0xFF000000},
      {"+255", 0x000000FF},
      {"2147483647", 0x7FFFFFFF},
      {"-2147483648", 0x80000000},
      {"4278190080", d},  // decimal must fit a signed 32-bit integer
      {"2147483648", d},
      {"$123456789", d},  // nine hex digits
      {"$", d},
      {"-", d},
      {"olivegreen", d},
      {"12abc", d},
      {"$FFG", d},
      {"1 2", d},
      {"", d},
      {"   ", d},
  };
  for (const auto& c : cases) EXPECT_EQ(TextToColor(c.text, d), c.expected) << c.text;
}

// Named and hex forms both read back to the same value; the default 0 never applies because every
// printed form parses.
TEST(TextForms, ColorNamesRoundTrip) {
  for (TColor32 v : {0xFF000000u, 0xFF7F0000u, 0xFF00FF00u, 0xFFFFFFFFu, 0xFF007F7Fu,
                     0x80FF0000u, 0x00000001u})
    EXPECT_EQ(TextToColor(ColorToText(v), 0), v);
}

// Alignment names match ignoring case and outer spaces but not inner ones, so "Best Fit" falls
// back. The loops check that alignments 0 to 3 and layouts 0 to 5 survive the trip to text and
// back.
TEST(TextForms, EnumerationsAndFlags) {
  EXPECT_EQ(TextToAlign("Best Fit", TPictureAlign::Tile), TPictureAlign::Tile);
  EXPECT_EQ(TextToAlign("bestfit", TPictureAlign::Tile), TPictureAlign::BestFit);
  EXPECT_EQ(TextToAlign(" Center ", TPictureAlign::Tile), TPictureAlign::Center);
  EXPECT_EQ(TextToAlign("", TPictureAlign::Center), TPictureAlign::Center);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(TextToAlign(AlignToText(TPictureAlign(i)), TPictureAlign::Tile), TPictureAlign(i));
  EXPECT_EQ(AlignToText(TPictureAlign::BestFit), "BestFit");

  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(TextToLayout(LayoutToText(TPageLayout(i)), TPageLayout::Two), TPageLayout(i));
  EXPECT_EQ(LayoutToText(TPageLayout::Eight), "Eight");
  EXPECT_EQ(TextToLayout("eight", TPageLayout::Six), TPageLayout::Eight);
  EXPECT_EQ(TextToLayout("Seven", TPageLayout::Six), TPageLayout::Six);

  // Only "Yes" in any case and spacing reads true, and empty text keeps the default. Any other
  // text, even "1", reads false.
  EXPECT_FALSE(TextToYesNo("no", true));
  EXPECT_TRUE(TextToYesNo("", true));
  EXPECT_FALSE(TextToYesNo("1", true));
  EXPECT_TRUE(TextToYesNo(" yes ", false));
  EXPECT_EQ(YesNoToText(true), "Yes");
  EXPECT_EQ(YesNoToText(false), "No");

  EXPECT_EQ(TextToKind("text", TItemKind::ikImage), TItemKind::ikText);
  EXPECT_EQ(TextToKind("Image", TItemKind::ikText), TItemKind::ikImage);
  EXPECT_EQ(TextToKind("", TItemKind::ikImage), TItemKind::ikImage);
  // An unknown kind name such as Picture keeps the default given.
  EXPECT_EQ(TextToKind("Picture", TItemKind::ikText), TItemKind::ikText);

  // Custom counts one picture per page, and a layout value outside the enumeration gives 0.
  EXPECT_EQ(PicturesPerPage(TPageLayout::Custom), 1);
  EXPECT_EQ(PicturesPerPage(TPageLayout::One), 1);
  EXPECT_EQ(PicturesPerPage(TPageLayout::Two), 2);
  EXPECT_EQ(PicturesPerPage(TPageLayout::Four), 4);
  EXPECT_EQ(PicturesPerPage(TPageLayout::Six), 6);
  EXPECT_EQ(PicturesPerPage(TPageLayout::Eight), 8);
  EXPECT_EQ(PicturesPerPage(TPageLayout(9)), 0);
}

// a*b/c is rounded to nearest, halves away from zero: 3*1/2 = 1.5 gives 2, -3*1/2 gives -2, 5*50/9
// = 27.8 gives 28. The product is taken wider than 32 bits, so 2000000000*2/4 still gives
// 1000000000. A zero divisor or a quotient beyond 32 bits gives -1, which a true result such as
// -1*1/2 also gives.
TEST(TextForms, MulDiv) {
  struct Case {
    int a, b, c, expected;
  } cases[] = {
      {0, 50, 0, -1},   {5, 50, 0, -1},      {1, 50, 2, 25},         {1, 1, 2, 1},
      {3, 1, 2, 2},     {-1, 1, 2, -1},      {-3, 1, 2, -2},         {1, -1, 2, -1},
      {1, 1, 3, 0},     {2, 1, 3, 1},        {5, 50, 9, 28},         {7, 50, 7, 50},
      {65536, 65536, 1, -1},  // quotient beyond 32 bits
      {2000000000, 2, 4, 1000000000},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

// Backslashes double and each line break, CRLF included, becomes backslash-n, so the stored text
// is one line. A CRLF therefore comes back as a bare LF.
TEST(TextForms, LayoutTextEscape) {
  struct Case {
    const char* text;
    const char* stored;
  } cases[] = {
      {"plain comment", "plain comment"},
      {"two\nlines", "two\\nlines"},
      {"crlf\r\nline", "crlf\\nline"},
      {"C:\\path\\n", "C:\\\\path\\\\n"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeLayoutText(c.text), QString(c.stored)) << c.text;
    EXPECT_FALSE(EscapeLayoutText(c.text).contains('\n'));
  }
  // Unescape turns back only the two pairs the escape writes, so a backslash before any other
  // character or at the end stays as it is.
  EXPECT_EQ(UnescapeLayoutText("two\\nlines"), "two\nlines");
  EXPECT_EQ(UnescapeLayoutText("C:\\\\path\\\\n"), "C:\\path\\n");
  // Backslashes not written by the escape stay as they are.
  EXPECT_EQ(UnescapeLayoutText("C:\\temp\\"), "C:\\temp\\");
  // Text that already mixes real newlines with a literal backslash-n still comes back exactly
  // after a round trip.
  EXPECT_EQ(UnescapeLayoutText(EscapeLayoutText("a\\\nb\\n")), "a\\\nb\\n");
}

// A newly constructed stream has zero fields, whereas Clear sets the editing defaults. Clear
// leaves the password, work folder, album file, protection flag, page count and the item list
// alone.
TEST(AlbumStream, CreateAndClearDefaults) {
  TAlbumStream a;
  EXPECT_EQ(a.JpegQuality, 0);
  EXPECT_EQ(a.PageLayout, TPageLayout::Custom);
  EXPECT_EQ(a.BackgroundAlign, TPictureAlign::Tile);
  EXPECT_EQ(a.FrontCoverAlign, TPictureAlign::Stretch);
  EXPECT_EQ(a.BackgroundColor, 0u);
  EXPECT_EQ(a.FrontCoverColor, 0u);
  EXPECT_EQ(a.ResizeMode, TResizeMode::rmKeep);
  EXPECT_EQ(a.MaxWidth, 0);
  EXPECT_TRUE(a.Items.empty());

  a.Title = "t";
  a.Author = "a";
  a.Comment = "c";
  a.Copyright = "r";
  a.Password = "secret";
  a.SoundFile = "/x.mp3";
  a.SoundLoop = true;
  a.IncludeCovers = a.IncludeSound = true;
  a.WorkFolder = "/w";
  a.AlbumFile = "/a.abm";
  a.Protected = true;
  a.PageCount = 7;
  a.FrontCoverPicture.SetSize(3, 2);
  a.BarPicture.SetSize(3, 2);
  a.BackgroundAlign = TPictureAlign::Center;
  // An item is added before Clear to show that Clear keeps items; ClearItems is the call that
  // drops them.
  a.AddItem(1, TItemKind::ikText, nullptr, "", "", "");
  a.Clear();

  EXPECT_TRUE(a.Title.isEmpty() && a.Author.isEmpty() && a.Comment.isEmpty() &&
              a.Copyright.isEmpty() && a.SoundFile.isEmpty());
  EXPECT_FALSE(a.SoundLoop);
  EXPECT_FALSE(a.IncludeCovers);
  EXPECT_FALSE(a.IncludeSound);
  EXPECT_TRUE(a.FrontCoverPicture.Empty());
  EXPECT_TRUE(a.BarPicture.Empty());
  EXPECT_EQ(a.BackgroundAlign, TPictureAlign::Tile);
  EXPECT_EQ(a.BackgroundColor, OpaqueButtonFaceColor());
  EXPECT_EQ(a.BackgroundColor, 0xFFF0F0F0u);  // no GUI application in this test
  EXPECT_EQ(a.FrontCoverColor, 0xFF7F7F7Fu);
  EXPECT_EQ(a.BackCoverColor, 0xFF7F7F7Fu);
  EXPECT_EQ(a.LeftPageColor, 0xFFFFFFFFu);
  EXPECT_EQ(a.RightPageColor, 0xFFFFFFFFu);
  EXPECT_EQ(a.LeftPageAlign, TPictureAlign::Stretch);
  EXPECT_EQ(a.ResizeMode, TResizeMode::rmLimit);
  EXPECT_EQ(a.JpegQuality, 90);
  EXPECT_EQ(a.MaxWidth, 800);
  EXPECT_EQ(a.MaxHeight, 600);
  EXPECT_EQ(a.PageLayout, TPageLayout::Six);
  // Left alone.
  EXPECT_EQ(a.Password, "secret");
  EXPECT_EQ(a.WorkFolder, "/w");
  EXPECT_EQ(a.AlbumFile, "/a.abm");
  EXPECT_TRUE(a.Protected);
  EXPECT_EQ(a.PageCount, 7);
  EXPECT_EQ(a.Items.size(), 1u);
  EXPECT_EQ(a.ItemCount, 1);
}

// AddItem returns the new item's index. An image item keeps a copy of the picture. A text item
// keeps none, even when one is passed.
TEST(AlbumStream, AddAndGetItems) {
  TAlbumStream a;
  TBitmap32 pic(4, 3, 0x80112233);
  EXPECT_EQ(a.AddItem(2, TItemKind::ikImage, &pic, "p.jpg", "c", "pl"), 0);
  pic.Clear(0);  // the album keeps its own copy
  EXPECT_EQ(a.AddItem(3, TItemKind::ikText, &pic, "ignored.jpg", "t", "tp"), 1);
  EXPECT_EQ(a.ItemCount, 2);

  const TAlbumItem& p = a.GetItem(0);
  EXPECT_EQ(p.Page, 2);
  EXPECT_EQ(p.FileName, "p.jpg");
  EXPECT_EQ(p.Comment, "c");
  EXPECT_EQ(p.Placement, "pl");
  ASSERT_TRUE(p.Picture);
  EXPECT_EQ(p.Picture->Width(), 4);
  EXPECT_EQ(p.Picture->Pixel(3, 2), 0x80112233u);
  EXPECT_EQ(a.GetItem(1).Kind, TItemKind::ikText);
  EXPECT_FALSE(a.GetItem(1).Picture);

  // GetItem throws EListIndexError for any index outside 0 to ItemCount-1, including right after
  // ClearItems.
  EXPECT_THROW(a.GetItem(2), EListIndexError);
  EXPECT_THROW(a.GetItem(-1), EListIndexError);

  a.ClearItems();
  EXPECT_TRUE(a.Items.empty());
  EXPECT_EQ(a.ItemCount, 0);
  EXPECT_THROW(a.GetItem(0), EListIndexError);
}

// AddItemFromFile returns the new index, or -1 when a picture file cannot be read. FileName is the
// bare name, spaces kept.
TEST(AlbumStream, AddItemFromFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QImage img(5, 4, QImage::Format_ARGB32);
  img.fill(QColor(10, 20, 30, 40));
  const QString png = dir.filePath("photo one.jpg");
  // A JPEG keeps no alpha, so the partly transparent fill is expected to decode at alpha 255.
  ASSERT_TRUE(img.save(png, "JPEG", 100));
  const QString broken = dir.filePath("broken.jpg");
  {
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture at all");
  }
  const QString unknown = dir.filePath("notes.xyz");
  {
    QFile f(unknown);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
  }

  TAlbumStream a;
  EXPECT_EQ(a.AddItemFromFile(1, TItemKind::ikImage, png, "c", "pl"), 0);
  const TAlbumItem& item = a.GetItem(0);
  EXPECT_EQ(item.FileName, "photo one.jpg");
  // Only the header is read: the item refers to its file and decodes on demand.
  EXPECT_FALSE(item.Picture);
  EXPECT_EQ(item.PictureFile, QFileInfo(png).absoluteFilePath());
  EXPECT_EQ(item.PictureFormat, "JPEG");
  EXPECT_TRUE(item.HasPicture());
  EXPECT_EQ(item.FullWidth(), 5);
  EXPECT_EQ(item.FullHeight(), 4);
  TBitmap32 decoded;
  // The picture is decoded from PictureFile only at this call.
  ASSERT_TRUE(item.LoadPicture(decoded, 0, 0));
  EXPECT_EQ(decoded.Width(), 5);
  EXPECT_EQ(decoded.Height(), 4);
  EXPECT_EQ(AlphaOf(decoded.Pixel(2, 2)), 255);

  // A file with a picture extension but unreadable content is refused, and the item count stays 1.
  EXPECT_EQ(a.AddItemFromFile(1, TItemKind::ikImage, broken, "", ""), -1);
  EXPECT_EQ(a.ItemCount, 1);

  // A file of unknown type is still added, with an empty picture instead of a decoded one.
  EXPECT_EQ(a.AddItemFromFile(1, TItemKind::ikImage, unknown, "", ""), 1);
  ASSERT_TRUE(a.GetItem(1).Picture);
  EXPECT_TRUE(a.GetItem(1).Picture->Empty());

  // A text item ignores the file given: no file name and no picture, only page, kind and the text
  // fields.
  EXPECT_EQ(a.AddItemFromFile(4, TItemKind::ikText, png, "words", "tp"), 2);
  EXPECT_EQ(a.GetItem(2).Kind, TItemKind::ikText);
  EXPECT_TRUE(a.GetItem(2).FileName.isEmpty());
  EXPECT_FALSE(a.GetItem(2).Picture);
  EXPECT_EQ(a.GetItem(2).Page, 4);
  EXPECT_EQ(a.ItemCount, 3);
}

TEST(AlbumStream, ReportProgress) {
  TAlbumStream a;
  // With no OnProgress set the report goes nowhere and does not fail.
  a.ReportProgress(TAlbumProgressKind::pkStart, 0, "nobody listens");
  std::vector<std::tuple<TAlbumProgressKind, QString, int>> seen;
  // The callback gets the stream itself and takes message before percent, the reverse of the order
  // ReportProgress takes them in.
  a.OnProgress = [&](TAlbumStream& s, TAlbumProgressKind k, const QString& m, int p) {
    EXPECT_EQ(&s, &a);
    seen.emplace_back(k, m, p);
  };
  a.ReportProgress(TAlbumProgressKind::pkProcess, 42, "x.jpg");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(std::get<0>(seen[0]), TAlbumProgressKind::pkProcess);
  EXPECT_EQ(std::get<1>(seen[0]), "x.jpg");
  EXPECT_EQ(std::get<2>(seen[0]), 42);
}

}  // namespace
