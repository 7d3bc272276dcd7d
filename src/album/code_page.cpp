/*
 * Converts between Windows-1252 bytes and UTF-16 text through one table for bytes 0x80 to 0x9F,
 * with every other byte standing for the code point of the same value. DecodeAlbumText picks a
 * decoding for layout files: a byte-order mark first, then strict UTF-8, then Windows-1252.
 */
#include "album/code_page.h"

#include <QStringConverter>
#include <QStringDecoder>

namespace vel {

namespace {

// 0x80..0x9F; 0 marks the bytes the code page leaves undefined.
constexpr char16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char16_t Unit(uchar byte) {
  // A zero table entry falls through to the byte itself, so an undefined byte such as 0x81 yields
  // U+0081.
  if (byte >= 0x80 && byte < 0xA0 && kHigh[byte - 0x80] != 0) return kHigh[byte - 0x80];
  return byte;
}

}  // namespace

QString FromWindows1252(QByteArrayView bytes) {
  QString text(bytes.size(), Qt::Uninitialized);
  QChar* out = text.data();
  for (const char c : bytes) *out++ = QChar(Unit(uchar(c)));
  return text;
}

bool ToWindows1252(const QString& text, QByteArray& bytes) {
  bytes.clear();
  bytes.reserve(text.size());
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    int found = -1;
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
      found = u;
    } else {
      // Scans the table for a byte whose Unit equals u; because Unit returns undefined bytes
      // unchanged, U+0081 finds 0x81 and round-trips, while a character no byte maps to leaves
      // found at -1 and fails the whole conversion.
      for (int b = 0x80; b < 0xA0 && found < 0; ++b)
        if (Unit(uchar(b)) == u) found = b;
    }
    if (found < 0) return false;
    bytes.append(char(found));
  }
  return true;
}

QString DecodeAlbumText(const QByteArray& data) {
  if (const auto bom = QStringConverter::encodingForData(data)) {
    QStringDecoder decoder(*bom, QStringConverter::Flag::Stateless);  // skips the mark
    return decoder.decode(data);
  }
  QStringDecoder utf8(QStringConverter::Utf8);
  const QString text = utf8.decode(data);
  // Invalid UTF-8 anywhere sends all of the data to Windows-1252, which maps every byte and so
  // cannot fail.
  if (!utf8.hasError()) return text;
  return FromWindows1252(data);
}

}  // namespace vel
