/*
 * Turns exceptions into messages at the two places where they would otherwise enter Qt: event
 * delivery and user commands. Both pass through CurrentErrorMessage.
 */
#include "FociscopeApplication.h"

#include <cstdio>
#include <exception>
#include <string>

#include "UserInterface.h"

std::string CurrentErrorMessage() {
  try {
    // Rethrows the exception in flight to learn its type; with none being handled, this ends the
    // program through std::terminate.
    throw;
  } catch (const std::exception &e) {
    return e.what();
  } catch (...) {
    return "Unknown error.";
  }
}

tFociscopeApplication::tFociscopeApplication(int &argc, char **argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("Fociscope"));
  setApplicationVersion(QStringLiteral("0.60"));
}

bool tFociscopeApplication::notify(QObject *Receiver, QEvent *Event) {
  try {
    return QApplication::notify(Receiver, Event);
  } catch (...) {
    const std::string message = CurrentErrorMessage();
    // Until a display is set, messages go to stderr.
    if (errorDisplay_)
      errorDisplay_->ShowError(message);
    else
      std::fprintf(stderr, "%s\n", message.c_str());
    return false;
  }
}

void RunCommand(tUserInterface &Interface, const std::function<void()> &Command) {
  try {
    Command();
  } catch (...) {
    Interface.ShowError(CurrentErrorMessage());
  }
}
