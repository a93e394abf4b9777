// The start-up baseline: a Qt program that creates its application object
// and ends.

#include <QCoreApplication>

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  return 0;
}
