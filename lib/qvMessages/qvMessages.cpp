/*
 * Lets outside code handle a widget's Qt events before the widget does. An event filter parented
 * to the widget turns an event into a numbered message and offers it to the handler registered for
 * that number, then to the proxy's general handler; a true result keeps the event from the widget.
 * A process-wide registry maps controls to their proxies, creating a proxy with the first handler
 * and deleting it with the last. File dropping is built on this: it registers for the drag message
 * and for window recreation, filters the dragged URLs and passes on local names. Handlers may
 * delete the objects that call them, so callbacks run from copies and guarded pointers are checked
 * afterwards.
 */
#include "qvMessages.h"

#include <algorithm>
#include <utility>

#include <QDropEvent>
#include <QMimeData>
#include <QWidget>
#include <QtDebug>

#include "qvSystem.h"

namespace {

// A null object also throws, with an empty name in the message. Callers run this before they
// attach anything, so a failed construction leaves no filter or parent behind.
QWidget *WidgetOrThrow(QObject *object) {
  if (auto *widget = qobject_cast<QWidget *>(object))
    return widget;
  const std::string name = object ? object->objectName().toStdString() : std::string();
  throw EMessages(Format("%s is not tWinControl.", name.c_str()));
}

// Never let the drag source move (and so delete) the files: they are only read.
bool ChooseDropAction(QDropEvent *event) {
  // Copy wins over link: a source offering move and link gets link, and one offering only move is
  // refused. Callers then use accept(), which keeps the action chosen here, whereas
  // acceptProposedAction() would restore the source's proposal.
  if (event->possibleActions() & Qt::CopyAction)
    event->setDropAction(Qt::CopyAction);
  else if (event->possibleActions() & Qt::LinkAction)
    event->setDropAction(Qt::LinkAction);
  else
    return false;
  return true;
}

} // namespace

std::uint32_t MessageOfEvent(QEvent::Type Type) {
  // The drag events share number 563, so handlers must look at the event's type to tell them
  // apart. Others are offset: Paint, type 12, becomes 0x1000C.
  switch (Type) {
  case QEvent::DragEnter:
  case QEvent::DragMove:
  case QEvent::DragLeave:
  case QEvent::Drop:
    return MsgDropFiles;
  default:
    return QtEventMessageBase + static_cast<std::uint32_t>(Type);
  }
}

// ---------------------------------------------------------------------------

tMessageProxy::tMessageProxy(QObject *Target) : target_(WidgetOrThrow(Target)) {
  setParent(target_);
  target_->installEventFilter(this);
}

tMessageProxy::~tMessageProxy() {
  target_->removeEventFilter(this);
}

void tMessageProxy::AddRecreateNotification(const void *Object, tNotifyHandler Notification) {
  if (!Notification)
    return;
  // The first registration for an Object wins; a later one is dropped, not swapped in. To change
  // the callback, remove the old entry first.
  const bool listed = std::any_of(notifications_.begin(), notifications_.end(),
                                  [&](const tNotification &n) { return n.Object == Object; });
  if (!listed)
    notifications_.push_back({Object, std::move(Notification)});
}

void tMessageProxy::RemoveRecreateNotification(const void *Object) {
  std::erase_if(notifications_, [&](const tNotification &n) { return n.Object == Object; });
}

void tMessageProxy::RunRecreateNotifications() {
  // A notification may change the list or remove the proxy.
  const std::vector<tNotification> notifications = notifications_;
  // Becomes null if a callback deletes this proxy; the loop must then stop, since target_ is a
  // member of the deleted object.
  QPointer<tMessageProxy> self(this);
  for (const tNotification &n : notifications) {
    n.Code(target_);
    if (!self)
      return;
  }
}

bool tMessageProxy::eventFilter(QObject *Watched, QEvent *Event) {
  if (Watched != target_)
    return false;
  try {
    // Qt announces a new native window with WinIdChange; a zero id means the
    // window is only going away.
    if (Event->type() == QEvent::WinIdChange && target_->internalWinId() != 0) {
      QPointer<tMessageProxy> self(this);
      // Runs before the event becomes a message, so handlers of WinIdChange find the notifications
      // already done.
      RunRecreateNotifications();
      if (!self)
        return false;
    }
    tMessage message{MessageOfEvent(Event->type()), Watched, Event};
    return ProxyWndProc(message);
  } catch (const std::exception &error) {
    MessageProxyManager().ReportHandlerError(error);
  } catch (...) {
    MessageProxyManager().ReportHandlerError(std::runtime_error("Unknown error"));
  }
  // Reached only after an exception: the event counts as handled and the target does not see it.
  return true;
}

bool tMessageProxy::ProxyWndProc(tMessage &Message) {
  if (Active && OnMessage) {
    // The copy keeps the callable alive while it runs, even if it reassigns OnMessage or deletes
    // the proxy.
    const tMessageHandler handler = OnMessage;
    return handler(Message);
  }
  return false;
}

// ---------------------------------------------------------------------------

tListMessageProxy::tListMessageProxy(QObject *Target, tMessageProxyManager *Manager)
    : tMessageProxy(Target), manager_(Manager) {
}

tListMessageProxy::~tListMessageProxy() {
  // Also covers a proxy deleted as a child of its target, so the registry keeps no pointer to it.
  if (manager_)
    manager_->RemoveProxy(this);
}

void tListMessageProxy::SetHandler(std::uint32_t Msg, tMessageHandler Handler) {
  auto record = std::find_if(records_.begin(), records_.end(), [&](const tMessageRecord &r) { return r.Msg == Msg; });
  if (record == records_.end()) {
    if (Handler)
      records_.push_back({Msg, std::move(Handler), true});
  } else if (Handler) {
    // Only the handler is swapped; the record keeps its place and its Active flag.
    record->Handler = std::move(Handler);
  } else {
    records_.erase(record);
  }
}

bool tListMessageProxy::ProxyWndProc(tMessage &Message) {
  if (ListActive) {
    // SetHandler keeps one record per number, so the first match is the only one. An inactive
    // record is skipped and the message goes on to OnMessage.
    auto record = std::find_if(records_.begin(), records_.end(),
                               [&](const tMessageRecord &r) { return r.Active && r.Msg == Message.Msg; });
    if (record != records_.end()) {
      // The handler may replace or remove its own record, or the whole proxy.
      const tMessageHandler handler = record->Handler;
      QPointer<tListMessageProxy> self(this);
      if (handler(Message))
        return true;
      if (!self)
        return false;
    }
  }
  return tMessageProxy::ProxyWndProc(Message);
}

// ---------------------------------------------------------------------------

void tMessageProxyManager::SetMessageHandler(QObject *Control, std::uint32_t Msg, tMessageHandler Handler) {
  if (!Control)
    return;
  tListMessageProxy *proxy = ProxyOf(Control);
  if (!proxy) {
    // Clearing a handler on a control without a proxy must not create one, so it does nothing,
    // even for an object that is not a widget.
    if (!Handler)
      return;
    proxy = new tListMessageProxy(Control, this);
    proxies_.push_back({Control, proxy});
    proxy->SetHandler(Msg, std::move(Handler));
    return;
  }
  // Must be read before Handler is moved from, as its state is unspecified afterwards.
  const bool removing = !Handler;
  proxy->SetHandler(Msg, std::move(Handler));
  // Pending recreate notifications do not keep the proxy alive; they go with it. Its destructor
  // takes the entry out of proxies_.
  if (removing && proxy->Records().empty() && !proxy->OnMessage)
    delete proxy;
}

tListMessageProxy *tMessageProxyManager::ProxyOf(const QObject *Control) const {
  auto entry =
      std::find_if(proxies_.begin(), proxies_.end(), [&](const tProxiedControl &p) { return p.Control == Control; });
  return entry == proxies_.end() ? nullptr : entry->Proxy;
}

void tMessageProxyManager::RemoveProxy(tListMessageProxy *Proxy) {
  std::erase_if(proxies_, [&](const tProxiedControl &p) { return p.Proxy == Proxy; });
}

void tMessageProxyManager::ReportHandlerError(const std::exception &Error) const {
  if (OnHandlerError) {
    try {
      OnHandlerError(Error);
      return;
    } catch (...) {
    }
  }
  qWarning("%s", Error.what());
}

tMessageProxyManager &MessageProxyManager() {
  // Allocated and never deleted, so proxies destroyed during program exit can still call
  // RemoveProxy.
  static tMessageProxyManager *const manager = new tMessageProxyManager;
  return *manager;
}

// ---------------------------------------------------------------------------

tSimpleDropFile::tSimpleDropFile(QObject *Owner) {
  QWidget *target = WidgetOrThrow(Owner);
  setParent(target);
  target_ = target;
  // Must come before the ProxyOf call below, which relies on this registration having created the
  // proxy.
  MessageProxyManager().SetMessageHandler(target, MsgDropFiles,
                                          [this](tMessage &message) { return HandleDropFiles(message); });
  MessageProxyManager().ProxyOf(target)->AddRecreateNotification(
      this, [this](QWidget *sender) { ReapplyAcceptDrops(sender); });
  acceptDrops_ = true;
  ResolveShortcuts = true;
  target->setAcceptDrops(true);
}

tSimpleDropFile::~tSimpleDropFile() {
  if (!target_)
    return;
  // Unhooking only erases entries; should the registry still throw, the
  // drop handler dies with the window anyway, and a destructor must not throw.
  try {
    // Needed when other handlers keep the proxy alive: its notification captures this object. It
    // goes first because clearing the last handler may delete the proxy.
    if (tListMessageProxy *proxy = MessageProxyManager().ProxyOf(target_))
      proxy->RemoveRecreateNotification(this);
    MessageProxyManager().SetMessageHandler(target_, MsgDropFiles, nullptr);
  } catch (...) {
  }
}

void tSimpleDropFile::SetAcceptDrops(bool Value) {
  if (Value == acceptDrops_)
    return;
  acceptDrops_ = Value;
  if (target_)
    target_->setAcceptDrops(Value);
}

void tSimpleDropFile::ReapplyAcceptDrops(QWidget *) {
  if (target_)
    target_->setAcceptDrops(acceptDrops_);
}

bool tSimpleDropFile::HandleDropFiles(tMessage &Message) {
  if (!acceptDrops_ || !OnDrop)
    return false;
  switch (Message.Event->type()) {
  case QEvent::DragEnter:
  case QEvent::DragMove: {
    // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
    auto *event = static_cast<QDragMoveEvent *>(Message.Event);
    if (LocalFileNames(event->mimeData()).empty() || !ChooseDropAction(event))
      return false;
    event->accept();
    return true;
  }
  case QEvent::Drop: {
    auto *event = static_cast<QDropEvent *>(Message.Event);
    tFileNames names = LocalFileNames(event->mimeData());
    // One usable name is enough: in a mixed drag the other URLs are simply left out.
    if (names.empty() || !ChooseDropAction(event))
      return false;
    // A shortcut that resolves to nothing stays as dropped, so that its load
    // fails with an error that names it.
    if (ResolveShortcuts)
      for (std::string &name : names)
        if (IsShortcutFileName(name))
          if (std::string target = ResolveShortcut(name); !target.empty())
            name = std::move(target);
    event->accept();
    // OnDrop may reassign itself or destroy this component.
    const tDropEvent onDrop = OnDrop;
    // No member may be touched after this call; names and onDrop are locals and outlive the
    // component.
    onDrop(names);
    return true;
  }
  default:
    return false;
  }
}

tFileNames tSimpleDropFile::LocalFileNames(const QList<QUrl> &Urls) {
  tFileNames names;
  for (const QUrl &url : Urls) {
    if (!url.isLocalFile())
      continue;
    // "//host/path" would name a file of this machine's root, not the host's.
    if (!url.host().isEmpty() && url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
      continue;
    // The path's bytes as the URL carries them: a name that is not valid
    // UTF-8 ("caf\xe9") would not survive a detour through QString.
    const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    // A NUL, sent as %00, would cut the name short in C file calls, so "/a%00b" is skipped rather
    // than opened as "/a".
    if (!path.startsWith('/') || path.contains('\0'))
      continue;
    names.emplace_back(path.constData(), static_cast<std::size_t>(path.size()));
  }
  return names;
}

tFileNames tSimpleDropFile::LocalFileNames(const QMimeData *Data) {
  if (!Data || !Data->hasUrls())
    return {};
  return LocalFileNames(Data->urls());
}
