#pragma once
// The whole editor on a fresh virtual pedal in process, its documents in a
// temporary folder, driven the way the user drives it.

#include "app/Editor.h"
#include "app/TformMain.h"
#include "firmware/SettingsErase.h"
#include "firmware/UpgradeProcedure.h"
#include "protocol/DeviceConnection.h"
#include "simulator/SimulatorDriver.h"
#include "support/RecordingShell.h"
#include "support/ScriptedDialogs.h"
#include "support/TeardownCheck.h"
#include "support/VirtualPedal.h"
#include "support/WindowByName.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

namespace quorvane::test {

// The pedal as the editor meets it in these tests: its line paced as a
// bridge's, so that a byte takes its line time and a transmit purge drops
// what has not arrived, with a short latency and no flash time to keep the
// tests quick. Options that ask for pacing themselves keep theirs.
inline PedalOptions paced_pedal(PedalOptions options)
{
    if (!options.paced) {
        options.paced = true;
        options.latencyMs = 1;
        options.flashTime = false;
        options.restartMs = 50; // as kq5-pedal-sim's
    }
    return options;
}

// A fresh editor on a fresh virtual pedal, its documents in a temporary folder.
// When it goes, the pedal must have ignored nothing, seen no line error and
// taken no malformed word, unless the test expects it to.
struct SimEditor {
    enum class Line { Paced, Unpaced };

    QTemporaryDir home;
    SimulatorDriver driver;
    ScriptedDialogs dialogs;
    RecordingShell shell;
    std::unique_ptr<Editor> editor;
    bool expectPedalComplaints = false;

    // With a preset library: the editor's database in the documents' folder.
    enum class Library { None, InHome };

    explicit SimEditor(const PedalOptions &options, Line line = Line::Paced, Library library = Library::None)
        : driver(line == Line::Paced ? paced_pedal(options) : options)
    {
        if (library == Library::InHome)
            libraryPath = home.filePath("library/library.sqlite3");
        shell.documents = home.filePath("Documents");
        shell.temp = home.filePath("Temp");
        shell.program = home.filePath("bin/quorvane-editor");
        shell.folder = home.filePath("bin");
        dialogs.yesTo(ScriptedDialogs::sending_questions());
        dialogs.yesTo({upgrade_mode_question, erase_settings_warning()});
        start();
    }

    // How often hot-plug looks once "Follow Plugging" is chosen; 0: never
    // (a test looks for bridges itself when it wants to). Taken by start().
    int hotPlugPollMs = 0;
    // The preset library's database; empty: none. Taken by start().
    QString libraryPath;

    // A new editor on the same documents folder and the same pedal, as
    // when the user quits and starts it again.
    void restart()
    {
        // The port closes with the program, as the system closes it at exit.
        if (editor->connection().is_linked())
            editor->connection().menuDisconnectClick();
        editor.reset();
        start();
    }

    void start()
    {
        EditorDeps deps{driver, dialogs, shell};
        deps.update_server = QStringLiteral("http://127.0.0.1:9"); // nothing answers there
        deps.allow_plain_http_loopback = true;
        deps.hot_plug_poll_ms = hotPlugPollMs;
        deps.library_path = libraryPath;
        editor = std::make_unique<Editor>(deps);
        editor->show();
    }

    ~SimEditor()
    {
        editor.reset();
        PedalModel &pedal = driver.model();
        if (expectPedalComplaints)
            return;
        if (pedal.ignoredCount() || pedal.lineErrorCount() || pedal.malformedCount())
            fail_at_teardown(QStringLiteral("the pedal ignored %1, saw %2 line error(s), took %3 malformed word(s): %4")
                                 .arg(pedal.ignoredCount())
                                 .arg(pedal.lineErrorCount())
                                 .arg(pedal.malformedCount())
                                 .arg(pedal.log().filter(QRegularExpression("^(ignored|line error|malformed)"))
                                          .join(" | ")));
    }

    // Waits until the pedal has taken every byte on its way to it (the line
    // is paced), so that what it holds and logs is what was sent.
    void settle()
    {
        QTRY_COMPARE_WITH_TIMEOUT(driver.model().transmitPending(), qint64(0), 2000);
    }

    TformMain &main() { return editor->mainWindow(); }
    DeviceConnection &connection() { return editor->connection(); }
    template <typename T> T *control(const char *name) { return main().findChild<T *>(name); }
    QString text(const char *name) { return control<QLabel>(name)->text(); }
    bool enabled(const QString &name) { return control_enabled(&editor->mainWindow(), name); }

    // Runs a command the way the user starts it: as an event entering the
    // editor, so that an error escaping it goes to the default report.
    void run(const std::function<void()> &command)
    {
        bool finished = false;
        QMetaObject::invokeMethod(
            &main(),
            [&] {
                struct Done {
                    bool &flag;
                    ~Done() { flag = true; }
                } done{finished};
                command();
            },
            Qt::QueuedConnection);
        QTRY_VERIFY_WITH_TIMEOUT(finished, 15000);
    }
    void trigger(const char *action)
    {
        QAction *a = control<QAction>(action);
        QVERIFY2(a && a->isEnabled(), action);
        run([a] { a->trigger(); });
    }
    void click(const char *button)
    {
        QPushButton *b = control<QPushButton>(button);
        QVERIFY2(b && b->isEnabled(), button);
        run([b] { b->click(); });
    }
    void link()
    {
        trigger("menuConnect");
    }
};

} // namespace quorvane::test
