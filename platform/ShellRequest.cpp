/*
 * Routes one shell request to the desktop. A test override takes every request when one is set.
 * Otherwise "iexplore" with parameters opens those parameters in the browser, an address goes to
 * its URL handler, and a document goes to a registered suffix handler or the desktop. Anything
 * else is started as a detached process. The suffix handlers and the override are function-local
 * statics shared by every caller.
 */
#include "platform/ShellRequest.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QUrl>

namespace quillon::platform {

namespace {

std::function<bool(const ShellRequest &)> &shellOverride() {
  static std::function<bool(const ShellRequest &)> instance;
  return instance;
}

QHash<QString, std::function<bool(const QString &)>> &documentHandlers() {
  static QHash<QString, std::function<bool(const QString &)>> instance;
  return instance;
}

bool isAddress(const QString &file) {
  const QUrl url(file);
  // The scheme must be longer than one letter, so "mailto:a@b" is an address but "C:/x.txt" is
  // not. An existing path is never an address.
  return url.isValid() && url.scheme().size() > 1 && !QFileInfo(file).exists();
}

// "iexplore" with an address stands for the desktop's browser.
bool isBrowserName(const QString &file) {
  return QFileInfo(file).completeBaseName().compare(QLatin1String("iexplore"),
                                                    Qt::CaseInsensitive) == 0;
}

bool openDocument(const QString &file) {
  // A relative name is resolved against the current directory; an absolute one stays as it is.
  const QFileInfo info(QDir::current(), file);
  if (!info.exists())
    return false;
  // The lookup uses the lower-cased suffix, like setDocumentHandler's keys, so "A.TXT" and "a.txt"
  // find the same handler.
  const auto handler = documentHandlers().constFind(info.suffix().toLower());
  if (handler != documentHandlers().constEnd())
    return (*handler)(info.absoluteFilePath());
  // With no handler of the program's own, the file goes to the desktop as a file URL.
  return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}

} // namespace

bool shellExecute(const ShellRequest &request) {
  // This is cleared first, so every path that starts no process leaves 0.
  if (request.startedProcess)
    *request.startedProcess = 0;
  if (shellOverride())
    return shellOverride()(request);
  // The file name alone decides this, so any path or extension of a file named iexplore counts.
  if (isBrowserName(request.file) && !request.parameters.isEmpty())
    return QDesktopServices::openUrl(QUrl(request.parameters));
  // With no parameters, an address, a directory or a file that is not executable is opened rather
  // than started. An executable file falls through to be started.
  if (request.parameters.isEmpty()) {
    if (isAddress(request.file))
      return QDesktopServices::openUrl(QUrl(request.file));
    const QFileInfo info(QDir::current(), request.file);
    if (!info.isExecutable() || info.isDir())
      return openDocument(request.file);
  }
  // A program: its parameters as one argument, as the shell passes a
  // single parameter string; the current directory is its working folder.
  QStringList arguments;
  if (!request.parameters.isEmpty())
    arguments << request.parameters;
  // startDetached writes the new process id through startedProcess when it is not null.
  return QProcess::startDetached(request.file, arguments, QDir::currentPath(),
                                 request.startedProcess);
}

void setDocumentHandler(const QString &suffix, std::function<bool(const QString &)> handler) {
  // An empty function removes the suffix's handler instead of storing it.
  if (handler)
    documentHandlers().insert(suffix.toLower(), std::move(handler));
  else
    documentHandlers().remove(suffix.toLower());
}

void setShellOverride(std::function<bool(const ShellRequest &)> override) {
  shellOverride() = std::move(override);
}

} // namespace quillon::platform
