// Feeds mutated placement strings to LoadFromString of picture and text layers, then paints
// each layer (selected, so the frame and handles are drawn too) and checks that saving and
// loading again is stable. Every input must load or fail with EVelloriaError; anything else
// (a crash, a sanitizer report, another exception, an unstable round trip, a content bitmap
// beyond the limit) is a finding.
//
//   fuzz_layers [--seconds N] [--seed S]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include <QGuiApplication>
#include <QStringList>

#include "gfx/error.h"
#include "layers/image_layer.h"
#include "layers/text_layer.h"

using namespace vel;

namespace {

const char* const kSeeds[] = {
    "250^**^300,200,150,FALSE,0,255,,TRUE,FALSE,4278190080,",
    "10^**^20,5,5,TRUE,0,255,,FALSE,FALSE,0,",
    "40^**^500,120,90,FALSE,-37,128,,FALSE,TRUE,4294967295,",
    "250^**^300,200,50,FALSE,0,255,Your Text Here!|,Times New Roman,20,FALSE,FALSE,FALSE,"
    "4278190080,4294967295,0,0,0,TRUE,TRUE,",
    "12^**^-7,300,80,TRUE,15,200,a^@@^b~@@~c|second|,Arial,14,TRUE,FALSE,TRUE,2164260863,"
    "4278255360,3,1,2,FALSE,FALSE,",
    "300^**^100,90,40,FALSE,190,90,x|y|z|,No Such Font,9,FALSE,TRUE,FALSE,16711680,0,4,2,1,TRUE,FALSE,",
};

const char* const kTokens[] = {
    "2000000000", "-2000000000", "2147483647", "-2147483648", "99999999999999999999", "NaN",
    "", "1e309", "-0", "+5", " 7", "0x10", "^**^", "^__^", "|", "~@@~", "^@@^", "TRUE", "FALSE",
    "\r\n", "\r", "\n", ",", ",,", "16", "65535", "-1", "4", "7", "255", "256", "1000",
};

QString Mutate(const QString& seed, std::mt19937& rng) {
  QStringList fields = seed.split(QLatin1Char(','));
  auto pick = [&](int n) { return int(rng() % unsigned(std::max(n, 1))); };
  const int rounds = 1 + pick(2);
  for (int r = 0; r < rounds; ++r) {
    switch (pick(8)) {
      case 0:  // a field becomes a token
        if (!fields.isEmpty()) fields[pick(int(fields.size()))] = QString::fromLatin1(kTokens[pick(std::size(kTokens))]);
        break;
      case 1:  // a field is dropped
        if (!fields.isEmpty()) fields.removeAt(pick(int(fields.size())));
        break;
      case 2:  // a field is duplicated
        if (!fields.isEmpty()) {
          const int i = pick(int(fields.size()));
          fields.insert(i, fields[i]);
        }
        break;
      case 3: {  // a token is spliced into a field
        if (fields.isEmpty()) break;
        QString& f = fields[pick(int(fields.size()))];
        f.insert(pick(int(f.size()) + 1), QString::fromLatin1(kTokens[pick(std::size(kTokens))]));
        break;
      }
      case 4: {  // a character changes
        if (fields.isEmpty()) break;
        QString& f = fields[pick(int(fields.size()))];
        if (!f.isEmpty()) f[pick(int(f.size()))] = QChar(char16_t(rng() % 0x250));
        break;
      }
      case 5: {  // a random number
        if (fields.isEmpty()) break;
        const long long v = (long long)(rng()) * ((rng() & 1) ? 1 : -1) >> (rng() % 32);
        fields[pick(int(fields.size()))] = QString::number(v);
        break;
      }
      case 6:  // truncation
        if (!fields.isEmpty()) fields = fields.mid(0, pick(int(fields.size())));
        break;
      default: {  // fields of the other kind
        const QStringList other = QString::fromLatin1(kSeeds[pick(std::size(kSeeds))]).split(QLatin1Char(','));
        const int i = pick(int(other.size()));
        if (!fields.isEmpty()) fields[pick(int(fields.size()))] = other[i];
        break;
      }
    }
  }
  return fields.join(QLatin1Char(','));
}

[[noreturn]] void Finding(const char* what, const QString& input) {
  std::fprintf(stderr, "FINDING: %s\ninput: %s\n", what, input.toUtf8().constData());
  std::abort();
}

void Exercise(TRotatedLayer& layer, const QString& input, TBitmap32& page, long& failures) {
  try {
    layer.LoadFromString(input);
  } catch (const EVelloriaError&) {
    ++failures;
  } catch (...) {
    Finding("an exception other than EVelloriaError", input);
  }
  layer.SetSelected(true);
  layer.Paint(page);
  if (int64_t(layer.Content().Width()) * layer.Content().Height() > int64_t(4096) * 4096)
    Finding("content beyond the limit", input);
  try {
    const QString once = layer.SaveToString();
    layer.LoadFromString(once);
    const QString twice = layer.SaveToString();
    layer.LoadFromString(twice);
    if (layer.SaveToString() != twice) Finding("unstable round trip", input);
  } catch (const EVelloriaError& e) {
    // A layer that saved its fields must read them back.
    std::fprintf(stderr, "%s\n", e.what());
    Finding("saved string does not load", input);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  double seconds = 60;
  unsigned seed = 1;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
    if (std::strcmp(argv[i], "--seed") == 0) seed = unsigned(std::strtoul(argv[i + 1], nullptr, 10));
  }
  std::mt19937 rng(seed);
  TBitmap32 page(500, 600, 0xFFFFFFFF);
  TBitmap32 picture(37, 23, 0xFF336699);
  const auto start = std::chrono::steady_clock::now();
  long runs = 0, failures = 0;
  while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds) {
    const QString input = Mutate(QString::fromLatin1(kSeeds[rng() % std::size(kSeeds)]), rng);
    TLayerCollection layers;
    if (rng() & 1) {
      auto* l = layers.Add<TImageLayer>();
      if (rng() & 1) l->SetPicture(picture);
      Exercise(*l, input, page, failures);
    } else {
      auto* l = layers.Add<TTextLayer>();
      Exercise(*l, input, page, failures);
    }
    ++runs;
  }
  std::printf("fuzz_layers: %ld inputs, %ld rejected with an error, no findings (seed %u)\n", runs,
              failures, seed);
  return 0;
}
