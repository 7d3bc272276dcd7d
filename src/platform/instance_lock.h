#pragma once
// Whether another copy of either program runs, and the start-up clean-up that only runs
// when none does. Each program holds shared flock locks on the files "LEAFTURN_MUTEX" and
// "QUILLBIND_MUTEX" (in $XDG_RUNTIME_DIR, else the app-data folder) for its whole life.
#include <QString>

namespace vel {

class TInstanceLock {
 public:
  // Opens the lock file and holds a shared lock on it. Alone() tells whether no other
  // process held it when it was taken.
  explicit TInstanceLock(const QString& name);
  ~TInstanceLock();
  TInstanceLock(const TInstanceLock&) = delete;
  TInstanceLock& operator=(const TInstanceLock&) = delete;

  bool Alone() const { return FAlone; }
  QString FileName() const { return FFileName; }

 private:
  int FFd = -1;
  bool FAlone = false;
  QString FFileName;
};

// True for names that read as a 64-bit integer: decimal digits with an optional sign, or
// "$" and hexadecimal digits (the work-folder names are such numbers).
bool IsNumberName(const QString& name);

// Removes the stale work folders in dataFolder: numbered folders that carry a work-folder
// marker (WorkFolderMarker) whose maker no longer runs; their files directly inside, then
// the folder and its marker. Any other folder is left alone; errors are ignored. Returns
// how many folders were removed.
int RemoveStaleWorkFolders(const QString& dataFolder);

// Removes the temporary files ("STAMP.PID" + kTempFileTag + suffix) in dataFolder whose
// maker no longer runs. Returns how many.
int RemoveStaleTempFiles(const QString& dataFolder);

// Removes the snapshot folders ("PID-STAMP") in snapshotsFolder whose editor no longer
// runs: their files directly inside, then the folder. Loose snapshot files ("*.u", which
// no folder tells the owner of) go only when looseFiles is set, that is when no editor
// runs. Links are removed, never followed; anything else is left alone. Returns how many
// folders and loose files were removed.
int RemoveStaleSnapshots(const QString& snapshotsFolder, bool looseFiles);

// Takes both program locks (kept until the program ends). The snapshot folders and
// temporary files of programs that ended are removed at every start, since each names its
// maker; when no other copy of either program holds the locks, also the stale work folders
// of our data folder (AppDataFolder()/Velloria) and loose snapshot files. Returns whether
// that full clean-up ran.
bool StartupCleanup();

}  // namespace vel
