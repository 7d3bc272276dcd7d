/*
 * Keeps one program-wide password asker in a function-local static, replaced and read by
 * reference.
 */
#include "services/password_asker.h"

namespace vel {

static TPasswordAsker& Slot() {
  static TPasswordAsker asker;
  return asker;
}

void SetDefaultPasswordAsker(TPasswordAsker asker) { Slot() = std::move(asker); }

const TPasswordAsker& DefaultPasswordAsker() { return Slot(); }

}  // namespace vel
