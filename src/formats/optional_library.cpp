/*
 * Opens an optional shared library with dlopen and resolves each named entry point into its slot;
 * when any name is missing, every slot is nulled, the library is closed and a message naming that
 * entry point is returned.
 */
#include "formats/optional_library.h"

#include <dlfcn.h>

namespace vel {

QString LoadOptionalLibrary(const char* soname, std::initializer_list<TLibrarySymbol> symbols) {
  void* lib = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!lib) return QString::fromUtf8(dlerror());
  for (const TLibrarySymbol& s : symbols) {
    *s.Slot = dlsym(lib, s.Name);
    if (*s.Slot) continue;
    for (const TLibrarySymbol& t : symbols) *t.Slot = nullptr;
    dlclose(lib);
    return QStringLiteral("%1 lacks %2").arg(QString::fromUtf8(soname), QString::fromUtf8(s.Name));
  }
  return QString();  // the library stays loaded for the program's life
}

}  // namespace vel
