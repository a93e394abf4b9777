/*
 * Parses the command line in two passes and runs the registered command it names. Main's parser
 * stops at the first positional word, which it looks up in Commands(); the words after it go to
 * RunCommand, which parses them against that command's own options, runs it and turns exceptions
 * into exit codes. Registrar objects fill the table, so they must be constructed before Main looks
 * a command up. The remaining helpers turn option text into checked values, read text files and
 * write PGM images; a UsageError they throw while a command runs ends in RunCommand as exit 2.
 */
#include "CliCommon.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <exception>
#include <iostream>

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

#include "qvStream.h"

namespace cli {

namespace {

// Arguments are bytes on this system. Latin-1 maps each byte to one
// character and back, so file names in any encoding reach the reader
// unchanged.
QString FromBytes(const std::string &text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Lossless for characters up to U+00FF, which covers whatever FromBytes made. Text that entered as
// UTF-8 through fromStdString can lose characters beyond that range.
std::string ToBytes(const QString &text) {
  const QByteArray bytes = text.toLatin1();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The parser's argument list, with the program name it expects first.
QStringList ArgumentList(const std::vector<std::string> &args) {
  QStringList list{"fociscope-cli"};
  for (const std::string &arg : args)
    list << FromBytes(arg);
  return list;
}

// 2 for "--name", 1 for "-name", 0 for anything else.
std::size_t Dashes(const std::string &arg) {
  // "--" is tested first because it also starts with "-". Empty and one-character arguments do not
  // throw, since compare cuts the count at the string's end.
  return arg.compare(0, 2, "--") == 0 ? 2 : arg.compare(0, 1, "-") == 0 ? 1 : 0;
}

// The parsers of both passes and the isSet queries share this one object, so the names they
// register and ask for cannot drift apart.
const QCommandLineOption &HelpOption() {
  static const QCommandLineOption help(QStringList{"h", "help"}, "Shows this help.");
  return help;
}

const QCommandLineOption &VersionOption() {
  static const QCommandLineOption version(QStringList{"version"}, "Shows the version.");
  return version;
}

// The command's options as the parser knows them. Single-dash words are long
// options too, so that -h asks for help and -x is an unknown option rather
// than letters.
void SetUp(QCommandLineParser &parser, const Command &command) {
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.setApplicationDescription(QString::fromStdString(command.description));
  parser.addOption(HelpOption());
  // A non-empty valueName makes Qt expect a value after the option; with an empty one the option
  // is a plain flag.
  for (const Option &option : command.options)
    parser.addOption(QCommandLineOption(QString::fromStdString(option.name), QString::fromStdString(option.description),
                                        QString::fromStdString(option.valueName)));
  for (const Option &argument : command.arguments)
    parser.addPositionalArgument(QString::fromStdString(argument.name), QString::fromStdString(argument.description));
}

// An option's name as the user typed it ("--red", "-x"): the parser reports
// names without their dashes.
std::string Spelled(const std::vector<std::string> &args, const QString &name) {
  const std::string wanted = ToBytes(name);
  for (const std::string &arg : args) {
    // Words after "--" are positional, so one that looks like the option must not be taken for it.
    if (arg == "--")
      break;
    const std::size_t dashes = Dashes(arg);
    // "--factor=50" is compared as "--factor". Without '=', find gives npos and substr keeps the
    // whole argument.
    std::string spelled = arg.substr(0, arg.find('='));
    if (dashes > 0 && spelled.substr(dashes) == wanted)
      return spelled;
  }
  return "--" + wanted;
}

// The value option that ends the command line without its value, if any:
// the parser takes the next argument as the value whatever it looks like.
std::optional<std::string> ValuelessOption(const Command &command, const std::vector<std::string> &args) {
  // back() needs a non-empty list, and a final "--" names no option.
  if (args.empty() || args.back() == "--")
    return std::nullopt;
  const std::string &last = args.back();
  const std::size_t dashes = Dashes(last);
  // "--factor=" carries its value, though an empty one, so only a bare "--factor" can lack it.
  if (dashes == 0 || last.find('=') != std::string::npos)
    return std::nullopt;
  for (const Option &option : command.options)
    if (last.substr(dashes) == option.name)
      return last;
  return std::nullopt;
}

// Qt's help text with our usage line in place of its first line.
std::string HelpWithUsage(const QCommandLineParser &parser, const std::string &usage) {
  std::string text = ToBytes(parser.helpText());
  const std::size_t firstLineEnd = text.find('\n');
  // The kept part starts at the newline itself, so `usage` must come without one.
  return usage + (firstLineEnd == std::string::npos ? "\n" : text.substr(firstLineEnd));
}

// UsageError has to be caught before std::exception, its base class; in the other order wrong
// usage would exit with 1 and print no help. The first handler also covers UsageErrors thrown by
// the command's own run, not just those of ParseArgs.
int RunCommand(const Command &command, const std::vector<std::string> &args) {
  try {
    const ParsedArgs parsed = ParseArgs(command, args);
    if (parsed.help) {
      std::cout << CommandHelp(command);
      return 0;
    }
    return command.run(parsed);
  } catch (const UsageError &e) {
    std::cerr << "fociscope-cli " << command.name << ": " << e.what() << "\n\n" << CommandHelp(command);
    return 2;
  } catch (const std::exception &e) {
    // The system's own message, as the window would show it.
    std::cerr << e.what() << "\n";
    return 1;
  }
}

} // namespace

// The table is built on first use, so Registrar objects in any source file can reach it during
// static initialization, whatever order the files are initialized in.
std::map<std::string, Command> &Commands() {
  static std::map<std::string, Command> commands;
  return commands;
}

// A second command with the same name replaces the first one.
Registrar::Registrar(Command command) {
  const std::string name = command.name;
  Commands()[name] = std::move(command);
}

std::string UsageText() {
  std::string text = "Usage: fociscope-cli COMMAND [OPTIONS]\n\nCommands:\n";
  // The map lists the commands sorted by name. Only the program name is put in front, so a
  // synopsis has to begin with the command's own name.
  for (const auto &[name, command] : Commands())
    text += "  fociscope-cli " + command.synopsis + "\n";
  text += "  fociscope-cli COMMAND --help\n"
          "  fociscope-cli --help\n"
          "  fociscope-cli --version\n\n"
          "An option's value follows it (--factor 50) or is joined with '=' (--factor=50); \"--\" ends the options.\n"
          "Errors go to stderr; exit 0 on success, 1 on a failure, 2 on wrong usage.\n";
  return text;
}

// Uses a fresh parser that sees no arguments, so the help can also be printed after ParseArgs has
// thrown.
std::string CommandHelp(const Command &command) {
  QCommandLineParser parser;
  SetUp(parser, command);
  return HelpWithUsage(parser, "Usage: fociscope-cli " + command.synopsis);
}

// The fallback stands in for an absent option only: "--field=" returns its empty text.
std::string ParsedArgs::Get(const std::string &name, const std::string &fallback) const {
  auto it = options.find(name);
  return it == options.end() ? fallback : it->second;
}

ParsedArgs ParseArgs(const Command &command, const std::vector<std::string> &args) {
  QCommandLineParser parser;
  SetUp(parser, command);
  // parse() reports errors to the caller, whereas Qt's process() would print them and exit by
  // itself.
  const bool parsed = parser.parse(ArgumentList(args));
  const QStringList unknown = parser.unknownOptionNames();
  // Tested before `parsed`, which is false for unknown options too, so that the message shows the
  // option with the dashes the user typed.
  if (!unknown.isEmpty())
    throw UsageError("unknown option " + Spelled(args, unknown.front()));
  if (!parsed) {
    if (const std::optional<std::string> option = ValuelessOption(command, args))
      throw UsageError("option " + *option + " needs a value");
    throw UsageError(ToBytes(parser.errorText()));
  }
  ParsedArgs result;
  result.help = parser.isSet(HelpOption());
  const QStringList names = parser.optionNames();
  // optionNames has one entry per occurrence: "--red a --red b" gives {"red", "red"}, and at i = 0
  // the search from index 1 finds the second. Without this check value() would quietly return the
  // last value.
  for (qsizetype i = 0; i < names.size(); ++i)
    if (names.indexOf(names[i], i + 1) >= 0)
      throw UsageError("option " + Spelled(args, names[i]) + " given twice");
  // Keys get two dashes however the option was typed, so "-red a" is found as "--red". Options not
  // given are left out, which is what Has relies on.
  for (const Option &option : command.options) {
    const QString name = QString::fromStdString(option.name);
    if (parser.isSet(name))
      result.options["--" + option.name] = ToBytes(parser.value(name));
  }
  for (const QString &argument : parser.positionalArguments())
    result.positional.push_back(ToBytes(argument));
  return result;
}

int Main(int argc, char **argv) {
  // Needs argc of at least 1, since the program name is skipped.
  std::vector<std::string> args(argv + 1, argv + argc);
  // Everything after the command's name is the command's to parse.
  QCommandLineParser parser;
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  // Leaves the command's options unparsed here: "info --factor 50" gives the positional words
  // "info", "--factor" and "50". Otherwise --factor would be reported as unknown, as this parser
  // knows just help and version.
  parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
  parser.addOption(HelpOption());
  parser.addOption(VersionOption());
  const bool parsed = parser.parse(ArgumentList(args));
  const QStringList unknown = parser.unknownOptionNames();
  if (!parsed || !unknown.isEmpty()) {
    const std::string what =
        unknown.isEmpty() ? ToBytes(parser.errorText()) : "unknown option " + Spelled(args, unknown.front());
    std::cerr << "fociscope-cli: " << what << "\n\n" << UsageText();
    return 2;
  }
  // Reached for a --help before the command's name; one after it is a positional word here and is
  // answered by RunCommand.
  if (parser.isSet(HelpOption())) {
    std::cout << UsageText();
    return 0;
  }
  if (parser.isSet(VersionOption())) {
    // The literals are joined at compile time, so FOCISCOPE_VERSION must be a string literal.
    std::cout << "fociscope-cli " FOCISCOPE_VERSION "\n";
    return 0;
  }
  const QStringList positional = parser.positionalArguments();
  // Usage shown for a missing command goes to stderr with exit 2, unlike usage that was asked for.
  if (positional.isEmpty()) {
    std::cerr << UsageText();
    return 2;
  }
  const std::string name = ToBytes(positional.front());
  const auto it = Commands().find(name);
  if (it == Commands().end()) {
    std::cerr << "fociscope-cli: unknown command \"" << name << "\"\n\n" << UsageText();
    return 2;
  }
  std::vector<std::string> commandArgs;
  for (qsizetype i = 1; i < positional.size(); ++i)
    commandArgs.push_back(ToBytes(positional[i]));
  return RunCommand(it->second, commandArgs);
}

std::string OneFile(const ParsedArgs &parsed) {
  if (parsed.positional.size() != 1)
    throw UsageError("expects one FILE");
  return parsed.positional[0];
}

std::int64_t IntegerOption(const ParsedArgs &parsed, const std::string &name, std::int64_t fallback, std::int64_t low,
                           std::int64_t high) {
  // The fallback is returned as it is, without a check against low and high.
  if (!parsed.Has(name))
    return fallback;
  const std::string text = parsed.Get(name);
  const std::optional<std::int64_t> value = ::ParseInteger(text, low, high);
  if (!value)
    throw UsageError(name + " must be an integer from " + std::to_string(low) + " to " + std::to_string(high) +
                     ", not \"" + text + "\"");
  return *value;
}

std::optional<TPoint> ParsePoint(const std::string &text) {
  // Splits at the first comma: "12, 7" gives "12" and " 7", hence {12, 7} after trimming. In
  // "1,2,3" the rest "2,3" goes to ParseInteger as one piece.
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos)
    return std::nullopt;
  const auto x = ::ParseInteger(TrimBlanks(text.substr(0, comma)), INT32_MIN, INT32_MAX);
  const auto y = ::ParseInteger(TrimBlanks(text.substr(comma + 1)), INT32_MIN, INT32_MAX);
  if (!x || !y)
    return std::nullopt;
  // The bounds passed to ParseInteger keep both values within 32 bits, so the casts lose nothing.
  return TPoint{static_cast<std::int32_t>(*x), static_cast<std::int32_t>(*y)};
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
    // Has to advance before the `continue` below, or a skipped line would be read again forever.
    start = end + 1;
    content = TrimBlanks(content);
    if (content.empty() || content[0] == '#')
      continue;
    handle(line, content);
  }
}

TRect ParseBackground(const std::string &text) {
  TRect rect;
  // In the order of the numbers in the text, L,T,R,B.
  std::int32_t *fields[4] = {&rect.Left, &rect.Top, &rect.Right, &rect.Bottom};
  std::size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    // The fourth field runs to the end of the text, so a fifth number stays in it: "1,2,3,4,5"
    // hands "4,5" to ParseInteger. A missing earlier comma gives npos and is refused without
    // parsing.
    const std::size_t comma = i < 3 ? text.find(',', start) : text.size();
    const std::optional<std::int64_t> value =
        comma == std::string::npos
            ? std::nullopt
            : ::ParseInteger(TrimBlanks(text.substr(start, comma - start)), INT32_MIN, INT32_MAX);
    if (!value)
      throw UsageError("--background must be L,T,R,B (four integers), not \"" + text + "\"");
    *fields[i] = static_cast<std::int32_t>(*value);
    start = comma + 1;
  }
  // Equal edges pass: "5,5,5,5" is a single pixel, as the edges are included.
  if (rect.Left > rect.Right || rect.Top > rect.Bottom)
    throw UsageError("--background needs L <= R and T <= B, not \"" + text + "\"");
  return rect;
}

std::optional<TRect> ParseBackgroundOption(const ParsedArgs &parsed) {
  if (!parsed.Has("--background"))
    return std::nullopt;
  return ParseBackground(parsed.Get("--background"));
}

namespace {

// Shared by both PGM writers; `sample` maps each stored value to the one written. Width and height
// must not be negative, because they are cast to size_t.
template <typename Sample>
void WritePgmRows(std::ostream &out, int width, int height, const std::uint16_t *samples, Sample sample) {
  out << "P5\n" << width << ' ' << height << "\n65535\n";
  std::string row;
  row.resize(static_cast<std::size_t>(width) * 2);
  for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
    const std::uint16_t *source = samples + y * static_cast<std::size_t>(width);
    for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
      const std::uint16_t value = sample(source[x]);
      // Shifting fixes the byte order whatever the machine's own is: 0x1234 is written as 0x12,
      // 0x34.
      row[2 * x] = static_cast<char>(value >> 8);
      row[2 * x + 1] = static_cast<char>(value & 0xFF);
    }
    out.write(row.data(), static_cast<std::streamsize>(row.size()));
  }
}

} // namespace

void WritePgm16(std::ostream &out, int width, int height, const std::uint16_t *samples) {
  WritePgmRows(out, width, height, samples, [](std::uint16_t value) { return value; });
}

void WriteMaskPgm16(std::ostream &out, int width, int height, const std::uint16_t *labels) {
  WritePgmRows(out, width, height, labels,
               [](std::uint16_t label) { return static_cast<std::uint16_t>(label != 0 ? 65535 : 0); });
}

} // namespace cli
