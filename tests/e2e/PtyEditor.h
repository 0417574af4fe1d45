#pragma once
// The whole editor on the serial-port driver against kq5-pedal-sim on a
// pseudo-terminal, paced as a bridge, in real time: no timer is driven by
// hand. What the pedal holds is read back with a status request of the
// test's own on the editor's line, parsed here, not by the editor; what it
// received is in its log. When the fixture goes, the pedal's log must show
// nothing ignored, no line error and no malformed word, unless expected.

#include "app/Editor.h"
#include "app/TformMain.h"
#include "ctl/CtlRun.h"
#include "parameters/ParameterModel.h"
#include "parameters/TformFXsettings.h"
#include "protocol/DeviceConnection.h"
#include "support/RecordingShell.h"
#include "support/ScriptedDialogs.h"
#include "support/TeardownCheck.h"
#include "usb/D2XXUnit.h"
#include "usb/SerialPortDriver.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QThread>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <array>
#include <functional>
#include <memory>

namespace quorvane::test {

struct PtyEditor {
    LoggedPedal pedal;
    QTemporaryDir home;
    SerialPortDriver driver;
    ScriptedDialogs dialogs;
    RecordingShell shell;
    std::unique_ptr<Editor> editor;
    // Log lines of the pedal's complaints the test expects ("ignored", ...).
    bool expectPedalComplaints = false;

    // With `withLibrary`, the editor keeps its preset library in the home folder.
    explicit PtyEditor(const QStringList &simArgs = {}, bool withLibrary = false)
        : pedal(QStringList{QStringLiteral("--paced"), QStringLiteral("--latency-ms"), QStringLiteral("2")} + simArgs),
          driver({pedal.sim.path}, [] { return QList<SerialPortDriver::SystemPort>{}; })
    {
        shell.documents = home.filePath("Documents");
        shell.temp = home.filePath("Temp");
        shell.program = home.filePath("bin/quorvane-editor");
        shell.folder = home.filePath("bin");
        dialogs.yesTo(ScriptedDialogs::sending_questions());
        EditorDeps deps{driver, dialogs, shell};
        deps.update_server = QStringLiteral("http://127.0.0.1:9"); // nothing answers there
        deps.allow_plain_http_loopback = true;
        if (withLibrary)
            deps.library_path = home.filePath(QStringLiteral("library.sqlite3"));
        editor = std::make_unique<Editor>(deps);
        editor->show();
    }
    ~PtyEditor()
    {
        editor.reset();
        if (expectPedalComplaints)
            return;
        const QStringList complaints = pedal.lines().filter(
            QRegularExpression(QStringLiteral("^(ignored|line error|malformed|transmit purge)")));
        if (!complaints.isEmpty())
            fail_at_teardown(QStringLiteral("the pedal complained: ") + complaints.join(QStringLiteral(" | ")));
    }

    TformMain &main() { return editor->mainWindow(); }
    TformFXsettings &fx() { return editor->fxSettings(); }
    ParameterModel &model() { return editor->parameters(); }
    template <typename T> T *control(const char *name) { return main().findChild<T *>(name); }

    // A command as the user starts it: an event entering the editor.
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
        QVERIFY(editor->connection().is_linked());
    }
    void unlink()
    {
        trigger("menuDisconnect");
        QVERIFY(!editor->connection().is_linked());
    }
    // Lets the dial throttle's tick and the line run their course in real time.
    void wait_for_line(int ms = 250) { QTest::qWait(ms); }

    // The values of the pedal's status reply now (firmware 10: 83 values),
    // asked on the editor's open line without running its event loop, so
    // that nothing of the editor's runs in between.
    QList<int> status_values()
    {
        const FT_HANDLE h = editor->link().ft_handle;
        std::uint32_t n = 0;
        const std::uint8_t request[] = {0x02, 0x00};
        QByteArray reply;
        if (driver.write(h, request, 2, n) == FT_OK) {
            QDeadlineTimer bound(3000);
            while (reply.count('\n') < 83 && !bound.hasExpired()) {
                std::uint32_t queued = 0;
                if (driver.getQueueStatus(h, queued) != FT_OK)
                    break;
                if (queued == 0) {
                    QThread::msleep(1);
                    continue;
                }
                QByteArray chunk(qsizetype(queued), '\0');
                std::uint32_t got = 0;
                driver.read(h, reinterpret_cast<std::uint8_t *>(chunk.data()), queued, got);
                reply += chunk.left(qsizetype(got));
            }
        }
        QList<int> values;
        for (const QByteArray &line : reply.trimmed().split('\n'))
            values << line.trimmed().toInt();
        if (values.size() != 83)
            qWarning("no whole status reply: %s", reply.constData());
        return values;
    }
    // The fifteen words the pedal reports now.
    std::array<std::uint32_t, parameter_count> reported()
    {
        std::array<std::uint32_t, parameter_count> words{};
        const QList<int> v = status_values();
        if (v.size() != 83)
            return words;
        for (int row = 0; row < parameter_count; ++row)
            for (int i = 0; i < 4; ++i)
                words[std::size_t(row)] = (words[std::size_t(row)] << 8) | std::uint32_t(v[23 + 4 * row + i]);
        return words;
    }
    std::uint32_t reported(ParameterRow row) { return reported()[std::size_t(row)]; }

    // The DSP writes the pedal received for an address, as their words.
    QList<std::uint32_t> dsp_words_received(std::uint16_t address)
    {
        QList<std::uint32_t> words;
        const QString prefix = received(QStringLiteral("01%1").arg(address, 4, 16, QLatin1Char('0')).toUpper());
        for (const QString &line : pedal.lines())
            if (line.startsWith(prefix))
                words << line.mid(prefix.size()).remove(QLatin1Char(' ')).toUInt(nullptr, 16);
        return words;
    }
};

} // namespace quorvane::test
