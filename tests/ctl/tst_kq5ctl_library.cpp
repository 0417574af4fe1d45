// kq5ctl's library commands, run as a program against kq5-pedal-sim on a
// pseudo-terminal, on a library file of the test's own: save keeps what the
// pedal reports, load gives the pedal a preset's words with the preset
// load's rules (read back from the pedal), and list, show, diff, export and
// history print what the library holds.

#include "ctl/CtlRun.h"

#include "library/PresetLibrary.h"
#include "parameters/ParameterModel.h"
#include "protocol/Codec.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using namespace quorvane;
using quorvane::test::CtlRun;
using quorvane::test::LoggedPedal;
using quorvane::test::run_ctl;

namespace {

// The words the pedal reports, as kq5ctl's status prints them.
ParameterWords reported(const QString &port)
{
    // Runs kq5ctl's status with --json and reads its "parameters" object, keyed by each row's name
    // from ParameterModel, with every value a hex string parsed in base 16. A name missing from
    // the object gives an empty string, so that row reads as 0.
    const CtlRun r = run_ctl({"--port", port, "--json", "status"});
    const QJsonObject parameters = QJsonDocument::fromJson(r.out.toUtf8()).object().value("parameters").toObject();
    ParameterModel names;
    ParameterWords words{};
    for (int i = 0; i < parameter_count; ++i)
        words[std::size_t(i)] = parameters.value(names.parameter_name(ParameterRow(i))).toString().toUInt(nullptr, 16);
    return words;
}

} // namespace

// Each slot runs kq5ctl as a separate process per command, so state passes between commands only
// through the simulated pedal and the library file.
class TestKq5CtlLibrary : public QObject {
    Q_OBJECT
private slots:
    void savesAndLoadsThePedal();
    void printsWhatTheLibraryHolds();
};

void TestKq5CtlLibrary::savesAndLoadsThePedal()
{
    LoggedPedal p({});
    QTemporaryDir dir;
    const QString file = dir.filePath("library.sqlite3");
    const QStringList on = {"--port", p.sim.path, "--library", file};
    // Taken before any command: the Live save must store exactly these words (checked below), and
    // gig starts from them.
    const ParameterWords start = reported(p.sim.path);

    CtlRun r = run_ctl(on + QStringList{"library", "save", "Live"});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QCOMPARE(r.out, QStringLiteral("Saved to the library: Live\n"));
    // The name is taken now: refused, exit 5.
    r = run_ctl(on + QStringList{"library", "save", "live"});
    QCOMPARE(r.code, 5);
    // "live" collides with "Live", so preset names are compared without regard to case.
    QVERIFY2(r.err.contains("a preset named \"live\" exists already"), qPrintable(r.err));

    // Rows not set here keep what the pedal already holds, so the load loop below can expect
    // start's word for them.
    ParameterWords gig = start;
    gig[std::size_t(ParameterRow::dry)] = 0x003FC000;
    gig[std::size_t(ParameterRow::low_pass)] = 0x00400000; // the dial word of step 12
    gig[std::size_t(ParameterRow::range)] = 7;             // a step
    // Flips split: 1 becomes 0 and anything else becomes 1, so the word always differs from
    // start's and a load that drops it would be seen.
    gig[std::size_t(ParameterRow::split)] = start[std::size_t(ParameterRow::split)] == 1 ? 0 : 1;
    // Flipping bit 0x00200000 makes first_harmonic differ from start, so the loop below can show
    // that load never sends it.
    gig[std::size_t(ParameterRow::first_harmonic)] = start[std::size_t(ParameterRow::first_harmonic)] ^ 0x00200000;
    gig[std::size_t(ParameterRow::harmonic_pitch)] = harmonic_pitch_table[3];
    {
        PresetLibrary library;
        QVERIFY(library.open(file).writable);
        QCOMPARE(library.find("Live")->words(), start);
        QCOMPARE(library.snapshot_count(), 1);
        // Gig is written straight into the library, not taken from the pedal, so its words reach
        // the pedal only through load.
        QVERIFY(library.save({"Gig", {}, {}, false, {}, gig}));
    }

    // "GIG" finds Gig without regard to case, and the output prints the stored name.
    r = run_ctl(on + QStringList{"library", "load", "GIG"});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QCOMPARE(r.out, QStringLiteral("Loaded to the pedal: Gig\n"));
    const ParameterWords held = reported(p.sim.path);
    for (int i = 0; i < parameter_count; ++i) {
        const auto row = ParameterRow(i);
        // Every other row, dry, range, split and harmonic_pitch among them, must arrive exactly as
        // stored.
        std::uint32_t expected = gig[std::size_t(i)];
        if (row == ParameterRow::first_harmonic)
            expected = start[std::size_t(i)]; // never sent
        else if (row == ParameterRow::low_pass)
            expected = 12; // reported as its step
        QCOMPARE(held[std::size_t(i)], expected);
    }

    // An unknown name leaves the pedal alone and exits with 5, the message going to stderr.
    r = run_ctl(on + QStringList{"library", "load", "Nope"});
    QCOMPARE(r.code, 5);
    QCOMPARE(r.err, QStringLiteral("kq5ctl: no preset \"Nope\" in the library\n"));

    // The status reports of save and load went into the history; load's own
    // was of the same words as save's.
    r = run_ctl(on + QStringList{"library", "save", "After"});
    QCOMPARE(r.code, 0);
    r = run_ctl(on + QStringList{"--json", "library", "history"});
    QCOMPARE(r.code, 0);
    const QJsonArray history = QJsonDocument::fromJson(r.out.toUtf8()).array();
    // Two entries, the newest first: the older one is the first snapshot, taken when Live was
    // saved.
    QCOMPARE(history.size(), 2);
    QCOMPARE(history[0].toObject().value("changed").toString(), QStringLiteral("Dry, Low Pass, Split, Range, "
                                                                                "1st Harmonic Pitch"));
    QCOMPARE(history[1].toObject().value("changed").toString(), QStringLiteral("first snapshot"));
    // The firmware version the pedal reported is kept as text.
    QCOMPARE(history[0].toObject().value("firmware").toString(), QStringLiteral("10"));
}

void TestKq5CtlLibrary::printsWhatTheLibraryHolds()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("library.sqlite3");
    // a and b are zero except dry and low_pass, so diff has exactly those two rows to print.
    ParameterWords a{}, b{};
    a[std::size_t(ParameterRow::dry)] = 0x00300000;
    b[std::size_t(ParameterRow::dry)] = 0x00600000;
    a[std::size_t(ParameterRow::low_pass)] = 9;
    b[std::size_t(ParameterRow::low_pass)] = 18;
    {
        PresetLibrary library;
        QVERIFY(library.open(file).writable);
        // Deep Dub's "reggae set" text is what search finds below, its true flag shows as "*" in
        // list, and "0011" is printed by show as its algorithm.
        QVERIFY(library.save({"Deep Dub", "reggae set", {"bass", "dub"}, true, "0011", a}));
        QVERIFY(library.save({"Church Clean", {}, {"worship"}, false, {}, b}));
    }
    const QStringList on = {"--library", file, "library"};

    // The list is ordered by name, so Church Clean comes first though it was saved second; its
    // columns are tab-separated, ending with the tags.
    CtlRun r = run_ctl(on + QStringList{"list"});
    QCOMPARE(r.code, 0);
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[0].startsWith("Church Clean\t\t"));
    QVERIFY2(lines[1].startsWith("Deep Dub\t*\t") && lines[1].endsWith("\tbass, dub"), qPrintable(lines[1]));

    // "REGGAE" matches "reggae set", so search looks at that text without regard to case.
    r = run_ctl({"--json", "--library", file, "library", "search", "REGGAE"});
    const QJsonArray found = QJsonDocument::fromJson(r.out.toUtf8()).array();
    QCOMPARE(found.size(), 1);
    QCOMPARE(found[0].toObject().value("name").toString(), QStringLiteral("Deep Dub"));
    QCOMPARE(found[0].toObject().value("tags").toArray(), (QJsonArray{"bass", "dub"}));

    // Dry's word 0x00300000 (3145728) is shown as 384, that is 3145728 / 8192; b's 0x00600000
    // gives 768 in the diff below.
    r = run_ctl(on + QStringList{"show", "deep dub"});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.contains("tags        bass, dub\n") && r.out.contains("algorithm   0011\n") &&
                 r.out.contains("Low Pass             0x00000009  9 / 24\n") &&
                 r.out.contains("Dry                  0x00300000  384\n"),
             qPrintable(r.out));

    // Only rows whose words differ are printed, in columns padded to fixed widths.
    r = run_ctl(on + QStringList{"diff", "Deep Dub", "Church Clean"});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QStringLiteral("                    Deep Dub        Church Clean\n"
                                   "Dry                 384             768\n"
                                   "Low Pass            9 / 24          18 / 24\n"));
    r = run_ctl(on + QStringList{"diff", "Deep Dub", "deep dub"});
    QCOMPARE(r.out, QStringLiteral("Deep Dub and Deep Dub hold the same words\n"));

    // Export: the preset file "Save Preset" writes of the same words.
    const QString exported = dir.filePath("dub.txt");
    // The export writes a UTF-8 byte order mark, then each word as hex8 joined by CR, with no CR
    // after the last.
    r = run_ctl(on + QStringList{"export", "Deep Dub", exported});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, "File saved successfully: " + exported + "\n");
    QFile f(exported);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QStringList fields;
    for (std::uint32_t w : a)
        fields << hex8(w);
    QCOMPARE(f.readAll(), QByteArray("\xEF\xBB\xBF") + fields.join('\r').toLatin1());

    // An import that refuses a file says so in its exit status.
    const QString broken = dir.filePath("broken.txt");
    QFile b_file(broken);
    QVERIFY(b_file.open(QIODevice::WriteOnly));
    b_file.write("hello");
    b_file.close();
    // The exported file holds Deep Dub's words again, so it is skipped as a duplicate; "hello" is
    // refused, and one refused file makes the exit status 5.
    r = run_ctl(on + QStringList{"import", exported, broken});
    QCOMPARE(r.code, 5);
    QCOMPARE(r.out, QStringLiteral("Imported 0 presets, skipped 1 file as duplicates, refused 1 file.\n"
                                   "broken.txt: not a preset file\n"));

    // An unknown library subcommand exits with 1 and prints the usage on stderr.
    r = run_ctl(on + QStringList{"frobnicate"});
    QCOMPARE(r.code, 1);
    QVERIFY(r.err.startsWith("kq5ctl: usage: kq5ctl library list|search TEXT|"));
    // A library that cannot be read is set aside, and said so.
    QFile garbage(dir.filePath("garbage.sqlite3"));
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    // 4096 'g' bytes are no database: list still exits with 0 and says so on stderr.
    garbage.write(QByteArray(4096, 'g'));
    garbage.close();
    r = run_ctl({"--library", garbage.fileName(), "library", "list"});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.err.startsWith("kq5ctl: note: The preset library could not be read ("), qPrintable(r.err));
}

QTEST_GUILESS_MAIN(TestKq5CtlLibrary)
#include "tst_kq5ctl_library.moc"
