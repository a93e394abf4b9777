/*
 * Creates the application, its dialogs and the main window with the command-line files, then runs
 * the event loop.
 */
#include <string>
#include <vector>

#include "FociscopeApplication.h"
#include "MainWindow.h"
#include "UserInterface.h"

int main(int argc, char **argv) {
  tFociscopeApplication app(argc, argv);
  tQtUserInterface ui;
  app.SetErrorDisplay(&ui);
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i)
    files.emplace_back(argv[i]);
  TVuzuzaduVovovoForm window(ui, files);
  // The window takes ui in its constructor, so it can become the dialogs' parent only now.
  ui.SetWindow(&window);
  window.show();
  return app.exec();
}
