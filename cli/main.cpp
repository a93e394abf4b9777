/*
 * Runs the command named by the first argument and maps the outcome to an exit code: the command's
 * own, 2 for wrong usage, 1 for another std::exception.
 */
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "CliCommon.h"

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::cout << cli::UsageText();
    return 0;
  }
  if (args.empty()) {
    std::cerr << cli::UsageText();
    return 2;
  }
  auto &commands = cli::Commands();
  auto it = commands.find(args[0]);
  if (it == commands.end()) {
    std::cerr << "fociscope-cli: unknown command \"" << args[0] << "\"\n\n" << cli::UsageText();
    return 2;
  }
  // The iterator points into the command table, not into args, so it outlives this removal.
  args.erase(args.begin());
  try {
    // UsageError is itself a std::exception, so its handler must come first or wrong usage would
    // exit with 1.
    return it->second.run(args);
  } catch (const cli::UsageError &e) {
    std::cerr << "fociscope-cli " << it->first << ": " << e.what() << "\n\n" << cli::UsageText();
    return 2;
  } catch (const std::exception &e) {
    // The system's own message, as the window would show it.
    std::cerr << e.what() << "\n";
    return 1;
  }
}
