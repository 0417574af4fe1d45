// The default error report: an error escaping any handler is shown in one
// message box with its text, and the event loop goes on.

#include "EditorRig.h"

#include "app/EditorApplication.h"
#include "app/TformMain.h"
#include "effects/Catalogue.h"
#include "protocol/Codec.h"

#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <stdexcept>

using namespace quorvane;

class TestErrorReport : public QObject {
    Q_OBJECT
private slots:
    void errorInAHandlerIsShownAndTheLoopGoesOn_data();
    void errorInAHandlerIsShownAndTheLoopGoesOn();
    void errorInAButtonClickIsShown();
    void editorInstallsItsDialogsForTheReport();
};

void TestErrorReport::errorInAHandlerIsShownAndTheLoopGoesOn_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("conversion error") << 0 << "'1A' is not a valid integer value";
    QTest::newRow("resource error") << 1 << "Resource QUORVANE_KQ5_0099 not found";
    QTest::newRow("standard exception") << 2 << "out of range";
    QTest::newRow("anything else") << 3 << "Unknown error";
}

void TestErrorReport::errorInAHandlerIsShownAndTheLoopGoesOn()
{
    QFETCH(int, kind);
    QFETCH(QString, text);
    test::ScriptedDialogs dialogs;
    // Scripted dialogs take the place of the real message box, so the report's text lands in
    // dialogs.messages; the reset to nullptr at the end is needed because dialogs is local and
    // would dangle for the next row.
    editorApplication()->setErrorDialogs(&dialogs);

    int ranAfter = 0;
    QTimer failing;
    failing.setSingleShot(true);
    // The lambda captures kind by value because the timer outlives this statement; the default
    // branch throws an int, which is no exception class at all.
    connect(&failing, &QTimer::timeout, this, [kind] {
        switch (kind) {
        case 0: throw ConversionError(QStringLiteral("'1A' is not a valid integer value"));
        case 1: throw std::runtime_error("Resource QUORVANE_KQ5_0099 not found");
        case 2: throw std::out_of_range("out of range");
        default: throw 42;
        }
    });
    QTimer later;
    later.setSingleShot(true);
    connect(&later, &QTimer::timeout, this, [&ranAfter] { ++ranAfter; });
    // The failing timer fires first, at 0 ms; the second timer, 20 ms later, only runs if the
    // event loop kept dispatching after the throw escaped the slot.
    failing.start(0);
    later.start(20);
    // QTRY_COMPARE spins the event loop until ranAfter reaches 1 or its timeout passes, which is
    // what lets both timers fire.
    QTRY_COMPARE(ranAfter, 1);
    // Exactly one message, equal to the row's text: the throw is reported once, with nothing added
    // to its text.
    QCOMPARE(dialogs.messages, QStringList{text});
    editorApplication()->setErrorDialogs(nullptr);
}

void TestErrorReport::errorInAButtonClickIsShown()
{
    test::ScriptedDialogs dialogs;
    editorApplication()->setErrorDialogs(&dialogs);
    QPushButton button(QStringLiteral("Request"));
    int clicks = 0;
    connect(&button, &QPushButton::clicked, this, [&clicks] {
        // Only the first click throws, so a second click that counts proves the button's
        // connection survived the escaped error.
        if (++clicks == 1)
            throw ConversionError(QStringLiteral("'' is not a valid integer value"));
    });
    button.show();
    // The click is sent only once the button is exposed; on the offscreen platform, mouseClick
    // before that might not reach it.
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(dialogs.messages, QStringList{"'' is not a valid integer value"});
    // The button still works.
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(clicks, 2);
    // Still one message after the second, quiet click: a handler that returns normally reports
    // nothing.
    QCOMPARE(dialogs.messages.size(), 1);
    editorApplication()->setErrorDialogs(nullptr);
}

void TestErrorReport::editorInstallsItsDialogsForTheReport()
{
    {
        // The rig lives in an inner block so the editor is destroyed before the check at the end,
        // which shows that tearing the editor down takes its dialogs back out of the application.
        test::EditorRig rig;
        Editor &editor = rig.start();
        QCOMPARE(editorApplication()->errorDialogs(), &rig.dialogs);
        // The main window is the context object, so the throw happens inside the editor's own
        // event dispatch; the scripted dialogs installed by start-up must receive it.
        QTimer::singleShot(0, &editor.mainWindow(), [] {
            throw ConversionError(QStringLiteral("'x' is not a valid integer value"));
        });
        QTRY_COMPARE(rig.dialogs.messages, QStringList{"'x' is not a valid integer value"});
    }
    QCOMPARE(editorApplication()->errorDialogs(), nullptr);
}

int main(int argc, char *argv[])
{
    // Falls back to the offscreen platform only when the environment names none, so the tests run
    // without a display; it must be set before the application below is constructed.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen"
                                                                   : qgetenv("QT_QPA_PLATFORM"));
    // The editor's own application class is built instead of using QTEST_MAIN, because
    // editorApplication() and its error report must exist for every test.
    EditorApplication app(argc, argv);
    TestErrorReport test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_errorreport.moc"
