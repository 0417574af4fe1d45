// The editor finds its updater in its program folder. Installed, the editor
// is started through a link (/usr/bin/quorvane-editor -> the real file in
// /usr/libexec/quorvane-editor/, where the updater is): the folder must be
// the real file's, not the link's. This test program stands in for the
// editor: run as "print-folder" it prints what DesktopShell says.

#include "desktop/DesktopShell.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <cstring>

using namespace quorvane;

class TestProgramFolder : public QObject {
    Q_OBJECT
private slots:
    void folderOfTheRealFile_data();
    void folderOfTheRealFile();
};

void TestProgramFolder::folderOfTheRealFile_data()
{
    QTest::addColumn<QString>("started"); // the path the program is started by
    QTest::addColumn<QString>("folder");  // the program folder it must report, under the temporary root

    QTest::newRow("the real file") << "libexec/quorvane-editor/quorvane-editor" << "libexec/quorvane-editor";
    QTest::newRow("the package's relative link in bin") << "bin/quorvane-editor" << "libexec/quorvane-editor";
    QTest::newRow("a link to that link") << "home/bin/editor" << "libexec/quorvane-editor";
}

void TestProgramFolder::folderOfTheRealFile()
{
    QFETCH(QString, started);
    QFETCH(QString, folder);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = QDir(dir.path()).canonicalPath();
    // The layout the package installs: the program and its updater in
    // libexec, a relative link in bin; and a user's own link to that link.
    QVERIFY(QDir(root).mkpath("libexec/quorvane-editor") && QDir(root).mkpath("bin") &&
            QDir(root).mkpath("home/bin"));
    const QString program = root + "/libexec/quorvane-editor/quorvane-editor";
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), program));
    QVERIFY(QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner));
    QVERIFY(QFile::link("../libexec/quorvane-editor/quorvane-editor", root + "/bin/quorvane-editor"));
    QVERIFY(QFile::link(root + "/bin/quorvane-editor", root + "/home/bin/editor"));

    QProcess p;
    p.start(root + '/' + started, {"print-folder"});
    QVERIFY2(p.waitForFinished(30000), qPrintable(p.errorString()));
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed(), root + '/' + folder);
}

int main(int argc, char *argv[])
{
    if (argc == 2 && std::strcmp(argv[1], "print-folder") == 0) {
        QCoreApplication app(argc, argv);
        DesktopShell shell;
        std::printf("%s\n", qPrintable(shell.programFolder()));
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestProgramFolder test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_programfolder.moc"
