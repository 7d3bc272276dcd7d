#pragma once
// albumtool subcommands register themselves here; each lives in a cmd_*.cpp of its own.
#include <functional>
#include <string>
#include <vector>

namespace vel::tool {

struct TCommand {
  std::string name;
  std::string summary;                                      // one line for the overview
  std::function<int(const std::vector<std::string>&)> run;  // arguments after the name
  bool needsGui = false;  // runs under a QGuiApplication (fonts), on the offscreen platform
};

// Called from a static object in each command file.
bool RegisterCommand(TCommand command);

}  // namespace vel::tool
