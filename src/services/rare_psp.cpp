/*
 * Supplies no PSP reader; the factory always returns null.
 */
#include "services/rare_formats.h"
namespace vel {
std::unique_ptr<TPictureReader> MakePspReader(const QString&) { return nullptr; }
}
