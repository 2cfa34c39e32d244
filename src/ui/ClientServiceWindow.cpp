/*
 * Builds the service window and keeps it in step with the service through the UiHost's
 * ClientService hooks. Every hook is checked before use, and a missing one reads as false or
 * empty. Load fills the box from the whole log. LogAppended then adds each piece, reloading
 * instead when the window is not loaded or the box has grown past kBoxReloadChars. Closing clears
 * the box and the service log and marks the window unloaded. While the window shows, a timer
 * re-reads the running state and the display count.
 */
#include "ui/ClientServiceWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "ui/ClientServiceText.h"
#include "ui/TrayArt.h"
#include "ui/UiText.h"

namespace {

// The service log drops old lines itself; the box reloads from it when it has grown
// well past that size, so a long run cannot fill the memory through the box.
constexpr int kBoxReloadChars = 320 * 1024;

// Buttons are made without autoDefault, so Enter and Escape are decided only by keyPressEvent.
QPushButton* MakeButton(QWidget* owner, const char* name, const char* caption) {
  auto* button = new QPushButton(QLatin1String(caption), owner);
  button->setObjectName(QLatin1String(name));
  button->setAutoDefault(false);
  return button;
}

}  // namespace

ClientServiceWindow::ClientServiceWindow(const UiHost& host, QWidget* parent)
    : QWidget(parent), host_(host) {
  // Qt::Window makes the widget a top-level window even when it has a parent.
  setWindowFlag(Qt::Window);
  setObjectName(QStringLiteral("frmOptions"));
  setWindowTitle(QStringLiteral("xapvynCID"));
  setWindowIcon(ProgramIcon());

  auto* logging = new QGroupBox(QStringLiteral("Logging"), this);
  log_ = new QPlainTextEdit(logging);
  log_->setObjectName(QStringLiteral("txtArray0"));
  log_->setReadOnly(true);
  log_->setLineWrapMode(QPlainTextEdit::NoWrap);
  log_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  log_->setToolTip(QStringLiteral("Double-click to empty the log"));
  // A scroll area receives mouse events on its viewport, so that is where the filter catches
  // double-clicks.
  log_->viewport()->installEventFilter(this);
  auto* loggingLayout = new QVBoxLayout(logging);
  loggingLayout->addWidget(log_);

  debug_ = new QCheckBox(QStringLiteral("Turn Debug Mode On"), this);
  debug_->setObjectName(QStringLiteral("chkArray0"));

  QPushButton* ok = MakeButton(this, "okButton", "&OK");
  ok->setDefault(true);
  QPushButton* cancel = MakeButton(this, "cancelButton", "&Cancel");
  QPushButton* test = MakeButton(this, "TestMessageButton", "&Send Test Message");
  QPushButton* info = MakeButton(this, "AdvancedInfoButton", "&Advanced Information");
  connect(ok, &QPushButton::clicked, this, &ClientServiceWindow::OkPressed);
  connect(cancel, &QPushButton::clicked, this, &ClientServiceWindow::CancelPressed);
  connect(test, &QPushButton::clicked, this, &ClientServiceWindow::SendTestMessage);
  connect(info, &QPushButton::clicked, this, &ClientServiceWindow::AdvancedInformation);

  state_ = new QLabel(this);
  state_->setObjectName(QStringLiteral("serviceState"));

  // A display subscribing logs nothing while debug is off, so the count is read again
  // while the window shows.
  stateTimer_.setInterval(kStatePollMs);
  connect(&stateTimer_, &QTimer::timeout, this, &ClientServiceWindow::ShowServiceState);

  auto* tools = new QHBoxLayout;
  tools->addWidget(debug_);
  tools->addStretch(1);
  tools->addWidget(test);
  tools->addWidget(info);

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(state_);
  bottom->addStretch(1);
  bottom->addWidget(ok);
  bottom->addWidget(cancel);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(12, 10, 12, 10);
  outer->addWidget(logging, 1);
  outer->addLayout(tools);
  outer->addSpacing(4);
  outer->addLayout(bottom);

  const QFontMetrics metrics(log_->font());
  // Sized from the log font: 94 digit widths plus 60 across, 20 lines plus 130 down. An 8 px digit
  // and 16 px lines give 812 x 450.
  resize(metrics.horizontalAdvance(QLatin1Char('0')) * 94 + 60, metrics.lineSpacing() * 20 + 130);
}

void ClientServiceWindow::Load() {
  loaded_ = true;
  setWindowTitle(QStringLiteral("xapvynCID"));
  debug_->setChecked(host_.ClientService.StoredDebug && host_.ClientService.StoredDebug());
  log_->setPlainText(ForDisplay(host_.ClientService.LogText ? host_.ClientService.LogText() : ""));
  // Jumps to the end, so the newest lines show.
  log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());
  ShowServiceState();
}

void ClientServiceWindow::ShowServiceState() {
  const bool active = host_.ClientService.ServiceActive && host_.ClientService.ServiceActive();
  if (!active) {
    state_->setText(QStringLiteral("Client service not running"));
    return;
  }
  // The label reads "1 display" for one and adds "s" for any other count, 0 included.
  const int displays =
      RegisteredDisplays(host_.ClientService.ClientSlots ? host_.ClientService.ClientSlots()
                                                         : std::vector<std::string>{});
  state_->setText(QStringLiteral("Client service running, %1 display%2 registered")
                      .arg(displays)
                      .arg(displays == 1 ? QString() : QStringLiteral("s")));
}

void ClientServiceWindow::keyPressEvent(QKeyEvent* event) {
  // A QWidget window has no default button of its own: keys that reach the window
  // unhandled press OK (Enter) or Cancel (Escape), as in a dialog.
  if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
    switch (event->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        OkPressed();
        return;
      case Qt::Key_Escape:
        CancelPressed();
        return;
      default:
        break;
    }
  }
  QWidget::keyPressEvent(event);
}

void ClientServiceWindow::SetStatePollInterval(int ms) { stateTimer_.setInterval(ms); }

void ClientServiceWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Refreshed at once, then every poll interval until hideEvent stops the timer.
  ShowServiceState();
  stateTimer_.start();
}

void ClientServiceWindow::hideEvent(QHideEvent* event) {
  stateTimer_.stop();
  QWidget::hideEvent(event);
}

void ClientServiceWindow::Open() {
  // An already loaded window keeps its box, so its state line is refreshed separately.
  if (!loaded_) Load();
  ShowServiceState();
  show();
  raise();
  activateWindow();
}

void ClientServiceWindow::LogAppended(const std::string& piece) {
  if (!loaded_) {
    // Load reads the whole log text in place of inserting this piece.
    Load();
    return;
  }
  // Past 327680 characters (320 * 1024) the box is rebuilt from the log, which trims itself.
  if (log_->document()->characterCount() > kBoxReloadChars) {
    Load();
    return;
  }
  QScrollBar* bar = log_->verticalScrollBar();
  QTextCursor end(log_->document());
  end.movePosition(QTextCursor::End);
  end.insertText(ForDisplay(piece));
  // Each insert scrolls to the bottom.
  bar->setValue(bar->maximum());
}

void ClientServiceWindow::OkPressed() {
  const bool on = debug_->isChecked();
  // The in-memory flag is set first and then stored.
  if (host_.ClientService.SetServiceDebug) host_.ClientService.SetServiceDebug(on);
  if (host_.ClientService.SaveDebug) host_.ClientService.SaveDebug(on);
  close();
}

void ClientServiceWindow::CancelPressed() { close(); }

void ClientServiceWindow::SendTestMessage() {
  const ClientServiceSource& service = host_.ClientService;
  if (service.ServerLog) service.ServerLog(kTestMessageLine, 0);
  // The in-memory flag follows the stored value; the check box is not changed.
  if (service.SetServiceDebug)
    service.SetServiceDebug(service.StoredDebug && service.StoredDebug());
  if (service.SendTestCall) service.SendTestCall(kTestCallerName, kTestCallerNumber);
}

void ClientServiceWindow::AdvancedInformation() {
  const ClientServiceSource& service = host_.ClientService;
  const std::vector<std::string> clientSlots =
      service.ClientSlots ? service.ClientSlots() : std::vector<std::string>{};
  // The block is appended to the service log and reaches the box through LogAppended, not
  // directly.
  if (service.AppendLog) service.AppendLog(InformationBlock(clientSlots));
}

void ClientServiceWindow::ClearLogBox() {
  if (host_.ClientService.ClearLog) host_.ClientService.ClearLog();
  log_->clear();
}

void ClientServiceWindow::closeEvent(QCloseEvent* event) {
  // Closing discards the window with its log; the next log line loads it again.
  if (host_.ClientService.ClearLog) host_.ClientService.ClearLog();
  log_->clear();
  // With loaded_ false, the next Open or log piece reloads the window.
  loaded_ = false;
  event->accept();
}

bool ClientServiceWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == log_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
    ClearLogBox();
    // Returning true consumes the double-click, so the edit never sees it.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

QString ClientServiceWindow::StateText() const { return state_->text(); }
