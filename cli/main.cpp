/*
 * Hands the arguments to cli::Main and returns its exit code.
 */
#include "CliCommon.h"

int main(int argc, char **argv) {
  return cli::Main(argc, argv);
}
