#pragma once
// Readers of the rarer picture formats and the small byte-parsing helpers they share.
// Every reader loads the whole file, parses it with bounds checks and hands the decoded
// picture on through TBufferedPictureReader.
#include <cstdint>
#include <cstring>
#include <memory>

#include <QByteArray>
#include <QString>

#include "formats/picture_readers.h"

namespace vel {

// A bounds-checked view of bytes. Every read past the end throws "the file is damaged or
// truncated" naming the file, so parsers never touch memory outside the buffer.
class TByteReader {
 public:
  TByteReader(const QString& path, const uint8_t* data, size_t size)
      : path_(&path), data_(data), size_(size) {}
  TByteReader(const QString& path, const QByteArray& bytes)
      : TByteReader(path, reinterpret_cast<const uint8_t*>(bytes.constData()),
                    size_t(bytes.size())) {}

  size_t Size() const { return size_; }
  size_t Pos() const { return pos_; }
  size_t Left() const { return size_ - pos_; }
  const uint8_t* Data() const { return data_; }
  void Seek(uint64_t pos) {
    if (pos > size_) Truncated();
    pos_ = size_t(pos);
  }
  void Skip(uint64_t n) {
    if (n > Left()) Truncated();
    pos_ += size_t(n);
  }
  // n bytes from the current position (checked), advancing past them.
  const uint8_t* Take(uint64_t n) {
    if (n > Left()) Truncated();
    const uint8_t* p = data_ + pos_;
    pos_ += size_t(n);
    return p;
  }
  // A sub-view of n bytes at absolute offset off (checked).
  TByteReader Sub(uint64_t off, uint64_t n) const {
    if (off > size_ || n > size_ - off) Truncated();
    return TByteReader(*path_, data_ + off, size_t(n));
  }
  uint8_t U8() { return *Take(1); }
  uint16_t U16LE() { const uint8_t* p = Take(2); return uint16_t(p[0] | p[1] << 8); }
  uint16_t U16BE() { const uint8_t* p = Take(2); return uint16_t(p[0] << 8 | p[1]); }
  uint32_t U32LE() {
    const uint8_t* p = Take(4);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }
  uint32_t U32BE() {
    const uint8_t* p = Take(4);
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
  }
  uint64_t U64BE() { uint64_t hi = U32BE(); return hi << 32 | U32BE(); }
  int32_t I32LE() { return int32_t(U32LE()); }
  bool Match(const char* magic, size_t n) const {
    return Left() >= n && std::memcmp(data_ + pos_, magic, n) == 0;
  }
  [[noreturn]] void Truncated() const;
  [[noreturn]] void Fail(const QString& what) const;
  const QString& Path() const { return *path_; }

 private:
  const QString* path_;
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// The reader classes of the formats we parse ourselves.
std::unique_ptr<TPictureReader> MakeMagickReader(const QString& path, const char* coder);
// GraphicsMagick's library, loaded when a picture of one of its formats is first read.
inline constexpr const char kMagickLibrary[] = "libGraphicsMagick-Q16.so.3";
// Empty when the library (soname) can be used; otherwise why not and how to get it, to
// follow "Unable to read PICTURE: ".
QString MagickLibraryProblem(const char* soname = kMagickLibrary);
std::unique_ptr<TPictureReader> MakeCelReader(const QString& path);
std::unique_ptr<TPictureReader> MakeCutReader(const QString& path);
std::unique_ptr<TPictureReader> MakePsdReader(const QString& path);
std::unique_ptr<TPictureReader> MakePspReader(const QString& path);
std::unique_ptr<TPictureReader> MakeEpsReader(const QString& path);
std::unique_ptr<TPictureReader> MakeEmfReader(const QString& path);
std::unique_ptr<TPictureReader> MakeIconReader(const QString& path);         // .ico .cur
std::unique_ptr<TPictureReader> MakeAniReader(const QString& path);          // .ani
std::unique_ptr<TPictureReader> MakeIconLibraryReader(const QString& path);  // .icl .exe .dll

}  // namespace vel
