#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "qvBasic.h"

/// \brief The command table of fociscope-cli and the helpers its commands
/// share: option parsing, usage errors (exit 2), reading text input files and
/// PGM output.

namespace cli {

/// Wrong usage: the message goes to stderr with the usage text, exit 2.
class UsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

using CommandFunction = std::function<int(const std::vector<std::string> &args)>;

struct Command {
  std::string name;
  std::string synopsis; // one usage line, without the program name
  CommandFunction run;
};

/// Commands register themselves from their own file:
///   static const cli::Registrar reg{"info", "info FILE", &RunInfo};
struct Registrar {
  Registrar(std::string name, std::string synopsis, CommandFunction run);
};

std::map<std::string, Command> &Commands();
std::string UsageText();

/// Options of the form `--name value`, plus positional arguments.
struct ParsedArgs {
  std::map<std::string, std::string> options;
  std::vector<std::string> positional;
  bool Has(const std::string &name) const { return options.count(name) != 0; }
  std::string Get(const std::string &name, const std::string &fallback = {}) const;
};

/// Parses `args`; every option must be in `allowed`, each at most once.
ParsedArgs ParseArgs(const std::vector<std::string> &args, const std::vector<std::string> &allowed);

/// The one FILE of a command that takes nothing else.
std::string ParseOneFile(const std::vector<std::string> &args);

/// A whole decimal integer in [low, high]; otherwise UsageError naming `what`.
std::int64_t ParseInteger(const std::string &text, std::int64_t low, std::int64_t high, const std::string &what);

/// `text` without the blanks and tabs at its ends.
std::string Trim(const std::string &text);

/// A whole decimal integer that fits 32 bits, with an optional '+'.
bool ParseInt32(const std::string &text, std::int32_t &value);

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

/// ParseBackground of the option --background, when given.
std::optional<TRect> ParseBackgroundOption(const ParsedArgs &parsed);

/// Binary PGM, maxval 65535, most significant byte first.
void WritePgm16(std::ostream &out, int width, int height, const std::uint16_t *samples);

} // namespace cli
