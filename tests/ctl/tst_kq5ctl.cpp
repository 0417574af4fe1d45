// kq5ctl as a program against kq5-pedal-sim on a pseudo-terminal: what each
// command puts on the wire (read back from the pedal's own log), what it
// prints, and its exit code.

#include "effects/Catalogue.h"
#include "parameters/ParameterModel.h"
#include "protocol/Codec.h"
#include "CtlRun.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

using namespace quorvane;
using namespace quorvane::test;

namespace {

// A parameter's DSP address in the effect the virtual pedal runs.
QString address_of(ParameterRow row)
{
    // A fresh model loaded from the built-in effect image that the simulator runs; the row's
    // address is read from that image's text.
    ParameterModel model;
    const auto image = builtin_effect_image(QStringLiteral("Quorvane KQ5 0011"));
    // On a missing image or a failed load, a placeholder is returned, so no expected log line
    // built from it can match and the row fails with the log printed.
    if (!image || !load_parameter_addresses(model, image->text, nullptr))
        return QStringLiteral("<no image>");
    // Four hex digits, the AAAA of the logged write.
    return hex4(model.address(row));
}

// "01 AAAA WWWWWWWW" as the pedal logs it.
QString dsp_write(ParameterRow row, std::uint32_t word)
{
    // Joins "01", the four-digit address and the eight-digit word; e.g. Dry with 0x003FC000 gives
    // "01", then Dry's address, then "003FC000", before received() puts it in the log's form.
    return received(QStringLiteral("01") + address_of(row) + hex8(word));
}

} // namespace

// Every test runs the built kq5ctl as a separate process through run_ctl and judges it only by
// exit code, printed text and the lines the simulator logged.
class TestKq5Ctl : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void commands_data();
    void commands();
    void jsonForEveryCommand_data();
    void jsonForEveryCommand();
    void refusedQuestionSendsNothing_data();
    void refusedQuestionSendsNothing();
    void errorIsOneLine_data();
    void errorIsOneLine();
    void statusIsThePedals();
    void confirmReadsTheStatusBack_data();
    void confirmReadsTheStatusBack();
    void presetRoundTrip();
    void helpFitsEightyColumns();
    void completionOffersEveryCommandOfHelp();
    void completionWordsOfEachCommand_data();
    void completionWordsOfEachCommand();
};

// Stops the whole suite early, naming the expected path, when the kq5ctl binary is missing, rather
// than letting every row fail on its own.
void TestKq5Ctl::initTestCase()
{
    QVERIFY2(QFileInfo::exists(ctl_program()), qPrintable(ctl_program()));
}

// Each row runs one kq5ctl command against a freshly started simulator.
void TestKq5Ctl::commands_data()
{
    QTest::addColumn<QStringList>("pedal");   // kq5-pedal-sim's options; "none": no pedal
    QTest::addColumn<QStringList>("args");    // kq5ctl's, after --port
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("printed");     // in stdout or stderr
    QTest::addColumn<QString>("sent");        // the start of a line of the pedal's log; "" none
    // An empty notSent skips that check; "recv" on its own forbids any received line.
    QTest::addColumn<QString>("notSent");     // a start of line the log must not hold

    // Most rows run the simulator with no options.
    const QStringList plain;
    // 0x003FC000 is 510 << 13, which is why it prints as level 510 and why the next row's
    // "level:510" is expected as 510u << 13.
    QTest::newRow("set a word, exactly") << plain << QStringList{"set", "Dry", "0x003FC000"} << 0
                                         << "Dry = level 510 (0x003FC000)"
                                         << dsp_write(ParameterRow::dry, 0x003FC000) << "";
    // Name matching ignores case and takes hyphens in place of spaces, as "sub-MIX" here and
    // "1st-harmonic-pitch" below show.
    QTest::newRow("set a level, any case") << plain << QStringList{"set", "sub-MIX", "level:510"} << 0 << ""
                                           << dsp_write(ParameterRow::sub_mix, 510u << 13) << "";
    // step:12 is sent as the same word as level 510, 0x003FC000, and is echoed with both the step
    // and the word.
    QTest::newRow("set a step as the dial sends it")
        << plain << QStringList{"set", "Low Pass", "step:12"} << 0 << "Low Pass = step 12 (0x003FC000)"
        << dsp_write(ParameterRow::low_pass, 0x003FC000) << "";
    QTest::newRow("a word of no step or level is echoed as it is")
        << plain << QStringList{"set", "wave", "0x00000007"} << 0 << "Wave = 0x00000007"
        << dsp_write(ParameterRow::wave, 0x00000007) << "";
    QTest::newRow("harmonic pitch up in semitones")
        << plain << QStringList{"set", "1st Harmonic Pitch", "+5"} << 0
        << "1st Harmonic Pitch = +5 semitones (0x005AAAA8)"
        << dsp_write(ParameterRow::harmonic_pitch, 0x005AAAA8) << "";
    QTest::newRow("harmonic pitch an octave down")
        << plain << QStringList{"set", "1st-harmonic-pitch", "-12"} << 0
        << "1st Harmonic Pitch = -12 semitones (0x00200000)"
        << dsp_write(ParameterRow::harmonic_pitch, 0x00200000) << "";
    // +13 lies outside -12 to +12, so the run exits 1 before anything is received.
    QTest::newRow("harmonic pitch beyond the list") << plain << QStringList{"set", "1st Harmonic Pitch", "+13"}
                                                    << 1 << "-12 to +12 semitones" << "" << "recv";
    QTest::newRow("set a switch") << plain << QStringList{"set", "wave", "off"} << 0 << ""
                                  << dsp_write(ParameterRow::wave, wave_off_value) << "";
    // With no --yes and only a pipe to ask on, the store question is refused with exit 4, and no
    // 03 message may be logged.
    QTest::newRow("store asks: refused on a pipe") << plain << QStringList{"store"} << 4 << "give --yes" << ""
                                                   << "recv 03";
    QTest::newRow("store with --yes") << plain << QStringList{"--yes", "store"} << 0 << ""
                                      << "recv 03 00 40 00 00 00 40 00 00 00 40 00 00 00 00 00 00 00 00 00 00"
                                      << "";
    // Only the start of the 08 line is matched.
    QTest::newRow("footswitch keeps the other press")
        << plain << QStringList{"footswitch", "long", "bypass"} << 0 << "" << "recv 08 00 01" << "";
    // This exit 4 comes from the editor's own rule refusing the parameter, not from a question.
    QTest::newRow("1st Harmonic is never sent") << plain << QStringList{"set", "1st Harmonic", "0x1"} << 4
                                                << "never sent" << "" << "recv 01";
    QTest::newRow("a cut needs a tuning") << plain << QStringList{"set", "High Notes Cut", "on"} << 4
                                          << "uploaded a tuning" << "" << "recv 01";
    // console sends raw hex and prints the reply bytes after "<".
    QTest::newRow("console prints the answer") << plain << QStringList{"console", "0200"} << 0
                                               << "< 31 30 0D 0A" << "recv 02 00" << "";
    // For a message the simulator ignores, kq5ctl echoes the bytes after ">" and reports that
    // nothing came back, while the simulator logs the message as unknown.
    QTest::newRow("console says when nothing came") << plain << QStringList{"console", "FF"} << 0
                                                    << "> FF\nno answer" << "ignored (unknown message): FF" << "";
    QTest::newRow("assign asks: refused on a pipe") << plain << QStringList{"assign", "I", "input level"} << 4
                                                    << "give --yes" << "" << "recv 04";
    // The expected 04 line is built from a fixed start, Input Level's address from the effect
    // image and a fixed tail, so it follows the image's address.
    QTest::newRow("assign with --yes")
        << plain << QStringList{"--yes", "assign", "I", "Input Level"} << 0 << ""
        << received("04" "0100000000" + address_of(ParameterRow::input_level) + "FFFFFFFFFFFFFFFF") << "";
    QTest::newRow("assign the remote footswitch") << plain << QStringList{"--yes", "assign", "remote", "bypass"}
                                                  << 0 << "" << received("04" "0000000001" "FFFFFFFFFFFFFFFFFFFE")
                                                  << "";
    QTest::newRow("a cut in a slot needs a tuning") << plain << QStringList{"--yes", "assign", "III", "high-notes-cut"}
                                                    << 4 << "No tuning selected" << "" << "recv 04";
    QTest::newRow("a slot holds only its own") << plain << QStringList{"assign", "I", "Split"} << 1
                                               << "control I holds" << "" << "recv";
    QTest::newRow("tuning asks: refused on a pipe") << plain << QStringList{"tuning", "set", "1"} << 4
                                                    << "give --yes" << "" << "recv 09";
    // The -2 shift goes out as FE, the byte of -2 in two's complement.
    QTest::newRow("tuning and semitone shift") << plain << QStringList{"--yes", "tuning", "set", "1", "-2"} << 0
                                               << "" << "recv 09 01 FE" << "";
    QTest::newRow("tuning data") << plain << QStringList{"--yes", "tuning", "upload"} << 0 << ""
                                 << "recv 0E " << "";
    QTest::newRow("instrument") << plain << QStringList{"--yes", "instrument", "bass"} << 0 << "" << "recv 0F "
                                << "";
    // Channel 12 goes out as the single byte 0C, and omni as 00.
    QTest::newRow("MIDI channel") << plain << QStringList{"midi-channel", "12"} << 0 << "" << "recv 07 0C" << "";
    QTest::newRow("MIDI omni") << plain << QStringList{"midi-channel", "omni"} << 0 << "" << "recv 07 00" << "";
    QTest::newRow("no MIDI channel 17") << plain << QStringList{"midi-channel", "17"} << 1 << "usage" << ""
                                        << "recv";
    QTest::newRow("effect upload") << plain << QStringList{"--yes", "effect", "upload", "0011"} << 0
                                   << "Upload OK 0011" << "recv 00 " << "";
    QTest::newRow("effect upload asks") << plain << QStringList{"effect", "upload"} << 4 << "give --yes" << ""
                                        << "recv 00 ";
    // The simulator option drops the link partway through the upload; kq5ctl must exit 3 with the
    // IO error, and no log line is required.
    QTest::newRow("pedal unplugged mid-upload")
        << QStringList{"--fault", "unplug-after=200"} << QStringList{"--yes", "effect", "upload", "0011"} << 3
        << "General IO error" << "" << "";
    // A readable file that is not an effect is refused with exit 5 before any message goes out.
    QTest::newRow("not an effect file") << plain << QStringList{"--yes", "effect", "upload", "/etc/passwd"} << 5
                                        << "Not an effect file: /etc/passwd" << "" << "recv";
    QTest::newRow("no such tuning") << plain << QStringList{"tuning", "set", "9"} << 1 << "a tuning is" << ""
                                    << "recv";
    QTest::newRow("bad value") << plain << QStringList{"set", "Dry", "loud"} << 1 << "Try 'kq5ctl --help'."
                               << "" << "recv";
    QTest::newRow("step of a plain dial") << plain << QStringList{"set", "Dry", "step:3"} << 1 << "no steps"
                                          << "" << "recv";
    QTest::newRow("unknown name") << plain << QStringList{"get", "Volume"} << 1 << "kq5ctl names" << ""
                                  << "recv";
    QTest::newRow("unknown command") << plain << QStringList{"frobnicate"} << 1 << "Try 'kq5ctl --help'."
                                     << "" << "recv";
    // The message is matched only up to the start of its bootloader hint, and the status request
    // must still have been received.
    QTest::newRow("silent pedal") << QStringList{"--fault", "silent"} << QStringList{"status"} << 3
                                  << "kq5ctl: The pedal did not answer: check that it is powered, plugged in and "
                                     "on this port. If it waits in its bootloader, 'kq5ctl --port "
                                  << "recv 02 00" << "";
    // With "none", the port is a path that does not exist, and kq5ctl exits 2.
    QTest::newRow("no pedal") << QStringList{"none"} << QStringList{"status"} << 2 << "no pedal at" << ""
                              << "";
}

void TestKq5Ctl::commands()
{
    QFETCH(QStringList, pedal);
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, printed);
    QFETCH(QString, sent);
    QFETCH(QString, notSent);

    // "none" still starts a LoggedPedal, which supplies the temporary folder that the missing port
    // path is built in.
    const bool none = pedal == QStringList{"none"};
    LoggedPedal p(none ? QStringList{} : pedal);
    QVERIFY(p.sim.started);
    const QString port = none ? p.dir.filePath("no-such-port") : p.sim.path;
    // --port always comes first, followed by the row's own arguments.
    const CtlRun r = run_ctl(QStringList{"--port", port} + args);
    QVERIFY2(r.code == code, qPrintable(QStringLiteral("exit %1, stderr: %2").arg(r.code).arg(r.err)));
    if (!printed.isEmpty())
        QVERIFY2((r.out + r.err).contains(printed), qPrintable(r.out + r.err));
    // QTRY, because the simulator may write its log after kq5ctl has already exited.
    if (!sent.isEmpty())
        QTRY_VERIFY2(p.holds(sent), qPrintable(p.lines().join('\n')));
    const QStringList log = p.lines();
    // Checked once, against the log as it stands after the run.
    if (!notSent.isEmpty()) {
        for (const QString &line : log)
            QVERIFY2(!line.startsWith(notSent), qPrintable(line));
    }
}

// Each command asks for status once before acting; --confirm adds a second request after the
// write, to read the result back.
void TestKq5Ctl::confirmReadsTheStatusBack_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("written");   // the start of the message's log line
    QTest::addColumn<int>("statusRequests"); // the one every command asks first, and the check's
    QTest::newRow("footswitch") << QStringList{"footswitch", "long", "bypass"} << "recv 08" << 1;
    QTest::newRow("footswitch --confirm") << QStringList{"--confirm", "footswitch", "long", "bypass"} << "recv 08"
                                          << 2;
    QTest::newRow("tuning set") << QStringList{"--yes", "tuning", "set", "3"} << "recv 09" << 1;
    QTest::newRow("tuning set --confirm") << QStringList{"--yes", "--confirm", "tuning", "set", "3"} << "recv 09"
                                          << 2;
}

void TestKq5Ctl::confirmReadsTheStatusBack()
{
    QFETCH(QStringList, args);
    QFETCH(QString, written);
    QFETCH(int, statusRequests);
    LoggedPedal p({});
    QVERIFY(p.sim.started);
    const CtlRun r = run_ctl(QStringList{"--port", p.sim.path} + args);
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QTRY_VERIFY(p.holds(written));
    // Counts every status request line in this simulator's log.
    QCOMPARE(p.lines().filter(QRegularExpression("^recv 02 00")).size(), statusRequests);
    // The check's request follows the message.
    if (statusRequests == 2)
        QVERIFY(p.lines().lastIndexOf(QRegularExpression("^recv 02 00")) >
                p.lines().indexOf(QRegularExpression("^" + written)));
}

// Every command that prints, with --json: one document on stdout (an object
// holding `key`, or an array when `key` is empty), and stderr silent or JSON.
void TestKq5Ctl::jsonForEveryCommand_data()
{
    // --json and --yes are added to every row, so any question is answered and output is in JSON.
    QTest::addColumn<QStringList>("args"); // after --port PORT --json --yes; FILE: a preset file
    QTest::addColumn<QString>("key");

    // An empty key means the output must be a non-empty array rather than an object.
    QTest::newRow("list") << QStringList{"list"} << "";
    QTest::newRow("names") << QStringList{"names"} << "";
    QTest::newRow("status") << QStringList{"status"} << "parameters";
    QTest::newRow("get") << QStringList{"get", "dry"} << "meaning";
    QTest::newRow("set") << QStringList{"set", "dry", "level:510"} << "meaning";
    QTest::newRow("set --store") << QStringList{"set", "dry", "level:510", "--store"} << "stored";
    QTest::newRow("store") << QStringList{"store"} << "stored";
    QTest::newRow("footswitch") << QStringList{"footswitch", "long", "bypass"} << "footswitch";
    QTest::newRow("assign") << QStringList{"assign", "I", "input-level"} << "holds";
    QTest::newRow("tuning set") << QStringList{"tuning", "set", "1", "-2"} << "semitone";
    QTest::newRow("tuning upload") << QStringList{"tuning", "upload"} << "uploaded";
    QTest::newRow("instrument") << QStringList{"instrument", "bass"} << "instrument";
    QTest::newRow("midi-channel") << QStringList{"midi-channel", "omni"} << "midi_channel";
    QTest::newRow("effect list") << QStringList{"effect", "list"} << "";
    QTest::newRow("effect upload") << QStringList{"effect", "upload", "0011"} << "status";
    QTest::newRow("preset save") << QStringList{"preset", "save", "FILE"} << "saved";
    QTest::newRow("preset load") << QStringList{"preset", "load", "FILE", "--store"} << "loaded";
    QTest::newRow("firmware list") << QStringList{"firmware", "list"} << "";
    QTest::newRow("firmware upgrade") << QStringList{"firmware", "upgrade", "10"} << "upgraded";
    QTest::newRow("erase-settings") << QStringList{"erase-settings"} << "erased";
    QTest::newRow("console") << QStringList{"console", "0200"} << "exchanges";
}

void TestKq5Ctl::jsonForEveryCommand()
{
    QFETCH(QStringList, args);
    QFETCH(QString, key);

    LoggedPedal p({});
    QVERIFY(p.sim.started);
    const QStringList port{"--port", p.sim.path};
    const QString file = p.dir.filePath("preset.txt");
    // preset load needs an existing file, so a save to the same path runs first against the same
    // simulator.
    if (args.value(1) == "load")
        QCOMPARE(run_ctl(port + QStringList{"preset", "save", file}).code, 0);
    // The anchors make sure only an argument that is exactly "FILE" is replaced.
    args.replaceInStrings(QRegularExpression("^FILE$"), file);

    const CtlRun r = run_ctl(port + QStringList{"--json", "--yes"} + args);
    QVERIFY2(r.code == 0, qPrintable(QStringLiteral("exit %1: %2").arg(r.code).arg(r.err)));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8(), &error);
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString() + ": " + r.out));
    if (key.isEmpty())
        QVERIFY2(doc.isArray() && !doc.array().isEmpty(), qPrintable(r.out));
    else
        QVERIFY2(doc.isObject() && doc.object().contains(key), qPrintable(r.out));
    // Empty lines are skipped; every other stderr line must be a JSON object on its own.
    for (const QString &line : r.err.split('\n', Qt::SkipEmptyParts))
        QVERIFY2(QJsonDocument::fromJson(line.toUtf8()).isObject(), qPrintable(line));
}

// A question kq5ctl asks is asked before anything is sent: refused on a
// pipe (no --yes), the run ends with exit 4 and the pedal received nothing.
void TestKq5Ctl::refusedQuestionSendsNothing_data()
{
    QTest::addColumn<QStringList>("args"); // after --port PORT; FILE: a preset file

    QTest::newRow("store") << QStringList{"store"};
    QTest::newRow("set --store") << QStringList{"set", "Dry", "0x0", "--store"};
    QTest::newRow("preset load --store") << QStringList{"preset", "load", "FILE", "--store"};
    QTest::newRow("assign a slot") << QStringList{"assign", "I", "input-level"};
    QTest::newRow("assign the remote footswitch") << QStringList{"assign", "remote", "bypass"};
    QTest::newRow("tuning upload") << QStringList{"tuning", "upload"};
    QTest::newRow("tuning set") << QStringList{"tuning", "set", "1"};
    QTest::newRow("instrument") << QStringList{"instrument", "guitar"};
    QTest::newRow("effect upload") << QStringList{"effect", "upload"};
    QTest::newRow("erase-settings") << QStringList{"erase-settings"};
    QTest::newRow("firmware upgrade") << QStringList{"firmware", "upgrade"};
}

// Any question kq5ctl would ask must be refused before a single message reaches the simulator.
void TestKq5Ctl::refusedQuestionSendsNothing()
{
    QFETCH(QStringList, args);

    LoggedPedal p({});
    QVERIFY(p.sim.started);
    const QString file = p.dir.filePath("preset.txt");
    if (args.contains("FILE")) {
        // Lines logged by this save come before the snapshot below, so they are not counted.
        QCOMPARE(run_ctl({"--port", p.sim.path, "preset", "save", file}).code, 0);
        args.replaceInStrings(QRegularExpression("^FILE$"), file);
    }
    // The log's length before the refused run; only lines logged after it are examined.
    const qsizetype before = p.lines().size();

    const CtlRun r = run_ctl(QStringList{"--port", p.sim.path} + args);
    QVERIFY2(r.code == 4, qPrintable(QStringLiteral("exit %1: %2").arg(r.code).arg(r.err)));
    QVERIFY2(r.err.contains("give --yes"), qPrintable(r.err));
    // Gives the simulator time to log anything still in transit before the check.
    QTest::qWait(200); // whatever was on its way has arrived
    // No line starting with "recv" may appear after the snapshot.
    QCOMPARE(p.lines().mid(before).filter(QRegularExpression("^recv")), QStringList{});
}

// Each error is one line on stderr, and a mistake in the command line adds
// "Try 'kq5ctl --help'."; with --json the one line is {"error": ..., "exit": N}.
void TestKq5Ctl::errorIsOneLine_data()
{
    QTest::addColumn<QStringList>("pedal");  // kq5-pedal-sim's options; "none": no pedal
    QTest::addColumn<QStringList>("args");   // after --port PORT; DIR: a folder of the test's
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("line");       // the start of the error's line

    const QStringList plain;
    // Exit 1 rows are command-line mistakes, so they also carry the "Try" line checked below.
    QTest::newRow("unknown command") << plain << QStringList{"frobnicate"} << 1 << "kq5ctl: no command \"frobnicate\"";
    QTest::newRow("unknown option") << plain << QStringList{"--frob", "status"} << 1 << "kq5ctl: unknown option --frob";
    QTest::newRow("option without its value") << plain << QStringList{"status", "--serial"} << 1
                                              << "kq5ctl: --serial needs a value";
    QTest::newRow("bad value") << plain << QStringList{"set", "Dry", "loud"} << 1 << "kq5ctl: \"loud\" is no value";
    // The missing folder makes the save fail; the line is matched only up to the colon after the
    // path.
    QTest::newRow("preset not written") << plain << QStringList{"preset", "save", "DIR/missing/live.txt"} << 5
                                        << "kq5ctl: Error saving file: DIR/missing/live.txt: ";
    QTest::newRow("preset not there") << plain << QStringList{"preset", "load", "DIR/studio.txt"} << 5
                                      << "kq5ctl: Error loading file: DIR/studio.txt: ";
    QTest::newRow("effect file not there") << plain << QStringList{"--yes", "effect", "upload", "DIR/x.dat"} << 5
                                           << "kq5ctl: Cannot read file: DIR/x.dat: ";
    // The refusal quotes the question that was not asked.
    QTest::newRow("question refused") << plain << QStringList{"store"} << 4
                                      << "kq5ctl: Save Parameters to pedal? (not asked";
    QTest::newRow("refused by the editor's rule") << plain << QStringList{"set", "1st Harmonic", "0x1"} << 4
                                                  << "kq5ctl: 1st Harmonic only shows";
    QTest::newRow("silent pedal") << QStringList{"--fault", "silent"} << QStringList{"get", "dry"} << 3
                                  << "kq5ctl: The pedal did not answer: check that it is powered";
    QTest::newRow("no pedal") << QStringList{"none"} << QStringList{"status"} << 2 << "kq5ctl: no pedal at";
}

void TestKq5Ctl::errorIsOneLine()
{
    QFETCH(QStringList, pedal);
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, line);

    const bool none = pedal == QStringList{"none"};
    LoggedPedal p(none ? QStringList{} : pedal);
    QVERIFY(p.sim.started);
    const QString port = none ? p.dir.filePath("no-such-port") : p.sim.path;
    // DIR/ at the start of an argument becomes the test's temporary folder, and the expected line
    // gets the same substitution so the paths match exactly.
    args.replaceInStrings(QRegularExpression("^DIR/"), p.dir.path() + '/');
    line.replace("DIR/", p.dir.path() + '/');

    const CtlRun r = run_ctl(QStringList{"--port", port} + args);
    QVERIFY2(r.code == code, qPrintable(QStringLiteral("exit %1: %2").arg(r.code).arg(r.err)));
    const QStringList lines = r.err.split('\n', Qt::SkipEmptyParts);
    // Only exit code 1 adds the help hint, as a second stderr line.
    const QStringList expected_tail = code == 1 ? QStringList{"Try 'kq5ctl --help'."} : QStringList{};
    QVERIFY2(lines.size() == 1 + expected_tail.size(), qPrintable(r.err));
    QVERIFY2(lines.first().startsWith(line), qPrintable(r.err));
    QCOMPARE(lines.mid(1), expected_tail);
    // An error prints nothing on stdout.
    QCOMPARE(r.out, QString());

    // The same run again with --json must give one stderr line holding an object with exit and
    // error.
    const CtlRun j = run_ctl(QStringList{"--port", port, "--json"} + args);
    QCOMPARE(j.code, code);
    const QStringList json_lines = j.err.split('\n', Qt::SkipEmptyParts);
    QVERIFY2(json_lines.size() == 1, qPrintable(j.err));
    const QJsonObject error = QJsonDocument::fromJson(json_lines.first().toUtf8()).object();
    QCOMPARE(error.value("exit").toInt(-1), code);
    // The JSON error text lacks the "kq5ctl: " prefix, so the prefix is added back before
    // comparing with the same expected start.
    QVERIFY2(("kq5ctl: " + error.value("error").toString()).startsWith(line), qPrintable(j.err));
}

// The status JSON must match what the simulator itself sent, which is decoded here independently
// of kq5ctl.
void TestKq5Ctl::statusIsThePedals()
{
    // The report as the pedal sent it, decoded here from its log.
    LoggedPedal p({"--firmware", "10", "--effect", "0"});
    QVERIFY(p.sim.started);
    // Dry is set first, so one parameter has a known value to check at the end.
    QVERIFY(run_ctl({"--port", p.sim.path, "set", "Dry", "0x003FC000"}).code == 0);
    const CtlRun r = run_ctl({"--port", p.sim.path, "--json", "status"});
    QCOMPARE(r.code, 0);
    const QJsonObject status = QJsonDocument::fromJson(r.out.toUtf8()).object();

    QString reply;
    // Keeps the last matching reply, minus "send ", so a later status answer replaces an earlier
    // one.
    for (const QString &line : p.lines())
        if (line.startsWith("send 31 30 0D 0A")) // the status reply of firmware 10
            reply = line.mid(5);
    QVERIFY(!reply.isEmpty());
    // The logged bytes are text; split at CR LF, the text gives one decimal number per entry.
    const QStringList texts =
        QString::fromLatin1(QByteArray::fromHex(reply.remove(' ').toLatin1())).split("\r\n", Qt::SkipEmptyParts);
    // 83 numbers: the first three are used below, then four per parameter from index 23, so the
    // loop's last read, 23 + 4 * 14 + 3 = 82, fits 15 parameters.
    QCOMPARE(texts.size(), 83);
    std::vector<std::uint32_t> v;
    for (const QString &t : texts)
        v.push_back(t.toUInt());

    QCOMPARE(status.value("firmware").toInt(), int(v[0]));
    // algorithm is the second and third numbers, each as two hex digits, joined.
    QCOMPARE(status.value("algorithm").toString(), hex2(std::uint8_t(v[1])) + hex2(std::uint8_t(v[2])));
    const QJsonObject words = status.value("parameters").toObject();
    const QJsonObject values = status.value("values").toObject();
    ParameterModel names;
    QCOMPARE(words.size(), parameter_count);
    for (int i = 0; i < parameter_count; ++i) {
        // Parameter i takes v[23 + 4i] to v[26 + 4i], most significant first; Dry's 0x003FC000
        // arrives as 0, 63, 192, 0.
        const std::size_t at = 23 + 4 * std::size_t(i);
        const std::uint32_t word = v[at] << 24 | v[at + 1] << 16 | v[at + 2] << 8 | v[at + 3];
        const QString name = names.parameter_name(ParameterRow(i));
        QCOMPARE(words.value(name).toString(), hex8(word));
        QVERIFY2(values.contains(name), qPrintable(name));
    }
    // The word set above shows up unchanged, and its level reads 510 because 510 << 13 =
    // 0x003FC000.
    QCOMPARE(words.value("Dry").toString(), "003FC000");
    QCOMPARE(values.value("Dry").toInt(), 510);
}

void TestKq5Ctl::presetRoundTrip()
{
    // Saved, changed on the pedal, loaded back (its word sent exactly), and
    // saved again: the two files are the same bytes.
    LoggedPedal p({});
    QVERIFY(p.sim.started);
    const QString first = p.dir.filePath("first.txt"), second = p.dir.filePath("second.txt");
    const QStringList port{"--port", p.sim.path};
    // A word set directly, so the later load must send back exactly this word.
    QCOMPARE(run_ctl(port + QStringList{"set", "Dry", "0x00190000"}).code, 0);
    QCOMPARE(run_ctl(port + QStringList{"preset", "save", first}).code, 0);
    // Changes Dry, so that loading the first file has something to restore.
    QCOMPARE(run_ctl(port + QStringList{"set", "Dry", "level:900"}).code, 0);
    const CtlRun load = run_ctl(port + QStringList{"preset", "load", first});
    QCOMPARE(load.code, 0);
    QVERIFY2(load.out.contains("File loaded successfully: " + first), qPrintable(load.out));
    // The last DSP write logged must be exactly Dry's saved word.
    QTRY_COMPARE(p.lines().filter(QRegularExpression("^recv 01 ")).last(), dsp_write(ParameterRow::dry, 0x00190000));
    QCOMPARE(run_ctl(port + QStringList{"preset", "save", second}).code, 0);
    QFile a(first), b(second);
    QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    const QByteArray bytes = a.readAll();
    QCOMPARE(bytes.size(), 137);
    QCOMPARE(b.readAll(), bytes);

    // Not a preset: said, and nothing sent.
    const QString junk = p.dir.filePath("junk.txt");
    QFile j(junk);
    QVERIFY(j.open(QIODevice::WriteOnly));
    j.write("hello\n");
    j.close();
    // Counted before the bad load, so any DSP write the bad load sent would raise the count.
    const qsizetype writes = p.lines().filter(QRegularExpression("^recv 01 ")).size();
    const CtlRun bad = run_ctl(port + QStringList{"preset", "load", junk});
    QCOMPARE(bad.code, 5);
    QVERIFY2(bad.err.contains("Not a preset file: " + junk), qPrintable(bad.err));
    QCOMPARE(p.lines().filter(QRegularExpression("^recv 01 ")).size(), writes);
}

void TestKq5Ctl::helpFitsEightyColumns()
{
    const CtlRun r = run_ctl({"--help"});
    QCOMPARE(r.code, 0);
    // Every line, including the empty piece after the final newline, must be at most 80 characters
    // long.
    for (const QString &line : r.out.split('\n'))
        QVERIFY2(line.size() <= 80, qPrintable(line));
}

namespace {

// What bash completes for the command line `line` (the last word is the one
// being typed), with the installed completion and bash-completion's own
// functions, and kq5ctl from the build.
QStringList completions(const QString &line)
{
    // The script sources bash-completion and the project's completion file, exiting 9 if either
    // fails, then fills COMP_WORDS from its arguments, points COMP_CWORD at the last word and
    // COMP_POINT at the line's end, calls _kq5ctl and prints COMPREPLY one word per line.
    const QString script = QStringLiteral(
        "source /usr/share/bash-completion/bash_completion || exit 9\n"
        "source \"$QUORVANE_SOURCE_DIR/packaging/kq5ctl.bash-completion\" || exit 9\n"
        "COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); COMP_LINE=\"$*\"; COMP_POINT=${#COMP_LINE}\n"
        "_kq5ctl\n"
        "printf '%s\\n' \"${COMPREPLY[@]}\"\n");
    QProcess bash;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The build folder goes first on PATH, so the completion finds the built kq5ctl rather than
    // any other on the system.
    env.insert("PATH", qEnvironmentVariable("QUORVANE_BINARY_DIR") + ':' + env.value("PATH"));
    bash.setProcessEnvironment(env);
    // "bash" fills $0, so the words of line become $1 onward; "kq5ctl " splits into "kq5ctl" and
    // an empty last word, which is the word being completed.
    bash.start("bash", QStringList{"-c", script, "bash"} + line.split(' '));
    // A failure comes back as a single marker entry carrying bash's stderr, which the callers'
    // messages then print when an expected word is missing.
    if (!bash.waitForFinished(30000) || bash.exitCode() != 0)
        return {QStringLiteral("<bash failed: %1>").arg(QString::fromUtf8(bash.readAllStandardError()))};
    // Empty lines are dropped, so an empty COMPREPLY gives an empty list.
    return QString::fromUtf8(bash.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// The usage lines of --help's command list: "assign remote bypass|preset|none", ...
QStringList help_usages()
{
    const QString help = run_ctl({"--help"}).out;
    // Takes the text after "Commands:\n" up to the first blank line.
    const QString commands = help.section("Commands:\n", 1).section("\n\n", 0, 0);
    QStringList usages;
    // A usage line is indented two spaces and starts with a lower-case letter; the lazy group
    // takes words until two spaces or the end of the line, e.g. "  assign remote
    // bypass|preset|none" gives "assign remote bypass|preset|none".
    static const QRegularExpression usage_line("^  ([a-z][^ ]*(?: [^ ]+)*?)(?:  |$)");
    for (const QString &line : commands.split('\n'))
        if (const auto m = usage_line.match(line); m.hasMatch())
            usages << m.captured(1);
    return usages;
}

} // namespace

void TestKq5Ctl::completionOffersEveryCommandOfHelp()
{
    // Without the system's bash-completion script the completion cannot be loaded, so the test
    // stops and points to the install script.
    QVERIFY2(QFileInfo::exists("/usr/share/bash-completion/bash_completion"),
             "bash-completion is not installed (scripts/install-deps.sh)");
    const QStringList usages = help_usages();
    // Requiring at least 20 usages keeps the loop below from passing on a parse that matched
    // almost nothing.
    QVERIFY2(usages.size() >= 20, qPrintable(usages.join('\n')));
    const QStringList offered = completions("kq5ctl ");
    for (const QString &usage : usages)
        QVERIFY2(offered.contains(usage.section(' ', 0, 0)), qPrintable(usage + " not in: " + offered.join(' ')));
    // Options only once a dash is typed.
    QVERIFY2(!offered.contains("--json"), qPrintable(offered.join(' ')));
    QVERIFY2(completions("kq5ctl --").contains("--json"), "no --json after --");
}

void TestKq5Ctl::completionWordsOfEachCommand_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<QStringList>("notOffered");

    // Each row pairs a partly typed command line with words that must be offered and words that
    // must not.
    QTest::newRow("tuning") << "kq5ctl tuning " << QStringList{"upload", "set"} << QStringList{"save"};
    // Tunings run from 0 to 8.
    QTest::newRow("tuning set") << "kq5ctl tuning set " << QStringList{"0", "8"} << QStringList{"9"};
    QTest::newRow("instrument") << "kq5ctl instrument " << QStringList{"guitar", "bass"} << QStringList{};
    // MIDI channels run from 1 to 16, plus omni; 17 is not offered.
    QTest::newRow("midi-channel") << "kq5ctl midi-channel " << QStringList{"omni", "1", "16"} << QStringList{"17"};
    QTest::newRow("effect") << "kq5ctl effect " << QStringList{"upload", "list"} << QStringList{};
    QTest::newRow("effect upload") << "kq5ctl effect upload " << QStringList{"0011"} << QStringList{"list"};
    QTest::newRow("footswitch short") << "kq5ctl footswitch short " << QStringList{"bypass", "preset"}
                                      << QStringList{"short"};
    QTest::newRow("assign") << "kq5ctl assign " << QStringList{"I", "II", "III", "IV", "remote"} << QStringList{};
    // A slot offers parameters and none, but not the footswitch actions.
    QTest::newRow("a slot holds its own") << "kq5ctl assign I " << QStringList{"input-level", "none"}
                                          << QStringList{"bypass", "preset", "split"};
    QTest::newRow("the remote footswitch") << "kq5ctl --yes assign remote " << QStringList{"bypass", "preset", "none"}
                                           << QStringList{"input-level"};
    QTest::newRow("names") << "kq5ctl get " << QStringList{"dry", "minus-1-oct", "1st-harmonic-pitch"}
                           << QStringList{};
    // low-pass steps run from 0 to 24.
    QTest::newRow("steps") << "kq5ctl set low-pass " << QStringList{"step:0", "step:24"} << QStringList{"step:25"};
    QTest::newRow("semitones") << "kq5ctl set 1st-harmonic-pitch " << QStringList{"-12", "0", "+5", "+12"}
                               << QStringList{"+13"};
    QTest::newRow("switches") << "kq5ctl set wave " << QStringList{"on", "off"} << QStringList{};
    QTest::newRow("library") << "kq5ctl library "
                             << QStringList{"list", "search", "show", "save", "load", "import", "export", "diff",
                                            "history"}
                             << QStringList{"upload"};
    QTest::newRow("firmware upgrade") << "kq5ctl firmware upgrade " << QStringList{"5", "10"} << QStringList{"4"};
    // An option and its value before the command must not upset the position being completed.
    QTest::newRow("after an option's value") << "kq5ctl --port /dev/pts/9 preset " << QStringList{"save", "load"}
                                             << QStringList{};
}

void TestKq5Ctl::completionWordsOfEachCommand()
{
    QFETCH(QString, line);
    QFETCH(QStringList, offered);
    QFETCH(QStringList, notOffered);

    // Each word is checked on its own, so extra words the completion offers do not fail a row.
    const QStringList words = completions(line);
    for (const QString &word : offered)
        QVERIFY2(words.contains(word), qPrintable(word + " not in: " + words.join(' ')));
    for (const QString &word : notOffered)
        QVERIFY2(!words.contains(word), qPrintable(word + " in: " + words.join(' ')));
}

QTEST_MAIN(TestKq5Ctl)
#include "tst_kq5ctl.moc"
