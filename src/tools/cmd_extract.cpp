// albumtool extract: the files of an album into a folder.
#include <cstdio>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "album/regular_file.h"
#include "album/self_running.h"
#include "tools/albumtool.h"
#include "tools/tool_common.h"

namespace vel::tool {

namespace {

const char* kHelp =
    "usage: albumtool extract ALBUM DIR [--force] [--password-stdin]\n"
    "Unpacks the files of an album (.abm or self-running) into DIR, created when\n"
    "missing. Files already in DIR are not overwritten unless --force is given.\n"
    "New files follow the umask; those of a protected album are readable by their\n"
    "owner only, and are no longer protected by the album's password.\n";

}  // namespace

// Turns a self-running album into a temporary .abm first, unpacks it into a fresh work folder,
// then copies each plain file of that folder into DIR.
static int RunExtract(const std::vector<std::string>& argv) {
  if (WantsHelp(argv)) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  const TArgs args = ParseArgs(argv, {}, {"--force", "--password-stdin"});
  if (args.positional.size() != 2) throw TUsageError("extract needs ALBUM and DIR (see --help)");
  const QString source = Q(args.positional[0]);
  const QString target = Q(args.positional[1]);
  if (!QFileInfo(source).isFile()) throw TUsageError("no such album file: " + S(source));

  TAlbumStream album;
  album.PasswordAsker = ToolPasswordAsker(args.Has("--password-stdin"));
  QString container = source;
  QString temp;
  // The destructor runs on every exit, thrown TUsageError included; declared after album, it is
  // destroyed first, so its references stay valid while it removes the temporary container and
  // closes the work folder.
  struct TCleanUp {
    TAlbumStream& album;
    QString& temp;
    ~TCleanUp() {
      if (!temp.isEmpty()) QFile::remove(temp);
      CloseWorkFolder(album.WorkFolder);
    }
  } cleanUp{album, temp};

  if (CarriesAlbum(source)) {
    temp = CreateNewTempFile(".abm");
    ExtractAppendedAlbum(source, temp);
    container = temp;
  }
  // Unpacked into a private work folder first: the archive names never reach DIR's paths.
  album.WorkFolder = CreateNewWorkFolder();
  if (!album.Unpack(container))
    throw TUsageError("cannot extract " + S(source) + ": " + LoadFailureText(album));
  for (const QString& w : album.Warnings) std::fprintf(stderr, "warning: %s\n", S(w).c_str());

  if (!QDir().mkpath(target)) throw TUsageError("cannot create folder " + S(target));
  const QFileInfoList files =
      QDir(album.WorkFolder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  // Without --force every clash is found before anything is copied, so a refusal leaves DIR
  // untouched; the symlink test also catches dangling links, which exists() reports as absent.
  if (!args.Has("--force")) {
    for (const QFileInfo& f : files) {
      if (QFileInfo::exists(target + "/" + f.fileName()) ||
          QFileInfo(target + "/" + f.fileName()).isSymLink())
        throw TUsageError(S(target + "/" + f.fileName()) +
                          " exists; use --force to overwrite");
    }
  }
  // New files never get wider permissions than the umask allows; the decrypted pictures of a
  // protected album stay the owner's alone.
  const mode_t mode = album.Protected ? 0600 : 0666;
  for (const QFileInfo& f : files) {
    const QString out = target + "/" + f.fileName();
    // Only a real folder blocks; a symlink to a folder is removed and replaced like a file.
    if (QFileInfo(out).isDir() && !QFileInfo(out).isSymLink())
      throw TUsageError("a folder is in the way: " + S(out));
    // Removing the old entry first means a symlink is replaced by a file, not written through.
    if (QFileInfo(out).isSymLink() || QFileInfo::exists(out)) QFile::remove(out);
    CopyRegularFile(f.filePath(), out, mode);
  }
  // The count is of the files found in the work folder, copied one by one above.
  std::printf("%d files extracted to %s\n", int(files.size()), S(target).c_str());
  if (album.Protected)
    std::fprintf(stderr,
                 "albumtool: note: the album is protected, the extracted files are not "
                 "protected: they are readable by their owner only, without a password\n");
  return 0;
}

static const bool registered = RegisterCommand(
    {"extract", "unpack an album into a folder (extract ALBUM DIR)", RunExtract});

}  // namespace vel::tool
