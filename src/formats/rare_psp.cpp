// Paint Shop Pro pictures (.psp, file format 3 of Paint Shop Pro 5 and later): the raster
// layers, each stored channel by channel (uncompressed, run-length or zlib), laid over
// each other bottom to top with their opacity and transparency, on white.
#include <algorithm>
#include <vector>

#include <zlib.h>

#include "formats/rare_formats.h"

namespace vel {

namespace {

enum TPspBlock { kImageBlock = 0, kColorBlock = 2, kLayerStartBlock = 3, kLayerBlock = 4,
                 kChannelBlock = 5 };
enum TPspCompression { kNone = 0, kRle = 1, kLz77 = 2 };

struct TPspBlockHeader {
  int id = -1;
  uint64_t initialLength = 0;  // format 3 only: the length of the block's first chunk
  uint64_t start = 0, end = 0;  // the block's data
};

class TPspReader final : public TBufferedPictureReader {
 public:
  using TBufferedPictureReader::TBufferedPictureReader;

  void Decode() override {
    const QByteArray bytes = ReadPictureFileBytes(path_);
    TByteReader in(path_, bytes);
    static const char kSignature[] = "Paint Shop Pro Image File\n\x1a";
    if (!in.Match(kSignature, sizeof kSignature - 1))
      in.Fail(QStringLiteral("this is not a Paint Shop Pro picture."));
    in.Seek(32);
    major_ = in.U16LE();
    in.Skip(2);
    if (major_ < 3) in.Fail(QStringLiteral("Paint Shop Pro files before version 5 are not supported."));

    bool haveImage = false;
    while (in.Left() > 0) {
      const TPspBlockHeader block = ReadBlockHeader(in);
      if (block.id < 0) break;
      TByteReader body = in.Sub(block.start, block.end - block.start);
      if (block.id == kImageBlock) {
        ReadImageAttributes(body, block);
        haveImage = true;
      } else if (block.id == kColorBlock) {
        ReadPalette(body);
      } else if (block.id == kLayerStartBlock) {
        if (!haveImage) in.Fail(QStringLiteral("the Paint Shop Pro picture has no image header."));
        ReadLayers(body);
      }
      in.Seek(block.end);
    }
    if (!haveImage) in.Fail(QStringLiteral("the Paint Shop Pro picture has no image header."));
    if (layersDrawn_ == 0) in.Fail(QStringLiteral("the Paint Shop Pro picture has no raster layer."));

    for (int y = 0; y < height(); ++y) EmitRow(&canvas_[size_t(y) * width() * 3], y);
  }

 private:
  // "~BK\0", the block id, then (format 3) the first chunk's length and the total length,
  // or (format 4 on) the total length alone. A block ends at the end of its parent at most.
  TPspBlockHeader ReadBlockHeader(TByteReader& in) const {
    TPspBlockHeader h;
    if (in.Left() < 4 || !in.Match("~BK\0", 4)) return h;
    in.Skip(4);
    h.id = in.U16LE();
    if (major_ < 4) h.initialLength = in.U32LE();
    const uint64_t total = in.U32LE();
    h.start = in.Pos();
    h.end = h.start + std::min<uint64_t>(total, in.Left());
    return h;
  }

  // Where the block's first chunk ends: its own length field from format 4 on.
  uint64_t ChunkEnd(TByteReader& body, const TPspBlockHeader& block) const {
    const uint64_t start = body.Pos();
    if (major_ >= 4) return start + body.U32LE();
    return start + block.initialLength;
  }

  void ReadImageAttributes(TByteReader body, const TPspBlockHeader& block) {
    ChunkEnd(body, block);
    const int32_t w = body.I32LE(), h = body.I32LE();
    body.Skip(9);  // resolution and its unit
    compression_ = body.U16LE();
    depth_ = body.U16LE();
    body.Skip(2 + 4);
    grayscale_ = body.U8() != 0;
    if (compression_ > kLz77)
      body.Fail(QStringLiteral("this Paint Shop Pro compression (%1) is not supported.").arg(compression_));
    if (depth_ != 1 && depth_ != 4 && depth_ != 8 && depth_ != 24 && depth_ != 48 &&
        !(depth_ == 16 && grayscale_))
      body.Fail(QStringLiteral("Paint Shop Pro pictures of %1 bits are not supported.").arg(depth_));
    bytesPerSample_ = depth_ == 16 || depth_ == 48 ? 2 : 1;
    EmitSize(w, h);
    canvas_.assign(size_t(width()) * height() * 3, 0xFF);
  }

  // Palette entries are Windows RGBQUADs: blue, green, red, reserved.
  void ReadPalette(TByteReader body) {
    const uint64_t start = body.Pos();
    const uint32_t chunkLength = major_ >= 4 ? body.U32LE() : 0;
    const uint32_t count = std::min<uint32_t>(body.U32LE(), 256);
    if (major_ >= 4) body.Seek(start + std::max<uint32_t>(chunkLength, 8));
    const uint8_t* p = body.Take(uint64_t(count) * 4);
    for (uint32_t i = 0; i < count; ++i) std::memcpy(palette_[i], p + 4 * i, 3);
    havePalette_ = true;
  }

  void ReadLayers(TByteReader bank) {
    while (bank.Left() > 0) {
      const TPspBlockHeader block = ReadBlockHeader(bank);
      if (block.id < 0) break;
      if (block.id == kLayerBlock) ReadLayer(bank.Sub(block.start, block.end - block.start), block);
      bank.Seek(block.end);
    }
  }

  void ReadLayer(TByteReader layer, const TPspBlockHeader& block) {
    int32_t imageRect[4], savedRect[4];
    int type, opacity, channelCount;
    bool visible;
    uint64_t channelsStart;
    if (major_ >= 4) {
      const uint64_t infoEnd = ChunkEnd(layer, block);
      layer.Skip(layer.U16LE());  // name
      type = layer.U8();
      for (int32_t& v : imageRect) v = layer.I32LE();
      for (int32_t& v : savedRect) v = layer.I32LE();
      opacity = layer.U8();
      layer.Skip(1);  // blend mode: every layer is laid on normally
      visible = (layer.U8() & 1) != 0;
      // 1 raster, 2 floating raster selection; vector, adjustment and group layers
      // keep no pixels of their own.
      if (type != 1 && type != 2) return;
      layer.Seek(infoEnd);
      // Newer files may put a sub-block before the bitmap chunk.
      if (layer.Match("~BK\0", 4)) {
        layer.Skip(6);
        layer.Skip(layer.U32LE());
      }
      const uint64_t bitmapStart = layer.Pos();
      const uint32_t bitmapLength = layer.U32LE();
      layer.Skip(2);  // bitmap count
      channelCount = layer.U16LE();
      channelsStart = bitmapStart + bitmapLength;
    } else {
      layer.Skip(256);  // name
      type = layer.U8();
      for (int32_t& v : imageRect) v = layer.I32LE();
      for (int32_t& v : savedRect) v = layer.I32LE();
      opacity = layer.U8();
      layer.Skip(1);
      visible = layer.U8() != 0;
      layer.Skip(2 + 32 + 3 + 2 + 40 + 2);  // flags, mask rectangles, blend ranges, bitmaps
      channelCount = layer.U16LE();
      channelsStart = block.initialLength;
      (void)type;  // format 3 knows only raster layers and floating selections
    }
    if (!visible || opacity == 0) return;
    const int64_t lw = int64_t(savedRect[2]) - savedRect[0];
    const int64_t lh = int64_t(savedRect[3]) - savedRect[1];
    if (lw <= 0 || lh <= 0 || channelCount <= 0) return;
    CheckPictureSize(path_, int(std::min<int64_t>(lw, 1 << 30)), int(std::min<int64_t>(lh, 1 << 30)));

    std::vector<uint8_t> planes[4], mask;
    layer.Seek(channelsStart);
    for (int i = 0; i < channelCount && layer.Left() > 0; ++i) {
      const TPspBlockHeader channel = ReadBlockHeader(layer);
      if (channel.id < 0) break;
      if (channel.id == kChannelBlock) {
        TByteReader body = layer.Sub(channel.start, channel.end - channel.start);
        const uint64_t dataStart = ChunkEnd(body, channel);
        const uint32_t compressedLength = body.U32LE();
        body.Skip(4);
        const int bitmapType = body.U16LE(), channelType = body.U16LE();
        body.Seek(dataStart);
        const TByteReader data = body.Sub(dataStart, std::min<uint64_t>(compressedLength, body.Left()));
        if (bitmapType == 0 && channelType <= 3)
          planes[channelType] = ReadChannel(data, int(lw), int(lh), false);
        else if (bitmapType == 1)
          mask = ReadChannel(data, int(lw), int(lh), true);
      }
      layer.Seek(channel.end);
    }
    Draw(planes, mask, int64_t(imageRect[0]) + savedRect[0], int64_t(imageRect[1]) + savedRect[1],
         int(lw), int(lh), opacity);
  }

  size_t Stride(int w, bool mask) const {
    return !mask && depth_ < 8 ? ((size_t(w) * depth_ + 7) / 8 + 3) / 4 * 4 : size_t(w) * bytesPerSample_;
  }

  std::vector<uint8_t> ReadChannel(TByteReader data, int w, int h, bool mask) const {
    std::vector<uint8_t> plane(Stride(w, mask) * h);
    size_t o = 0;
    switch (compression_) {
      case kNone:
        std::memcpy(plane.data(), data.Take(plane.size()), plane.size());
        o = plane.size();
        break;
      case kRle:
        // A count above 128 repeats the next byte count - 128 times; otherwise count
        // literal bytes follow.
        while (o < plane.size() && data.Left() > 0) {
          const int count = data.U8();
          if (count > 128) {
            const uint8_t v = data.U8();
            const size_t n = std::min<size_t>(size_t(count - 128), plane.size() - o);
            std::memset(&plane[o], v, n);
            o += n;
          } else {
            const size_t n = std::min<size_t>(size_t(count), plane.size() - o);
            std::memcpy(&plane[o], data.Take(count), n);
            o += n;
          }
        }
        break;
      case kLz77: {
        z_stream z{};
        if (inflateInit(&z) != Z_OK) data.Fail(QStringLiteral("the decompressor cannot start."));
        z.next_in = const_cast<Bytef*>(data.Data());
        z.avail_in = uInt(std::min<size_t>(data.Size(), UINT32_MAX));
        z.next_out = plane.data();
        z.avail_out = uInt(plane.size());
        const int rc = inflate(&z, Z_FINISH);
        o = plane.size() - z.avail_out;
        inflateEnd(&z);
        if (rc != Z_STREAM_END && rc != Z_BUF_ERROR && rc != Z_OK)
          data.Fail(QStringLiteral("a compressed layer is damaged."));
        break;
      }
    }
    if (o < plane.size()) data.Fail(QStringLiteral("the file is damaged or truncated."));
    return plane;
  }

  // Lays one layer over the canvas at (x0, y0).
  // The layer's place is kept in 64 bits: a rectangle near the ends of the 32-bit range must
  // neither wrap into the picture nor overflow.
  void Draw(const std::vector<uint8_t> (&planes)[4], const std::vector<uint8_t>& mask, int64_t x0,
            int64_t y0, int w, int h, int opacity) {
    const bool rgb = depth_ == 24 || depth_ == 48;
    if (rgb ? planes[1].empty() || planes[2].empty() || planes[3].empty() : planes[0].empty()) return;
    const int hi = bytesPerSample_ - 1;  // samples are little-endian; keep the high byte
    const size_t stride = Stride(w, false), maskStride = Stride(w, true);
    for (int y = 0; y < h; ++y) {
      const int64_t cy = y0 + y;
      if (cy < 0 || cy >= height()) continue;
      for (int x = 0; x < w; ++x) {
        const int64_t cx = x0 + x;
        if (cx < 0 || cx >= width()) continue;
        const size_t s = y * stride + size_t(x) * bytesPerSample_ + hi;
        uint8_t bgr[3];
        if (rgb) {
          bgr[0] = planes[3][s], bgr[1] = planes[2][s], bgr[2] = planes[1][s];
        } else {
          int index;
          const uint8_t* row = &planes[0][y * stride];
          switch (depth_) {
            case 1: index = row[x >> 3] >> (7 - (x & 7)) & 1; break;
            case 4: index = x & 1 ? row[x >> 1] & 15 : row[x >> 1] >> 4; break;
            default: index = planes[0][s];
          }
          if (havePalette_ && !(grayscale_ && depth_ >= 8)) std::memcpy(bgr, palette_[index], 3);
          else bgr[0] = bgr[1] = bgr[2] = uint8_t(depth_ == 1 ? index * 255 : depth_ == 4 ? index * 17 : index);
        }
        int alpha = opacity;
        if (!mask.empty()) alpha = alpha * mask[y * maskStride + size_t(x) * bytesPerSample_ + hi] / 255;
        uint8_t* d = &canvas_[(size_t(cy) * width() + cx) * 3];
        for (int c = 0; c < 3; ++c) d[c] = uint8_t((bgr[c] * alpha + d[c] * (255 - alpha) + 127) / 255);
      }
    }
    ++layersDrawn_;
  }

  int major_ = 0;
  int compression_ = 0, depth_ = 0, bytesPerSample_ = 1;
  bool grayscale_ = false, havePalette_ = false;
  uint8_t palette_[256][3] = {};
  std::vector<uint8_t> canvas_;
  int layersDrawn_ = 0;
};

}  // namespace

std::unique_ptr<TPictureReader> MakePspReader(const QString& path) {
  return std::make_unique<TPspReader>(path);
}

}  // namespace vel
