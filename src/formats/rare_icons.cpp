// Windows icons and cursors (.ico, .cur), animated cursors (.ani, first frame) and icon
// libraries (.icl, .exe, .dll: the first icon group of the resources). Of several images
// we take the largest, then the deepest. Transparent parts are drawn on white, the way
// the icon shows on a white window.
#include <vector>

#include <QImage>

#include "formats/rare_formats.h"

namespace vel {

namespace {

constexpr uint16_t kRtIcon = 3;
constexpr uint16_t kRtGroupIcon = 14;

struct TIconImageInfo {
  int width = 0, height = 0, bits = 0;
  bool png = false;
};

bool IsPng(const TByteReader& entry) {
  return entry.Size() >= 8 && std::memcmp(entry.Data(), "\x89PNG\r\n\x1a\n", 8) == 0;
}

// The size and depth of one icon image, from its own header (the directory's figures are
// often wrong, and cursors keep the hot spot where icons keep the depth).
TIconImageInfo PeekIconImage(TByteReader entry) {
  TIconImageInfo info;
  if (IsPng(entry)) {
    entry.Seek(8);
    entry.Skip(4);
    if (!entry.Match("IHDR", 4)) entry.Fail(QStringLiteral("the icon's PNG image is damaged."));
    entry.Skip(4);
    const uint32_t w = entry.U32BE(), h = entry.U32BE();
    info.width = int(std::min<uint32_t>(w, 1u << 30));
    info.height = int(std::min<uint32_t>(h, 1u << 30));
    entry.Skip(1);
    const int colorType = entry.U8();
    info.bits = colorType == 6 ? 32 : colorType == 2 ? 24 : 8;
    info.png = true;
    return info;
  }
  const uint32_t headerSize = entry.U32LE();
  if (headerSize < 40) entry.Fail(QStringLiteral("the icon image has an unknown header."));
  const int32_t w = entry.I32LE();
  const int32_t h = entry.I32LE();
  entry.Skip(2);
  info.bits = entry.U16LE();
  info.width = w;
  info.height = h > 0 ? h / 2 : h;  // the height counts the colour and the mask bitmaps
  return info;
}

bool Better(const TIconImageInfo& a, const TIconImageInfo& b) {
  const int64_t areaA = int64_t(a.width) * a.height, areaB = int64_t(b.width) * b.height;
  return areaA != areaB ? areaA > areaB : a.bits > b.bits;
}

inline void OnWhite(uint8_t* bgr, int b, int g, int r, int a) {
  bgr[0] = uint8_t((b * a + 255 * (255 - a) + 127) / 255);
  bgr[1] = uint8_t((g * a + 255 * (255 - a) + 127) / 255);
  bgr[2] = uint8_t((r * a + 255 * (255 - a) + 127) / 255);
}

// Decodes one icon image (a DIB with its AND mask, or a PNG) into B G R rows on white.
class TIconImageDecoder {
 public:
  explicit TIconImageDecoder(const QString& path) : path_(path) {}

  std::vector<uint8_t> Decode(TByteReader entry, const TIconImageInfo& info) {
    return info.png ? DecodePng(entry, info) : DecodeDib(entry, info);
  }

 private:
  std::vector<uint8_t> DecodePng(const TByteReader& entry, const TIconImageInfo& info) {
    const QImage png = QImage::fromData(entry.Data(), int(entry.Size()), "PNG");
    if (png.isNull() || png.width() != info.width || png.height() != info.height)
      entry.Fail(QStringLiteral("the icon's PNG image is damaged."));
    const QImage argb = png.convertToFormat(QImage::Format_ARGB32);
    std::vector<uint8_t> out(size_t(info.width) * info.height * 3);
    for (int y = 0; y < info.height; ++y) {
      const auto* src = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
      uint8_t* dst = &out[size_t(y) * info.width * 3];
      for (int x = 0; x < info.width; ++x)
        OnWhite(dst + 3 * x, qBlue(src[x]), qGreen(src[x]), qRed(src[x]), qAlpha(src[x]));
    }
    return out;
  }

  std::vector<uint8_t> DecodeDib(TByteReader entry, const TIconImageInfo& info) {
    const uint32_t headerSize = entry.U32LE();
    entry.Seek(16);
    const uint32_t compression = entry.U32LE();
    entry.Seek(32);
    uint32_t colorsUsed = entry.U32LE();
    const int bits = info.bits;
    const int w = info.width, h = info.height;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
      entry.Fail(QStringLiteral("icons of %1 bits per pixel are not supported.").arg(bits));
    if (compression != 0 && !(compression == 3 && bits == 32))
      entry.Fail(QStringLiteral("compressed icon images are not supported."));

    uint8_t palette[256][4] = {};
    entry.Seek(headerSize);
    if (bits <= 8) {
      const uint32_t maxColors = 1u << bits;
      if (colorsUsed == 0 || colorsUsed > maxColors) colorsUsed = maxColors;
      const uint8_t* p = entry.Take(uint64_t(colorsUsed) * 4);
      std::memcpy(palette, p, size_t(colorsUsed) * 4);
    } else if (compression == 3 && headerSize == 40) {
      entry.Skip(12);  // the colour masks; 32-bit icons always use the standard ones
    }
    const size_t xorStride = (size_t(w) * bits + 31) / 32 * 4;
    const size_t andStride = (size_t(w) + 31) / 32 * 4;
    const uint8_t* xorBits = entry.Take(uint64_t(xorStride) * h);
    // Some writers leave the mask out; the image is then fully opaque.
    const uint8_t* andBits =
        entry.Left() >= uint64_t(andStride) * h ? entry.Take(uint64_t(andStride) * h) : nullptr;

    bool useAlpha = false;
    if (bits == 32)
      for (int y = 0; y < h && !useAlpha; ++y)
        for (int x = 0; x < w; ++x)
          if (xorBits[y * xorStride + 4 * size_t(x) + 3] != 0) {
            useAlpha = true;
            break;
          }

    std::vector<uint8_t> out(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y) {
      const uint8_t* src = xorBits + size_t(h - 1 - y) * xorStride;  // bottom-up rows
      const uint8_t* mask = andBits ? andBits + size_t(h - 1 - y) * andStride : nullptr;
      uint8_t* dst = &out[size_t(y) * w * 3];
      for (int x = 0; x < w; ++x) {
        uint8_t* o = dst + 3 * x;
        int b, g, r, a = 255;
        switch (bits) {
          case 32:
            b = src[4 * x], g = src[4 * x + 1], r = src[4 * x + 2];
            if (useAlpha) a = src[4 * x + 3];
            break;
          case 24:
            b = src[3 * x], g = src[3 * x + 1], r = src[3 * x + 2];
            break;
          default: {
            const int perByte = 8 / bits;
            const int shift = 8 - bits * (x % perByte + 1);
            const int index = (src[x / perByte] >> shift) & ((1 << bits) - 1);
            b = palette[index][0], g = palette[index][1], r = palette[index][2];
          }
        }
        if (useAlpha) {
          OnWhite(o, b, g, r, a);
        } else {
          // The screen is ANDed with the mask and XORed with the colour: on white a set
          // mask bit shows the inverted colour (white for the usual black).
          const bool masked = mask && (mask[x >> 3] & (0x80 >> (x & 7)));
          const uint8_t screen = masked ? 0xFF : 0x00;
          o[0] = uint8_t(screen ^ b), o[1] = uint8_t(screen ^ g), o[2] = uint8_t(screen ^ r);
        }
      }
    }
    return out;
  }

  const QString& path_;
};

// A reader that finds one icon image in the file and passes it on.
class TIconReaderBase : public TBufferedPictureReader {
 public:
  using TBufferedPictureReader::TBufferedPictureReader;

  void Decode() override {
    const QByteArray bytes = ReadPictureFileBytes(path_);
    TByteReader file(path_, bytes);
    const TByteReader entry = FindImage(file);
    const TIconImageInfo info = PeekIconImage(entry);
    EmitSize(info.width, info.height);
    const std::vector<uint8_t> bgr = TIconImageDecoder(path_).Decode(entry, info);
    EmitBuffer(bgr.data(), info.width, info.height, std::ptrdiff_t(info.width) * 3,
               TPixelLayout::BGR24);
  }

 protected:
  virtual TByteReader FindImage(const TByteReader& file) = 0;

  // Of the images of one icon, the largest and deepest.
  static TByteReader Best(const std::vector<TByteReader>& images, const TByteReader& file) {
    const TByteReader* best = nullptr;
    TIconImageInfo bestInfo;
    for (const TByteReader& image : images) {
      const TIconImageInfo info = PeekIconImage(image);
      if (!best || Better(info, bestInfo)) best = &image, bestInfo = info;
    }
    if (!best) file.Fail(QStringLiteral("the file holds no icon image."));
    return *best;
  }

  // The best image of an .ico or .cur file (type 1 icon, 2 cursor).
  static TByteReader BestOfIconFile(TByteReader file) {
    if (file.Size() < 6 || file.U16LE() != 0) file.Fail(QStringLiteral("this is not an icon file."));
    const uint16_t type = file.U16LE();
    const uint16_t count = file.U16LE();
    if ((type != 1 && type != 2) || count == 0) file.Fail(QStringLiteral("this is not an icon file."));
    std::vector<TByteReader> images;
    for (int i = 0; i < count; ++i) {
      file.Skip(8);
      const uint32_t size = file.U32LE();
      const uint32_t offset = file.U32LE();
      images.push_back(file.Sub(offset, size));
    }
    return Best(images, file);
  }
};

class TIconReader final : public TIconReaderBase {
 public:
  using TIconReaderBase::TIconReaderBase;

 protected:
  TByteReader FindImage(const TByteReader& file) override { return BestOfIconFile(file); }
};

// RIFF "ACON": the first "icon" chunk of the "fram" list is a whole icon file.
class TAniReader final : public TIconReaderBase {
 public:
  using TIconReaderBase::TIconReaderBase;

 protected:
  TByteReader FindImage(const TByteReader& file) override {
    TByteReader in = file;
    if (!in.Match("RIFF", 4)) in.Fail(QStringLiteral("this is not an animated cursor."));
    in.Skip(8);
    if (!in.Match("ACON", 4)) in.Fail(QStringLiteral("this is not an animated cursor."));
    in.Skip(4);
    while (in.Left() >= 8) {
      const uint8_t* id = in.Take(4);
      const uint32_t size = in.U32LE();
      TByteReader chunk = in.Sub(in.Pos(), std::min<uint64_t>(size, in.Left()));
      in.Skip(std::min<uint64_t>(uint64_t(size) + (size & 1), in.Left()));
      if (std::memcmp(id, "LIST", 4) != 0 || !chunk.Match("fram", 4)) continue;
      chunk.Skip(4);
      while (chunk.Left() >= 8) {
        const uint8_t* sub = chunk.Take(4);
        const uint32_t subSize = chunk.U32LE();
        if (std::memcmp(sub, "icon", 4) == 0) return BestOfIconFile(chunk.Sub(chunk.Pos(), subSize));
        chunk.Skip(std::min<uint64_t>(uint64_t(subSize) + (subSize & 1), chunk.Left()));
      }
    }
    in.Fail(QStringLiteral("the animated cursor holds no frame."));
  }
};

// The resources of a Windows program or library (PE) or of an old 16-bit one (NE, as
// icon libraries are): the first icon group, and the icon images it names.
class TIconLibraryReader final : public TIconReaderBase {
 public:
  using TIconReaderBase::TIconReaderBase;

 protected:
  TByteReader FindImage(const TByteReader& file) override {
    TByteReader in = file;
    if (!in.Match("MZ", 2)) in.Fail(QStringLiteral("this is not an icon library or program file."));
    in.Seek(0x3C);
    const uint32_t header = in.U32LE();
    in.Seek(header);
    if (in.Match("PE\0\0", 4)) return FromPe(file, header);
    if (in.Match("NE", 2)) return FromNe(file, header);
    in.Fail(QStringLiteral("this is not an icon library or program file."));
  }

 private:
  struct TSection {
    uint32_t virtualAddress, virtualSize, rawSize, rawOffset;
  };

  // Up to length bytes at offset: resource sizes are often rounded past the file's end.
  static TByteReader Clamped(const TByteReader& file, uint64_t offset, uint64_t length) {
    if (offset > file.Size()) file.Truncated();
    return file.Sub(offset, std::min(length, file.Size() - offset));
  }

  static TByteReader NoIcons(const TByteReader& file) {
    file.Fail(QStringLiteral("the file holds no icons."));
  }

  // The group directory (GRPICONDIR): six bytes, then 14 bytes per image naming its id.
  template <typename FindIcon>
  static TByteReader FromGroup(TByteReader group, const TByteReader& file, FindIcon findIcon) {
    group.Skip(4);
    const uint16_t count = group.U16LE();
    std::vector<TByteReader> images;
    for (int i = 0; i < count; ++i) {
      group.Skip(12);
      const uint16_t id = group.U16LE();
      TByteReader image(file.Path(), nullptr, 0);
      if (findIcon(id, image)) images.push_back(image);
    }
    return Best(images, file);
  }

  static TByteReader FromPe(const TByteReader& file, uint32_t header) {
    TByteReader in = file;
    in.Seek(uint64_t(header) + 6);
    const uint16_t sectionCount = in.U16LE();
    in.Skip(12);
    const uint16_t optionalSize = in.U16LE();
    in.Skip(2);
    const uint64_t optional = in.Pos();
    const uint16_t magic = in.U16LE();
    const uint64_t dirs = optional + (magic == 0x20b ? 112 : magic == 0x10b ? 96 : 0);
    if (dirs == optional) in.Fail(QStringLiteral("the program file is damaged."));
    in.Seek(dirs - 4);
    if (in.U32LE() < 3) return NoIcons(file);
    in.Seek(dirs + 2 * 8);
    const uint32_t resourceRva = in.U32LE();
    if (resourceRva == 0) return NoIcons(file);

    std::vector<TSection> sections;
    in.Seek(optional + optionalSize);
    for (int i = 0; i < sectionCount; ++i) {
      in.Skip(8);
      TSection s;
      s.virtualSize = in.U32LE();
      s.virtualAddress = in.U32LE();
      s.rawSize = in.U32LE();
      s.rawOffset = in.U32LE();
      in.Skip(16);
      sections.push_back(s);
    }
    auto at = [&](uint32_t rva, uint32_t size) {
      for (const TSection& s : sections) {
        const uint32_t span = std::max(s.virtualSize, s.rawSize);
        if (rva >= s.virtualAddress && uint64_t(rva) - s.virtualAddress < span)
          return file.Sub(uint64_t(s.rawOffset) + (rva - s.virtualAddress), size);
      }
      file.Fail(QStringLiteral("the program file is damaged."));
    };
    // The resource directory spans to the end of its section at most.
    TByteReader res = [&] {
      for (const TSection& s : sections)
        if (resourceRva >= s.virtualAddress && resourceRva - s.virtualAddress < s.rawSize)
          return Clamped(file, uint64_t(s.rawOffset) + (resourceRva - s.virtualAddress),
                         s.rawSize - (resourceRva - s.virtualAddress));
      return NoIcons(file);
    }();

    // A directory: 16 bytes, then 8-byte entries (named ones first, then numbered ones).
    struct TEntry {
      uint32_t name, offset;
    };
    auto entries = [&](uint32_t dirOffset) {
      TByteReader d = Clamped(res, dirOffset, res.Size());
      d.Skip(12);
      const int count = d.U16LE() + d.U16LE();
      std::vector<TEntry> list;
      for (int i = 0; i < count; ++i) {
        TEntry e;
        e.name = d.U32LE();
        e.offset = d.U32LE();
        list.push_back(e);
      }
      return list;
    };
    // The first data of a subdirectory chain (its first name, then its first language).
    auto firstData = [&](uint32_t offset) {
      for (int level = 0; level < 2 && (offset & 0x80000000u); ++level) {
        const auto list = entries(offset & 0x7fffffffu);
        if (list.empty()) return NoIcons(file);
        offset = list.front().offset;
      }
      if (offset & 0x80000000u) return NoIcons(file);
      TByteReader data = res.Sub(offset, 16);
      const uint32_t rva = data.U32LE();
      const uint32_t size = data.U32LE();
      return at(rva, size);
    };
    auto typeDir = [&](uint16_t type) -> int64_t {
      for (const TEntry& e : entries(0))
        if (e.name == type && (e.offset & 0x80000000u)) return e.offset & 0x7fffffffu;
      return -1;
    };

    const int64_t groups = typeDir(kRtGroupIcon);
    const int64_t icons = typeDir(kRtIcon);
    if (groups < 0 || icons < 0) return NoIcons(file);
    const auto groupList = entries(uint32_t(groups));
    if (groupList.empty()) return NoIcons(file);
    const TByteReader group = firstData(groupList.front().offset);
    const auto iconList = entries(uint32_t(icons));
    return FromGroup(group, file, [&](uint16_t id, TByteReader& image) {
      for (const TEntry& e : iconList)
        if (e.name == id) {
          image = firstData(e.offset);
          return true;
        }
      return false;
    });
  }

  static TByteReader FromNe(const TByteReader& file, uint32_t header) {
    TByteReader in = file;
    in.Seek(uint64_t(header) + 0x24);
    const uint16_t tableOffset = in.U16LE();
    in.Seek(uint64_t(header) + tableOffset);
    const uint16_t shift = in.U16LE();
    if (shift > 16) in.Fail(QStringLiteral("the icon library is damaged."));
    struct TResource {
      uint16_t type, id;
      uint64_t offset, length;
    };
    std::vector<TResource> resources;
    for (;;) {
      const uint16_t type = in.U16LE();
      if (type == 0) break;
      const uint16_t count = in.U16LE();
      in.Skip(4);
      for (int i = 0; i < count; ++i) {
        TResource r;
        r.type = type;
        r.offset = uint64_t(in.U16LE()) << shift;
        r.length = uint64_t(in.U16LE()) << shift;
        in.Skip(2);
        r.id = in.U16LE();
        in.Skip(4);
        resources.push_back(r);
      }
    }
    // Numbered types and names carry the top bit.
    for (const TResource& g : resources) {
      if (g.type != (0x8000 | kRtGroupIcon)) continue;
      const TByteReader group = Clamped(file, g.offset, g.length);
      return FromGroup(group, file, [&](uint16_t id, TByteReader& image) {
        for (const TResource& r : resources)
          if (r.type == (0x8000 | kRtIcon) && r.id == (0x8000 | id)) {
            image = Clamped(file, r.offset, r.length);
            return true;
          }
        return false;
      });
    }
    return NoIcons(file);
  }
};

}  // namespace

std::unique_ptr<TPictureReader> MakeIconReader(const QString& path) {
  return std::make_unique<TIconReader>(path);
}
std::unique_ptr<TPictureReader> MakeAniReader(const QString& path) {
  return std::make_unique<TAniReader>(path);
}
std::unique_ptr<TPictureReader> MakeIconLibraryReader(const QString& path) {
  return std::make_unique<TIconLibraryReader>(path);
}

}  // namespace vel
