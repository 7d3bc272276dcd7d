#include <gtest/gtest.h>

#include <cmath>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "common/test_files.h"
#include "gfx/error.h"
#include "formats/picture_formats.h"
#include "layers/image_layer.h"
#include "layers/layer_collection.h"

using namespace vel;

namespace {

TBitmap32 Gradient(int w, int h) {
  TBitmap32 b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, Color32(uint8_t(x * 7), uint8_t(y * 5), 40, 0x10));
  return b;
}

}  // namespace

TEST(TImageLayer, SetPictureTakesSizeAndKeyColourFromThePicture) {
  TLayerCollection c;
  auto* l = c.Add<TImageLayer>();
  EXPECT_TRUE(l->NeedsRender());
  EXPECT_EQ(l->TransparentColor(), clBlack32);
  EXPECT_EQ(l->Picture().Width(), 200);
  l->SetPicture(Gradient(640, 480));
  EXPECT_EQ(l->Width(), 640);
  EXPECT_EQ(l->Height(), 480);
  EXPECT_EQ(l->TransparentColor(), Color32(0, uint8_t(479 * 5), 40, 0xFF));
  EXPECT_EQ(AlphaOf(l->Picture().Pixel(3, 3)), 0xFF);
}

TEST(TImageLayer, ProportionalSizing) {
  struct Case {
    int pw, ph;
    bool proportional;
    bool setWidth;
    int value, width, height;
  } const cases[] = {
      {640, 480, true, true, 320, 320, 240},  {640, 480, true, false, 120, 160, 120},
      {640, 480, false, true, 320, 320, 480}, {40, 30, true, true, 30, 30, 22},  // 22.5: even
      {40, 30, true, true, 50, 50, 38},       // 37.5: even
      {640, 480, true, true, 4, 10, 10},      {1000, 10, true, true, 200, 200, 10},
  };
  for (const auto& k : cases) {
    TLayerCollection c;
    auto* l = c.Add<TImageLayer>();
    l->SetPicture(Gradient(k.pw, k.ph));
    l->SetProportional(k.proportional);
    if (k.setWidth) l->SetWidth(k.value);
    else l->SetHeight(k.value);
    EXPECT_EQ(l->Width(), k.width) << k.pw << "x" << k.ph << " " << k.value;
    EXPECT_EQ(l->Height(), k.height) << k.pw << "x" << k.ph << " " << k.value;
  }
  // A tiny picture: both sides raised to the minimum.
  TLayerCollection c;
  auto* l = c.Add<TImageLayer>();
  l->SetPicture(Gradient(4, 3));
  EXPECT_EQ(l->Width(), 10);
  EXPECT_EQ(l->Height(), 10);
  // Locked picture layers still follow the size setters, not position or angle.
  l->SetLockAnchor(true);
  l->SetPicture(Gradient(40, 30));
  l->SetWidth(80);
  EXPECT_EQ(l->Height(), 60);
  l->SetPosition({9, 9});
  l->SetAngle(9);
  EXPECT_EQ(l->Position(), (TFloatPoint{0, 0}));
  EXPECT_EQ(l->Angle(), 0);
}

TEST(TImageLayer, EmptyPictureKeepsAValidSize) {
  TLayerCollection c;
  auto* l = c.Add<TImageLayer>();
  l->Picture().SetSize(0, 0);
  l->SetWidth(300);
  EXPECT_EQ(l->Height(), 200);
  l->SetHeight(50);
  EXPECT_EQ(l->Width(), 300);
  l->ResetSize();
  l->SetProportional(false);
  l->SetProportional(true);
  EXPECT_EQ(l->Width(), 300);
  EXPECT_EQ(l->Height(), 50);
  TBitmap32 page(50, 50, 0xFF00FF00);
  c.Paint(page);
  EXPECT_EQ(page.Pixel(25, 25), 0xFF00FF00u);
}

TEST(TImageLayer, RenderStretchesByNearestPixelsAndKeysExactColoursAfterScaling) {
  TLayerCollection c;
  auto* l = c.Add<TImageLayer>();
  TBitmap32 pic(4, 2, 0xFFFFFFFF);
  pic.SetPixel(0, 0, 0xFFFEFFFF);  // near-white stays
  pic.SetPixel(3, 0, 0xFF0000FF);
  pic.SetPixel(3, 1, 0xFF000000);  // bottom-left is white: the key colour
  l->SetPicture(pic);
  EXPECT_EQ(l->TransparentColor(), 0xFFFFFFFFu);
  l->SetProportional(false);
  l->SetWidth(12);
  l->SetHeight(10);
  l->SetTransparent(true);
  TBitmap32 page(100, 100, 0);
  c.Paint(page);
  const TBitmap32& content = l->Content();
  ASSERT_EQ(content.Width(), 12);
  ASSERT_EQ(content.Height(), 10);
  // Every pixel is one picture pixel (3 x 5 blocks); the white ones are keyed to 0. The
  // edge ring lost its alpha at paint.
  for (int y = 1; y < 9; ++y)
    for (int x = 1; x < 11; ++x) {
      const TColor32 src = pic.Pixel(x / 3, y / 5) | 0xFF000000;
      EXPECT_EQ(content.Pixel(x, y), src == 0xFFFFFFFF ? 0u : src) << x << "," << y;
    }
  // Keying compares alpha too: a key without alpha keys nothing.
  l->SetTransparentColor(0x00FFFFFF);
  c.Paint(page);
  EXPECT_EQ(l->Content().Pixel(5, 5), 0xFFFFFFFFu);
  // Layers of width or height 1 or less stay clear.
  l->SetProportional(false);
  TLayerCollection d;
  auto* thin = d.Add<TImageLayer>();
  thin->SetPicture(pic);
  thin->LoadFromString(QStringLiteral("50^**^50,1,40,FALSE,0,255,,FALSE,FALSE,0,"));
  d.Paint(page);
  EXPECT_EQ(thin->Content().Pixel(0, 20), 0u);
}

TEST(TImageLayer, SaveToStringWritesTheTenFields) {
  TLayerCollection c;
  auto* l = c.Add<TImageLayer>();
  l->SetPicture(Gradient(200, 150));
  l->SetTransparentColor(clBlack32);
  l->SetPosition({250.4, 299.5});
  EXPECT_EQ(l->SaveToString(), "250^**^300,200,150,FALSE,0,255,,TRUE,FALSE,4278190080,");
  l->SetAngle(-30);
  l->SetOpacity(128);
  l->SetTransparent(true);
  l->SetProportional(false);
  l->SetLockAnchor(true);
  EXPECT_EQ(l->SaveToString(), "250^**^300,200,150,TRUE,-30,128,,FALSE,TRUE,4278190080,");
}

TEST(TImageLayer, LoadFromStringAppliesFieldsDirectlyAndRoundTrips) {
  TLayerCollection c;
  auto* l = c.Add<TImageLayer>();
  l->SetNeedsRender(false);
  l->LoadFromString(QStringLiteral("10^**^20,5,5,TRUE,0,255,,FALSE,FALSE,0,"));
  EXPECT_EQ(l->Width(), 5);
  EXPECT_EQ(l->Height(), 5);
  EXPECT_TRUE(l->LockAnchor());
  EXPECT_EQ(l->Position(), (TFloatPoint{10, 20}));
  EXPECT_EQ(l->TransparentColor(), 0u);
  EXPECT_TRUE(l->NeedsRender());

  const QString s = QStringLiteral("123^**^-45,321,77,FALSE,725,17,,FALSE,TRUE,4294967295,");
  l->LoadFromString(s);
  EXPECT_EQ(l->SaveToString(), s);
  auto* copy = c.Add<TImageLayer>();
  copy->LoadFromString(l->SaveToString());
  EXPECT_EQ(copy->SaveToString(), s);
  // Key colours wider than 32 bits keep their low 32 bits; negative ones too.
  l->LoadFromString(QStringLiteral("0^**^0,10,10,FALSE,0,255,,TRUE,TRUE,4294967297,"));
  EXPECT_EQ(l->TransparentColor(), 1u);
  l->LoadFromString(QStringLiteral("0^**^0,10,10,FALSE,0,255,,TRUE,TRUE,-1,"));
  EXPECT_EQ(l->TransparentColor(), 0xFFFFFFFFu);
}

TEST(TImageLayer, MalformedStringsFailAfterApplyingTheLeadingFields) {
  struct Case {
    const char* text;
    bool listIndex;
    int width, height;
  } const cases[] = {
      {"1^**^2,30,40,TRUE,5", true, 30, 40},                          // short
      {"1^**^2,30,40,TRUE,5,255,,TRUE,TRUE,", true, 30, 40},          // nine fields
      {"1^**^2,30,x,TRUE,5,255,,TRUE,TRUE,0,", false, 30, 200},       // bad height
      {"1^**^2,30,40,TRUE,5,255,,TRUE,TRUE,12ab,", false, 30, 40},    // bad key colour
      {"1^**^2,2000000000,40,TRUE,5,255,,TRUE,TRUE,0x10,", false, 2000000000, 40},
      {"1^**^2,30,40,TRUE,1e3,255,,TRUE,TRUE,0,", false, 30, 40},     // bad angle
      {"no point,30,40,TRUE,5,255,,TRUE,TRUE,0,", true, 200, 200},
      {"", true, 200, 200},
  };
  for (const auto& k : cases) {
    TLayerCollection c;
    auto* l = c.Add<TImageLayer>();
    l->SetLockAnchor(true);
    l->SetNeedsRender(false);
    int repaints = 0;
    c.OnChange = [&] { ++repaints; };
    try {
      l->LoadFromString(QString::fromLatin1(k.text));
      ADD_FAILURE() << "no error for " << k.text;
    } catch (const EListIndexError&) {
      EXPECT_TRUE(k.listIndex) << k.text;
    } catch (const EVelloriaError& e) {
      EXPECT_FALSE(k.listIndex) << k.text;
      EXPECT_FALSE(std::string(e.what()).empty());
    }
    EXPECT_FALSE(l->LockAnchor()) << k.text;
    EXPECT_TRUE(l->NeedsRender()) << k.text;
    EXPECT_GE(repaints, 1) << k.text;
    EXPECT_EQ(l->Width(), k.width) << k.text;
    EXPECT_EQ(l->Height(), k.height) << k.text;
    // Whatever was stored, painting stays within bounds.
    l->SetPicture(Gradient(8, 8));
    l->LoadFromString(QStringLiteral("250^**^300,2000000000,2000000000,FALSE,0,255,,FALSE,FALSE,0,"));
    TBitmap32 page(50, 60, 0);
    c.Paint(page);
    EXPECT_LE(int64_t(l->Content().Width()) * l->Content().Height(), int64_t(4096) * 4096);
  }
}

TEST(TImageLayer, PictureFileFieldIsReadOnlyBesideTheAlbum) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QImage img(6, 4, QImage::Format_RGB32);
  img.fill(qRgb(10, 200, 30));
  ASSERT_TRUE(img.save(dir.filePath(QStringLiteral("pic.png"))));
  TLayerCollection c;
  auto* l = c.Add<TImageLayer>();
  l->PictureFolder = dir.path();
  l->LoadFromString(QStringLiteral("0^**^0,6,4,FALSE,0,255,pic.png,TRUE,FALSE,0,"));
  EXPECT_EQ(l->Picture().Width(), 6);
  EXPECT_EQ(l->Picture().Pixel(1, 1) & 0xFFFFFF, 0x0AC81Eu);
  // A path is cut to its bare name inside the album folder.
  l->Picture().SetSize(0, 0);
  l->LoadFromString(QStringLiteral("0^**^0,6,4,FALSE,0,255,/somewhere/else/pic.png,TRUE,FALSE,0,"));
  EXPECT_EQ(l->Picture().Width(), 6);
  EXPECT_THROW(l->LoadFromString(QStringLiteral("0^**^0,6,4,FALSE,0,255,missing.png,TRUE,FALSE,0,")),
               EVelloriaError);
  auto* noFolder = c.Add<TImageLayer>();
  EXPECT_THROW(noFolder->LoadFromString(QStringLiteral("0^**^0,6,4,TRUE,0,255,pic.png,TRUE,FALSE,0,")),
               EVelloriaError);
  EXPECT_FALSE(noFolder->LockAnchor());
}

TEST(TImageLayer, PictureFileFieldIsDecodedAtTheSizeDrawn) {
  // A JPEG of a few hundred bytes whose header claims 8192 x 8192 (256 MB at full size).
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QImage img(16, 16, QImage::Format_RGB32);
  img.fill(qRgb(200, 100, 50));
  const QString path = dir.filePath(QStringLiteral("big.jpg"));
  ASSERT_TRUE(img.save(path, "JPEG"));
  const QByteArray claiming =
      vel::test::WithClaimedJpegSize(vel::test::ReadFileBytes(path), 8192, 8192);
  ASSERT_FALSE(claiming.isEmpty());
  vel::test::WriteFileBytes(path, claiming);
  TLayerCollection c;
  auto* l = c.Add<TImageLayer>();
  l->PictureFolder = dir.path();
  l->LoadFromString(QStringLiteral("250^**^300,400,400,FALSE,0,255,big.jpg,TRUE,FALSE,0,"));
  EXPECT_EQ(l->PictureWidth(), 8192);
  EXPECT_LE(l->Picture().Width(), 1024);
  EXPECT_LE(l->Picture().Height(), 1024);
}

namespace {

// A camera-sized JPEG of smooth colour, written by the library's own writer.
QString WriteJpeg(const QTemporaryDir& dir, const QString& name, int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, 90));
  const QString path = dir.filePath(name);
  EXPECT_TRUE(image.save(path, "JPEG", 95));
  return path;
}

}  // namespace

TEST(TImageLayer, PictureHeldByReferenceIsDecodedAtTheSizeDrawn) {
  QTemporaryDir dir;
  const QString path = WriteJpeg(dir, "photo.jpg", 2400, 1600);
  TPictureSource source;
  TBitmap32 held;
  // Fitted into a page cell: a fraction of the pixels, the full size in the source.
  ASSERT_TRUE(ReadLayerPicture(path, QSize(500, 600), source, held));
  EXPECT_EQ(source.Width, 2400);
  EXPECT_EQ(source.Height, 1600);
  EXPECT_EQ(source.Format, "JPEG");
  EXPECT_GE(held.Width(), 500);
  EXPECT_LE(held.Width(), 1200);

  TLayerCollection c;
  auto* l = c.Add<TImageLayer>();
  l->SetPictureSource(source, std::move(held));
  // The layer behaves as if it held the whole picture.
  EXPECT_EQ(l->Width(), 2400);
  EXPECT_EQ(l->PictureWidth(), 2400);
  l->SetWidth(300);
  EXPECT_EQ(l->Height(), 200);
  EXPECT_TRUE(l->HeldSizeNeeded().isEmpty());
  const int small = l->Picture().Width();

  // Grown beyond the held copy, it is decoded anew when drawn.
  l->SetWidth(2000);
  EXPECT_FALSE(l->HeldSizeNeeded().isEmpty());
  TBitmap32 page(100, 100);
  l->Paint(page);
  const int grown = l->Picture().Width();
  EXPECT_GE(grown, 2000);
  EXPECT_TRUE(l->HeldSizeNeeded().isEmpty());
  // Shrunk again after a resize, the large copy goes.
  l->SetWidth(300);
  l->FitHeldPicture();
  EXPECT_LE(l->Picture().Width(), std::max(small, 600));
  EXPECT_GE(l->Picture().Width(), 300);

  // What needs the picture at its own size gets the file's pixels exactly.
  TBitmap32 full, direct;
  l->LoadFullPicture(full);
  LoadPictureFile(direct, path);
  ASSERT_EQ(full.Width(), 2400);
  EXPECT_EQ(full.Pixel(1234, 777) | 0xFF000000u, direct.Pixel(1234, 777) | 0xFF000000u);
  // Editing owns the full picture from then on; the layer keeps its size.
  TBitmap32& edited = l->EditPicture();
  EXPECT_EQ(edited.Width(), 2400);
  EXPECT_FALSE(l->HeldByReference());
  EXPECT_EQ(l->Width(), 300);
  EXPECT_EQ(l->PictureWidth(), 2400);
}

TEST(TImageLayer, UnreadableFilesAndLayersOwningTheirPictures) {
  QTemporaryDir dir;
  QFile bad(dir.filePath("bad.jpg"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("\xFF\xD8\xFF\xE0 not really a JPEG");
  bad.close();
  TPictureSource source;
  TBitmap32 held;
  bool ok = true;
  try {
    ok = ReadLayerPicture(bad.fileName(), QSize(), source, held);
  } catch (const std::exception&) {
    ok = false;
  }
  EXPECT_FALSE(ok);
  EXPECT_TRUE(source.File.isEmpty());

  // A layer made from pixels owns them: nothing to decode, its picture is the full one.
  TLayerCollection c;
  auto* l = c.Add<TImageLayer>();
  l->SetPicture(Gradient(64, 48));
  EXPECT_FALSE(l->HeldByReference());
  EXPECT_TRUE(l->HeldSizeNeeded().isEmpty());
  TBitmap32 full;
  l->LoadFullPicture(full);
  EXPECT_EQ(full.Width(), 64);
  // A reference whose file has gone keeps drawing what it holds.
  const QString path = WriteJpeg(dir, "gone.jpg", 800, 600);
  ASSERT_TRUE(ReadLayerPicture(path, QSize(100, 100), source, held));
  l->SetPictureSource(source, std::move(held));
  const int heldWidth = l->Picture().Width();
  QFile::remove(path);
  l->SetWidth(800);
  TBitmap32 page(50, 50);
  l->Paint(page);
  EXPECT_EQ(l->Picture().Width(), heldWidth);
  EXPECT_THROW(l->LoadFullPicture(full), std::exception);
}

TEST(TImageLayer, PaintedOnceItDrawsWhatItsRenderedContentDraws) {
  // A layer of a page built once skips rendering its content where it can; the page must
  // come out as from the rendered content: unturned at whole and half pixels, at print
  // scale through the view mapping, translucent, and the cases that still render (keyed,
  // turned).
  struct Case {
    const char* placement;
    double scale;
    bool direct;  // drawn without its content
  } const cases[] = {
      {"60^**^50,70,52,FALSE,0,255,,FALSE,FALSE,0,", 1.0, true},
      {"60.5^**^50.5,71,53,FALSE,0,200,,FALSE,FALSE,0,", 1.0, true},
      {"40.3^**^37.8,45,33,FALSE,0,255,,FALSE,FALSE,0,", 3.125, true},
      {"60^**^50,70,52,FALSE,0,255,,FALSE,TRUE,4278190080,", 1.0, false},
      {"60^**^50,70,52,FALSE,30,230,,FALSE,FALSE,0,", 1.0, false},
  };
  TBitmap32 picture(61, 47);
  unsigned state = 3;
  for (int i = 0; i < 61 * 47; ++i)
    picture.Bits()[i] = (state = state * 1664525u + 1013904223u) | 0xFF000000u;
  picture.SetPixel(3, 3, 0xFF000000);  // the key colour of the keyed case
  for (const Case& k : cases) {
    TBitmap32 pages[2];
    for (const bool once : {false, true}) {
      TLayerCollection layers;
      if (k.scale != 1.0) {
        layers.HasViewMapping = true;
        layers.Mapping.ScaleX = layers.Mapping.ScaleY = int(std::lround(k.scale * 65536));
      }
      auto* layer = layers.Add<TImageLayer>();
      layer->SetPicture(picture);
      layer->ContentScale = k.scale;
      layer->LoadFromString(QString::fromLatin1(k.placement));
      layer->PaintedOnce = once;
      TBitmap32& page = pages[once];
      page.SetSize(int(130 * k.scale), int(110 * k.scale), 0xFF305070);
      layers.Paint(page);
      if (once) {
        EXPECT_EQ(layer->NeedsRender(), k.direct) << k.placement;
      }
    }
    ASSERT_EQ(pages[0].Width(), pages[1].Width());
    int differing = 0;
    for (int i = 0; i < pages[0].Width() * pages[0].Height(); ++i)
      differing += pages[0].Bits()[i] != pages[1].Bits()[i];
    EXPECT_EQ(differing, 0) << k.placement;
  }
}

TEST(TImageLayer, APictureOverTheDecodeBudgetIsTakenWithoutPixels) {
  // An enhanced metafile of its header and end record, claiming a 16383 x 16383 canvas: it
  // can only be drawn whole (1 GiB).
  QTemporaryDir dir;
  const QString path = dir.filePath("huge.emf");
  vel::test::WriteFileBytes(path, vel::test::ClaimingEmf(16383, 16383));
  for (const QSize box : {QSize(), QSize(500, 600)}) {
    TPictureSource source;
    TBitmap32 held;
    ASSERT_TRUE(ReadLayerPicture(path, box, source, held));
    EXPECT_EQ(source.Width, 16383);
    EXPECT_EQ(source.Height, 16383);
    EXPECT_TRUE(held.Empty());
    // Inserted, the layer keeps the picture's size and draws nothing.
    TLayerCollection c;
    auto* l = c.Add<TImageLayer>();
    l->SetPictureSource(source, std::move(held));
    l->SetWidth(400);
    TBitmap32 page(500, 600, 0xFF123456);
    c.Paint(page);
    EXPECT_EQ(l->Width(), 400);
    EXPECT_TRUE(l->Picture().Empty());
    EXPECT_EQ(page.Pixel(250, 300), 0xFF123456u);
  }
}
