/*
 * Shows the modem traffic, the event codes and the port status, each read from a host callback.
 * Refresh() only marks the text stale and reloads it at once when the window is visible; a hidden
 * window reloads on its next show, so updates cost nothing while it is hidden. The Close button
 * and Escape hide the window rather than destroy it.
 */
#include "ui/TrafficWindow.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

#include "ui/TrayArt.h"
#include "ui/UiText.h"

namespace {

QPlainTextEdit* MakeLog(QWidget* owner, const char* name) {
  auto* box = new QPlainTextEdit(owner);
  box->setObjectName(QLatin1String(name));
  box->setReadOnly(true);
  box->setLineWrapMode(QPlainTextEdit::NoWrap);
  box->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  return box;
}

// Sets the text only when it changed, then puts its last line in view from its start:
// the cursor goes to the start of the last line (not its end, which would scroll a
// long line sideways and hide the time stamps at the start of every line).
void ShowText(QPlainTextEdit* box, const QString& text) {
  if (box->toPlainText() != text) box->setPlainText(text);
  QTextCursor cursor(box->document());
  cursor.movePosition(QTextCursor::End);
  cursor.movePosition(QTextCursor::StartOfBlock);
  box->setTextCursor(cursor);
  box->verticalScrollBar()->setValue(box->verticalScrollBar()->maximum());
  box->horizontalScrollBar()->setValue(0);
}

// An unset callback reads as empty text.
std::string Get(const std::function<std::string()>& getter) { return getter ? getter() : ""; }

}  // namespace

TrafficWindow::TrafficWindow(const UiHost& host, QWidget* parent) : QWidget(parent), host_(host) {
  // Makes it a top-level window even when it has a parent.
  setWindowFlag(Qt::Window);
  setObjectName(QStringLiteral("frmComm"));
  setWindowTitle(QStringLiteral("Modem Communications Window"));
  setWindowIcon(ProgramIcon());

  commData_ = MakeLog(this, "CommData");
  commStatus_ = MakeLog(this, "CommStatus");
  // The event codes are short: a narrow column beside the traffic is enough.
  const int codeWidth = commStatus_->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 12;
  commStatus_->setFixedWidth(codeWidth + 2 * commStatus_->frameWidth() + 24);

  auto* label1 = new QLabel(QStringLiteral("Status"), this);
  label1->setObjectName(QStringLiteral("Label1"));
  label1->setBuddy(commStatus_);
  auto* dataLabel = new QLabel(QStringLiteral("Traffic"), this);
  dataLabel->setBuddy(commData_);

  openStatus_ = new QLabel(QStringLiteral("Port Status"), this);
  openStatus_->setObjectName(QStringLiteral("aOpenStatus"));
  // Lets the user select and copy the port status.
  openStatus_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* close = new QPushButton(QStringLiteral("Close"), this);
  close->setObjectName(QStringLiteral("CommClose"));
  // Hides rather than closes, so the widget and its text stay for the next show.
  connect(close, &QPushButton::clicked, this, &QWidget::hide);

  auto* dataColumn = new QVBoxLayout;
  dataColumn->addWidget(dataLabel);
  dataColumn->addWidget(commData_, 1);
  auto* statusColumn = new QVBoxLayout;
  statusColumn->addWidget(label1);
  statusColumn->addWidget(commStatus_, 1);
  auto* boxes = new QHBoxLayout;
  boxes->addLayout(dataColumn, 1);
  boxes->addLayout(statusColumn);

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(openStatus_, 1);
  bottom->addWidget(close);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(12, 10, 12, 10);
  outer->addLayout(boxes, 1);
  outer->addLayout(bottom);

  const int lineHeight = commData_->fontMetrics().lineSpacing();
  const int charWidth = commData_->fontMetrics().horizontalAdvance(QLatin1Char('0'));
  // Sized for about 72 characters of traffic and 18 lines: with 8-pixel digits, 16-pixel lines and
  // a 96-pixel code column that is 752 by 378.
  resize(charWidth * 72 + codeWidth + 80, lineHeight * 18 + 90);
}

void TrafficWindow::Refresh() {
  // Marked first so that a hidden window catches up in showEvent.
  stale_ = true;
  if (isVisible()) Reload();
}

void TrafficWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Catches up on Refresh() calls that came while the window was hidden.
  if (stale_) Reload();
}

void TrafficWindow::keyPressEvent(QKeyEvent* event) {
  // Only a bare Escape hides; with modifiers the key goes to the base handler.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)
    hide();
  else
    QWidget::keyPressEvent(event);
}

void TrafficWindow::Reload() {
  // Cleared before reading so that the window counts as current after this pass.
  stale_ = false;
  ShowText(commData_, ForDisplay(Get(host_.Traffic.CommData)));
  ShowText(commStatus_, ForDisplay(Get(host_.Traffic.CommStatus)));
  const std::string status = Get(host_.Traffic.PortStatus);
  // An empty status falls back to the label's initial text.
  openStatus_->setText(status.empty() ? QStringLiteral("Port Status") : ToQ(status));
}
