// Post-link step for programs that carry a self-running album: keeps ELF bytes 128..135
// free for the album marker and offset.
//
// In a 64-bit ELF whose program headers follow the 64-byte file header, bytes 128..135 are
// the offset field of program-header entry 1. The loaders read only the flags of a
// PT_GNU_STACK entry and nothing of a PT_NULL entry, so such an entry is moved to index 1;
// the entries between keep their order, so the PT_PHDR/PT_INTERP-first and sorted PT_LOAD
// rules still hold. Running the step again changes nothing.
//
// usage: elf_reserve PROGRAM
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

constexpr uint32_t kPtNull = 0;
constexpr uint32_t kPtGnuStack = 0x6474e551;
constexpr size_t kEntrySize = 56;

template <typename T>
T Get(const std::vector<unsigned char>& b, size_t at) {
  T v = 0;
  for (size_t i = 0; i < sizeof(T); ++i) v |= T(b[at + i]) << (8 * i);
  return v;
}

int Fail(const char* program, const char* why) {
  std::fprintf(stderr, "elf_reserve: %s: %s\n", program, why);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: elf_reserve PROGRAM\n");
    return 2;
  }
  const char* path = argv[1];
  std::vector<unsigned char> b;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail(path, "cannot open");
    b.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (b.size() < 64 || std::memcmp(b.data(), "\x7f" "ELF", 4) != 0) return Fail(path, "not ELF");
  if (b[4] != 2 || b[5] != 1) return Fail(path, "not a 64-bit little-endian ELF");
  const uint64_t phoff = Get<uint64_t>(b, 32);
  const uint16_t phentsize = Get<uint16_t>(b, 54);
  const uint16_t phnum = Get<uint16_t>(b, 56);
  if (phoff != 64 || phentsize != kEntrySize || phnum < 2 ||
      b.size() < phoff + size_t(phnum) * kEntrySize)
    return Fail(path, "program headers are not right after the file header");

  auto typeAt = [&](size_t i) { return Get<uint32_t>(b, phoff + i * kEntrySize); };
  if (typeAt(1) == kPtNull || typeAt(1) == kPtGnuStack) return 0;
  size_t found = 0;
  for (size_t i = 2; i < phnum && !found; ++i)
    if (typeAt(i) == kPtNull || typeAt(i) == kPtGnuStack) found = i;
  if (!found) return Fail(path, "no PT_NULL or PT_GNU_STACK entry to move to index 1");

  unsigned char* table = b.data() + phoff;
  unsigned char moved[kEntrySize];
  std::memcpy(moved, table + found * kEntrySize, kEntrySize);
  std::memmove(table + 2 * kEntrySize, table + kEntrySize, (found - 1) * kEntrySize);
  std::memcpy(table + kEntrySize, moved, kEntrySize);

  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  if (!out) return Fail(path, "cannot open for writing");
  out.seekp(std::streamoff(phoff));
  out.write(reinterpret_cast<const char*>(table), std::streamsize(size_t(phnum) * kEntrySize));
  if (!out) return Fail(path, "cannot write");
  return 0;
}
