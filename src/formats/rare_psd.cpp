// Photoshop pictures (.psd, .pdd, also the large-document variant): the merged picture
// that follows the layers, raw or PackBits-compressed, in every colour mode Photoshop saves.
#include <algorithm>
#include <cmath>
#include <vector>

#include "formats/rare_formats.h"

namespace vel {

namespace {

// Values of the colour-mode field in the file header; Decode refuses any other value.
enum TPsdMode { kBitmap = 0, kGray = 1, kIndexed = 2, kRgb = 3, kCmyk = 4, kMulti = 7,
                kDuotone = 8, kLab = 9 };

// Applies the sRGB transfer curve to a linear value, then clamps it to 0..1 and rounds to a byte.
// For example, linear 0.002 lies on the straight segment: 12.92 × 0.002 ≈ 0.0258, which becomes
// byte 7.
uint8_t LabToSrgbChannel(double linear) {
  const double v = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
  return uint8_t(std::clamp(v, 0.0, 1.0) * 255 + 0.5);
}

// L*a*b* (D50, as Photoshop keeps it) to sRGB B G R.
void LabToBgr(uint8_t l8, uint8_t a8, uint8_t b8, uint8_t* bgr) {
  // L is stored as 0..255 for 0..100, and a and b are offset by 128. For example, bytes (255, 128,
  // 128) give L = 100, fy = 1 and Y = 1, which is white.
  const double L = l8 * 100.0 / 255, A = a8 - 128.0, B = b8 - 128.0;
  const double fy = (L + 16) / 116, fx = fy + A / 500, fz = fy - B / 200;
  // Inverse of the CIE f function: the cube above 6/29 and the linear segment below it.
  auto f = [](double t) { return t > 6.0 / 29 ? t * t * t : 3 * (6.0 / 29) * (6.0 / 29) * (t - 4.0 / 29); };
  // Scales by the D50 white point, where Y is 1.
  const double X = 0.9642 * f(fx), Y = f(fy), Z = 0.8249 * f(fz);
  // Bradford-adapted XYZ (D50) to linear sRGB.
  const double r = 3.1338561 * X - 1.6168667 * Y - 0.4906146 * Z;
  const double g = -0.9787684 * X + 1.9161415 * Y + 0.0334540 * Z;
  const double b = 0.0719453 * X - 0.2289914 * Y + 1.4052427 * Z;
  // Output is in B G R order, as Decode's row buffer expects.
  bgr[0] = LabToSrgbChannel(b), bgr[1] = LabToSrgbChannel(g), bgr[2] = LabToSrgbChannel(r);
}

class TPsdReader final : public TBufferedPictureReader {
 public:
  using TBufferedPictureReader::TBufferedPictureReader;

  void Decode() override {
    const QByteArray bytes = ReadPictureFileBytes(path_);
    TByteReader in(path_, bytes);
    if (!in.Match("8BPS", 4)) in.Fail(QStringLiteral("this is not a Photoshop picture."));
    in.Skip(4);
    const uint16_t version = in.U16BE();
    // Version 2 is the large-document variant, which uses a 64-bit layer-section length and 32-bit
    // row byte counts.
    if (version != 1 && version != 2) in.Fail(QStringLiteral("unknown Photoshop file version %1.").arg(version));
    const bool large = version == 2;
    in.Skip(6);
    const int channels = in.U16BE();
    const uint32_t h = in.U32BE(), w = in.U32BE();
    const int depth = in.U16BE();
    const int mode = in.U16BE();
    int needed = 0;
    switch (mode) {
      case kBitmap: case kGray: case kIndexed: case kMulti: case kDuotone: needed = 1; break;
      case kRgb: case kLab: needed = 3; break;
      case kCmyk: needed = 4; break;
      default: in.Fail(QStringLiteral("Photoshop colour mode %1 is not supported.").arg(mode));
    }
    // There must be at least the channels the mode needs; 56 is the upper bound accepted.
    if (channels < needed || channels > 56) in.Fail(QStringLiteral("the Photoshop picture is damaged."));
    if (!(depth == 1 && mode == kBitmap) && depth != 8 && depth != 16 && depth != 32)
      in.Fail(QStringLiteral("Photoshop pictures of %1 bits per channel are not supported.").arg(depth));
    // Each side is capped at 2^30 before EmitSize, and the code below works from width() and
    // height() as they stand after it.
    EmitSize(int(std::min<uint32_t>(w, 1u << 30)), int(std::min<uint32_t>(h, 1u << 30)));
    const int width = this->width(), height = this->height();

    const uint32_t colorModeLength = in.U32BE();
    // For indexed mode, the colour-mode section holds 256 reds, then 256 greens, then 256 blues.
    // The loop stores them reversed, so red p[i] lands in palette[i][2].
    TByteReader colorMode = in.Sub(in.Pos(), colorModeLength);
    in.Skip(colorModeLength);
    uint8_t palette[256][3] = {};
    if (mode == kIndexed) {
      const uint8_t* p = colorMode.Take(768);
      for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) palette[i][2 - c] = p[c * 256 + i];
    }
    in.Skip(in.U32BE());                        // image resources
    in.Skip(large ? in.U64BE() : in.U32BE());   // layers and masks
    const int compression = in.U16BE();
    // Only 0 (raw) and 1 (PackBits) are decoded.
    if (compression > 1)
      in.Fail(QStringLiteral("zip-compressed Photoshop pictures are not supported."));

    // Bytes per stored row. For example, width 10 at depth 1 gives 2 bytes, and at depth 16 gives
    // 20.
    const size_t rowBytes = (size_t(width) * depth + 7) / 8;
    // The merged picture is stored channel after channel; we keep 8 bits of the channels
    // the colour mode needs.
    std::vector<std::vector<uint8_t>> planes;
    planes.resize(size_t(needed));
    std::vector<uint64_t> counts;
    // A PackBits image starts with a byte-count table covering every row of every channel, even
    // unused ones. The table is sized no larger than the remaining bytes could hold, so a forged
    // channel × height cannot force a huge allocation.
    if (compression == 1) {
      const uint64_t rows = uint64_t(channels) * height;
      counts.resize(size_t(std::min<uint64_t>(rows, in.Left() / 2)));
      if (counts.size() != rows) in.Truncated();
      for (uint64_t& c : counts) c = large ? in.U32BE() : in.U16BE();
      uint64_t total = 0;
      // Only the rows of the needed channels are summed, because only those are read.
      for (size_t i = 0; i < size_t(needed) * height; ++i) total += counts[i];
      if (total > in.Left()) in.Truncated();
    } else if (uint64_t(rowBytes) * height * needed > in.Left()) {
      in.Truncated();
    }
    std::vector<uint8_t> raw(rowBytes);
    // Channels are read in file order and reading stops after the needed ones, so any extra
    // channels after them are never touched.
    for (int c = 0; c < needed; ++c) {
      planes[size_t(c)].resize(size_t(width) * height);
      for (int y = 0; y < height; ++y) {
        const uint8_t* src;
        if (compression == 1) {
          const uint64_t n = counts[size_t(c) * height + y];
          UnpackBits(in.Take(n), size_t(n), raw);
          src = raw.data();
        } else {
          src = in.Take(rowBytes);
        }
        uint8_t* dst = &planes[size_t(c)][size_t(y) * width];
        ToEightBits(src, dst, width, depth);
      }
    }

    std::vector<uint8_t> row(size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
      const size_t base = size_t(y) * width;
      for (int x = 0; x < width; ++x) {
        uint8_t* o = &row[3 * size_t(x)];
        const size_t i = base + x;
        switch (mode) {
          case kIndexed:
            std::memcpy(o, palette[planes[0][i]], 3);
            break;
          case kRgb:
            o[0] = planes[2][i], o[1] = planes[1][i], o[2] = planes[0][i];
            break;
          // Stored values are already 255 − ink, so each one is scaled by K/255. For example, cyan
          // 255 (no ink) with K 128 gives 128.
          case kCmyk: {
            // Photoshop stores ink amounts inverted: 255 is no ink.
            const int k = planes[3][i];
            o[0] = uint8_t(planes[2][i] * k / 255);
            o[1] = uint8_t(planes[1][i] * k / 255);
            o[2] = uint8_t(planes[0][i] * k / 255);
            break;
          }
          case kLab:
            LabToBgr(planes[0][i], planes[1][i], planes[2][i], o);
            break;
          // Bitmap, grey, multichannel and duotone all show their first channel as grey.
          default:
            o[0] = o[1] = o[2] = planes[0][i];
        }
      }
      EmitRow(row.data(), y);
    }
  }

 private:

  // PackBits: a count byte n, then n + 1 literal bytes (n < 128) or one byte repeated
  // 257 - n times (n > 128). A short row is padded with zeros, a long one cut.
  void UnpackBits(const uint8_t* src, size_t n, std::vector<uint8_t>& out) const {
    // A count byte of 128 is passed over with no output. A literal run is cut to both the input
    // and output that remain, but i still moves by the full count, which ends the loop.
    size_t o = 0, i = 0;
    const size_t size = out.size();
    while (i < n && o < size) {
      const int count = src[i++];
      if (count < 128) {
        const size_t len = std::min<size_t>({size_t(count) + 1, n - i, size - o});
        std::memcpy(&out[o], src + i, len);
        i += size_t(count) + 1;
        o += len;
      } else if (count > 128) {
        if (i >= n) break;
        // For example, count 254 writes the byte 257 − 254 = 3 times.
        const size_t len = std::min<size_t>(257 - size_t(count), size - o);
        std::memset(&out[o], src[i++], len);
        o += len;
      }
    }
    std::fill(out.begin() + std::ptrdiff_t(o), out.end(), uint8_t(0));
  }

  // 16-bit samples keep their first, high byte. 32-bit samples are big-endian floats clamped to
  // 0..1, so 0.5 gives 128, and NaN or infinity gives 0.
  static void ToEightBits(const uint8_t* src, uint8_t* dst, int width, int depth) {
    switch (depth) {
      case 1:  // bitmap mode: a set bit is black
        // Bit 7 of the first byte is x = 0.
        for (int x = 0; x < width; ++x) dst[x] = (src[x >> 3] & (0x80 >> (x & 7))) ? 0 : 255;
        break;
      case 8:
        std::memcpy(dst, src, size_t(width));
        break;
      case 16:
        for (int x = 0; x < width; ++x) dst[x] = src[2 * x];
        break;
      case 32:
        for (int x = 0; x < width; ++x) {
          const uint32_t bits = uint32_t(src[4 * x]) << 24 | uint32_t(src[4 * x + 1]) << 16 |
                                uint32_t(src[4 * x + 2]) << 8 | src[4 * x + 3];
          float v;
          std::memcpy(&v, &bits, 4);
          dst[x] = uint8_t(std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) * 255 + 0.5f : 0);
        }
        break;
    }
  }
};

}  // namespace

std::unique_ptr<TPictureReader> MakePsdReader(const QString& path) {
  return std::make_unique<TPsdReader>(path);
}

}  // namespace vel
