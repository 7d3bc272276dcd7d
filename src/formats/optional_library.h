#pragma once
// Libraries that are an optional extra of the system (a scanner stack, GraphicsMagick):
// opened when a feature first needs them instead of being linked, so the programs run
// without them and the feature says what to install.
#include <initializer_list>

#include <QString>

namespace vel {

// One entry point to look up: where its address goes, and its name.
struct TLibrarySymbol {
  void** Slot;
  const char* Name;
};

// Where a function pointer receives its address (dlsym's documented use).
template <class F>
void** SymbolSlot(F& function) {
  return reinterpret_cast<void**>(&function);
}

// Opens soname for the program's life and fills every slot. Returns why it cannot be
// used (the loader's message, or the first missing entry point), with every slot left
// null; empty when all were found.
QString LoadOptionalLibrary(const char* soname, std::initializer_list<TLibrarySymbol> symbols);

}  // namespace vel
