#include "tools/albumtool.h"

#include <cstdio>
#include <exception>
#include <map>
#include <memory>

#include <QCoreApplication>
#include <QGuiApplication>

#include "platform/instance_lock.h"
#include "vel_version.h"

namespace vel::tool {

static std::map<std::string, TCommand>& Commands() {
  static std::map<std::string, TCommand> commands;
  return commands;
}

bool RegisterCommand(TCommand command) {
  Commands()[command.name] = std::move(command);
  return true;
}

}  // namespace vel::tool

static void Usage(FILE* out) {
  std::fprintf(out, "usage: albumtool COMMAND [ARGS...]\n       albumtool --version\n\ncommands:\n");
  for (const auto& [name, cmd] : vel::tool::Commands())
    std::fprintf(out, "  %-10s %s\n", name.c_str(), cmd.summary.c_str());
  std::fprintf(out, "\nRun 'albumtool COMMAND --help' for the options of a command.\n");
}

int main(int argc, char** argv) {
  // File names and text go through Qt. Commands that draw text need a GUI application;
  // albumtool never opens a window, so it runs them on the offscreen platform.
  std::unique_ptr<QCoreApplication> app;
  const auto gui = argc >= 2 ? vel::tool::Commands().find(argv[1]) : vel::tool::Commands().end();
  if (gui != vel::tool::Commands().end() && gui->second.needsGui) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    app = std::make_unique<QGuiApplication>(argc, argv);
  } else {
    app = std::make_unique<QCoreApplication>(argc, argv);
  }
  if (argc < 2) {
    Usage(stderr);
    return 1;
  }
  const std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    Usage(stdout);
    return 0;
  }
  if (name == "--version") {
    std::fputs("albumtool (Marlowen Velloria) " VEL_VERSION "\n", stdout);
    return 0;
  }
  auto it = vel::tool::Commands().find(name);
  if (it == vel::tool::Commands().end()) {
    std::fprintf(stderr, "albumtool: unknown command '%s'\n", name.c_str());
    Usage(stderr);
    return 1;
  }
  // The same clean-up as the programs run at their start: work folders and snapshots left
  // by a copy that ended abnormally, when no copy of either program runs.
  vel::StartupCleanup();
  std::vector<std::string> args(argv + 2, argv + argc);
  try {
    return it->second.run(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "albumtool %s: %s\n", name.c_str(), e.what());
    return 1;
  }
}
