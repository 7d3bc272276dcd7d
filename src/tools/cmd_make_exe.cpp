// albumtool make-exe: a self-running album from an album file or folder.
#include <cstdio>

#include <QFile>
#include <QFileInfo>

#include "album/self_running.h"
#include "tools/albumtool.h"
#include "tools/tool_common.h"

namespace vel::tool {

namespace {

const char* kHelp =
    "usage: albumtool make-exe ALBUM OUT [--portable] [--viewer PROGRAM]\n"
    "Writes a self-running album: the viewer program with the album appended. ALBUM is\n"
    "an .abm file (appended as it is, protected or not), a self-running album or an\n"
    "album folder. The viewer is 'leafturn-embed' (else 'leafturn') beside albumtool\n"
    "unless --viewer names one; it needs Velloria's libraries on the machine it runs on.\n"
    "\n"
    "  --portable  carry 'leafturn-portable' instead: the album then runs on any 64-bit\n"
    "              Linux desktop, also without Velloria (it brings the viewer's libraries\n"
    "              and unpacks them once into ~/.cache/velloria/runtime)\n";

}  // namespace

// Chooses the viewer program, reduces any kind of source to one .abm container, and lets
// JoinSelfRunning write the viewer with that container appended to OUT.
static int RunMakeExe(const std::vector<std::string>& argv) {
  if (WantsHelp(argv)) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  const TArgs args = ParseArgs(argv, {"--viewer"}, {"--portable"});
  if (args.positional.size() != 2) throw TUsageError("make-exe needs ALBUM and OUT (see --help)");
  const QString source = Q(args.positional[0]);
  const QString target = Q(args.positional[1]);
  TAlbumStream album;
  album.ViewerProgram = Q(args.Value("--viewer"));
  // --portable is ignored when --viewer names a program.
  const bool portable = args.Has("--portable") && album.ViewerProgram.isEmpty();
  const QString viewer = portable ? PortableViewerProgram() : ViewerProgramPath(album);
  // The viewer is checked before any packing, so a missing viewer leaves no temporary file behind.
  if (!QFileInfo(viewer).isFile())
    throw TUsageError("the viewer program " + S(viewer) + " is missing; install " +
                      (portable ? "leafturn-portable" : "leafturn") +
                      " beside albumtool or name it with --viewer");
  const QFileInfo info(source);
  if (!info.exists()) throw TUsageError("no such album: " + S(source));

  QString temp;
  // Removes the temporary container on any exit, thrown errors included.
  struct TCleanUp {
    QString& temp;
    ~TCleanUp() {
      if (!temp.isEmpty()) QFile::remove(temp);
    }
  } cleanUp{temp};
  QString container = source;
  // A folder is packed as the album's work folder into a temporary .abm.
  if (info.isDir()) {
    album.WorkFolder = source;
    temp = CreateNewTempFile(".abm");
    if (!album.Pack(temp)) throw TUsageError("nothing to pack: " + S(source) + " holds no files");
    container = temp;
  } else if (CarriesAlbum(source)) {
    temp = CreateNewTempFile(".abm");
    ExtractAppendedAlbum(source, temp);
    container = temp;
  } else {
    // Checked here so that no program is written around something that is no album.
    QFile file(source);
    // Only the first two bytes are checked: "PK" is the start of a ZIP file.
    if (!file.open(QIODevice::ReadOnly) || file.read(2) != "PK")
      throw TUsageError("not an album file: " + S(source));
  }
  JoinSelfRunning(viewer, container, target);
  return 0;
}

static const bool registered = RegisterCommand(
    {"make-exe", "write a self-running album (make-exe ALBUM OUT)", RunMakeExe});

}  // namespace vel::tool
