// Preset files: the exact bytes a save writes, the file names and folders,
// loading line by line with every kind of line end, files that are partly or
// not at all presets, read and write failures, and a load through the real
// effect window: shown without sending, then exactly the changed words sent.

#include "common/Preferences.h"
#include "parameters/DialMapping.h"
#include "parameters/FxFixture.h"
#include "desktop/QtDialogs.h"
#include "presets/PresetFiles.h"
#include "protocol/Codec.h"
#include "support/SteppedWords.h"
#include "support/RecordingShell.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <utility>

using namespace quorvane;
using namespace quorvane::test;

namespace {

// The byte-order mark a save puts before the first line; loads accept files with or without it.
const QByteArray bom("\xEF\xBB\xBF");

using Words = std::array<std::uint32_t, parameter_count>;

// Fifteen distinct words that use every digit and both extremes.
const Words sample_words = {0x00000000, 0xFFFFFFFF, 0x01234567, 0x89ABCDEF, 0x00400000,
                            0x007FE000, 0x00000001, 0x80000000, 0x0000FFFF, 0xFFFF0000,
                            0x12345678, 0x00800000, 0xDEADBEEF, 0x00000001, 0xCAFEF00D};

// Reads a whole file for byte comparison. A file that cannot be opened reads as "<missing>" rather
// than as empty, so a missing file cannot match an empty expectation.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void write_file(const QString &path, const QByteArray &bytes)
{
    // Creates every missing parent folder first, so tests can place files in nested paths that do
    // not exist yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failed open records a test failure and returns from this helper before anything is
    // written.
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file is closed when `file` goes out of scope, so the bytes are on disk before the caller
    // loads them.
    file.write(bytes);
}

// The lines of a preset file joined by `end`.
QByteArray lines(const QList<QByteArray> &fields, const QByteArray &end = "\r")
{
    // The separator goes only between fields, never after the last. For {"A","B","C"} with "\r"
    // the result is "A\rB\rC". An empty `end` joins every field into one long line.
    QByteArray out;
    for (qsizetype i = 0; i < fields.size(); ++i)
        out += (i ? end : QByteArray()) + fields[i];
    return out;
}

QList<QByteArray> hex_fields(const Words &words)
{
    // Each word becomes eight upper-case hex digits, padded with leading zeros. For example,
    // 0x00400000 gives "400000", which is padded to "00400000". A 32-bit word never needs more
    // than eight digits.
    QList<QByteArray> fields;
    for (std::uint32_t w : words)
        fields.append(QByteArray::number(w, 16).toUpper().rightJustified(8, '0'));
    return fields;
}

// Presets over the real effect window (recording bridge, scripted dialogs)
// with the documents folder in a fresh temporary folder.
struct PresetRig : FxFixture {
    // The temporary folder, and everything saved under it, is deleted when the rig is destroyed,
    // so no test sees another's files.
    QTemporaryDir home;
    RecordingShell shell;
    // Members are built in declaration order, so `shell` exists before `preferences`, and
    // `preferences` before `presets`. Reordering these lines would hand uninitialised objects to
    // the constructors.
    Preferences preferences{shell, dialogs};
    PresetFiles presets{model, console, dialogs, preferences};
    // Counts calls to `session.show_words`. Every test that expects a load to change the model
    // checks this for exactly one refresh.
    int refreshes = 0;

    // Routes a loaded preset into the session and counts each refresh the session asks for. Tests
    // that want no control handlers to run replace `show_words` with a bare counter.
    PresetRig()
    {
        shell.documents = home.filePath(QStringLiteral("Documents"));
        presets.bring_in = [this](const PresetWords &preset) { return session.load_words(preset.words); };
        session.show_words = [this] {
            ++refreshes;
            window.show_parameters();
        };
    }

    // The throttle's tick now, then what reached the bridge since the last call.
    QList<QByteArray> sent()
    {
        // Forces the throttle to send the dial writes it is holding. Without this, dial changes
        // would still be pending and missing from the result.
        window.flush_dial_writes();
        // Takes the recorded writes and leaves the list empty, so each call reports only what was
        // sent since the previous one.
        return std::exchange(driver.writes, {});
    }

    QString documents(const QString &relative) const { return shell.documents + '/' + relative; }

    // The window shows what the model holds, as after a status report:
    // nothing pending, nothing recorded.
    void settle()
    {
        // Showing the parameters may itself queue dial sends. The following lines discard those,
        // along with any writes, console text and dialog records, so later checks see only what
        // the test triggers.
        window.show_parameters();
        window.dial_send_timer().clear();
        driver.writes.clear();
        console.clear();
        dialogs.reset();
    }

    void set_words(const Words &words)
    {
        // Row i of the model is taken to be ParameterRow(i), for i from 0 to parameter_count − 1.
        // Both this setter and the reader below rely on that order.
        for (int i = 0; i < parameter_count; ++i)
            model.set_value(ParameterRow(i), words[std::size_t(i)]);
    }
    Words words() const
    {
        Words w{};
        for (int i = 0; i < parameter_count; ++i)
            w[std::size_t(i)] = model.value(ParameterRow(i));
        return w;
    }

    // Loads `bytes` as the file the user picks.
    QString load(const QByteArray &bytes, const QString &name = QStringLiteral("picked.txt"))
    {
        // The file goes into the temporary home, not the documents folder. Its path is also the
        // dialog's scripted answer and the value returned for building the expected message.
        const QString path = home.filePath(name);
        write_file(path, bytes);
        dialogs.fileAnswers.enqueue(path);
        // The scripted answer is consumed by the one file dialog this load opens.
        presets.load_preset();
        return path;
    }
};

} // namespace

// Each slot with a `_data` partner runs once per row that partner adds.
class TestPresets : public QObject {
    Q_OBJECT
private slots:
    void saveWritesTheExactBytes_data();
    void saveWritesTheExactBytes();
    void saveNamesTheFile_data();
    void saveNamesTheFile();
    void saveFailureIsReported_data();
    void saveFailureIsReported();
    void saveThenLoadRestoresEveryWord();
    void loadTakesLineByLine_data();
    void loadTakesLineByLine();
    void loadRefusesFilesThatAreNoPreset_data();
    void loadRefusesFilesThatAreNoPreset();
    void cancelledLoadChangesNothing();
    void refreshShowsTurnedSteppedDials_data();
    void refreshShowsTurnedSteppedDials();
    void loadIsRefusedWhileNothingMaySend();
    void unreadableFileChangesNothing_data();
    void unreadableFileChangesNothing();
    void loadSendsExactlyTheChangedWords();
    void everyLevelSurvivesSaveAndLoad();
    void assignedRowsAreNotApplied();
    void reverseHexBytes_data();
    void reverseHexBytes();
    void filterForQtDialogs_data();
    void filterForQtDialogs();
};

void TestPresets::saveWritesTheExactBytes_data()
{
    // `Words` is a std::array, which QTest can carry as a column because the test framework can
    // copy and compare it.
    QTest::addColumn<Words>("words");
    QTest::addColumn<QByteArray>("expected");

    Words zeros{};
    // Fifteen zero words give 3 mark bytes, 15 × 8 digits and 14 CR separators: 3 + 120 + 14 = 137
    // bytes, the size checked below.
    QTest::newRow("all zeros") << zeros << bom + lines(QList<QByteArray>(15, "00000000"));
    QTest::newRow("mixed words, upper case") << sample_words << bom + lines(hex_fields(sample_words));
}

void TestPresets::saveWritesTheExactBytes()
{
    QFETCH(Words, words);
    QFETCH(QByteArray, expected);
    PresetRig rig;
    rig.set_words(words);
    // The save dialog opens in this documents subfolder. The check that follows proves the save
    // creates it.
    const QString folder = rig.documents("Velsk/quorvane_kq5_folder/Preset");
    QVERIFY(!QFileInfo::exists(folder));
    const QString path = folder + "/mine.txt";
    // The scripted answer is the full path, including the folder the save itself has to create.
    rig.dialogs.fileAnswers.enqueue(path);

    // The save opens one file dialog, writes the words as text, and reports success in a message
    // box.
    rig.presets.save_preset();

    QVERIFY(QFileInfo(folder).isDir()); // made before the dialog opened
    QCOMPARE(rig.dialogs.fileRequests.size(), 1);
    const auto &request = rig.dialogs.fileRequests.first();
    QCOMPARE(request.title, QStringLiteral("Save Preset File"));
    QCOMPARE(request.folder, folder);
    QCOMPARE(request.filter, QStringLiteral("Preset files (*.txt)|*.txt"));
    QCOMPARE(request.defaultExtension, QStringLiteral("txt"));

    const QByteArray written = contents(path);
    QCOMPARE(written, expected);
    // The size is 137 for both data rows, because every word is written as exactly eight digits.
    QCOMPARE(written.size(), 137);
    QCOMPARE(rig.dialogs.messages, QStringList{"File saved successfully: " + path});
    QCOMPARE(rig.words(), words); // a save changes nothing
    QVERIFY(rig.driver.writes.isEmpty());
}

void TestPresets::saveNamesTheFile_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved");

    QTest::newRow("no extension") << "mine" << "mine.txt";
    QTest::newRow("upper-case extension") << "mine.TXT" << "mine.TXT.txt";
    QTest::newRow("extension given") << "mine.txt" << "mine.txt";
    QTest::newRow("other extension") << "mine.dat" << "mine.dat.txt";
}

void TestPresets::saveNamesTheFile()
{
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    PresetRig rig;
    rig.set_words(sample_words);
    // The file that should exist after the save. It differs from `typed` whenever ".txt" is
    // appended; the check for that is case-sensitive, so "mine.TXT" becomes "mine.TXT.txt".
    const QString target = rig.home.filePath(saved);
    // An existing file is replaced whole, also by a shorter one.
    write_file(target, QByteArray(1000, 'x'));
    rig.dialogs.fileAnswers.enqueue(rig.home.filePath(typed));

    rig.presets.save_preset();

    QCOMPARE(contents(target), bom + lines(hex_fields(sample_words)));
    QCOMPARE(rig.dialogs.messages, QStringList{"File saved successfully: " + target});
    // When an extension was added, the name as typed must not also have been created.
    if (typed != saved)
        QVERIFY(!QFileInfo::exists(rig.home.filePath(typed)));
}

void TestPresets::saveFailureIsReported_data()
{
    QTest::addColumn<QString>("blocker");   // a plain file made first
    QTest::addColumn<QString>("directory"); // a folder made first
    QTest::addColumn<QString>("target");

    // Two ways a write fails: the target path is an existing folder, or a folder in the target's
    // path is a plain file.
    QTest::newRow("target is a folder") << "" << "taken.txt" << "taken.txt";
    QTest::newRow("folder is a file") << "plain" << "" << "plain/mine.txt";
}

void TestPresets::saveFailureIsReported()
{
    QFETCH(QString, blocker);
    QFETCH(QString, directory);
    QFETCH(QString, target);
    PresetRig rig;
    if (!blocker.isEmpty())
        write_file(rig.home.filePath(blocker), "not a folder");
    if (!directory.isEmpty())
        QVERIFY(QDir(rig.home.path()).mkpath(directory));
    rig.dialogs.fileAnswers.enqueue(rig.home.filePath(target));

    // Calls the writer directly with the model's preset text. The scripted answer still supplies
    // the path, and the writer returns false on failure.
    QVERIFY(!rig.presets.write_preset_file(preset_text_of(rig.model)));

    QCOMPARE(rig.dialogs.messages.size(), 1);
    QVERIFY2(rig.dialogs.messages.first().startsWith("Error saving file: "),
             qPrintable(rig.dialogs.messages.first()));
    // The message must carry a reason after the prefix, not just the prefix alone.
    QVERIFY(rig.dialogs.messages.first().size() > QString("Error saving file: ").size());
    if (!blocker.isEmpty())
        QCOMPARE(contents(rig.home.filePath(blocker)), QByteArray("not a folder"));
}

void TestPresets::saveThenLoadRestoresEveryWord()
{
    PresetRig rig;
    rig.set_words(sample_words);
    // The save uses the folder Preferences gives for saving. The load below opens in a differently
    // named folder, which it creates.
    const QString path = rig.documents("Velsk/quorvane_kq5_folder/Preset/round.txt");
    rig.dialogs.fileAnswers.enqueue(path);
    rig.presets.save_preset();

    // Without the window's refresh, which moves controls and their handlers
    // store the words the controls stand for.
    rig.session.show_words = [&rig] { ++rig.refreshes; };
    // Zeroing every word first means that only a working load can bring the sample words back.
    rig.set_words(Words{});
    rig.dialogs.reset();
    const QString load_folder = rig.documents("Velsk/Quorvane KQ5/Preset");
    QVERIFY(!QFileInfo::exists(load_folder));
    rig.dialogs.fileAnswers.enqueue(path);

    rig.presets.load_preset();

    // Each word, including both extremes, comes back exactly from its eight-digit line.
    QCOMPARE(rig.words(), sample_words);
    QCOMPARE(rig.refreshes, 1);
    // A load creates its dialog folder, just as a save creates its own.
    QVERIFY(QFileInfo(load_folder).isDir());
    QCOMPARE(rig.dialogs.fileRequests.size(), 1);
    const auto &request = rig.dialogs.fileRequests.first();
    QCOMPARE(request.title, QStringLiteral("Open Preset File"));
    QCOMPARE(request.folder, load_folder);
    QCOMPARE(request.filter, QStringLiteral("Preset files (*.txt)|*.txt"));
    QCOMPARE(request.defaultExtension, QStringLiteral("txt"));
    QCOMPARE(rig.dialogs.messages, QStringList{"File loaded successfully: " + path});
    // The whole text as one console line: every line followed by CR LF.
    QVERIFY(rig.console.lines().contains(
        QString::fromLatin1(lines(hex_fields(sample_words), "\r\n") + "\r\n")));
}

void TestPresets::loadTakesLineByLine_data()
{
    QTest::addColumn<QByteArray>("file");
    // Rows the file does not set keep the words from `before`; every other row must end up with
    // its sample word.
    QTest::addColumn<QList<int>>("unchanged"); // rows (from 0) the file leaves alone
    QTest::addColumn<QString>("message");      // before the file name

    const QList<QByteArray> f = hex_fields(sample_words);
    const QString ok = "File loaded successfully: ";
    QTest::newRow("CR") << bom + lines(f, "\r") << QList<int>{} << ok;
    QTest::newRow("LF") << bom + lines(f, "\n") << QList<int>{} << ok;
    QTest::newRow("CR LF") << bom + lines(f, "\r\n") << QList<int>{} << ok;
    // Without a mark, with CR LF after the last line too, the file still loads whole.
    QTest::newRow("no byte-order mark, last line ended") << lines(f, "\r\n") + "\r\n" << QList<int>{} << ok;
    // Lower-case digits are accepted. This row also has no mark and uses CR between lines.
    QTest::newRow("lower-case digits") << lines(f).toLower() << QList<int>{} << ok;
    // The sixteenth line and later lines are ignored, even when they parse.
    QTest::newRow("lines past the fifteenth") << lines(f + QList<QByteArray>{"junk", "00000000"})
                                              << QList<int>{} << ok;
    QTest::newRow("trailing blank lines") << bom + lines(f) + "\r\n\r\n \r\n" << QList<int>{} << ok;
    // Rows 10 to 14 have no line, so they keep their old words, and the message names how many
    // values were read.
    QTest::newRow("ten lines") << bom + lines(f.mid(0, 10)) << QList<int>{10, 11, 12, 13, 14}
                               << "Preset loaded with 10 of 15 values: ";
    QTest::newRow("ten lines, a blank line after") << bom + lines(f.mid(0, 10)) + "\r\n\r\n"
                                                   << QList<int>{10, 11, 12, 13, 14}
                                                   << "Preset loaded with 10 of 15 values: ";

    // Builds a full file with one field replaced. The row number is then the one row the load must
    // leave alone.
    auto with = [&f](int row, const QByteArray &field) {
        QList<QByteArray> g = f;
        g[row] = field;
        return bom + lines(g, "\r\n");
    };
    const QString one_left = "Preset loaded with 14 of 15 values: ";
    // A value line must be exactly eight hex digits: no sign, no space, no extra or missing digit,
    // no digit outside ASCII. A bad line costs only its own row.
    QTest::newRow("bad character in the last pair") << with(2, "012345G7") << QList<int>{2} << one_left;
    QTest::newRow("bad character in the first pair") << with(3, "X9ABCDEF") << QList<int>{3} << one_left;
    QTest::newRow("nine digits") << with(4, "004000001") << QList<int>{4} << one_left;
    QTest::newRow("seven digits") << with(5, "007FE00") << QList<int>{5} << one_left;
    QTest::newRow("trailing space") << with(6, "00000001 ") << QList<int>{6} << one_left;
    QTest::newRow("sign") << with(7, "-0000001") << QList<int>{7} << one_left;
    QTest::newRow("empty line") << with(8, "") << QList<int>{8} << one_left;
    QTest::newRow("non-ASCII digit") << with(9, QString("1234567\u0661").toUtf8()) << QList<int>{9}
                                     << one_left;
    // A longer line never shifts the lines after it.
    QTest::newRow("long line, then good ones") << with(0, "0000000000000000") << QList<int>{0}
                                               << one_left;

    // Rows 1 and 11 are bad and rows 12 to 14 are absent, so 15 − 2 − 3 = 10 values load.
    QList<QByteArray> g = f.mid(0, 12);
    g[1] = "nope";
    g[11] = "00000";
    QTest::newRow("twelve lines, two bad") << lines(g, "\n") << QList<int>{1, 11, 12, 13, 14}
                                           << "Preset loaded with 10 of 15 values: ";
}

void TestPresets::loadTakesLineByLine()
{
    QFETCH(QByteArray, file);
    QFETCH(QList<int>, unchanged);
    QFETCH(QString, message);
    PresetRig rig;
    rig.session.show_words = [&rig] { ++rig.refreshes; };
    Words before{};
    for (int i = 0; i < parameter_count; ++i)
        before[std::size_t(i)] = 0x5A5A5A00u + std::uint32_t(i);
    rig.set_words(before);

    const QString path = rig.load(file);

    Words expected = sample_words;
    for (int row : unchanged)
        expected[std::size_t(row)] = before[std::size_t(row)];
    // Even a partial load refreshes the window once, as the check on `refreshes` after the message
    // shows.
    QCOMPARE(rig.words(), expected);
    QCOMPARE(rig.dialogs.messages, QStringList{message + path});
    QCOMPARE(rig.refreshes, 1);
}

void TestPresets::loadRefusesFilesThatAreNoPreset_data()
{
    QTest::addColumn<QByteArray>("file");

    QTest::newRow("prose") << QByteArray("Dear diary,\r\ntoday I turned the Dry knob.\r\n");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("byte-order mark only") << bom;
    QTest::newRow("blank lines") << QByteArray("\r\n\r\n\n");
    // All fifteen fields joined without separators make a single 120-character line, so no line
    // parses.
    QTest::newRow("one line of many digits") << lines(hex_fields(sample_words), "");
    // The length is given explicitly because the bytes begin with a zero byte, which would
    // otherwise end the literal at once.
    QTest::newRow("binary") << QByteArray("\x00\xFF\x13\x37\r\x89PNG\x1A\n", 12);
}

void TestPresets::loadRefusesFilesThatAreNoPreset()
{
    QFETCH(QByteArray, file);
    PresetRig rig;
    rig.load_0008();
    rig.set_words(sample_words);

    // Each data row gives a file in which no line yields a value. The load then reports the file
    // as no preset, leaves the model alone, does not refresh and sends nothing.
    const QString path = rig.load(file);

    QCOMPARE(rig.words(), sample_words);
    QCOMPARE(rig.dialogs.messages, QStringList{"Not a preset file: " + path});
    QCOMPARE(rig.refreshes, 0);
    QVERIFY(rig.sent().isEmpty());
}

void TestPresets::cancelledLoadChangesNothing()
{
    PresetRig rig;
    rig.load_0008();
    rig.settle();
    // A dial between two angles, as after a report: re-derived from its
    // angle, its word would come out different.
    rig.model.set_value(ParameterRow::dry, 0x003FC000);
    rig.model.set_value(ParameterRow::first_harmonic, 0x12345678);
    rig.window.show_parameters();
    const Words words = rig.words();
    // The dial's angle is kept to show later that nothing moved the dial.
    const int dry_angle = rig.dial("dialDry")->angle();

    rig.presets.load_preset(); // no answer scripted: cancelled

    QCOMPARE(rig.refreshes, 0);
    QCOMPARE(rig.words(), words);
    QCOMPARE(rig.dial("dialDry")->angle(), dry_angle);
    QVERIFY(rig.dialogs.messages.isEmpty());
    QCOMPARE(rig.console.lines(), QStringList{QString()}); // the empty text, as one line
    // The load folder is created before the dialog opens, so it exists even when the dialog is
    // cancelled.
    QVERIFY(QFileInfo(rig.documents("Velsk/Quorvane KQ5/Preset")).isDir());
    // A cancelled load must leave no dial write waiting for the throttle.
    QVERIFY(!rig.window.dial_send_timer().has_pending());
    QVERIFY(rig.sent().isEmpty());
}

// The filter and range dials send dial words, while the pedal reports their
// steps; showing the model puts a word their dial sent where the dial stood,
// not at its end, and sends nothing.
void TestPresets::refreshShowsTurnedSteppedDials_data()
{
    QTest::addColumn<QString>("dial");
    QTest::addColumn<int>("row");
    QTest::newRow("Low Pass") << "dialLowPass" << int(ParameterRow::low_pass);
    QTest::newRow("High Pass") << "dialHighPass" << int(ParameterRow::high_pass);
    QTest::newRow("Range") << "dialRange" << int(ParameterRow::range);
}

void TestPresets::refreshShowsTurnedSteppedDials()
{
    QFETCH(QString, dial);
    QFETCH(int, row);
    PresetRig rig;
    rig.load_0008();
    rig.settle();
    ArcDial *d = rig.dial(qPrintable(dial));
    // Turning the dial by hand stores a dial word and, once the throttle flushes, sends one write.
    d->setAngle(90);
    QCOMPARE(rig.model.value(ParameterRow(row)), 0x003FC000u);
    QCOMPARE(rig.sent().size(), 1);

    rig.window.show_parameters();

    // Showing the model puts the dial back where it stood, within two degrees. The word and the
    // send log stay as they were.
    QVERIFY2(qAbs(d->angle() - 90) <= 2, qPrintable(QString::number(d->angle())));
    QCOMPARE(rig.model.value(ParameterRow(row)), 0x003FC000u);
    QVERIFY(rig.sent().isEmpty());
}

void TestPresets::loadIsRefusedWhileNothingMaySend()
{
    PresetRig rig;
    rig.load_0008();
    rig.set_words(sample_words);
    // The hook runs before the file dialog. Returning true stops the load with only the hook's own
    // message.
    rig.presets.refuse_to_send = [&rig] {
        rig.dialogs.message("refused");
        return true;
    };
    const QString path = rig.home.filePath("p.txt");
    write_file(path, bom + lines(hex_fields(Words{})));
    rig.dialogs.fileAnswers.enqueue(path);

    rig.presets.load_preset();

    QCOMPARE(rig.dialogs.messages, QStringList{"refused"});
    QVERIFY(rig.dialogs.fileRequests.isEmpty());
    QCOMPARE(rig.words(), sample_words);
    QCOMPARE(rig.refreshes, 0);
    // A refused load writes nothing to the console, unlike a cancelled one, which logs the empty
    // text.
    QVERIFY(rig.console.lines().isEmpty());
}

void TestPresets::unreadableFileChangesNothing_data()
{
    QTest::addColumn<QString>("picked");
    QTest::addColumn<QByteArray>("bytes"); // written to the picked name first ("" = nothing)

    QTest::newRow("missing file") << "gone.txt" << QByteArray();
    // One byte over the limit is refused as too large, while the same digits at the limit would
    // not be refused for size.
    QTest::newRow("too large for a preset")
        << "huge.txt" << QByteArray(max_preset_file_size + 1, '0');
}

void TestPresets::unreadableFileChangesNothing()
{
    QFETCH(QString, picked);
    QFETCH(QByteArray, bytes);
    PresetRig rig;
    rig.set_words(sample_words);
    const QString path = rig.home.filePath(picked);
    // An empty byte array means no file is written, so the picked path does not exist.
    if (!bytes.isEmpty())
        write_file(path, bytes);
    rig.dialogs.fileAnswers.enqueue(path);
    const int console_lines = rig.console.lines().size();

    rig.presets.load_preset();

    QCOMPARE(rig.words(), sample_words);
    QCOMPARE(rig.dialogs.messages.size(), 1);
    QVERIFY2(rig.dialogs.messages.first().startsWith("Error loading file: "),
             qPrintable(rig.dialogs.messages.first()));
    QCOMPARE(rig.refreshes, 0);
    // A read failure adds no console line, so the preset text is only logged once a file has been
    // read.
    QCOMPARE(rig.console.lines().size(), console_lines);
}

// Every row the file changes goes out with exactly the file's word: switches,
// the list and the boxes at once, the dials at the throttle's tick. Rows the
// file leaves as they are, and "1st Harmonic", send nothing.
void TestPresets::loadSendsExactlyTheChangedWords()
{
    PresetRig rig;
    rig.load_0008();
    rig.list("cmbGuitarTuning")->setCurrentIndex(1); // the cuts need a tuning
    // Setting this before `settle` makes it part of the baseline, so the file leaves the row
    // unchanged and it must not be sent.
    rig.model.set_value(ParameterRow::sub_mix, 0x00202000);
    rig.settle();
    Words w = rig.words();
    w[std::size_t(ParameterRow::dry)] = 0x003FC000;      // between two dial angles
    // The pedal reports Low Pass as a step. Loading step 12 sends the dial word of that step,
    // 0x003FC000, and the readout shows "12 / 24".
    w[std::size_t(ParameterRow::low_pass)] = 12;         // a step, as the pedal reports it
    w[std::size_t(ParameterRow::wave)] = wave_on_value;
    w[std::size_t(ParameterRow::input_level)] = 0x007FE000;
    w[std::size_t(ParameterRow::harmonic_pitch)] = 0x00800000;
    w[std::size_t(ParameterRow::dominant_notes_cut)] = 1;
    w[std::size_t(ParameterRow::first_harmonic)] = 0x00200000; // shown, never sent

    const QString path = rig.load(bom + lines(hex_fields(w)));

    QCOMPARE(rig.dialogs.messages, QStringList{"File loaded successfully: " + path});
    QCOMPARE(rig.words(), w);
    // At once, in row order.
    QCOMPARE(rig.driver.writes,
             (QList<QByteArray>{bytes("01 00 03 00 40 00 00"),   // Wave on
                                bytes("01 00 6E 00 80 00 00"),   // 1st Harmonic Pitch +12
                                bytes("01 00 1B 00 00 00 01")})); // Dominant Notes Cut
    QVERIFY(rig.console.lines().contains("write to DSP msg: 01001B00000001"));
    // Then the dials, together at the tick.
    QCOMPARE(rig.sent().mid(3), (QList<QByteArray>{bytes("01 00 0B 00 3F C0 00"),    // Dry
                                                   bytes("01 00 CC 00 3F C0 00"),    // Low Pass
                                                   bytes("01 00 0A 00 7F E0 00")})); // Input Level
    // The readout shows the level of the loaded word, not one re-derived from a dial angle.
    QCOMPARE(rig.dial("dialDry")->readout(), QStringLiteral("510"));
    QCOMPARE(rig.dial("dialLowPass")->readout(), QStringLiteral("12 / 24"));

    // The same file again changes nothing, so sends nothing.
    rig.dialogs.reset();
    rig.load(bom + lines(hex_fields(w)));
    // The repeated load still reports its success.
    QCOMPARE(rig.dialogs.messages.size(), 1);
    QVERIFY(rig.sent().isEmpty());
}

// For every level of every full-scale dial that sends: the word in the
// model, save, the dial turned elsewhere by the user, load, save again. The
// two files are the same bytes and the pedal got exactly the file's word.
void TestPresets::everyLevelSurvivesSaveAndLoad()
{
    PresetRig rig;
    rig.load_0008();
    rig.settle();
    const QString first = rig.home.filePath("first.txt");
    const QString again = rig.home.filePath("again.txt");
    // The full-scale dials checked level by level. The stepped dials are covered by the second
    // loop.
    const ParameterRow rows[] = {ParameterRow::dry,         ParameterRow::sub_mix,
                                 ParameterRow::minus_1_oct, ParameterRow::minus_2_oct,
                                 ParameterRow::input_level, ParameterRow::wave_clip};
    for (ParameterRow row : rows) {
        ArcDial *dial = rig.window.dial_of(row);
        // The row's address as raw bytes. A write is 0x01, then these address bytes, then the four
        // word bytes, as in "01 00 0B 00 3F C0 00" for Dry.
        const QByteArray address = QByteArray::fromHex(hex4(rig.model.address(row)).toLatin1());
        for (std::uint32_t level = 0; level <= std::uint32_t(dial_max_level); ++level) {
            // Each level becomes a word by shifting it left by `dial_word_shift`, the same form a
            // dial sends.
            const std::uint32_t word = level << dial_word_shift;
            rig.model.set_value(row, word);
            rig.window.show_parameters();
            rig.dialogs.fileAnswers.enqueue(first);
            rig.presets.save_preset();

            // Turning to the end farther from the level guarantees that the model's word differs
            // from the saved one, so the load has something to send.
            dial->setAngle(level < 512 ? dial_max_angle : dial_min_angle); // the user turns it
            QVERIFY(rig.model.value(row) != word);
            // Discards the writes from the user's turn, so the next `sent()` holds only what the
            // load sent.
            rig.sent();

            rig.dialogs.fileAnswers.enqueue(first);
            rig.presets.load_preset();
            const QList<QByteArray> sent = rig.sent();
            rig.dialogs.fileAnswers.enqueue(again);
            rig.presets.save_preset();

            const QByteArray expected = QByteArray::fromHex("01") + address
                                        + QByteArray::fromHex(hex8(word).toLatin1());
            // A single combined check with QFAIL reports the failing row, level, write and file
            // comparison, instead of a bare mismatch somewhere in the loop.
            if (sent != QList<QByteArray>{expected} || contents(first) != contents(again)) {
                QFAIL(qPrintable(QStringLiteral("%1 level %2: sent %3, files %4")
                                     .arg(rig.model.parameter_name(row))
                                     .arg(level)
                                     .arg(sent.isEmpty() ? QStringLiteral("nothing") : spaced(sent.last()))
                                     .arg(contents(first) == contents(again) ? "equal" : "differ")));
            }
            rig.dialogs.reset();
            rig.console.clear();
        }
    }
    // The stepped rows, saved as the pedal reports them (a step), go back out
    // as the dial word of that step.
    for (const test::SteppedRow &r : test::stepped_rows()) {
        ArcDial *dial = rig.window.dial_of(r.row);
        const QByteArray address = QByteArray::fromHex(hex4(rig.model.address(r.row)).toLatin1());
        // Steps run from 0 to r.steps inclusive. The model holds the step, as the pedal reports
        // it, and the file saves that step.
        for (std::uint32_t step = 0; step <= r.steps; ++step) {
            rig.model.set_value(r.row, step);
            rig.window.show_parameters();
            rig.dialogs.fileAnswers.enqueue(first);
            rig.presets.save_preset();
            // As above, the dial is turned to the far end, with half the step count as the
            // dividing line.
            dial->setAngle(step < r.steps / 2 ? dial_max_angle : dial_min_angle);
            rig.sent();
            rig.dialogs.fileAnswers.enqueue(first);
            rig.presets.load_preset();
            const QList<QByteArray> sent = rig.sent();
            rig.dialogs.fileAnswers.enqueue(again);
            rig.presets.save_preset();
            // The load must send `r.words[step]`, the dial word for that step, not the step number
            // the file holds.
            const QByteArray expected = QByteArray::fromHex("01") + address +
                                        QByteArray::fromHex(hex8(r.words[int(step)]).toLatin1());
            QVERIFY2(sent == QList<QByteArray>{expected},
                     qPrintable(QStringLiteral("%1 step %2: sent %3").arg(r.name).arg(step)
                                    .arg(sent.isEmpty() ? QStringLiteral("nothing") : spaced(sent.last()))));
            QCOMPARE(contents(again), contents(first));
            rig.dialogs.reset();
            rig.console.clear();
        }
    }
}

// A row a control slot holds keeps its word and sends nothing; the box counts
// it apart from the lines that do not parse.
void TestPresets::assignedRowsAreNotApplied()
{
    PresetRig rig;
    rig.load_0008();
    // Marking these rows as held by a control slot makes a load skip their lines even though they
    // parse.
    rig.model.assignable(ParameterRow::input_level).is_assigned = true;
    rig.model.assignable(ParameterRow::wave_clip).is_assigned = true;
    rig.model.set_value(ParameterRow::input_level, 0x00100000);
    rig.settle();
    const Words before = rig.words();
    Words w = before;
    w[std::size_t(ParameterRow::dry)] = 0x003FC000;
    w[std::size_t(ParameterRow::input_level)] = 0x007FE000;
    w[std::size_t(ParameterRow::wave_clip)] = 0x00002000;
    QList<QByteArray> fields = hex_fields(w);
    // One line that fails to parse, to be counted separately from the assigned rows.
    fields[std::size_t(ParameterRow::split)] = "on"; // does not parse

    const QString path = rig.load(bom + lines(fields));

    // Fifteen lines, less one that does not parse and two that are assigned: 15 − 1 − 2 = 12. The
    // assigned count is given in brackets.
    QCOMPARE(rig.dialogs.messages,
             QStringList{"Preset loaded with 12 of 15 values: " + path
                         + " (2 assigned to a control, not applied)"});
    Words expected = before;
    expected[std::size_t(ParameterRow::dry)] = 0x003FC000;
    QCOMPARE(rig.words(), expected);
    // Only Dry changed and is free, so it alone goes out. The assigned rows' new words are neither
    // stored nor sent.
    QCOMPARE(rig.sent(), QList<QByteArray>{bytes("01 00 0B 00 3F C0 00")});
    // Input Level keeps its old word, 0x00100000, whose readout is 128.
    QCOMPARE(rig.dial("dialInputLevel")->readout(), QStringLiteral("128"));
}

void TestPresets::reverseHexBytes_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    // The text is read as four two-digit pairs in reverse order, so "12345678" becomes "78563412".
    QTest::newRow("word") << "00400000" << "00004000";
    QTest::newRow("every pair distinct") << "12345678" << "78563412";
    // The result is eight characters wide. Pairs absent from a short input become spaces at the
    // front, so "1234" ends as "    3412".
    QTest::newRow("short text keeps its place") << "1234" << "    3412";
}

void TestPresets::reverseHexBytes()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(reverse_hex_bytes(in), out);
}

void TestPresets::filterForQtDialogs_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    // Each "label|pattern" pair becomes "label (patterns)", and pairs are joined by ";;". A label
    // that already shows its patterns is not given them twice.
    QTest::newRow("preset") << "Preset files (*.txt)|*.txt" << "Preset files (*.txt)";
    QTest::newRow("pattern added") << "Presets|*.txt" << "Presets (*.txt)";
    // Patterns separated by ';' come out separated by spaces.
    QTest::newRow("two pairs, two patterns") << "Text (*.txt)|*.txt|All|*.txt;*.dat"
                                             << "Text (*.txt);;All (*.txt *.dat)";
    // Text with no '|' is passed through as it is.
    QTest::newRow("already Qt's") << "Dat files (*.dat)" << "Dat files (*.dat)";
}

void TestPresets::filterForQtDialogs()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(qt_file_filter(in), out);
}

QTEST_MAIN(TestPresets)
#include "tst_presets.moc"
