/*
 * Shows the program's three modal boxes (plain message, yes/no confirmation, general error) and
 * turns exceptions into general error boxes. Each box first checks one shared hook; while it holds
 * a function, that function gets the box's kind and text and no window opens. guarded runs work
 * and sends whatever it throws through failureText to showGeneralError.
 */
#include "forms/MessageBoxes.h"

#include "platform/ApplicationTitle.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QPushButton>

namespace quillon::forms {

namespace {

// Function-local static, so the hook exists from its first use; an empty function tests false,
// which means real boxes are shown.
std::function<Answer(BoxKind, const QString &)> &boxOverride() {
  static std::function<Answer(BoxKind, const QString &)> instance;
  return instance;
}

// Escape clicks "&No"; only the close box (or Alt+F4) ends up here, and
// that answer is Cancel.
class ConfirmationBox : public QMessageBox {
public:
  using QMessageBox::QMessageBox;
  bool closedWithoutAnswer = false;

protected:
  void closeEvent(QCloseEvent *event) override {
    closedWithoutAnswer = true;
    QMessageBox::closeEvent(event);
  }
};

// Messages use CR characters as line breaks.
QString shownText(QString text) {
  // CRLF pairs are joined first; replacing lone CRs first would turn each pair into two line
  // breaks.
  return text.replace(QLatin1String("\r\n"), QLatin1String("\n"))
      .replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

QString applicationTitle() {
  return platform::applicationTitleFor(QCoreApplication::applicationFilePath());
}

} // namespace

void showMessage(const QString &text) {
  if (boxOverride()) {
    // The hook gets the text as given, before CRs become line breaks.
    boxOverride()(BoxKind::Message, text);
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, applicationTitle(), shownText(text), QMessageBox::Ok);
  box.exec();
}

Answer confirm(const QString &question) {
  if (boxOverride())
    return boxOverride()(BoxKind::Confirmation, question);
  ConfirmationBox box(QMessageBox::Question, QStringLiteral("Confirm"), question);
  QPushButton *yes = box.addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
  QPushButton *no = box.addButton(QStringLiteral("&No"), QMessageBox::NoRole);
  box.setDefaultButton(yes);
  box.setEscapeButton(no);
  box.exec();
  // Checked before clickedButton, so a close reads as Cancel whatever button the box reports for
  // it.
  if (box.closedWithoutAnswer)
    return Answer::Cancel;
  if (box.clickedButton() == yes)
    return Answer::Yes;
  if (box.clickedButton() == no)
    return Answer::No;
  return Answer::Cancel;
}

QString generalErrorText(const QString &errorText) {
  // A full stop follows any last character whose code is above '.': "Disk full" becomes "Disk
  // full.", while "Done." and "Failed!" stay as they are, and empty text stays empty.
  if (!errorText.isEmpty() && errorText.back().unicode() > u'.')
    return errorText + QLatin1Char('.');
  return errorText;
}

void showGeneralError(const QString &text) {
  const QString shown = generalErrorText(text);
  if (boxOverride()) {
    boxOverride()(BoxKind::GeneralError, shown);
    return;
  }
  QMessageBox box(QMessageBox::Critical, applicationTitle(), shownText(shown), QMessageBox::Ok);
  box.exec();
}

void guarded(const std::function<void()> &work) {
  try {
    work();
  } catch (...) {
    showGeneralError(failureText(std::current_exception()));
  }
}

QString failureText(const std::exception_ptr &failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception &e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("Unknown error");
  }
}

void setMessageBoxOverride(std::function<Answer(BoxKind, const QString &)> override) {
  boxOverride() = std::move(override);
}

} // namespace quillon::forms
