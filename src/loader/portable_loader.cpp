// The start of a portable self-running album: a small program of its own, linked statically
// so that it runs on any 64-bit Linux. The file it starts from holds, after this program,
// the viewer's runtime (the viewer, its dynamic loader, C library, libraries and Qt plugins
// as a zstd-compressed ustar archive), a trailer naming where that lies and its SHA-256, and
// then the album (marker 250 at byte 128, the album's offset at byte 132).
//
// On start it unpacks the runtime once into $XDG_CACHE_HOME/velloria/runtime/<sha-256>
// (private to the user; written into a temporary folder and renamed into place, so two
// albums started at once never see half a runtime), checking the hash as it goes, and
// starts the viewer there through the carried dynamic loader with the carried libraries
// first. When the viewer cannot start, it says why on the terminal and through the
// desktop's own message tools.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nettle/sha2.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr char kTrailerMagic[16] = {'V', 'E', 'L', 'L', 'O', 'R', 'I', 'A',
                                    '-', 'R', 'U', 'N', 'T', 'I', 'M', 'E'};
constexpr size_t kTrailerSize = 64;
constexpr uint32_t kAlbumMarker = 250;

std::string gSelf;        // the album file, as the viewer is to open it
std::string gUnfinished;  // a folder being unpacked, removed when the start fails

void RemoveTree(const std::string& path);

uint64_t Le(const unsigned char* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

bool HaveDesktop() { return getenv("DISPLAY") || getenv("WAYLAND_DISPLAY"); }

// Whether program is found on PATH.
bool OnPath(const char* program) {
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string file = dirs.substr(start, end - start);
    if (file.empty()) file = ".";
    file += "/";
    file += program;
    if (access(file.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Runs argv (from PATH) and waits; true when it ran and succeeded.
bool RunTool(std::vector<const char*> argv) {
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv.data()),
                   environ) != 0)
    return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Tells the user why the album cannot be shown: on the terminal, and where a desktop runs,
// through the first of its message tools that is there and works.
[[noreturn]] void Refuse(const std::string& why, int code = 1) {
  if (!gUnfinished.empty()) RemoveTree(gUnfinished);
  const std::string text = "This album cannot be shown: " + why;
  std::fprintf(stderr, "%s: %s\n", gSelf.empty() ? "velloria" : gSelf.c_str(), text.c_str());
  if (HaveDesktop()) {
    struct TTool {
      const char* name;
      std::vector<const char*> argv;
    };
    const TTool tools[] = {
        {"notify-send", {"notify-send", "--app-name=Velloria", "--icon=dialog-error", "Velloria",
                         text.c_str()}},
        {"zenity", {"zenity", "--error", "--title=Velloria", "--no-markup", "--text", text.c_str()}},
        {"kdialog", {"kdialog", "--title", "Velloria", "--error", text.c_str()}},
        {"xmessage", {"xmessage", "-center", text.c_str()}},
    };
    for (const TTool& t : tools)
      if (OnPath(t.name) && RunTool(t.argv)) break;
  }
  std::exit(code);
}

std::string ErrnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

// ---- reading the file ------------------------------------------------------------------

struct TRuntimeInfo {
  uint64_t Offset = 0;
  uint64_t Size = 0;
  unsigned char Hash[32] = {};
};

bool ReadAt(int fd, void* buffer, size_t size, uint64_t at) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    const ssize_t n = pread(fd, p, size, off_t(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
    at += uint64_t(n);
  }
  return true;
}

TRuntimeInfo ReadTrailer(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) Refuse(ErrnoText("cannot read the album file"));
  const uint64_t fileSize = uint64_t(st.st_size);
  // With an album appended, the trailer ends where the album begins; without one, at the end.
  uint64_t end = fileSize;
  unsigned char head[8];
  if (fileSize >= 136 && ReadAt(fd, head, 8, 128) && Le(head, 4) == kAlbumMarker)
    end = Le(head + 4, 4);
  unsigned char t[kTrailerSize];
  TRuntimeInfo info;
  if (end < kTrailerSize || end > fileSize || !ReadAt(fd, t, kTrailerSize, end - kTrailerSize) ||
      std::memcmp(t, kTrailerMagic, sizeof kTrailerMagic) != 0)
    Refuse("the viewer it carries is missing or damaged (no runtime found in the file).");
  info.Offset = Le(t + 16, 8);
  info.Size = Le(t + 24, 8);
  std::memcpy(info.Hash, t + 32, 32);
  if (info.Offset > end - kTrailerSize || info.Size != end - kTrailerSize - info.Offset)
    Refuse("the viewer it carries is damaged (its runtime does not fit the file).");
  return info;
}

std::string Hex(const unsigned char* bytes, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[bytes[i] >> 4];
    s += digits[bytes[i] & 15];
  }
  return s;
}

// ---- unpacking -------------------------------------------------------------------------

// Writes the files of a ustar stream under a folder. Only plain files and folders with
// relative names that stay inside are accepted.
class TTarWriter {
 public:
  explicit TTarWriter(std::string root) : root_(std::move(root)) {}
  ~TTarWriter() {
    if (fd_ >= 0) close(fd_);
  }

  void Feed(const unsigned char* data, size_t size) {
    while (size > 0) {
      if (remaining_ > 0) {
        const size_t n = size < remaining_ ? size : size_t(remaining_);
        if (fd_ >= 0) WriteAll(data, n);
        data += n;
        size -= n;
        remaining_ -= n;
        if (remaining_ == 0 && fd_ >= 0) {
          if (close(fd_) != 0) Refuse(ErrnoText("cannot write " + name_));
          fd_ = -1;
        }
        continue;
      }
      if (padding_ > 0) {
        const size_t n = size < padding_ ? size : padding_;
        data += n;
        size -= n;
        padding_ -= n;
        continue;
      }
      const size_t n = size < 512 - filled_ ? size : 512 - filled_;
      std::memcpy(header_ + filled_, data, n);
      filled_ += n;
      data += n;
      size -= n;
      if (filled_ == 512) {
        filled_ = 0;
        Header();
      }
    }
  }

  bool Finished() const { return ended_ && remaining_ == 0 && fd_ < 0; }

 private:
  static uint64_t Octal(const unsigned char* p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n && p[i] >= '0' && p[i] <= '7'; ++i) v = v * 8 + (p[i] - '0');
    return v;
  }

  void Header() {
    if (ended_) return;
    bool zero = true;
    for (unsigned char c : header_) zero = zero && c == 0;
    if (zero) {
      ended_ = true;
      return;
    }
    if (std::memcmp(header_ + 257, "ustar", 5) != 0) Damaged();
    std::string name(reinterpret_cast<char*>(header_ + 345), strnlen(reinterpret_cast<char*>(header_ + 345), 155));
    if (!name.empty()) name += '/';
    name.append(reinterpret_cast<char*>(header_), strnlen(reinterpret_cast<char*>(header_), 100));
    while (name.compare(0, 2, "./") == 0) name.erase(0, 2);
    while (!name.empty() && name.back() == '/') name.pop_back();
    const mode_t mode = mode_t(Octal(header_ + 100, 8)) & 0755;
    const uint64_t size = Octal(header_ + 124, 12);
    const char type = char(header_[156]);
    if (name.empty() || name == ".") return;
    if (name[0] == '/' || name == ".." || name.compare(0, 3, "../") == 0 ||
        name.find("/../") != std::string::npos ||
        (name.size() >= 3 && name.compare(name.size() - 3, 3, "/..") == 0))
      Damaged();
    name_ = name;
    const std::string path = root_ + "/" + name;
    if (type == '5') {
      if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        Refuse(ErrnoText("cannot create " + path));
    } else if (type == '0' || type == '\0') {
      fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode | 0600);
      if (fd_ < 0) Refuse(ErrnoText("cannot create " + path));
      remaining_ = size;
      padding_ = size_t((512 - size % 512) % 512);
      if (size == 0) {
        close(fd_);
        fd_ = -1;
      }
    } else {
      Damaged();
    }
  }

  void WriteAll(const unsigned char* data, size_t n) {
    while (n > 0) {
      const ssize_t w = write(fd_, data, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) Refuse(ErrnoText("cannot write " + root_ + "/" + name_));
      data += w;
      n -= size_t(w);
    }
  }

  [[noreturn]] static void Damaged() {
    Refuse("the viewer it carries is damaged (its runtime cannot be unpacked).");
  }

  std::string root_;
  std::string name_;
  unsigned char header_[512] = {};
  size_t filled_ = 0;
  uint64_t remaining_ = 0;
  size_t padding_ = 0;
  int fd_ = -1;
  bool ended_ = false;
};

void RemoveTree(const std::string& path) {
  if (DIR* dir = opendir(path.c_str())) {
    while (const dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      const std::string child = path + "/" + name;
      struct stat st {};
      if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) RemoveTree(child);
      else unlink(child.c_str());
    }
    closedir(dir);
  }
  rmdir(path.c_str());
}

void MakePrivateFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    Refuse(ErrnoText("cannot create the folder " + path));
}

// Unpacks the runtime into folder/<hash> unless it is there already; returns that folder.
std::string Unpack(int fd, const TRuntimeInfo& info) {
  std::string cache;
  const char* xdg = getenv("XDG_CACHE_HOME");
  if (xdg && xdg[0] == '/') {
    cache = xdg;
  } else {
    const char* home = getenv("HOME");
    if (!home || home[0] != '/') Refuse("neither XDG_CACHE_HOME nor HOME names a folder for its files.");
    cache = std::string(home) + "/.cache";
  }
  MakePrivateFolder(cache);
  MakePrivateFolder(cache + "/velloria");
  const std::string runtimes = cache + "/velloria/runtime";
  MakePrivateFolder(runtimes);
  const std::string target = runtimes + "/" + Hex(info.Hash, sizeof info.Hash);
  struct stat st {};
  if (stat((target + "/leafturn").c_str(), &st) == 0) return target;

  // The hash first: nothing of a damaged runtime is written.
  std::vector<unsigned char> in(1 << 20), out(1 << 20);
  struct sha256_ctx sha;
  sha256_init(&sha);
  for (uint64_t done = 0; done < info.Size;) {
    const size_t n = size_t(std::min<uint64_t>(in.size(), info.Size - done));
    if (!ReadAt(fd, in.data(), n, info.Offset + done)) Refuse(ErrnoText("cannot read the album file"));
    sha256_update(&sha, n, in.data());
    done += n;
  }
  unsigned char digest[SHA256_DIGEST_SIZE];
  sha256_digest(&sha, sizeof digest, digest);
  if (std::memcmp(digest, info.Hash, sizeof digest) != 0)
    Refuse("the viewer it carries is damaged (its checksum does not match). Copy the album again.");

  // What an unpacking that was cut short (power loss, kill) left behind a day ago or more.
  if (DIR* dir = opendir(runtimes.c_str())) {
    while (const dirent* e = readdir(dir)) {
      const std::string stale = runtimes + "/" + e->d_name;
      struct stat old {};
      if (std::strncmp(e->d_name, ".unpack-", 8) == 0 && lstat(stale.c_str(), &old) == 0 &&
          S_ISDIR(old.st_mode) && old.st_mtime < time(nullptr) - 86400)
        RemoveTree(stale);
    }
    closedir(dir);
  }
  std::string pattern = runtimes + "/.unpack-XXXXXX";
  if (!mkdtemp(pattern.data())) Refuse(ErrnoText("cannot create a folder in " + runtimes));
  gUnfinished = pattern;
  ZSTD_DCtx* zstd = ZSTD_createDCtx();
  if (!zstd) Refuse("out of memory.");
  ZSTD_DCtx_setParameter(zstd, ZSTD_d_windowLogMax, 27);
  TTarWriter tar(gUnfinished);
  size_t pending = 1;  // what the frame still needs; 0 once it ended
  for (uint64_t done = 0; done < info.Size && !ZSTD_isError(pending);) {
    const size_t n = size_t(std::min<uint64_t>(in.size(), info.Size - done));
    if (!ReadAt(fd, in.data(), n, info.Offset + done)) Refuse(ErrnoText("cannot read the album file"));
    done += n;
    ZSTD_inBuffer input{in.data(), n, 0};
    while (input.pos < input.size && !ZSTD_isError(pending)) {
      ZSTD_outBuffer output{out.data(), out.size(), 0};
      pending = ZSTD_decompressStream(zstd, &output, &input);
      tar.Feed(out.data(), output.pos);
    }
  }
  // Output the decoder may still hold when the frame has not ended with the input.
  for (bool more = pending != 0 && !ZSTD_isError(pending); more;) {
    ZSTD_inBuffer input{nullptr, 0, 0};
    ZSTD_outBuffer output{out.data(), out.size(), 0};
    pending = ZSTD_decompressStream(zstd, &output, &input);
    tar.Feed(out.data(), output.pos);
    more = !ZSTD_isError(pending) && output.pos == output.size;
  }
  ZSTD_freeDCtx(zstd);
  if (pending != 0 || !tar.Finished())
    Refuse("the viewer it carries is damaged (its runtime cannot be unpacked).");
  // On disk before it is put in place: a crash never leaves a runtime with empty files.
  const int folder = open(gUnfinished.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0 || syncfs(folder) != 0) Refuse(ErrnoText("cannot write " + gUnfinished));
  close(folder);
  if (rename(gUnfinished.c_str(), target.c_str()) != 0) {
    // Another album of the same build has put the same runtime there first.
    if ((errno == EEXIST || errno == ENOTEMPTY) && stat((target + "/leafturn").c_str(), &st) == 0) {
      RemoveTree(gUnfinished);
      gUnfinished.clear();
      return target;
    }
    Refuse(ErrnoText("cannot create " + target));
  }
  gUnfinished.clear();
  return target;
}

// ---- starting the viewer ---------------------------------------------------------------

pid_t gChild = 0;

extern "C" void ForwardSignal(int sig) {
  if (gChild > 0) kill(gChild, sig);
}

// What the viewer's error output tells about a failed start, or empty.
std::string FailureReason(const std::string& output) {
  const std::string libraries = "error while loading shared libraries: ";
  size_t at = output.find(libraries);
  if (at != std::string::npos) {
    at += libraries.size();
    const size_t end = output.find(':', at);
    return "the library " + output.substr(at, end == std::string::npos ? end : end - at) +
           " is missing on this system.";
  }
  if (output.find("could not connect to display") != std::string::npos ||
      output.find("no Qt platform plugin could be initialized") != std::string::npos) {
    const char* display = getenv("DISPLAY");
    return std::string("no display could be reached (DISPLAY is ") +
           (display ? "\"" + std::string(display) + "\"" : "not set") + ").";
  }
  return {};
}

int Start(const std::string& runtime, int argc, char** argv) {
  const std::string loader = runtime + "/ld-linux-x86-64.so.2";
  const std::string libs = runtime + "/lib";
  const std::string viewer = runtime + "/leafturn";
  std::vector<const char*> args = {loader.c_str(), "--library-path", libs.c_str(),
                                   "--argv0",      gSelf.c_str(),    viewer.c_str()};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);

  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) Refuse(ErrnoText("cannot start the viewer"));
  gChild = fork();
  if (gChild < 0) Refuse(ErrnoText("cannot start the viewer"));
  if (gChild == 0) {
    dup2(pipeFds[1], STDERR_FILENO);
    // The viewer opens the album this file carries and knows it as a self-running album.
    setenv("VELLORIA_SELF_RUNNING", gSelf.c_str(), 1);
    setenv("MPG123_MODDIR", (runtime + "/mpg123").c_str(), 1);
    // Only the carried Qt plugins, never the host's.
    unsetenv("QT_PLUGIN_PATH");
    unsetenv("QT_QPA_PLATFORM_PLUGIN_PATH");
    const char* platform = getenv("QT_QPA_PLATFORM");
    if (platform && !std::strstr(platform, "xcb") && !std::strstr(platform, "offscreen"))
      setenv("QT_QPA_PLATFORM", "xcb", 1);
    execv(loader.c_str(), const_cast<char* const*>(args.data()));
    std::fprintf(stderr, "cannot run %s: %s\n", loader.c_str(), std::strerror(errno));
    _exit(127);
  }
  close(pipeFds[1]);
  struct sigaction action {};
  action.sa_handler = ForwardSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);

  // The viewer's error output passes through; its start is judged by the first of it. The
  // pipe is read until the viewer has ended, not until every writer has closed it: programs
  // the viewer started (a browser showing the help) may hold it open much longer.
  std::string head;
  char buffer[4096];
  int status = 0;
  bool ended = false, open = true;
  fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
  while (!ended) {
    if (!open) {
      // Nothing more to pass on: wait for the viewer itself, without a polling delay.
      while (waitpid(gChild, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    pollfd p{pipeFds[0], POLLIN, 0};
    poll(&p, 1, 250);
    const pid_t done = waitpid(gChild, &status, WNOHANG);
    ended = done == gChild || (done < 0 && errno != EINTR);
    while (open) {
      const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) open = false;
      if (n <= 0) break;
      [[maybe_unused]] const ssize_t w = write(STDERR_FILENO, buffer, size_t(n));
      if (head.size() < 16384) head.append(buffer, size_t(n));
    }
  }
  close(pipeFds[0]);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (WIFEXITED(status) && code == 0) return 0;
  std::string why = FailureReason(head);
  if (why.empty() && WIFEXITED(status) && code == 127)
    why = "its viewer could not be started.";
  if (why.empty() && WIFSIGNALED(status) && WTERMSIG(status) != SIGTERM &&
      WTERMSIG(status) != SIGINT && WTERMSIG(status) != SIGHUP && WTERMSIG(status) != SIGKILL)
    why = std::string("its viewer stopped unexpectedly (") + strsignal(WTERMSIG(status)) + ").";
  if (!why.empty()) Refuse(why, code);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) Refuse(ErrnoText("cannot find its own file"));
  self[n] = 0;
  gSelf = self;
  const int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (fd < 0) Refuse(ErrnoText("cannot read its own file"));
  const TRuntimeInfo info = ReadTrailer(fd);
  const std::string runtime = Unpack(fd, info);
  close(fd);
  return Start(runtime, argc, argv);
}
