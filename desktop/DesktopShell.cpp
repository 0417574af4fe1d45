#include "desktop/DesktopShell.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace quorvane {

QString DesktopShell::documentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString DesktopShell::tempFolder()
{
    return QDir::tempPath();
}

QString DesktopShell::programPath()
{
    // The program's real file, every link on the way resolved: started as
    // /usr/bin/quorvane-editor, a link, the editor is the file in
    // /usr/libexec/quorvane-editor, and its updater lies beside that.
    const QString path = QCoreApplication::applicationFilePath();
    const QString real = QFileInfo(path).canonicalFilePath();
    return real.isEmpty() ? path : real;
}

QString DesktopShell::programFolder()
{
    return QFileInfo(programPath()).path();
}

QString DesktopShell::programVersion()
{
    // The version is built into the program from the one place it is set.
    return QStringLiteral(QUORVANE_VERSION);
}

bool DesktopShell::openUrl(const QString &address)
{
    return QDesktopServices::openUrl(QUrl(address));
}

bool DesktopShell::startProgram(const QString &program, const QStringList &arguments,
                                bool elevated)
{
    if (elevated) {
        const QString pkexec = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
        if (!pkexec.isEmpty())
            return QProcess::startDetached(pkexec, QStringList{program} + arguments);
    }
    return QProcess::startDetached(program, arguments);
}

} // namespace quorvane
