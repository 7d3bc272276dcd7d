// albumtool pack: an album folder into an .abm file.
#include <cstdio>

#include <QFileInfo>

#include "tools/albumtool.h"
#include "tools/tool_common.h"

namespace vel::tool {

namespace {

const char* kHelp =
    "usage: albumtool pack DIR OUT.abm [--protect] [--password-stdin] [--encryption E]\n"
    "Packs the files of an album folder (LayOut.txt, pictures, Sound.mp3) into an\n"
    "album file; subfolders are left out. --protect encrypts it under a password asked\n"
    "on the terminal or read from standard input (--password-stdin, which protects the\n"
    "album also without --protect). --encryption aes256 (default) or classic: the weak\n"
    "ZIP encryption that older viewers read, which can be broken without the password.\n";

}  // namespace

// Uses the folder itself as the album's work folder and lets Pack write the archive, with
// protection and encryption set beforehand.
static int RunPack(const std::vector<std::string>& argv) {
  if (WantsHelp(argv)) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  const TArgs args = ParseArgs(argv, {"--encryption"}, {"--protect", "--password-stdin"});
  if (args.positional.size() != 2) throw TUsageError("pack needs DIR and OUT.abm (see --help)");
  const QString folder = Q(args.positional[0]);
  if (!QFileInfo(folder).isDir()) throw TUsageError("no such folder: " + S(folder));
  TAlbumStream album;
  album.WorkFolder = folder;
  // Protection and the password must be settled before Pack, which writes the file in one step.
  const bool protect = WantsProtection(args, "pack");
  album.Encryption = EncryptionOption(args, protect);
  if (protect) {
    album.Protected = true;
    album.Password = NewAlbumPassword(args.Has("--password-stdin"));
  }
  const bool packed = album.Pack(Q(args.positional[1]));
  // Warnings are printed before the failure check, so they show also when nothing was packed.
  for (const QString& w : album.Warnings) std::fprintf(stderr, "warning: %s\n", S(w).c_str());
  if (!packed) throw TUsageError("nothing to pack: " + S(folder) + " holds no files");
  return 0;
}

static const bool registered = RegisterCommand(
    {"pack", "pack an album folder into an album file (pack DIR OUT.abm)", RunPack});

}  // namespace vel::tool
