/*
 * Tests a text layer held in a layer collection: text splitting, auto sizing, alignment, the
 * comma-separated placement string that saves and loads it, malformed and extreme input, and a
 * cache budget shared by layers. Each test adds the layer through TLayerCollection::Add and
 * usually lays it out and renders it by calling Paint on a page bitmap. It then compares sizes,
 * lines or pixels with values the helpers compute. Expected rebuilds the rendered content through
 * RenderText so that Same can compare it pixel by pixel with the layer's Content.
 */
#include <gtest/gtest.h>

#include "gfx/error.h"
#include "layers/text_layer.h"

using namespace vel;

namespace {

int ExtentWidth(const QString& s, const TFontSpec& f = TFontSpec{}) { return TextExtent(MakeFont(f), s).cx; }
// Measures "Ag" in the given font; the first test checks that this equals the layer's own
// LineHeight.
int LineHeightOf(const TFontSpec& f = TFontSpec{}) { return TextExtent(MakeFont(f), QStringLiteral("Ag")).cy; }

// Content as the layer should have rendered it: cleared or filled, each line drawn at its
// computed position. Paint clears the alpha of the outer ring afterwards.
TBitmap32 Expected(int w, int h, const QStringList& lines, const std::vector<TPoint>& at,
                   TColor32 fill, int level, TColor32 color) {
  // Starts from the background fill; transparent layers are compared against a fill of 0.
  TBitmap32 b(w, h, fill);
  for (size_t i = 0; i < at.size(); ++i) RenderText(b, at[i].x, at[i].y, lines[int(i)], TFontSpec{}, level, color);
  // Clears the alpha byte on every pixel of the outer ring. For 300x100 that is columns 0 and 299
  // and rows 0 and 99, while RGB is kept by the 0x00FFFFFF mask.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (x == 0 || y == 0 || x == w - 1 || y == h - 1) b.SetPixel(x, y, b.Pixel(x, y) & 0x00FFFFFF);
  return b;
}

bool Same(const TBitmap32& a, const TBitmap32& b) {
  // Dimensions are compared first, so std::equal never reads past the smaller buffer; the size_t
  // cast keeps Width*Height from overflowing int.
  return a.Width() == b.Width() && a.Height() == b.Height() &&
         std::equal(a.Bits(), a.Bits() + size_t(a.Width()) * a.Height(), b.Bits());
}

}  // namespace

TEST(TTextLayer, InitialLayerAutoSizesToItsLine) {
  TLayerCollection c;
  auto* t = c.Add<TTextLayer>();
  EXPECT_FALSE(t->NeedsRender());
  EXPECT_FALSE(t->ShowHandles);
  EXPECT_TRUE(t->Transparent());
  EXPECT_EQ(t->GetText(), "Your Text Here!\r\n");
  t->SetPosition({250, 300});
  // Field order: x^**^y, width, height, lock anchor, angle, opacity, the text with each line ended
  // by '|', font name, size, three style flags, font colour, back colour, antialias level,
  // horizontal and vertical alignment, transparent, auto size, each followed by a comma.
  EXPECT_EQ(t->SaveToString(),
            "250^**^300,200,50,FALSE,0,255,Your Text Here!|,Times New Roman,20,FALSE,FALSE,FALSE,"
            "4278190080,4294967295,0,0,0,TRUE,TRUE,");
  // A fresh layer does not ask for a render (checked above), so one is requested before Paint
  // sizes it.
  t->SetNeedsRender(true);
  TBitmap32 page(500, 600, 0);
  c.Paint(page);
  const int lh = LineHeightOf();
  EXPECT_EQ(t->LineHeight(), lh);
  // Auto size adds 5 to the lines' total height and 10 to the widest line. Expected draws the line
  // at x=5, y=0, so with lh=23 one line gives a height of 28.
  EXPECT_EQ(t->Height(), lh + 5);
  EXPECT_EQ(t->Width(), ExtentWidth(QStringLiteral("Your Text Here!")) + 10);
  EXPECT_TRUE(Same(t->Content(), Expected(t->Width(), t->Height(), t->Lines(), {{5, 0}}, 0, 0, clBlack32)));

  // Both "\r\n" and a lone "\r" break lines, giving three lines; the width follows the widest one.
  t->SetText(QStringLiteral("one\r\nthe longest line\rtwo"));
  c.Paint(page);
  EXPECT_EQ(t->Height(), 3 * lh + 5);
  EXPECT_EQ(t->Width(), ExtentWidth(QStringLiteral("the longest line")) + 10);
}

TEST(TTextLayer, SetTextTrimsAndSplits) {
  TLayerCollection c;
  auto* t = c.Add<TTextLayer>();
  // Leading spaces and the final line break are trimmed away, leaving one line.
  t->SetText(QStringLiteral("  Hello\r\n"));
  EXPECT_EQ(t->Lines(), QStringList{QStringLiteral("Hello")});
  EXPECT_TRUE(t->NeedsRender());
  t->SetNeedsRender(false);
  t->SetText(QStringLiteral("Hello\r\n"));  // the same text: nothing happens
  EXPECT_FALSE(t->NeedsRender());
  // The tab and the trailing space are trimmed, and a lone "\n" splits. The empty inner line is
  // kept, but the final "\n" adds no empty last line.
  t->SetText(QStringLiteral("\ta\n\nb \n"));
  EXPECT_EQ(t->Lines(), (QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")}));
}

TEST(TTextLayer, LinesArePlacedByTheAlignment) {
  const int lh = LineHeightOf();
  const QStringList lines{QStringLiteral("Short"), QStringLiteral("A longer line")};
  const int w0 = ExtentWidth(lines[0]), w1 = ExtentWidth(lines[1]);
  // Alignment 0, 1 and 2 mean start, centre and end. Centring first takes the 5-pixel bottom
  // margin off the height: with lh=20 the first line's y is (100-5-40)/2 = 27. End alignment
  // leaves 5 pixels on the right. The pair 7, 200 places as 2, 2.
  struct Case {
    uint8_t h, v;
    std::vector<TPoint> at;
  } const cases[] = {
      {0, 0, {{5, 0}, {5, lh}}},
      {1, 1, {{(300 - w0) / 2, (100 - 5 - 2 * lh) / 2}, {(300 - w1) / 2, (100 - 5 - 2 * lh) / 2 + lh}}},
      {2, 2, {{300 - w0 - 5, 100 - 5 - 2 * lh}, {300 - w1 - 5, 100 - 5 - lh}}},
      {7, 200, {{300 - w0 - 5, 100 - 5 - 2 * lh}, {300 - w1 - 5, 100 - 5 - lh}}},  // as 2
  };
  for (const auto& k : cases) {
    TLayerCollection c;
    auto* t = c.Add<TTextLayer>();
    t->SetText(lines.join(QStringLiteral("\r\n")));
    // Auto size goes off first, so the 300x100 set next is kept through Paint.
    t->SetAutoSize(false);
    t->SetWidth(300);
    t->SetHeight(100);
    t->SetTransparent(false);
    t->SetBackColor(0xFFFFFFF0);
    t->SetFontColor(0xC0102030);
    t->SetAntialiasLevel(2);
    t->SetHorzAlign(k.h);
    t->SetVertAlign(k.v);
    TBitmap32 page(500, 600, 0);
    c.Paint(page);
    EXPECT_EQ(t->Width(), 300);
    EXPECT_EQ(t->Height(), 100);
    EXPECT_TRUE(Same(t->Content(), Expected(300, 100, lines, k.at, 0xFFFFFFF0, 2, 0xC0102030)))
        << int(k.h) << " " << int(k.v);
  }
}

TEST(TTextLayer, AutoSizeSwitchFreezesTheSizeAndShowsHandles) {
  TLayerCollection c;
  auto* t = c.Add<TTextLayer>();
  t->SetNeedsRender(true);
  TBitmap32 page(500, 600, 0);
  c.Paint(page);
  const int w = t->Width(), h = t->Height();
  // Freezing keeps the measured size and shows the handles. Switching auto size back on hides
  // them, and the next Paint restores the measured width.
  t->SetAutoSize(false);
  EXPECT_TRUE(t->ShowHandles);
  EXPECT_EQ(t->Width(), w);
  EXPECT_EQ(t->Height(), h);
  t->SetWidth(400);
  c.Paint(page);
  EXPECT_EQ(t->Width(), 400);
  t->SetAutoSize(true);
  EXPECT_FALSE(t->ShowHandles);
  c.Paint(page);
  EXPECT_EQ(t->Width(), w);
}

TEST(TTextLayer, PlacementStringRoundTripsAndKeepsStrikeOut) {
  TLayerCollection c;
  auto* t = c.Add<TTextLayer>();
  const QString s = QStringLiteral(
      "12^**^-7,300,80,TRUE,15,200,a^@@^b~@@~c|second|,Arial,14,TRUE,FALSE,TRUE,2164260863,"
      "4278255360,3,1,2,FALSE,FALSE,");
  // The string carries three style flags only, so loading keeps StrikeOut as set here, and a fresh
  // copy keeps its own false StrikeOut.
  t->SetFontStyle(TFontStyles{false, false, false, true});
  t->LoadFromString(s);
  // In the text field "^@@^" loads as a comma and "~@@~" as '|', so these separators can appear
  // inside lines.
  EXPECT_EQ(t->Lines(), (QStringList{QStringLiteral("a,b|c"), QStringLiteral("second")}));
  EXPECT_EQ(t->FontName(), "Arial");
  EXPECT_EQ(t->FontSize(), 14);
  EXPECT_EQ(t->FontStyle(), (TFontStyles{true, false, true, true}));
  EXPECT_EQ(t->FontColor(), 2164260863u);
  EXPECT_EQ(t->BackColor(), 4278255360u);
  EXPECT_EQ(t->AntialiasLevel(), 3);
  EXPECT_EQ(t->HorzAlign(), 1);
  EXPECT_EQ(t->VertAlign(), 2);
  EXPECT_FALSE(t->Transparent());
  EXPECT_FALSE(t->AutoSize());
  EXPECT_TRUE(t->ShowHandles);
  EXPECT_TRUE(t->LockAnchor());
  EXPECT_EQ(t->Angle(), 15);
  EXPECT_EQ(t->Opacity(), 200);
  EXPECT_EQ(t->SaveToString(), s);
  auto* copy = c.Add<TTextLayer>();
  copy->LoadFromString(t->SaveToString());
  EXPECT_EQ(copy->SaveToString(), s);
  EXPECT_FALSE(copy->FontStyle().StrikeOut);
  // A comma in the font name does not shift the later fields.
  copy->SetFontName(QStringLiteral("Odd, Font"));
  copy->SetFontSize(31);
  const QString odd = copy->SaveToString();
  // One comma follows each of the 19 fields; the comma inside the font name is saved so that it
  // adds none.
  EXPECT_EQ(odd.count(QLatin1Char(',')), 19);
  t->LoadFromString(odd);
  EXPECT_EQ(t->FontName(), "Odd, Font");
  EXPECT_EQ(t->FontSize(), 31);
  // Alignment numbers keep their low byte.
  t->LoadFromString(QStringLiteral("0^**^0,1,1,FALSE,0,255,x|,Arial,14,FALSE,FALSE,FALSE,0,0,0,258,513,TRUE,TRUE,"));
  EXPECT_EQ(t->HorzAlign(), 2);
  EXPECT_EQ(t->VertAlign(), 1);
}

TEST(TTextLayer, MalformedStringsFailAfterApplyingTheLeadingFields) {
  // The first string lacks the final field and throws EListIndexError. The others hold a
  // non-number ("big", "2x") and throw a different EVelloriaError.
  struct Case {
    const char* text;
    bool listIndex;
  } const cases[] = {
      {"5^**^6,300,80,TRUE,15,200,Hi|,Arial,14,TRUE,FALSE,TRUE,0,0,3,1,2,FALSE,", true},
      {"5^**^6,300,80,TRUE,15,200,Hi|,Arial,big,TRUE,FALSE,TRUE,0,0,3,1,2,FALSE,FALSE,", false},
      {"5^**^6,300,80,TRUE,15,200,Hi|,Arial,14,TRUE,FALSE,TRUE,0,0,3,1,2x,FALSE,FALSE,", false},
  };
  for (const auto& k : cases) {
    TLayerCollection c;
    auto* t = c.Add<TTextLayer>();
    t->SetLockAnchor(true);
    bool listIndex = false;
    // The inner catch only records the kind and rethrows, so EXPECT_THROW still checks the same
    // exception against EVelloriaError.
    EXPECT_THROW(
        {
          try {
            t->LoadFromString(QString::fromLatin1(k.text));
          } catch (const EListIndexError&) {
            listIndex = true;
            throw;
          }
        },
        EVelloriaError);
    EXPECT_EQ(listIndex, k.listIndex) << k.text;
    // In every case LockAnchor ends false, while position, width, lines and font name from the
    // leading fields are applied and a render is requested.
    EXPECT_FALSE(t->LockAnchor());
    EXPECT_TRUE(t->NeedsRender());
    EXPECT_EQ(t->Width(), 300);
    EXPECT_EQ(t->Position(), (TFloatPoint{5, 6}));
    EXPECT_EQ(t->Lines(), QStringList{QStringLiteral("Hi")});
    EXPECT_EQ(t->FontName(), "Arial");
  }
}

// Width 2000000000 with height -5, an unknown font and a huge size still lay out. A huge box keeps
// content within 4096*4096 pixels, and negative values and the int extremes paint without failing.
TEST(TTextLayer, AbsurdSizesRenderWithinBounds) {
  TLayerCollection c;
  auto* t = c.Add<TTextLayer>();
  t->LoadFromString(QStringLiteral(
      "250^**^300,2000000000,-5,FALSE,0,255,Big|,No Such Font,2000000000,FALSE,FALSE,FALSE,"
      "4278190080,4294967295,4,0,1,FALSE,TRUE,"));
  TBitmap32 page(500, 600, 0);
  c.Paint(page);
  EXPECT_GT(t->Width(), 10);
  t->LoadFromString(QStringLiteral(
      "250^**^300,2000000000,2000000000,FALSE,0,255,Big|,Arial,20,FALSE,FALSE,FALSE,"
      "4278190080,4294967295,4,2,2,FALSE,FALSE,"));
  c.Paint(page);
  EXPECT_LE(int64_t(t->Content().Width()) * t->Content().Height(), int64_t(4096) * 4096);
  t->LoadFromString(QStringLiteral(
      "250^**^300,-20,-20,FALSE,0,255,,Arial,-20,FALSE,FALSE,FALSE,0,0,-4,0,0,FALSE,FALSE,"));
  c.Paint(page);
  // The ends of the integer range, selected so that the frame is drawn as well.
  t->SetSelected(true);
  t->LoadFromString(QStringLiteral(
      "-2147483648^**^2147483647,-2147483648,2147483647,FALSE,-2147483648,255,x|,Arial,20,FALSE,"
      "FALSE,FALSE,0,0,0,0,0,FALSE,FALSE,"));
  c.Paint(page);
}

TEST(TTextLayer, ContentHoldsPixelsOnlyOnceDrawn) {
  TLayerCollection c;
  auto* t = c.Add<TTextLayer>();
  // Before any render the content holds no pixels but already has a MasterAlpha of 255.
  EXPECT_TRUE(t->Content().Empty());
  EXPECT_EQ(t->Content().MasterAlpha, 255u);
  // Turning the auto size off before any render keeps the size content starts with.
  t->SetAutoSize(false);
  EXPECT_EQ(t->Width(), 200);
  EXPECT_EQ(t->Height(), 200);
}

TEST(TTextLayer, ATextOfMillionsOfLinesIsLaidOutWhereItCanBeDrawnAndKeptWhole) {
  QString text;
  // 2,000,000 lines, one in every thousand (i%1000==7) the wide one, all in a single text field.
  for (int i = 0; i < 2000000; ++i) text += i % 1000 == 7 ? QStringLiteral("wide line|") : QStringLiteral("x|");
  const QString placement = QStringLiteral("250^**^300,400,400,FALSE,0,255,") + text +
                            QStringLiteral(",Arial,20,FALSE,FALSE,FALSE,4278190080,4294967295,0,0,0,TRUE,TRUE,");
  TLayerCollection c;
  auto* t = c.Add<TTextLayer>();
  t->LoadFromString(placement);
  TBitmap32 page(500, 600, 0);
  c.Paint(page);
  // Sized by every line, the widest included; drawn only where the content reaches.
  EXPECT_EQ(t->Width(), ExtentWidth("wide line", TFontSpec{"Arial", 20, {}}) + 10);
  EXPECT_EQ(t->Height(), 2000000 * t->LineHeight() + 5);
  const auto places = t->LinePlaces();
  ASSERT_FALSE(places.empty());
  EXPECT_LE(int64_t(places.size()), t->Content().Height() / t->LineHeight() + 1);
  EXPECT_EQ(places.front().Line, 0);
  // Nothing of the text is lost.
  EXPECT_EQ(t->Lines().size(), 2000000);
  // SplitPlacement yields the 19 fields, so the text field is compared whole and the fields after
  // it one by one.
  const QStringList saved = SplitPlacement(t->SaveToString());
  ASSERT_EQ(saved.size(), 19);
  EXPECT_TRUE(saved[6] == text);
  EXPECT_TRUE(saved.mid(7) == SplitPlacement(placement).mid(7));
  // Bottom aligned in a fixed box, the last lines are the ones laid out.
  t->SetAutoSize(false);
  t->SetHeight(100);
  t->SetVertAlign(2);
  c.Paint(page);
  const auto last = t->LinePlaces();
  ASSERT_FALSE(last.empty());
  EXPECT_EQ(last.back().Line, 1999999);
  EXPECT_LE(last.size(), size_t(100 / t->LineHeight() + 1));
}

TEST(TTextLayer, LayersBeyondTheCacheBudgetDrawTheSameAndHoldNothing) {
  const auto build = [](TLayerCollection& c) {
    for (int i = 0; i < 12; ++i) {
      auto* t = c.Add<TTextLayer>();
      // Twelve layers, each shifted, with angle i*7, opacity 200 and auto size off.
      t->LoadFromString(QStringLiteral("%1^**^%2,400,400,FALSE,%3,200,Line %4|,Arial,20,FALSE,"
                                       "FALSE,FALSE,4278190080,4294967295,0,0,0,TRUE,FALSE,")
                            .arg(100 + 20 * i)
                            .arg(150 + 25 * i)
                            .arg(i * 7)
                            .arg(i));
    }
  };
  TLayerCollection kept, bounded;
  build(kept);
  build(bounded);
  bounded.CacheBudget = 1 << 20;  // two layers' content of 640 KB do not fit
  TBitmap32 a(500, 600, 0xFF808080), b(500, 600, 0xFF808080);
  kept.Paint(a);
  // Two rounds, so the second paint runs with whatever the first left cached and must still draw
  // the same and stay within the budget.
  for (int round = 0; round < 2; ++round) {
    b.Clear(0xFF808080);
    bounded.Paint(b);
    EXPECT_TRUE(Same(a, b)) << round;
    int64_t held = 0;
    // CachedBytes summed over all layers must fit the budget yet not be zero, so some content
    // stays cached.
    for (int i = 0; i < bounded.Count(); ++i) held += bounded.Items(i)->CachedBytes();
    EXPECT_LE(held, bounded.CacheBudget);
    EXPECT_GT(held, 0);
  }
}
