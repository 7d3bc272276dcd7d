// Placeholder until the readers of the rarer formats arrive: no reader for any of them.
#include "services/picture_readers.h"

namespace vel {

std::unique_ptr<TPictureReader> MakeRareReader(const QString&, const QString&) { return nullptr; }

}  // namespace vel
