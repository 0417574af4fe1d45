// The Library window over a library large enough to be read on a thread of
// its own: the first presets at once, the whole list when the thread is
// done, and a change that another program (kq5ctl) makes is shown when the
// window looks again, read the same way; typed notes survive it.

#include "library/PresetLibrary.h"
#include "library/TformLibrary.h"
#include "support/ScriptedDialogs.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTemporaryDir>
#include <QtTest>

using namespace quorvane;
using quorvane::test::ScriptedDialogs;

class TestLibraryWindow : public QObject {
    Q_OBJECT
private slots:
    void largeLibraryIsReadOnAThreadOfItsOwn();
};

void TestLibraryWindow::largeLibraryIsReadOnAThreadOfItsOwn()
{
    QTemporaryDir dir;
    PresetLibrary library;
    QVERIFY(library.open(dir.filePath("library.sqlite3")).writable);
    for (int i = 0; i < 40; ++i) {
        ParameterWords words{};
        words[0] = std::uint32_t(i) << 13;
        QVERIFY(library.save({QStringLiteral("Preset %1").arg(i, 2, 10, QLatin1Char('0')),
                              i == 7 ? QStringLiteral("the one with notes") : QString(), {}, false, {}, words}));
    }
    TformLibrary::read_on_thread_above = 10;
    TformLibrary::first_page = 5;
    ScriptedDialogs dialogs;
    TformLibrary w(library, dialogs);
    w.show();
    // The thread's list comes by the event loop: until then, the first page.
    QVERIFY(!w.loaded());
    QCOMPARE(w.shown_count(), 5);
    QVERIFY(w.lblCount->text().startsWith("Reading 40 presets"));
    QTRY_VERIFY(w.loaded());
    QCOMPARE(w.shown_count(), 40);
    QCOMPARE(w.lblCount->text(), QStringLiteral("40 presets"));
    w.edtSearch->setText("with notes");
    QCOMPARE(w.shown_count(), 1);
    QCOMPARE(w.lblName->text(), QStringLiteral("Preset 07"));

    // Notes being typed while another program renames the preset and adds one.
    w.edtNotes->moveCursor(QTextCursor::End);
    QTest::keyClicks(w.edtNotes, ", live");
    {
        PresetLibrary other;
        QVERIFY(other.open(library.path()).writable);
        QVERIFY(other.rename(other.find("Preset 07")->id, "Renamed elsewhere"));
        QVERIFY(other.save({"Added elsewhere", "with notes too", {}, false, {}, {}}));
    }
    QTRY_VERIFY_WITH_TIMEOUT(w.index().size() == 41 && w.loaded(), 5000);
    QCOMPARE(w.shown_count(), 2);
    QCOMPARE(w.lblName->text(), QStringLiteral("Renamed elsewhere"));
    QCOMPARE(library.find("Renamed elsewhere")->notes, QStringLiteral("the one with notes, live"));
    TformLibrary::read_on_thread_above = 5000;
    TformLibrary::first_page = 200;
}

QTEST_MAIN(TestLibraryWindow)
#include "tst_library_window.moc"
