// The readers of the rarer formats: which reader takes which extension, the shared
// byte-level helpers, and the GraphicsMagick-backed reader.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#ifndef VEL_LEAN_READERS
#include <magick/api.h>
#endif

#include "formats/picture_transforms.h"
#include "formats/optional_library.h"
#include "formats/rare_formats.h"

namespace vel {

void TByteReader::Truncated() const {
  ThrowPictureError(*path_, QStringLiteral("the file is damaged or truncated."));
}

void TByteReader::Fail(const QString& what) const { ThrowPictureError(*path_, what); }

#ifndef VEL_LEAN_READERS
namespace {

// GraphicsMagick is loaded when a picture of one of its formats is first read, not linked:
// the library and what it brings (Ghostscript among it) are an optional extra of the
// system, and every other format reads without it.
struct TMagickApi {
  decltype(&::GetExceptionInfo) GetExceptionInfo = nullptr;
  decltype(&::DestroyExceptionInfo) DestroyExceptionInfo = nullptr;
  decltype(&::InitializeMagickEx) InitializeMagickEx = nullptr;
  decltype(&::MagickSetConfirmAccessHandler) MagickSetConfirmAccessHandler = nullptr;
  decltype(&::CloneImageInfo) CloneImageInfo = nullptr;
  decltype(&::DestroyImageInfo) DestroyImageInfo = nullptr;
  decltype(&::DestroyImageList) DestroyImageList = nullptr;
  decltype(&::SetMagickResourceLimit) SetMagickResourceLimit = nullptr;
  decltype(&::PingBlob) PingBlob = nullptr;
  decltype(&::BlobToImage) BlobToImage = nullptr;
  decltype(&::DispatchImage) DispatchImage = nullptr;
  QString problem;  // empty when every entry point was found
};

TMagickApi LoadMagickApi(const char* soname) {
  TMagickApi api;
  api.problem = LoadOptionalLibrary(soname, {
       {SymbolSlot(api.GetExceptionInfo), "GetExceptionInfo"},
       {SymbolSlot(api.DestroyExceptionInfo), "DestroyExceptionInfo"},
       {SymbolSlot(api.InitializeMagickEx), "InitializeMagickEx"},
       {SymbolSlot(api.MagickSetConfirmAccessHandler), "MagickSetConfirmAccessHandler"},
       {SymbolSlot(api.CloneImageInfo), "CloneImageInfo"},
       {SymbolSlot(api.DestroyImageInfo), "DestroyImageInfo"},
       {SymbolSlot(api.DestroyImageList), "DestroyImageList"},
       {SymbolSlot(api.SetMagickResourceLimit), "SetMagickResourceLimit"},
       {SymbolSlot(api.PingBlob), "PingBlob"},
       {SymbolSlot(api.BlobToImage), "BlobToImage"},
       {SymbolSlot(api.DispatchImage), "DispatchImage"}});
  return api;
}

const TMagickApi& Magick() {
  static const TMagickApi api = LoadMagickApi(kMagickLibrary);
  return api;
}

// GraphicsMagick reads the formats it decodes well. The coder is always named explicitly,
// so a file is never sniffed into another coder (SVG, PostScript, MSL ...), and nothing
// may start a program or fetch a URL on its behalf. Reads stay allowed: the coders load
// their own configuration (fonts of the metafile coder) through this check. The exception
// is left alone, since some callers pass one that is not set up.
MagickPassFail RefuseOutsideAccess(const ConfirmAccessMode mode, const char*, ExceptionInfo*) {
  return mode == FileReadConfirmAccessMode || mode == FileWriteConfirmAccessMode ? MagickPass
                                                                                 : MagickFail;
}

void InitMagickOnce(const QString& path) {
  if (const QString problem = MagickLibraryProblem(); !problem.isEmpty())
    ThrowPictureError(path, problem);
  static std::once_flag once;
  std::call_once(once, [] {
    // The programs keep their own signal handling; the library would otherwise take over
    // SIGINT, SIGTERM and the crash signals.
    ExceptionInfo ex;
    Magick().GetExceptionInfo(&ex);
    Magick().InitializeMagickEx(nullptr, MAGICK_OPT_NO_SIGNAL_HANDER, &ex);
    Magick().DestroyExceptionInfo(&ex);
    Magick().MagickSetConfirmAccessHandler(RefuseOutsideAccess);
  });
}

struct TMagickImageInfo {
  ImageInfo* info = Magick().CloneImageInfo(nullptr);
  ~TMagickImageInfo() { Magick().DestroyImageInfo(info); }
};
struct TMagickImage {
  Image* image = nullptr;
  ~TMagickImage() { if (image) Magick().DestroyImageList(image); }
};
struct TMagickException {
  ExceptionInfo e;
  TMagickException() { Magick().GetExceptionInfo(&e); }
  ~TMagickException() { Magick().DestroyExceptionInfo(&e); }
};

QString MagickMessage(const ExceptionInfo& e) {
  QString text = QString::fromLocal8Bit(e.reason ? e.reason : "the picture cannot be decoded");
  if (e.description && *e.description)
    text += QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(e.description));
  return text + QLatin1Char('.');
}

class TMagickReader final : public TBufferedPictureReader {
 public:
  TMagickReader(const QString& path, const char* coder)
      : TBufferedPictureReader(path), coder_(coder) {}

  void Decode() override {
    InitMagickOnce(path_);
    const QByteArray bytes = ReadPictureFileBytes(path_);
    if (bytes.isEmpty()) ThrowPictureError(path_, QStringLiteral("the file is empty."));
    const TPictureLimit limit = PictureLimit();
    Magick().SetMagickResourceLimit(WidthResource, limit.MaxWidth);
    Magick().SetMagickResourceLimit(HeightResource, limit.MaxHeight);

    TMagickImageInfo info;
    std::snprintf(info.info->filename, sizeof info.info->filename, "%s:", coder_);
    std::snprintf(info.info->magick, sizeof info.info->magick, "%s", coder_);
    // A Photo-CD file picks its resolution by scene number; the others read one scene.
    if (qstrcmp(coder_, "PCD") != 0) {
      info.info->subimage = 0;
      info.info->subrange = 1;
    }

    int width = 0, height = 0;
    {
      TMagickException ex;
      TMagickImage pinged;
      pinged.image = Magick().PingBlob(info.info, bytes.constData(), size_t(bytes.size()), &ex.e);
      if (!pinged.image) ThrowPictureError(path_, MagickMessage(ex.e));
      width = int(qMin<unsigned long>(pinged.image->columns, 1ul << 30));
      height = int(qMin<unsigned long>(pinged.image->rows, 1ul << 30));
    }
    EmitSize(width, height);

    TMagickException ex;
    TMagickImage decoded;
    decoded.image = Magick().BlobToImage(info.info, bytes.constData(), size_t(bytes.size()), &ex.e);
    if (!decoded.image || ex.e.severity >= ErrorException) ThrowPictureError(path_, MagickMessage(ex.e));
    if (int(decoded.image->columns) != width || int(decoded.image->rows) != height)
      ThrowPictureError(path_, QStringLiteral("the picture size changed while decoding."));

    // Pictures with alpha are laid over white.
    const bool alpha = decoded.image->matte != MagickFalse;
    std::vector<uint8_t> row(size_t(width) * 3), rgba(alpha ? size_t(width) * 4 : 0);
    for (int y = 0; y < height; ++y) {
      if (alpha) {
        if (!Magick().DispatchImage(decoded.image, 0, y, width, 1, "BGRA", CharPixel, rgba.data(), &ex.e))
          ThrowPictureError(path_, MagickMessage(ex.e));
        for (int x = 0; x < width; ++x) {
          const uint8_t* p = &rgba[4 * size_t(x)];
          const TColor32 c = OverWhite(TColor32(p[3]) << 24 | TColor32(p[2]) << 16 | TColor32(p[1]) << 8 | p[0]);
          row[3 * size_t(x)] = uint8_t(c), row[3 * size_t(x) + 1] = uint8_t(c >> 8), row[3 * size_t(x) + 2] = uint8_t(c >> 16);
        }
      } else if (!Magick().DispatchImage(decoded.image, 0, y, width, 1, "BGR", CharPixel, row.data(), &ex.e)) {
        ThrowPictureError(path_, MagickMessage(ex.e));
      }
      EmitRow(row.data(), y);
    }
  }

 private:
  const char* coder_;
};

}  // namespace

QString MagickLibraryProblem(const char* soname) {
  const TMagickApi api =
      std::strcmp(soname, kMagickLibrary) == 0 ? Magick() : LoadMagickApi(soname);
  if (api.problem.isEmpty()) return QString();
  return QStringLiteral("this format is read by GraphicsMagick, which is not installed (%1); "
                        "install the package libgraphicsmagick-q16-3 (for example with \"sudo "
                        "apt install libgraphicsmagick-q16-3\").")
      .arg(api.problem);
}

#endif  // VEL_LEAN_READERS

std::unique_ptr<TPictureReader> MakeMagickReader([[maybe_unused]] const QString& path,
                                                 [[maybe_unused]] const char* coder) {
#ifndef VEL_LEAN_READERS
  return std::make_unique<TMagickReader>(path, coder);
#else
  // The viewer that self-running albums carry leaves out GraphicsMagick and its formats.
  return nullptr;
#endif
}

QString RareFormatName(const QString& ext) {
  static const char* const kNames[][2] = {
      {"tga", "TGA"}, {"win", "TGA"}, {"vst", "TGA"}, {"vda", "TGA"}, {"icb", "TGA"},
      {"pcx", "PCX"}, {"pcc", "PCX"}, {"scr", "PCX"}, {"rla", "RLA"}, {"rpf", "RLA"},
      {"sgi", "SGI"}, {"rgb", "SGI"}, {"rgba", "SGI"}, {"bw", "SGI"}, {"ppm", "PNM"},
      {"pgm", "PNM"}, {"pbm", "PNM"}, {"pcd", "PCD"}, {"wmf", "WMF"}, {"psd", "PSD"},
      {"pdd", "PSD"}, {"cel", "CEL"}, {"pic", "CEL"}, {"cut", "CUT"}, {"psp", "PSP"},
      {"eps", "EPS"}, {"ico", "ICO"}, {"cur", "CUR"}, {"ani", "ANI"}, {"icl", "ICL"},
      {"exe", "ICL"}, {"dll", "ICL"}, {"emf", "EMF"}};
  for (const auto& n : kNames)
    if (ext == QLatin1String(n[0])) return QLatin1String(n[1]);
  return ext.toUpper();
}

std::unique_ptr<TPictureReader> MakeRareReader(const QString& path, const QString& ext) {
  struct TEntry {
    const char* ext;
    const char* coder;  // GraphicsMagick coder, or null for our own reader
  };
  static const TEntry kMagick[] = {
      {"tga", "TGA"}, {"win", "TGA"}, {"vst", "TGA"}, {"vda", "TGA"}, {"icb", "TGA"},
      {"pcx", "PCX"}, {"pcc", "PCX"}, {"scr", "PCX"}, {"rla", "RLA"}, {"rpf", "RLA"},
      {"sgi", "SGI"}, {"rgb", "SGI"}, {"rgba", "SGI"}, {"bw", "SGI"}, {"ppm", "PNM"},
      {"pgm", "PNM"}, {"pbm", "PNM"}, {"pcd", "PCD"}, {"wmf", "WMF"}};
  for (const TEntry& e : kMagick)
    if (ext == QLatin1String(e.ext)) return MakeMagickReader(path, e.coder);
  if (ext == u"psd" || ext == u"pdd") return MakePsdReader(path);
  if (ext == u"cel" || ext == u"pic") return MakeCelReader(path);
  if (ext == u"cut") return MakeCutReader(path);
  if (ext == u"psp") return MakePspReader(path);
  if (ext == u"eps") return MakeEpsReader(path);
  if (ext == u"ico" || ext == u"cur") return MakeIconReader(path);
  if (ext == u"ani") return MakeAniReader(path);
  if (ext == u"icl" || ext == u"exe" || ext == u"dll") return MakeIconLibraryReader(path);
  if (ext == u"emf") return MakeEmfReader(path);
  return nullptr;
}

}  // namespace vel
