#pragma once

#include <functional>

#include <QApplication>

class tUserInterface;

/// \brief The application object. No exception may cross Qt's event loop:
/// one that escapes an event handler is caught here and its message shown in
/// an error box; the window keeps the state the failed command reached.
class tFociscopeApplication : public QApplication {
public:
  tFociscopeApplication(int &argc, char **argv);
  bool notify(QObject *Receiver, QEvent *Event) override;

  /// Where the messages of failed commands are shown.
  void SetErrorDisplay(tUserInterface *Errors) { errorDisplay_ = Errors; }

private:
  tUserInterface *errorDisplay_ = nullptr;
};

/// Runs one user command: a failure ends it and its message goes to the
/// error box. Every handler Qt calls runs through this, since an exception
/// must not unwind through Qt's signal delivery.
void RunCommand(tUserInterface &Interface, const std::function<void()> &Command);

/// The message of the exception being handled (inside a catch block).
std::string CurrentErrorMessage();
