// Readers of the common formats.
#include "services/readers_common.h"

namespace vel {

std::unique_ptr<TPictureReader> MakeJpegReader(const QString&) { return nullptr; }
std::unique_ptr<TPictureReader> MakePngReader(const QString&) { return nullptr; }
std::unique_ptr<TPictureReader> MakeTiffReader(const QString&) { return nullptr; }
std::unique_ptr<TPictureReader> MakeGifReader(const QString&) { return nullptr; }
std::unique_ptr<TPictureReader> MakeBmpReader(const QString&) { return nullptr; }

}  // namespace vel
