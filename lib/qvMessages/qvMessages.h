#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include <QEvent>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include "qvBasic.h"

class QMimeData;
class QWidget;
class tMessageProxyManager;

/// \brief Message proxies and the file drop target. A proxy sees the events of
/// another widget before the widget does, without its cooperation (a Qt event
/// filter); components register handlers for message numbers with the one
/// `MessageProxyManager`. `tSimpleDropFile` uses this to receive files
/// dropped on the main window.

/// The unit's error ("%s is not tWinControl.").
class EMessages : public EError {
public:
  using EError::EError;
};

/// Files dropped on a widget: the whole drag-and-drop exchange (enter, move,
/// leave, drop) travels as this one message.
constexpr std::uint32_t MsgDropFiles = 563;
/// Any other Qt event is message QtEventMessageBase + its type, clear of the
/// unit's own numbers.
constexpr std::uint32_t QtEventMessageBase = 0x10000;

/// The message number under which a Qt event reaches the handlers.
std::uint32_t MessageOfEvent(QEvent::Type Type);

/// One event of the target as the handlers see it.
struct tMessage {
  std::uint32_t Msg = 0;
  QObject *Target = nullptr;
  QEvent *Event = nullptr;
};

/// Returns true when it handled the message: the target then never sees it.
using tMessageHandler = std::function<bool(tMessage &Message)>;

/// Run with the target (Sender) after the target's native window was created
/// anew.
using tNotifyHandler = std::function<void(QWidget *Sender)>;

/// \brief Sees every event of its target first. Owned by the target (a Qt child)
/// and so destroyed with it at the latest; removing it gives the events back to
/// the target alone.
class tMessageProxy : public QObject {
public:
  /// Throws EMessages when Target is not a widget.
  explicit tMessageProxy(QObject *Target);
  ~tMessageProxy() override;

  QWidget *Target() const { return target_; }

  /// Consulted for every message after the list's handlers; true = handled.
  tMessageHandler OnMessage;
  bool Active = true;

  /// Adds the notification unless Object already has one listed. Object
  /// identifies the binding so that its owner can take it back.
  void AddRecreateNotification(const void *Object, tNotifyHandler Notification);
  /// Takes back Object's notification; an owner that goes away before the
  /// proxy must do this, or the proxy would call into a destroyed object.
  void RemoveRecreateNotification(const void *Object);
  std::size_t RecreateNotificationCount() const { return notifications_.size(); }

protected:
  bool eventFilter(QObject *Watched, QEvent *Event) override;
  /// Decides whether the message is handled; false passes it on to the target.
  virtual bool ProxyWndProc(tMessage &Message);

private:
  struct tNotification {
    const void *Object;
    tNotifyHandler Code;
  };
  void RunRecreateNotifications();

  QWidget *target_;
  std::vector<tNotification> notifications_;
};

struct tMessageRecord {
  std::uint32_t Msg = 0;
  tMessageHandler Handler;
  bool Active = true;
};
using tMessageRecords = std::vector<tMessageRecord>;

/// \brief A proxy with one handler per message number, made and destroyed by
/// the manager.
class tListMessageProxy : public tMessageProxy {
public:
  tListMessageProxy(QObject *Target, tMessageProxyManager *Manager);
  ~tListMessageProxy() override;

  /// Adds, replaces or (Handler empty) removes the handler of Msg.
  void SetHandler(std::uint32_t Msg, tMessageHandler Handler);
  const tMessageRecords &Records() const { return records_; }
  tMessageProxyManager *Manager() const { return manager_; }

  bool ListActive = true;

protected:
  bool ProxyWndProc(tMessage &Message) override;

private:
  tMessageRecords records_;
  tMessageProxyManager *manager_;
};

struct tProxiedControl {
  QObject *Control = nullptr;
  tListMessageProxy *Proxy = nullptr;
};
using tProxiedControls = std::vector<tProxiedControl>;

/// \brief Keeps at most one list proxy per control: made with the first
/// handler, destroyed with the last.
class tMessageProxyManager {
public:
  /// Handler empty removes the control's handler of Msg. Throws EMessages when
  /// a proxy would be needed for something that is not a widget.
  void SetMessageHandler(QObject *Control, std::uint32_t Msg, tMessageHandler Handler);
  tListMessageProxy *ProxyOf(const QObject *Control) const;
  const tProxiedControls &Proxies() const { return proxies_; }

  /// Called by a list proxy that is going away.
  void RemoveProxy(tListMessageProxy *Proxy);

  /// An exception must not leave a Qt event handler: one that escapes a
  /// handler is caught by the proxy and given here (to the application's
  /// error display); unset, it is printed as a warning.
  std::function<void(const std::exception &Error)> OnHandlerError;
  void ReportHandlerError(const std::exception &Error) const;

private:
  tProxiedControls proxies_;
};

/// The one manager, made on first use and kept until the program ends.
tMessageProxyManager &MessageProxyManager();

using tFileNames = std::vector<std::string>;
/// Receives the dropped names, in the drag's order.
using tDropEvent = std::function<void(const tFileNames &FileNames)>;

/// \brief Accepts local files dragged onto its target (the main window) and
/// hands their names to `OnDrop`. Owned by the target as a Qt child.
class tSimpleDropFile : public QObject {
public:
  /// Owner becomes the target and the owner; throws EMessages when it is not a
  /// widget.
  explicit tSimpleDropFile(QObject *Owner);
  ~tSimpleDropFile() override;

  QWidget *Target() const { return target_; }

  bool AcceptDrops() const { return acceptDrops_; }
  /// Switched off for the length of every load so that no drop starts another.
  void SetAcceptDrops(bool Value);

  /// Dropped ".lnk" and ".desktop" shortcuts stand for their targets; one
  /// that resolves to nothing is handed on under its own name.
  bool ResolveShortcuts = true;
  tDropEvent OnDrop;

  /// The local file names a drag carries, in its order, encoded for the file
  /// system; anything that is not a file on this machine is left out.
  static tFileNames LocalFileNames(const QList<QUrl> &Urls);
  static tFileNames LocalFileNames(const QMimeData *Data);

private:
  bool HandleDropFiles(tMessage &Message);
  void ReapplyAcceptDrops(QWidget *Sender);

  QPointer<QWidget> target_;
  bool acceptDrops_ = true;
};
