#include "CliCommon.h"

#include <algorithm>
#include <charconv>

namespace cli {

std::map<std::string, Command> &Commands() {
  static std::map<std::string, Command> commands;
  return commands;
}

Registrar::Registrar(std::string name, std::string synopsis, CommandFunction run) {
  Commands()[name] = Command{name, std::move(synopsis), std::move(run)};
}

std::string UsageText() {
  std::string text = "Usage: fociscope-cli COMMAND [OPTIONS]\n\nCommands:\n";
  for (const auto &[name, command] : Commands())
    text += "  fociscope-cli " + command.synopsis + "\n";
  text += "  fociscope-cli --help\n\nErrors go to stderr; exit 0 on success, 1 on a failure, 2 on wrong usage.\n";
  return text;
}

std::string ParsedArgs::Get(const std::string &name, const std::string &fallback) const {
  auto it = options.find(name);
  return it == options.end() ? fallback : it->second;
}

ParsedArgs ParseArgs(const std::vector<std::string> &args, const std::vector<std::string> &allowed) {
  ParsedArgs parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string &arg = args[i];
    if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      if (std::find(allowed.begin(), allowed.end(), arg) == allowed.end())
        throw UsageError("unknown option " + arg);
      if (parsed.Has(arg))
        throw UsageError("option " + arg + " given twice");
      if (i + 1 >= args.size())
        throw UsageError("option " + arg + " needs a value");
      parsed.options[arg] = args[++i];
    } else {
      parsed.positional.push_back(arg);
    }
  }
  return parsed;
}

std::int64_t ParseInteger(const std::string &text, std::int64_t low, std::int64_t high, const std::string &what) {
  std::int64_t value = 0;
  const char *first = text.data();
  const char *last = first + text.size();
  if (first != last && *first == '+')
    ++first;
  auto [end, error] = std::from_chars(first, last, value);
  if (text.empty() || error != std::errc() || end != last || value < low || value > high)
    throw UsageError(what + " must be an integer from " + std::to_string(low) + " to " + std::to_string(high) +
                     ", not \"" + text + "\"");
  return value;
}

void WritePgm16(std::ostream &out, int width, int height, const std::uint16_t *samples) {
  out << "P5\n" << width << ' ' << height << "\n65535\n";
  std::string row;
  row.resize(static_cast<std::size_t>(width) * 2);
  for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
    const std::uint16_t *source = samples + y * static_cast<std::size_t>(width);
    for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
      row[2 * x] = static_cast<char>(source[x] >> 8);
      row[2 * x + 1] = static_cast<char>(source[x] & 0xFF);
    }
    out.write(row.data(), static_cast<std::streamsize>(row.size()));
  }
}

} // namespace cli
