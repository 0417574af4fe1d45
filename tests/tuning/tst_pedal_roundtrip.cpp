// Tuning, instrument and MIDI channel sent to the virtual pedal through the
// link layer: the pedal takes every message, and what it keeps comes back in
// its status reply.

#include "common/ConsoleLog.h"
#include "protocol/ReplyReader.h"
#include "protocol/Sender.h"
#include "simulator/SimulatorDriver.h"
#include "support/ScriptedDialogs.h"
#include "tuning/Instrument.h"
#include "app/MidiChannel.h"
#include "tuning/Tunings.h"
#include "usb/D2XXUnit.h"

#include <QAction>
#include <QMenu>
#include <QTemporaryDir>
#include <QDeadlineTimer>
#include <QThread>
#include <QtTest>

using namespace quorvane;

namespace {

// Where the status reply carries the tuning, the semitone shift and the bypass.
constexpr int status_tuning_at = 20;
// The semitone shift is the byte right after the tuning, at 21, which is why the tests read
// status_tuning_at + 1 instead of having a constant of its own.
constexpr int status_bypass_at = 22;

// Members are built in declaration order: the simulator, the dialogs, the link over both, then the
// yes-answers, the console and the reply reader over the link. The constructor body runs only
// after all of them exist, so the link is opened and set up before any test sends.
struct PedalLink {
    PedalLink()
    {
        // QCOMPARE_EQ fails the test and returns from the constructor if the simulator's serial
        // number cannot be opened, so the link settings below are then never applied.
        QCOMPARE_EQ(link.Open_USB_Device_By_Serial_Number(QString::fromLatin1(SimulatorDriver::serial_number)),
                    FT_OK);
        link.SetLinkSettings(link_mode_normal);
        link.SetFTBaudRate();
        link.SetFTDataCharacteristics();
    }

    // Checks the pedal's error counts once the test is done. fail_at_teardown leaves an already
    // failed test as it is, so this only adds a failure to a test that otherwise passed.
    ~PedalLink()
    {
        PedalModel &m = driver.model();
        if (m.ignoredCount() || m.lineErrorCount() || m.malformedCount())
            test::fail_at_teardown(QStringLiteral("the pedal ignored %1, saw %2 line error(s), %3 malformed word(s)")
                                       .arg(m.ignoredCount())
                                       .arg(m.lineErrorCount())
                                       .arg(m.malformedCount()));
    }

    // The pedal's status reply, as the editor reads it.
    std::vector<std::uint8_t> status()
    {
        // Cleared first so that bytes left over from an earlier request never look like this
        // reply.
        reader.received_bytes_array.clear();
        // On any line status but Ok this returns an empty vector, so the tests' size checks fail
        // before any byte is indexed.
        if (reader.RequestValues(QByteArray::fromHex("0200"), ReplyLimits{}, status_reply_complete) !=
            LineStatus::Ok)
            return {};
        return reader.received_bytes_array;
    }

    // Polls every 200 µs until the model has no transmit pending, for at most 2000 ms. It returns
    // the settings even when the bound expires, so a message that never landed shows up as a
    // failed compare, not a hang.
    const PedalModel::Settings &settings()
    {
        // The line is paced: the pedal holds what has arrived by now.
        QDeadlineTimer bound(2000);
        while (driver.model().transmitPending() > 0 && !bound.hasExpired())
            QThread::usleep(200);
        return driver.model().settings();
    }

    // A paced simulator with 1 ms latency delivers bytes over time, not at once, which is why
    // settings() waits before reading.
    static PedalOptions paced()
    {
        PedalOptions o;
        o.paced = true;
        o.latencyMs = 1;
        return o;
    }

    SimulatorDriver driver{paced()};
    test::ScriptedDialogs dialogs;
    D2XXUnit link{driver, dialogs};
    // The comma expression runs yesTo during member initialisation and stores true. Every sending
    // question is then answered Yes before any editor object built from this link can ask one.
    const bool asked = (dialogs.yesTo(test::ScriptedDialogs::sending_questions()), true);
    ConsoleLog console;
    ReplyReader reader{link, console};
};

} // namespace

class TestPedalRoundTrip : public QObject {
    Q_OBJECT
private slots:
    void tuningComesBackInStatus_data();
    void tuningComesBackInStatus();
    void tuningDataReachesPedalWhole();
    void instrumentIsTaken_data();
    void instrumentIsTaken();
    void midiChannelIsTaken_data();
    void midiChannelIsTaken();
};

void TestPedalRoundTrip::tuningComesBackInStatus_data()
{
    QTest::addColumn<int>("tuning");
    QTest::addColumn<int>("semitones");
    QTest::newRow("Drop D, -1") << 2 << -1;
    QTest::newRow("Standard, +3") << 1 << 3;
    QTest::newRow("Bass Guitar, 0") << 8 << 0;
    QTest::newRow("Open C, -5") << 7 << -5;
}

void TestPedalRoundTrip::tuningComesBackInStatus()
{
    QFETCH(int, tuning);
    QFETCH(int, semitones);
    PedalLink pedal;
    Tunings tunings(pedal.link, pedal.console, pedal.dialogs);
    // Both lambdas capture the fetched row values by reference and are read only when the button
    // click runs.
    tunings.setTuningSource([&] { return tuning; }, [&] { return semitones; });

    tunings.btnSetTuningClick();

    const auto status = pedal.status();
    QVERIFY(int(status.size()) > status_tuning_at + 1);
    QCOMPARE(int(status[status_tuning_at]), tuning);
    // The byte is read as int8_t so that a shift of -1, sent as 0xFF, compares equal to -1 instead
    // of 255.
    QCOMPARE(int(std::int8_t(status[status_tuning_at + 1])), semitones);
    QCOMPARE(pedal.driver.model().ignoredCount(), 0);
    QVERIFY(pedal.dialogs.messages.isEmpty());
}

void TestPedalRoundTrip::tuningDataReachesPedalWhole()
{
    PedalLink pedal;
    Tunings tunings(pedal.link, pedal.console, pedal.dialogs);

    tunings.menuUploadTuningsDataClick();

    // The return value is ignored: the call is made only to wait until the paced line has drained
    // before the tuning data is read.
    pedal.settings();
    QCOMPARE(pedal.driver.model().tuningData(), QByteArray::fromHex(tunings.tuning_data.toLatin1()));
    QCOMPARE(pedal.driver.model().ignoredCount(), 0);
    // The upload leaves the pedal bypassed.
    const auto status = pedal.status();
    QVERIFY(int(status.size()) > status_bypass_at);
    QCOMPARE(int(status[status_bypass_at]), 1);
}

void TestPedalRoundTrip::instrumentIsTaken_data()
{
    QTest::addColumn<bool>("bass");
    QTest::newRow("bass") << true;
    QTest::newRow("guitar") << false;
}

void TestPedalRoundTrip::instrumentIsTaken()
{
    QFETCH(bool, bass);
    PedalLink pedal;
    QTemporaryDir folder;
    InstrumentSelector selector(pedal.link, pedal.console, pedal.dialogs);
    selector.setProductFolder(folder.path());
    // Start from the other instrument, so the pedal has something to change.
    bass ? selector.menuGuitarClick() : selector.menuBassClick();
    // Confirms the first choice reached the pedal, so the second click below really changes the
    // instrument.
    QCOMPARE(pedal.settings().instrument, bass ? instrument_guitar : instrument_bass);

    bass ? selector.menuBassClick() : selector.menuGuitarClick();

    QCOMPARE(pedal.settings().instrument, bass ? instrument_bass : instrument_guitar);
    QCOMPARE(pedal.driver.model().ignoredCount(), 0);
}

void TestPedalRoundTrip::midiChannelIsTaken_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("channel");
    QTest::newRow("9") << "9" << 9;
    QTest::newRow("10") << "10" << 10;
    QTest::newRow("16") << "16" << 16;
    QTest::newRow("OMNI") << "OMNI" << 0;
}

void TestPedalRoundTrip::midiChannelIsTaken()
{
    QFETCH(QString, caption);
    QFETCH(int, channel);
    PedalLink pedal;
    QMenu menu;
    MidiChannelMenu midi(pedal.link, pedal.console);
    // channel_items follows the menu order, OMNI first, so index 5 is channel 5. The target is
    // picked as 6 when the row is 5, which keeps the first move different from the channel under
    // test.
    midi.build_midi_channel_menu(&menu);
    // Move the pedal off its channel first (OMNI is where it starts).
    midi.menuMIDIchannelsClickItem(midi.channel_items[channel == 5 ? 6 : 5]);

    // Triggers every action whose caption matches; the captions OMNI and 1 to 16 are unique, so
    // one action fires.
    for (QAction *item : menu.actions())
        if (item->text() == caption)
            item->trigger();

    // OMNI is expected as channel 0.
    QCOMPARE(int(pedal.settings().midiChannel), channel);
    QCOMPARE(pedal.driver.model().ignoredCount(), 0);
}

QTEST_MAIN(TestPedalRoundTrip)
#include "tst_pedal_roundtrip.moc"
