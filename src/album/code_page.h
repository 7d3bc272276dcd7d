#pragma once
// Texts of albums made on Windows: ZIP entry names without the UTF-8 flag and layout files
// in the Western Windows code page (Windows-1252). What we write is UTF-8.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace vel {

// Windows-1252 bytes as text. The five bytes the code page leaves undefined become the C1
// control characters of the same value, as Windows converts them.
QString FromWindows1252(QByteArrayView bytes);

// The Windows-1252 bytes of text; false when text holds a character the code page lacks.
bool ToWindows1252(const QString& text, QByteArray& bytes);

// Text of a layout file: UTF-16 or UTF-8 when a byte-order mark says so (the mark is
// skipped), UTF-8 when the bytes are valid UTF-8, else Windows-1252.
QString DecodeAlbumText(const QByteArray& data);

}  // namespace vel
