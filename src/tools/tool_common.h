#pragma once
// Shared by the albumtool commands: option parsing, password input, the album loader.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <QFileInfo>
#include <QString>

#include "album/album_stream.h"
#include "album/work_folder.h"
#include "gfx/error.h"

namespace vel::tool {

// A failure of a command: printed as one line "albumtool: <message>", exit status 1.
struct TUsageError : EVelloriaError {
  using EVelloriaError::EVelloriaError;
};

inline QString Q(const std::string& s) { return QString::fromLocal8Bit(s.c_str()); }
inline std::string S(const QString& s) { return s.toLocal8Bit().toStdString(); }

// Options "--name value" and "--flag", and the positional arguments, in order.
struct TArgs {
  std::map<std::string, std::string> values;
  std::set<std::string> flags;
  std::vector<std::string> positional;

  bool Has(const std::string& name) const { return flags.count(name) || values.count(name); }
  std::string Value(const std::string& name, const std::string& def = {}) const {
    auto it = values.find(name);
    return it == values.end() ? def : it->second;
  }
};

// valueOptions take the next argument; flagOptions stand alone; "--" ends the options.
inline TArgs ParseArgs(const std::vector<std::string>& args,
                       const std::set<std::string>& valueOptions,
                       const std::set<std::string>& flagOptions) {
  TArgs result;
  bool options = true;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options && a == "--") {
      options = false;
    } else if (options && a.size() > 1 && a[0] == '-') {
      if (valueOptions.count(a)) {
        if (i + 1 >= args.size()) throw TUsageError("option " + a + " needs a value");
        result.values[a] = args[++i];
      } else if (flagOptions.count(a)) {
        result.flags.insert(a);
      } else if (a == "--password") {
        throw TUsageError("passwords are not taken on the command line; use --password-stdin "
                          "or answer the prompt");
      } else {
        throw TUsageError("unknown option " + a);
      }
    } else {
      result.positional.push_back(a);
    }
  }
  return result;
}

inline bool WantsHelp(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    if (a == "--") break;
    if (a == "--help" || a == "-h") return true;
  }
  return false;
}

// Reads one line: from stdin with --password-stdin, else from the terminal with echo off.
// False at the end of the input or when there is no terminal to ask.
inline bool ReadPasswordLine(bool fromStdin, const std::string& prompt, QString& password) {
  std::string line;
  if (fromStdin) {
    if (!std::getline(std::cin, line)) return false;
  } else {
    FILE* tty = std::fopen("/dev/tty", "r+");
    if (!tty) return false;
    const int fd = fileno(tty);
    termios saved{};
    const bool isTerminal = tcgetattr(fd, &saved) == 0;
    if (isTerminal) {
      termios quiet = saved;
      quiet.c_lflag &= ~tcflag_t(ECHO);
      tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    std::fputs(prompt.c_str(), tty);
    std::fflush(tty);
    char buffer[1024];
    const bool got = std::fgets(buffer, sizeof buffer, tty) != nullptr;
    if (isTerminal) tcsetattr(fd, TCSAFLUSH, &saved);
    std::fputs("\n", tty);
    std::fclose(tty);
    if (!got) return false;
    line = buffer;
    if (!line.empty() && line.back() == '\n') line.pop_back();
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  password = QString::fromUtf8(line.c_str());
  return true;
}

// The password asker of the commands that open an album: a terminal prompt or one line of
// stdin per attempt; a wrong password read from stdin ends the input, hence the load.
inline TPasswordAsker ToolPasswordAsker(bool fromStdin) {
  return [fromStdin](const QString& caption, const QString& label, QString& password) {
    if (!fromStdin) std::fprintf(stderr, "%s\n", caption.toLocal8Bit().constData());
    return ReadPasswordLine(fromStdin, S(label) + ": ", password);
  };
}

// Why Load or Unpack returned false, in words.
inline std::string LoadFailureText(const TAlbumStream& album) {
  switch (album.LoadFailure) {
    case TLoadFailure::WrongPassword:
      return "the password is wrong";
    case TLoadFailure::Cancelled:
      return "the album is protected and no password was given";
    case TLoadFailure::EmptyArchive:
      return "the album archive is empty";
    case TLoadFailure::NothingExtracted:
      return "no file of the album could be extracted";
    default:
      return "not an album file";
  }
}

// Opens an album file or folder with the tool's password asker; throws on any failure,
// a cancelled or wrong password included.
inline void LoadAlbum(TAlbumStream& album, const std::string& path, bool passwordStdin) {
  const QString file = Q(path);
  if (!QFileInfo::exists(file)) throw TUsageError("no such file: " + path);
  album.PasswordAsker = ToolPasswordAsker(passwordStdin);
  if (!album.Load(file)) throw TUsageError("cannot open " + path + ": " + LoadFailureText(album));
  for (const QString& w : album.Warnings) std::fprintf(stderr, "warning: %s\n", S(w).c_str());
}

// An album opened for reading; its work folder goes when the command ends.
struct TOpenedAlbum {
  TAlbumStream album;
  TOpenedAlbum(const std::string& path, bool passwordStdin) { LoadAlbum(album, path, passwordStdin); }
  ~TOpenedAlbum() { CloseWorkFolder(album.WorkFolder); }
  TOpenedAlbum(const TOpenedAlbum&) = delete;
  TOpenedAlbum& operator=(const TOpenedAlbum&) = delete;
};

// Whether a new album is protected: with --protect, and with --password-stdin alone too (a
// password given means protection), which is then said on stderr.
inline bool WantsProtection(const TArgs& args, const char* command) {
  if (args.Has("--protect")) return true;
  if (!args.Has("--password-stdin")) return false;
  std::fprintf(stderr,
               "albumtool %s: a password was given with --password-stdin: the album is "
               "protected (as with --protect)\n",
               command);
  return true;
}

// --encryption aes256|classic of a new protected album (default aes256); it needs protection.
inline TZipEncryption EncryptionOption(const TArgs& args, bool protect) {
  if (!args.Has("--encryption")) return TZipEncryption::Aes256;
  const QString scheme = Q(args.Value("--encryption")).toLower();
  if (!protect) throw TUsageError("--encryption needs --protect or --password-stdin");
  if (scheme == "aes256") return TZipEncryption::Aes256;
  if (scheme == "classic") {
    std::fprintf(stderr,
                 "albumtool: warning: the classic ZIP encryption can be broken without the "
                 "password; use it only for viewers that cannot read AES-256\n");
    return TZipEncryption::Classic;
  }
  throw TUsageError("--encryption needs aes256 or classic");
}

// The password of a new protected album: one stdin line, or typed twice on the terminal.
inline QString NewAlbumPassword(bool fromStdin) {
  QString first, second;
  if (!ReadPasswordLine(fromStdin, "Password: ", first))
    throw TUsageError(fromStdin ? "no password on standard input"
                                : "no terminal to ask the password on; use --password-stdin");
  if (!fromStdin && (!ReadPasswordLine(false, "Password again: ", second) || second != first))
    throw TUsageError("the passwords do not match");
  if (first.isEmpty()) throw TUsageError("the password is empty");
  if (first.size() > 80) throw TUsageError("Passwords must be 80 characters or less.");
  return first;
}

}  // namespace vel::tool
