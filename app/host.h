#pragma once
// The host program: boots the engine with the sample content's settings, installs the
// publisher's plug-in stand-in, opens the first scene and runs frames in real time until the
// game quits or a limit is reached.
#include <filesystem>
#include <optional>
#include <string>

#include "engine/engine.h"

namespace host {

struct Options {
  std::filesystem::path content;  // folder with app.json and Resources/
  std::filesystem::path data;     // writable data folder
  std::optional<long> maxFrames;
  std::optional<double> maxSeconds;
  std::string serviceUrl;  // the account service the sample game logic talks to (build setting "ServiceUrl")
  double frameRate = 60.0;
};

// Parses the command line; throws std::invalid_argument with a usage text on bad input.
Options ParseOptions(int argc, char** argv);
// Reads app.json of the content folder into engine settings.
engine::AppSettings LoadSettings(const Options& options);
// Runs the client; returns the process exit code.
int Run(const Options& options);

}  // namespace host
