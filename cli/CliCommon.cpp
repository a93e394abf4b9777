#include "CliCommon.h"

#include <algorithm>
#include <charconv>

#include "qvStream.h"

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

std::string ParseOneFile(const std::vector<std::string> &args) {
  const ParsedArgs parsed = ParseArgs(args, {});
  if (parsed.positional.size() != 1)
    throw UsageError("expects one FILE");
  return parsed.positional[0];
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

std::string Trim(const std::string &text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t'))
    ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t'))
    --end;
  return text.substr(begin, end - begin);
}

bool ParseInt32(const std::string &text, std::int32_t &value) {
  const char *first = text.data();
  const char *last = first + text.size();
  if (first != last && *first == '+')
    ++first;
  const auto result = std::from_chars(first, last, value);
  return first != last && result.ec == std::errc() && result.ptr == last;
}

std::string ReadWholeFile(const std::string &fileName) {
  tFileStream stream(fileName);
  std::string text(static_cast<std::size_t>(stream.Size()), '\0');
  if (!text.empty())
    stream.ReadBuffer(text.data(), text.size());
  return text;
}

void ForEachDataLine(const std::string &fileName,
                     const std::function<void(int line, const std::string &content)> &handle) {
  const std::string text = ReadWholeFile(fileName);
  std::size_t start = 0;
  for (int line = 1; start <= text.size(); ++line) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    std::string content = text.substr(start, end - start);
    if (!content.empty() && content.back() == '\r')
      content.pop_back();
    start = end + 1;
    content = Trim(content);
    if (content.empty() || content[0] == '#')
      continue;
    handle(line, content);
  }
}

TRect ParseBackground(const std::string &text) {
  TRect rect;
  std::int32_t *fields[4] = {&rect.Left, &rect.Top, &rect.Right, &rect.Bottom};
  std::size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    const std::size_t comma = i < 3 ? text.find(',', start) : text.size();
    if (comma == std::string::npos || !ParseInt32(Trim(text.substr(start, comma - start)), *fields[i]))
      throw UsageError("--background must be L,T,R,B (four integers), not \"" + text + "\"");
    start = comma + 1;
  }
  if (rect.Left > rect.Right || rect.Top > rect.Bottom)
    throw UsageError("--background needs L <= R and T <= B, not \"" + text + "\"");
  return rect;
}

std::optional<TRect> ParseBackgroundOption(const ParsedArgs &parsed) {
  if (!parsed.Has("--background"))
    return std::nullopt;
  return ParseBackground(parsed.Get("--background"));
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
