// Effect upload from the catalogue and from a ".dat" file, against the
// virtual pedal on the real clock.

#include "common/ConsoleLog.h"
#include "effects/EffectUpload.h"
#include "protocol/DeviceConnection.h"
#include "session/PedalSession.h"
#include "simulator/SimulatorDriver.h"
#include "support/ScriptedDialogs.h"
#include "support/WindowByName.h"
#include "usb/D2XXUnit.h"

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <stdexcept>

using namespace quorvane;
using namespace quorvane::test;

namespace {

// The virtual pedal, keeping every write the editor makes.
class RecordingPedal : public SimulatorDriver {
public:
    using SimulatorDriver::SimulatorDriver;
    // Keeps every write the editor makes in writes before handing it to the simulator, so tests
    // can compare exact bytes and write boundaries.
    FT_STATUS write(FT_HANDLE handle, const std::uint8_t *buffer, std::uint32_t toWrite,
                    std::uint32_t &bytesWritten) override
    {
        // A forced failure reports zero bytes written and records nothing. The simulator never
        // sees those bytes, so a failed bypass write shows as an empty writes list.
        if (failWrites > 0) {
            --failWrites;
            bytesWritten = 0;
            return FT_IO_ERROR;
        }
        writes.append(QByteArray(reinterpret_cast<const char *>(buffer), int(toWrite)));
        return SimulatorDriver::write(handle, buffer, toWrite, bytesWritten);
    }
    // One entry per write call, in order, so a whole image sent in one call appears as a single
    // entry.
    QList<QByteArray> writes;
    int failWrites = 0; // the next this many writes fail
};

// A built-in image; empty when there is none.
QByteArray builtInImage(const QString &resource)
{
    // Resource names are upper-cased, so "Quorvane_KQ5_0011" is read from ":/QUORVANE_KQ5_0011".
    // The file holds hex text; imageBytes turns it into bytes.
    QFile f(QStringLiteral(":/") + resource.toUpper());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QByteArray kBypassOn("\x0D\x01", 2);
const QByteArray kStatusRequest("\x02\x00", 2);

// Builds the virtual pedal's options: the algorithm it reports, plus an optional fault text such
// as "late-upload=7000".
PedalOptions pedal(int algorithm, const QString &fault = {})
{
    PedalOptions o;
    o.algorithm = algorithm;
    // Fault text that does not parse stops the run with qFatal, instead of quietly running a pedal
    // without that fault.
    if (!fault.isEmpty() && !o.faults.parse(fault, nullptr))
        qFatal("bad fault %s", qPrintable(fault));
    return o;
}

struct Fixture {
    RecordingPedal driver;
    ScriptedDialogs dialogs;
    PedalSession session{driver, dialogs};
    D2XXUnit &link = session.link;
    ConsoleLog &console = session.console;
    DeviceConnection &connection = session.connection;
    // A comma expression, so yesTo runs during member initialisation, after dialogs exists and
    // before any test queues answers. asked itself is always true.
    const bool asked = (dialogs.yesTo(ScriptedDialogs::sending_questions()), true);
    QWidget window;
    // Refers to the session's check timer. The 5000 ms interval set below is the 5-second mark
    // lateAnswerShowsFailedThenTheAnswer relies on.
    QTimer &UploadCheckTimer = session.upload_check_timer();
    EffectUpload &upload = session.effect_upload;
    QStringList lines;
    QString selected = QStringLiteral("Quorvane KQ5 0011");

    // By default the pedal reports algorithm 10, older than the latest version 11 set below.
    explicit Fixture(const PedalOptions &options = pedal(10)) : driver(options)
    {
        auto *status = new QLabel(QStringLiteral("Status: "), &window);
        status->setObjectName("lblStatus");
        // These labels and the list exist before bind_window is given the window, and status()
        // finds lblStatus by its name.
        for (const char *name : {"lblDeviceName", "lblFirmwareVersion", "lblAlgorithmVersion"})
            (new QLabel(&window))->setObjectName(name);
        auto *list = new QListWidget(&window);
        list->setObjectName("lstEffects");
        list->addItem("Quorvane KQ5 0011");
        quorvane::test::bind_window(connection, window)->follow(upload);
        connection.latest_algorithm_version = 11;
        UploadCheckTimer.setInterval(5000);

        upload.selected_effect_name = [this] { return selected; };
        // "Quorvane KQ5 0011" becomes "Quorvane_KQ5_0011", the resource name builtInImage
        // upper-cases.
        upload.format_resource_name = [](const QString &s) { return QString(s).replace(' ', '_'); };
        // As the editor loads an image: one that is missing is told, and
        // nothing comes back to send.
        upload.load_image = [this](const QString &name) {
            const QByteArray image = builtInImage(name);
            if (image.isEmpty())
                dialogs.message(QStringLiteral("Resource %1 not found").arg(name));
            // The hex text goes back as Latin-1, one character per byte. A missing image gives an
            // empty string after the message above.
            return QString::fromLatin1(image);
        };
        QObject::connect(&console, &ConsoleLog::lineAppended, &console,
                         [this](const QString &text, bool) { lines << text; });

        // Scanning and connecting links the editor to the virtual pedal. The clears that follow
        // drop that traffic, so each test sees only its own writes, lines and dialogs.
        connection.ScanForDevices();
        connection.ConnectOnClick();
        driver.writes.clear();
        lines.clear();
        dialogs.reset();
    }

    QString status() const { return window.findChild<QLabel *>("lblStatus")->text(); }

    // Records lblStatus at every tick of UploadCheckTimer, after the upload
    // has handled the tick.
    QStringList ticks;
    void recordTicks()
    {
        // The window is the context object. Connections to one signal run in the order they were
        // made, so this runs after the upload's handler, which is wired before any test calls
        // recordTicks.
        QObject::connect(&UploadCheckTimer, &QTimer::timeout, &window, [this] { ticks << status(); });
    }

    QString writeDat(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        // A failed or short write stops the run, so no test goes on with a partial file.
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }
};

QByteArray imageBytes(const QString &resource)
{
    // fromHex over the resource's hex text gives the bytes the pedal receives, 4544 for
    // QUORVANE_KQ5_0011.
    return QByteArray::fromHex(builtInImage(resource));
}

} // namespace

class TestEffectUpload : public QObject {
    Q_OBJECT
private slots:
    void catalogueUploadWritesTheImageAndAsksForTheStatus()
    {
        Fixture f;
        f.upload.btnUploadClick();

        // Only the confirmation is asked: the fixture's yesTo answers it Yes.
        QCOMPARE(f.dialogs.questions, QStringList{"Upload the selected algorithm?"});
        const QByteArray image = imageBytes("QUORVANE_KQ5_0011");
        QCOMPARE(image.size(), 4544);
        // At least three writes: bypass, image and status request. Anything the connection sends
        // after the answer may follow.
        QVERIFY(f.driver.writes.size() >= 3);
        QCOMPARE(f.driver.writes.at(0), kBypassOn);
        QCOMPARE(f.driver.writes.at(1), image); // the whole image in one write
        QCOMPARE(f.driver.writes.at(2), kStatusRequest);

        QVERIFY(f.lines.contains("resource name: Quorvane_KQ5_0011"));
        // "size" and "num of bytes" both give 4544, and "size" is logged first.
        QVERIFY(f.lines.contains("size: 4544"));
        QVERIFY(f.lines.contains("num of bytes: 4544"));
        QVERIFY(f.lines.contains("write to device"));
        QVERIFY(f.lines.contains("received: Upload OK 0011\r\n"));
        QVERIFY(f.lines.indexOf("size: 4544") < f.lines.indexOf("num of bytes: 4544"));

        QCOMPARE(f.status(), QString("Upload OK 0011\r\n"));
        // The model holds the algorithm as 0x0011, while the connection's text version "0011"
        // reads as the integer 11.
        QCOMPARE(f.driver.model().algorithm(), std::uint16_t(0x0011));
        QCOMPARE(f.connection.device_algorithm_version.toInt(), 11);
        // After the answer the check timer is stopped, the reception tick runs again and no
        // exchange is left open.
        QVERIFY(!f.UploadCheckTimer.isActive());
        QVERIFY(f.connection.Timer_USB_Read().isActive());
        QVERIFY(!f.connection.exchange_busy());
    }

    void answeringNoSendsNothing()
    {
        Fixture f;
        // The queued No answers the catalogue upload's question, so nothing is written and the
        // reception tick keeps running.
        f.dialogs.answers.enqueue(Answer::No);
        f.upload.btnUploadClick();
        QVERIFY(f.driver.writes.isEmpty());
        QVERIFY(f.connection.Timer_USB_Read().isActive());
        QVERIFY(!f.UploadCheckTimer.isActive());

        // A second No for the file path, asked only after a valid file is chosen; two questions in
        // all prove the file upload asked too.
        f.dialogs.answers.enqueue(Answer::No);
        QTemporaryDir dir;
        f.dialogs.fileAnswers.enqueue(f.writeDat(dir, "e.dat", imageBytes("QUORVANE_KQ5_0011")));
        f.upload.menuLoadAlgorithmFromFileClick();
        QCOMPARE(f.dialogs.questions.size(), 2);
        QVERIFY(f.driver.writes.isEmpty());
        QVERIFY(f.connection.Timer_USB_Read().isActive());
    }

    void uploadWithNoEffectLoadedIsRefused()
    {
        Fixture f;
        // An empty selected name makes the upload refuse before any question or write, and the
        // status label keeps its initial text.
        f.selected.clear();
        f.upload.btnUploadClick();
        QCOMPARE(f.dialogs.messages, QStringList{"Select an effect in the list first."});
        QVERIFY(f.dialogs.questions.isEmpty());
        QVERIFY(f.driver.writes.isEmpty());
        QCOMPARE(f.status(), QString("Status: "));
    }

    // An answer after the 5-second mark: "Upload Failed" first, then the answer.
    void lateAnswerShowsFailedThenTheAnswer()
    {
        // The pedal answers after 7000 ms, past the 5000 ms tick, so the tick records "Upload
        // Failed". The later answer still replaces the label.
        Fixture f(pedal(10, "late-upload=7000"));
        f.UploadCheckTimer.setInterval(5000);
        f.recordTicks();
        f.upload.btnUploadClick();
        QCOMPARE(f.ticks, QStringList{"Upload Failed"});
        QCOMPARE(f.status(), QString("Upload OK 0011\r\n"));
        // The status request still goes out once the late answer arrives.
        QCOMPARE(f.driver.writes.last(), kStatusRequest);
        QVERIFY(!f.UploadCheckTimer.isActive());
        QVERIFY(f.connection.Timer_USB_Read().isActive());
    }

    // Every way out short of the pedal's answer leaves the editor as it was.
    void failedUploadRestoresTheEditor_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("fromFile");
        QTest::addColumn<bool>("missingImage");
        // "0011C0zz" begins as hex and ends in non-hex characters, so the image is refused before
        // it is written.
        QTest::addColumn<QString>("text"); // a non-hex image text, or empty
        // How many image writes reach the driver after the bypass: 1 when the image went out, 0
        // when it was refused first.
        QTest::addColumn<int>("imageWrites");
        // late-upload=4000 with first_byte_ms 1000: the answer comes after the bound, so the
        // upload gives up.
        QTest::newRow("no answer within the bound") << "late-upload=4000" << false << false << "" << 1;
        QTest::newRow("file: no answer within the bound") << "late-upload=4000" << true << false << "" << 1;
        // unplug-after=1000 takes the bridge away while the image is being sent.
        QTest::newRow("bridge gone mid-image") << "unplug-after=1000" << false << false << "" << 1;
        QTest::newRow("file: bridge gone mid-image") << "unplug-after=1000" << true << false << "" << 1;
        QTest::newRow("missing image") << "" << false << true << "" << 0;
        QTest::newRow("image not hex") << "" << false << false << "0011C0zz" << 0;
    }

    void failedUploadRestoresTheEditor()
    {
        QFETCH(QString, fault);
        QFETCH(bool, fromFile);
        QFETCH(bool, missingImage);
        QFETCH(QString, text);
        QFETCH(int, imageWrites);
        Fixture f(pedal(10, fault));
        // Shortens the wait for the first answer byte to 1000 ms, which the late-upload=4000 rows
        // exceed.
        f.upload.limits.upload_answer.first_byte_ms = 1000;
        // The user's error-report switch is off; the check below shows the upload leaves it off,
        // whatever it does to it in between.
        f.link.report_usb_errors = false;
        if (missingImage)
            f.selected = QStringLiteral("Quorvane KQ5 0099");
        if (!text.isEmpty())
            f.upload.load_image = [text](const QString &) { return text; };

        QTemporaryDir dir;
        if (fromFile) {
            f.dialogs.fileAnswers.enqueue(f.writeDat(dir, "e.dat", imageBytes("QUORVANE_KQ5_0011")));
            f.upload.menuLoadAlgorithmFromFileClick();
        } else {
            f.upload.btnUploadClick();
        }

        QCOMPARE(f.driver.writes.value(0), kBypassOn);
        // Bypass plus imageWrites, and never the status request, which follows only a received
        // answer.
        QCOMPARE(f.driver.writes.size(), 1 + imageWrites); // no status request
        QCOMPARE(f.status(), QString("Upload Failed"));
        QVERIFY(!f.UploadCheckTimer.isActive());
        QVERIFY(f.connection.Timer_USB_Read().isActive());
        QCOMPARE(f.link.report_usb_errors, false);
        QVERIFY(!f.connection.exchange_busy());
    }

    void fileUploadSendsTheFileAsItIs()
    {
        Fixture f;
        QTemporaryDir dir;
        const QByteArray image = imageBytes("QUORVANE_KQ5_0011");
        const QString path = f.writeDat(dir, "effect.dat", image);
        f.dialogs.fileAnswers.enqueue(path);
        f.upload.menuLoadAlgorithmFromFileClick();

        QCOMPARE(f.dialogs.fileRequests.size(), 1);
        QCOMPARE(f.dialogs.fileRequests.at(0).filter, QString("Dat files (*.dat)"));
        // A file upload sends the bypass and the file's bytes unchanged, with no status request
        // afterwards.
        QCOMPARE(f.driver.writes, (QList<QByteArray>{kBypassOn, image})); // no status request
        QVERIFY(f.lines.contains("Opening - " + path));
        // 4544 is the file's size; the image is sent in one write.
        QVERIFY(f.lines.contains("4544 Bytes Sent ..."));
        // The answer is read whole, up to its line end.
        QCOMPARE(f.lines.filter("num of bytes received from device: "),
                 QStringList{"num of bytes received from device: 16"});
        QCOMPARE(f.status(), QString("Upload OK 0011\r\n"));
        QVERIFY(!f.UploadCheckTimer.isActive());
        QVERIFY(f.connection.Timer_USB_Read().isActive());

        // The next dialog opens where the last file was chosen.
        f.upload.menuLoadAlgorithmFromFileClick();
        QCOMPARE(f.dialogs.fileRequests.at(1).folder, dir.path());
    }

    void cancelledFileDialogSendsNothing()
    {
        Fixture f;
        // No file answer is queued, so the dialog comes back with nothing. The upload ends there,
        // asking nothing and writing nothing.
        f.upload.menuLoadAlgorithmFromFileClick();
        QCOMPARE(f.dialogs.fileRequests.size(), 1);
        QVERIFY(f.dialogs.questions.isEmpty());
        QVERIFY(f.driver.writes.isEmpty());
        QCOMPARE(f.status(), QString("Status: "));
    }

    void refusedFiles_data()
    {
        // A null array means no file is written, so the dialog returns a path that does not exist.
        // An empty non-null array writes a 0-byte file.
        QTest::addColumn<QByteArray>("bytes"); // written to the file; null = no file at all
        QTest::addColumn<QString>("message");
        QByteArray image = imageBytes("QUORVANE_KQ5_0011");
        // 70000 bytes, larger than 65536. The size check refuses it before the header, which here
        // gives 0x1170, is compared with anything.
        QByteArray big(70000, '\0');
        big[1] = char(0x11);
        big[2] = char(0x70);
        QByteArray firstByte = image;
        // Only the first byte changes, so the header and size still agree and the 0x00 check alone
        // refuses the file.
        firstByte[0] = char(0x01);
        // One byte past and one byte short of the 4544 the header gives, so only the length check
        // refuses these.
        QByteArray longer = image + QByteArray(1, '\0');
        QByteArray shorter = image.left(image.size() - 1);
        QTest::newRow("70000 bytes") << big << "Not an effect file: the file has 70000 bytes, more than 65536";
        QTest::newRow("65537 bytes") << QByteArray(65537, '\0')
                                     << "Not an effect file: the file has 65537 bytes, more than 65536";
        QTest::newRow("first byte 0x01") << firstByte << "Not an effect file: its first byte is 0x01, not 0x00";
        QTest::newRow("one byte longer") << longer
                                         << "Not an effect file: its header gives 4544 bytes but the file has 4545";
        QTest::newRow("one byte shorter") << shorter
                                          << "Not an effect file: its header gives 4544 bytes but the file has 4543";
        QTest::newRow("empty") << QByteArray("") << "Not an effect file: the file has 0 bytes, fewer than its 3-byte header";
        // The missing-file message continues after this prefix, so the test checks with
        // startsWith.
        QTest::newRow("missing") << QByteArray() << "Cannot read file: ";
    }

    void refusedFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        Fixture f;
        QTemporaryDir dir;
        f.dialogs.fileAnswers.enqueue(bytes.isNull() ? dir.filePath("gone.dat")
                                                     : f.writeDat(dir, "bad.dat", bytes));
        f.upload.menuLoadAlgorithmFromFileClick();
        QCOMPARE(f.dialogs.messages.size(), 1);
        QVERIFY2(f.dialogs.messages.at(0).startsWith(message), qPrintable(f.dialogs.messages.at(0)));
        QVERIFY(f.dialogs.questions.isEmpty());
        QVERIFY(f.driver.writes.isEmpty());
        // A refused file still leaves "Upload Failed", with no question and no write.
        QCOMPARE(f.status(), QString("Upload Failed"));
        QVERIFY(!f.UploadCheckTimer.isActive());
        QVERIFY(f.connection.Timer_USB_Read().isActive());
    }

    // A file that shrank between its size and its read: the check refuses
    // what came instead of reading a header that is not there.
    void checkOfAFileThatShrank()
    {
        // The second argument is the size measured before reading. It does not count once the
        // content is shorter than the 3-byte header: 1 byte against 4544 is refused as
        // header-short.
        QCOMPARE(check_effect_file(QByteArray(1, '\0'), 4544),
                 QString("the file has 1 bytes, fewer than its 3-byte header"));
        QCOMPARE(check_effect_file(QByteArray(), 3), QString("the file has 0 bytes, fewer than its 3-byte header"));
    }

    // Every way out of both uploads puts back the check timer, the reception
    // tick and the user's error-report switch; only the ways out without the
    // pedal's answer leave "Upload Failed".
    void everyExitRestores_data()
    {
        QTest::addColumn<bool>("file");
        QTest::addColumn<QString>("fault");
        // The Answer queued for the confirmation, as an int so it fits a test column.
        QTest::addColumn<int>("answer");  // the confirmation
        QTest::addColumn<QString>("trouble");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("writes");
        QTest::addColumn<QString>("told"); // the error the upload ends with in a message box

        const QString ok = QStringLiteral("Upload OK 0011\r\n");
        const int yes = int(Answer::Yes), no = int(Answer::No);
        for (bool file : {false, true}) {
            const char *kind = file ? "file" : "catalogue";
            // The catalogue upload asks for the status after the answer.
            QTest::addRow("%s: answered", kind) << file << "" << yes << "" << ok << (file ? 2 : 3) << "";
            // No leaves the status label as the fixture set it and writes nothing.
            QTest::addRow("%s: No", kind) << file << "" << no << "" << "Status: " << 0 << "";
            // "silent": the pedal never answers, so both writes go out and the upload times out to
            // "Upload Failed".
            QTest::addRow("%s: silent pedal", kind) << file << "silent" << yes << "" << "Upload Failed" << 2 << "";
            // The test holds the line for the bootloader, so the upload writes nothing, leaves the
            // label alone and tells bootloader_busy_text.
            QTest::addRow("%s: bootloader holds the line", kind)
                << file << "" << yes << "bootloader" << "Status: " << 0 << bootloader_busy_text;
            // The first write, the bypass, is made to fail, so no write is recorded at all.
            QTest::addRow("%s: bypass not written", kind)
                << file << "" << yes << "write fails" << "Upload Failed" << 0 << "";
        }
        // The bypass is written, then the missing resource ends the upload, and its "not found"
        // message is the last one told.
        QTest::addRow("catalogue: missing image")
            << false << "" << yes << "missing image" << "Upload Failed" << 1 << "Resource Quorvane_KQ5_0099 not found";
        QTest::addRow("catalogue: status report fails")
            << false << "hex-letter-status" << yes << "" << ok << 3 << "'0A11' is not a valid integer value";
    }

    void everyExitRestores()
    {
        QFETCH(bool, file);
        QFETCH(QString, fault);
        QFETCH(int, answer);
        QFETCH(QString, trouble);
        QFETCH(QString, status);
        QFETCH(int, writes);
        QFETCH(QString, told);

        Fixture f;
        // Short waits keep each row to a fraction of a second; the silent rows end when these run
        // out.
        f.upload.limits.upload_answer = {150, 150, 300, 256};
        f.link.report_usb_errors = false; // the user's choice
        if (!fault.isEmpty())
            QVERIFY(f.driver.model().faults().parse(fault, nullptr));
        // Kept alive in a const optional until the test ends, so the line stays held for the whole
        // upload in the "bootloader" row.
        const std::optional<D2XXUnit::BootloaderSession> session =
            trouble == "bootloader" ? f.link.acquire_bootloader() : std::nullopt;
        if (trouble == "missing image")
            f.selected = QStringLiteral("Quorvane KQ5 0099");
        QTemporaryDir dir;
        if (file)
            f.dialogs.fileAnswers.enqueue(f.writeDat(dir, "effect.dat", imageBytes("QUORVANE_KQ5_0011")));
        f.dialogs.answers.enqueue(Answer(answer));
        if (trouble == "write fails")
            f.driver.failWrites = 1;

        // Nothing is thrown: every failure is told.
        try {
            if (file)
                f.upload.menuLoadAlgorithmFromFileClick();
            else
                f.upload.btnUploadClick();
        } catch (...) {
            QFAIL("an exception left the upload");
        }
        // The last message told, or empty when none was shown; it must equal the row's told.
        QCOMPARE(f.dialogs.messages.isEmpty() ? QString() : f.dialogs.messages.last(), told);

        QCOMPARE(f.status(), status);
        QCOMPARE(f.driver.writes.size(), writes);
        QVERIFY(!f.UploadCheckTimer.isActive());
        QVERIFY(f.connection.Timer_USB_Read().isActive());
        QCOMPARE(f.link.report_usb_errors, false);
        QVERIFY(!f.connection.exchange_busy());
    }
};

QTEST_MAIN(TestEffectUpload)
#include "tst_effect_upload.moc"
