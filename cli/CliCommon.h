#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "qvBasic.h"

/// \brief The command table of fociscope-cli and the helpers its commands
/// share: option parsing, usage errors (exit 2), reading text input files and
/// PGM output.

namespace cli {

/// Wrong usage: the message goes to stderr with the command's usage, exit 2.
class UsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

/// An option (`name` without its dashes, given as --name VALUE or
/// --name=VALUE) or a positional argument, as the command's --help lists it.
struct Option {
  std::string name;
  std::string valueName;
  std::string description;
};

/// Options given (by their spelling with the dashes, "--red"), plus the
/// positional arguments; `help` when --help or -h was given.
struct ParsedArgs {
  std::map<std::string, std::string> options;
  std::vector<std::string> positional;
  bool help = false;
  bool Has(const std::string &name) const { return options.count(name) != 0; }
  std::string Get(const std::string &name, const std::string &fallback = {}) const;
};

using CommandFunction = std::function<int(const ParsedArgs &args)>;

/// Registered with designated initializers; what is left out stays empty.
struct Command {
  std::string name{};
  std::string synopsis{};    // one usage line, without the program name
  std::string description{}; // what the command does, for its --help
  std::vector<Option> options{};
  std::vector<Option> arguments{}; // positional
  CommandFunction run{};
};

/// Commands register themselves from their own file:
///   static const cli::Registrar reg{{.name = "info", .synopsis = "info FILE", ..., .run = &RunInfo}};
struct Registrar {
  explicit Registrar(Command command);
};

std::map<std::string, Command> &Commands();
/// The tool's usage: every command's synopsis.
std::string UsageText();
/// One command's usage and options (its --help).
std::string CommandHelp(const Command &command);

/// Parses `args` (the command line after the command's name) against the
/// command's options; unknown, repeated and valueless options are UsageErrors.
/// `--` ends the options.
ParsedArgs ParseArgs(const Command &command, const std::vector<std::string> &args);

/// The whole tool: exit 0 done, 1 a failure (the system's message on stderr),
/// 2 wrong usage.
int Main(int argc, char **argv);

/// The one FILE of a command that takes nothing else.
std::string OneFile(const ParsedArgs &parsed);

/// The integer value of option `name` ("--factor") in [low, high], or
/// `fallback` when it is not given; otherwise UsageError.
std::int64_t IntegerOption(const ParsedArgs &parsed, const std::string &name, std::int64_t fallback, std::int64_t low,
                           std::int64_t high);

/// "x,y": two integers that fit 32 bits, blanks allowed around each.
std::optional<TPoint> ParsePoint(const std::string &text);

/// Every byte of a file; a file that cannot be opened or read raises the
/// stream's error.
std::string ReadWholeFile(const std::string &fileName);

/// Calls `handle` with each data line of a text file and its number from 1:
/// lines end in LF or CR LF, blanks and tabs at both ends are trimmed, and
/// empty lines and lines starting with '#' are skipped.
void ForEachDataLine(const std::string &fileName,
                     const std::function<void(int line, const std::string &content)> &handle);

/// The value of --background, "L,T,R,B" with L <= R and T <= B; otherwise
/// UsageError.
TRect ParseBackground(const std::string &text);

/// The option --factor of the particle detection as the commands' --help lists it.
inline const Option FactorOption{"factor", "PERCENT", "The threshold factor, 10 to 210 (default 50)."};

/// The option --background as the commands' --help lists it.
inline const Option BackgroundOption{"background", "L,T,R,B",
                                     "Sets the channels' background from the area L..R x T..B (edges included)."};

/// ParseBackground of the option --background, when given.
std::optional<TRect> ParseBackgroundOption(const ParsedArgs &parsed);

/// Binary PGM, maxval 65535, most significant byte first.
void WritePgm16(std::ostream &out, int width, int height, const std::uint16_t *samples);

/// The particle mask of a label plane as WritePgm16 writes it: 65535 where
/// the label is not 0, without a mask plane of its own.
void WriteMaskPgm16(std::ostream &out, int width, int height, const std::uint16_t *labels);

} // namespace cli
