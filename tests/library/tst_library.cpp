// The preset library on a real SQLite file in a temporary folder: presets
// saved, searched, renamed, tagged, deleted and restored; a folder of preset
// files imported; an export equal to "Save Preset"; the pedal's history; the
// step from the first schema; a database that cannot be read, a read-only
// folder and a full disk; and kq5ctl writing while the editor's store does.

#include "library/PresetLibrary.h"
#include "library/LibrarySchema.h"
#include "library/LibraryIndex.h"

#include "ctl/CtlRun.h"
#include "common/ConsoleLog.h"
#include "common/Preferences.h"
#include "parameters/ParameterModel.h"
#include "presets/PresetFiles.h"
#include "protocol/Codec.h"
#include "support/RecordingShell.h"
#include "support/ScriptedDialogs.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace quorvane;
using quorvane::test::RecordingShell;
using quorvane::test::ScriptedDialogs;

namespace {

// Every call with the same arguments gives equal words, so the tests tell presets apart by dry (or
// sub_mix) alone; the other four set rows stay fixed and every row not named is zero.
ParameterWords words_with(std::uint32_t dry, std::uint32_t sub_mix = 0x00200000)
{
    // The braces zero every word, so rows not set below compare equal between two calls.
    ParameterWords w{};
    w[std::size_t(ParameterRow::dry)] = dry;
    w[std::size_t(ParameterRow::sub_mix)] = sub_mix;
    w[std::size_t(ParameterRow::wave)] = wave_on_value;
    w[std::size_t(ParameterRow::low_pass)] = 12;
    w[std::size_t(ParameterRow::harmonic_pitch)] = harmonic_pitch_table[12];
    return w;
}

// Builds the bytes of a preset file: each word as hex8, joined by line_end with nothing after the
// last one, behind three bytes when bom is set. With the defaults and fifteen words that is 3 + 15
// × 8 + 14 = 137 bytes, the size the export test expects.
QByteArray file_bytes(const ParameterWords &words, const char *line_end = "\r", bool bom = true)
{
    QStringList fields;
    for (std::uint32_t w : words)
        fields << hex8(w);
    // The joined text is made of hex digits and the line end only, so toLatin1 keeps every
    // character as one byte.
    return (bom ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + fields.join(QLatin1String(line_end)).toLatin1();
}

// A failed open makes QVERIFY2 record the failure and return from this helper, not from the test
// that called it; the QFile closes when it goes out of scope, so the bytes are on disk before the
// library reads them.
void write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    f.write(bytes);
}

// A file that cannot be opened reads as an empty array, so a comparison fails instead of the
// helper stopping the test.
QByteArray read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every preset saved through this helper has the algorithm "0011", which the tests check after
// storing and after migration.
NewPreset named(const QString &name, const ParameterWords &words, const QStringList &tags = {},
                const QString &notes = {})
{
    NewPreset p;
    p.name = name;
    p.words = words;
    p.tags = tags;
    p.notes = notes;
    p.algorithm = QStringLiteral("0011");
    return p;
}

// Keeps the order of the list it is given, so each QCOMPARE on names checks the library's order as
// well as its contents.
QStringList names_of(const QList<LibraryPreset> &presets)
{
    QStringList names;
    for (const LibraryPreset &p : presets)
        names << p.name;
    return names;
}

// Whether this process may write where its permissions say it may not.
bool ignores_permissions()
{
    // An effective user id of 0 is root, for which file permission bits do not stop a write.
    return ::geteuid() == 0;
}

// The process acts as an unprivileged user while it lives, so that a
// read-only folder is read-only to it (root writes anywhere).
struct Unprivileged {
    // True only when both ids were switched, so the destructor switches back only what the
    // constructor changed.
    bool active = false;
    Unprivileged()
    {
        // The group goes first: once the effective user is no longer root, the process may no
        // longer change its group.
        if (ignores_permissions())
            active = ::setegid(65534) == 0 && ::seteuid(65534) == 0;
    }
    ~Unprivileged()
    {
        // The user comes back before the group, because setting the group back needs root again;
        // the results are kept only to use them.
        if (active) {
            [[maybe_unused]] const int u = ::seteuid(0);
            [[maybe_unused]] const int g = ::setegid(0);
        }
    }
};

} // namespace

// QtTest runs each private slot as one test, in the order declared; each makes its own temporary
// folder, so no library file is shared between tests.
class TestLibrary : public QObject {
    Q_OBJECT
private slots:
    void savesSearchesRenamesTagsDeletesAndRestores();
    void windowSearchAsYouType();
    void recentlyDeletedKeepsThirtyDays();
    void importsAFolderOfGoodDuplicateAndBrokenFiles();
    void exportIsWhatSavePresetWrites();
    void snapshotsOnlyWhatChangedUpToTheCap();
    void migratesTheFirstSchema();
    // QtTest runs the test of the same name once for each row this adds, with the row's value in
    // "damage".
    void setsAsideADatabaseItCannotRead_data();
    void setsAsideADatabaseItCannotRead();
    void readOnlyFolderIsReadAndRefusesChanges();
    void fullDiskChangesNothing();
    void editorAndKq5ctlWriteAtTheSameTime();
};

void TestLibrary::savesSearchesRenamesTagsDeletesAndRestores()
{
    // Declared before the library, so it is destroyed after it: the database is closed before the
    // folder is removed.
    QTemporaryDir dir;
    PresetLibrary library;
    const PresetLibrary::Opening opened = library.open(dir.filePath("library.sqlite3"));
    QVERIFY2(opened.readable && opened.writable, qPrintable(opened.message));
    // A new file opens with no message; messages come only from a damaged or read-only library, as
    // the tests below show.
    QVERIFY(opened.message.isEmpty());
    QCOMPARE(library.schema_version(), library_schema_version);

    // An Outcome is true on success, gives the new preset's id through *, and holds the reason in
    // error() otherwise.
    const Outcome<qint64> dub = library.save(named("Dub Bass", words_with(0x00400000), {"bass", "Dub"}, "reggae set"));
    QVERIFY2(dub, qPrintable(dub.error()));
    const Outcome<qint64> clean = library.save(named("Clean", words_with(0x007FE000)));
    QVERIFY2(clean, qPrintable(clean.error()));
    // A name is one preset's, in any case; a nameless preset is refused.
    const Outcome<qint64> again = library.save(named("dub bass", words_with(1)));
    QVERIFY(!again);
    // The message quotes the name as it was given, in its own case, not the stored "Dub Bass".
    QVERIFY2(again.error().contains("a preset named \"dub bass\" exists already"), qPrintable(again.error()));
    QVERIFY(!library.save(named("  ", words_with(1))));
    // Neither refused save left a row: the count is still the two saved above.
    QCOMPARE(library.preset_count(), 2);

    const std::optional<LibraryPreset> stored = library.preset(*dub);
    QVERIFY(stored);
    // Tags come back in the order and case they were given.
    QCOMPARE(stored->tags, (QStringList{"bass", "Dub"}));
    QCOMPARE(stored->words(), words_with(0x00400000));
    QCOMPARE(stored->algorithm, QStringLiteral("0011"));
    // created and changed are both set on a first save, changed never earlier.
    QVERIFY(stored->created.isValid() && stored->changed >= stored->created);

    // Search over name, tags and notes, every word, in any case.
    QCOMPARE(names_of(library.presets("REGGAE")), QStringList{"Dub Bass"});
    // Both words are found in the one preset's name.
    QCOMPARE(names_of(library.presets("dub bass")), QStringList{"Dub Bass"});
    // "a" is in both names; the list comes back with "Clean" before "Dub Bass".
    QCOMPARE(names_of(library.presets("a")), (QStringList{"Clean", "Dub Bass"}));
    // Each word must match the same preset: "dub" is in one and "clean" in the other, so nothing
    // is found.
    QVERIFY(library.presets("dub clean").isEmpty());

    QVERIFY(library.rename(*clean, "Studio Clean"));
    // Refused because another preset holds this name in another case.
    QVERIFY(!library.rename(*clean, "DUB BASS"));
    QVERIFY(library.rename(*dub, "dub bass")); // its own name in another case
    // Tags are trimmed and a repeated tag is dropped: " di " is kept as "di" and the second
    // "studio" goes, as the next check shows.
    QVERIFY(library.set_tags(*clean, {"studio", " di ", "studio"}));
    QVERIFY(library.set_notes(*clean, "straight into the desk"));
    QVERIFY(library.set_favourite(*clean, true));
    QCOMPARE(library.preset(*clean)->tags, (QStringList{"studio", "di"}));
    QCOMPARE(names_of(library.presets("desk")), QStringList{"Studio Clean"});
    QCOMPARE(names_of(library.presets("di")), QStringList{"Studio Clean"});
    // find looks a name up in any case.
    QVERIFY(library.find("studio clean")->favourite);

    // Deleted: gone from the list and the search, kept in Recently Deleted,
    // its name free again; restored under another name when it is taken.
    QVERIFY(library.remove(*dub));
    QCOMPARE(names_of(library.presets()), QStringList{"Studio Clean"});
    QCOMPARE(names_of(library.recently_deleted()), QStringList{"dub bass"});
    // Saving the deleted preset's name succeeds, because a deleted preset no longer holds its
    // name.
    QVERIFY(library.save(named("Dub Bass", words_with(0x00100000))));
    const Outcome<QString> restored = library.restore(*dub);
    QVERIFY2(restored, qPrintable(restored.error()));
    // Restoring keeps the preset's own spelling and adds " (2)", because "Dub Bass" now holds the
    // name in another case.
    QCOMPARE(*restored, QStringLiteral("dub bass (2)"));
    // Its tags outlived the delete and the restore.
    QCOMPARE(library.preset(*dub)->tags, (QStringList{"bass", "Dub"}));
    QVERIFY(library.recently_deleted().isEmpty());
    // Found by "reggae" in its notes, under its new name.
    QCOMPARE(names_of(library.presets("reggae")), QStringList{"dub bass (2)"});
    QVERIFY(!library.restore(*dub)); // not deleted

    // Another connection (kq5ctl, say) sees every change at once.
    PresetLibrary other;
    QVERIFY(other.open(library.path()).writable);
    // The second connection lists all three presets, the restored one included.
    QCOMPARE(names_of(other.presets()), (QStringList{"Dub Bass", "dub bass (2)", "Studio Clean"}));
    // data_version is read before and after the other connection's write; a changed value tells
    // this connection that another wrote, without a reopen.
    const qint64 before = library.data_version();
    QVERIFY(other.set_favourite(*dub, true));
    QVERIFY(library.data_version() != before);
    QVERIFY(library.preset(*dub)->favourite);
}

// The Library window's search, key by key over the presets held in memory:
// every word in name, tags or notes, a word never matched across two
// presets, typing on narrowing the last answer and deleting widening it.
void TestLibrary::windowSearchAsYouType()
{
    QTemporaryDir dir;
    PresetLibrary library;
    QVERIFY(library.open(dir.filePath("library.sqlite3")).writable);
    QVERIFY(library.save(named("Deep Dub", words_with(1), {"live"}, "for the bass")));
    QVERIFY(library.save(named("Dubstep Sub", words_with(2), {}, "studio")));
    QVERIFY(library.save(named("Church ab", words_with(3))));
    QVERIFY(library.save(named("cd Organ", words_with(4), {"live", "deep"})));
    // The index holds the presets in memory; search returns row numbers into rows(), which the
    // lambda turns back into names.
    LibraryIndex index;
    index.load(library);
    const auto names = [&](const QString &text) {
        QStringList found;
        for (const int row : index.search(text, LibrarySort::name, false))
            found << index.rows()[row].name;
        return found;
    };
    // Typed in this order, each text being the whole field after a key. The lists are in name
    // order regardless of case: "cd Organ" comes before "Church ab", which plain byte order would
    // reverse. "d" leaves out only "Church ab"; "de" keeps "cd Organ" through its tag "deep".
    const QList<QPair<QString, QStringList>> typed = {
        {"", {"cd Organ", "Church ab", "Deep Dub", "Dubstep Sub"}},
        {"d", {"cd Organ", "Deep Dub", "Dubstep Sub"}},
        {"de", {"cd Organ", "Deep Dub"}},
        {"deep", {"cd Organ", "Deep Dub"}},
        {"deep ", {"cd Organ", "Deep Dub"}},
        {"deep b", {"Deep Dub"}},         // "bass" in its notes; the other has no b
        {"deep bo", {}},
        {"deep b", {"Deep Dub"}},         // widened again
        {"dub", {"Deep Dub", "Dubstep Sub"}},
        {"dub studio", {"Dubstep Sub"}},  // the first word in both, the second in one
        {"abcd", {}},                     // the end of one preset and the start of the next
        {"LIVE", {"cd Organ", "Deep Dub"}},
    };
    // names(text) is run again only to show what was found when the check fails.
    for (const auto &[text, expected] : typed)
        QVERIFY2(names(text) == expected, qPrintable(text + ": " + names(text).join(", ")));
}

void TestLibrary::recentlyDeletedKeepsThirtyDays()
{
    QTemporaryDir dir;
    PresetLibrary library;
    QVERIFY(library.open(dir.filePath("library.sqlite3")).writable);
    const qint64 id = *library.save(named("Old", words_with(1)));
    QVERIFY(library.remove(id));
    // A deleted preset is still returned by id and carries the time it was deleted.
    const QDateTime deleted = library.preset(id)->deleted;
    // purge_deleted takes the time to judge by and returns how many it removed: none at 29 days,
    // one a second past 30 days.
    QCOMPARE(*library.purge_deleted(deleted.addDays(29)), 0);
    QCOMPARE(library.recently_deleted().size(), 1);
    QCOMPARE(*library.purge_deleted(deleted.addDays(30).addSecs(1)), 1);
    QVERIFY(library.recently_deleted().isEmpty());
    // After the purge the id finds nothing at all.
    QVERIFY(!library.preset(id));
    // Its tags went with it.
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "check-tags");
    db.setDatabaseName(library.path());
    QVERIFY(db.open());
    QSqlQuery q(db);
    // Counts every row of preset_tags in the file.
    QVERIFY(q.exec("SELECT count(*) FROM preset_tags") && q.next());
    QCOMPARE(q.value(0).toInt(), 0);
    // The query is finished, the connection closed and its handle dropped before removeDatabase,
    // which is given the name of a connection no longer open.
    q.finish();
    db.close();
    db = {};
    QSqlDatabase::removeDatabase("check-tags");
}

void TestLibrary::importsAFolderOfGoodDuplicateAndBrokenFiles()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("presets");
    QDir().mkpath(folder);
    PresetLibrary library;
    QVERIFY(library.open(dir.filePath("library.sqlite3")).writable);
    // Saved first, so live.txt, with the same words, counts as a duplicate of it.
    QVERIFY(library.save(named("Live", words_with(0x00300000))));

    write(folder + "/live.txt", file_bytes(words_with(0x00300000)));         // a preset already there
    write(folder + "/live2.txt", file_bytes(words_with(0x00500000), "\n"));  // LF line ends
    // No leading bytes and CR LF line ends; the preset takes the name "Live.TXT", only the last
    // suffix being dropped.
    write(folder + "/Live.TXT.txt", file_bytes(words_with(0x00600000), "\r\n", false));
    write(folder + "/same as live2.txt", file_bytes(words_with(0x00500000))); // a duplicate within the import
    // 93 bytes: the three leading bytes and ten values of eight digits, each with its CR, so the
    // file holds 10 whole values.
    write(folder + "/short.txt", file_bytes(words_with(0x00700000)).left(3 + 10 * 9));
    // One letter that is not a hex digit, in one value, gives "1 of 15 lines".
    write(folder + "/word.txt", file_bytes(words_with(0x00700000)).replace("00700000", "0070000G"));
    write(folder + "/empty.txt", {});
    // One byte over the limit; the refusal names 65536 bytes.
    write(folder + "/big.txt", QByteArray(max_preset_file_size + 1, '0'));
    // Not a .txt file: neither read nor counted in the progress.
    write(folder + "/notes.md", "not looked at");
    // The subfolder's file is neither imported nor refused: the counts below leave no room for it.
    QDir().mkpath(folder + "/sub");
    write(folder + "/sub/deeper.txt", file_bytes(words_with(0x00800000)));
    const QString single = dir.filePath("single.txt");
    write(single, file_bytes(words_with(0x00100000)));

    // Records each (done, total) the progress callback is given; returning true lets the import go
    // on.
    QList<std::pair<int, int>> steps;
    const ImportSummary summary = library.import_paths({folder, single, dir.filePath("missing.txt")},
                                                       [&](int done, int total) {
                                                           steps.append({done, total});
                                                           return true;
                                                       });
    QVERIFY2(summary.failure.isEmpty(), qPrintable(summary.failure));
    // Imported: live2, Live.TXT and single. Duplicates: live.txt, of the saved "Live", and "same
    // as live2", of live2 imported in the same run.
    QCOMPARE(summary.imported, 3);
    QCOMPARE(summary.duplicates, 2);
    QStringList refused;
    for (const ImportSummary::Refusal &r : summary.refused)
        refused << QFileInfo(r.file).fileName() + ": " + r.reason;
    // Refused in this order: the four broken files of the folder by name, then the missing path.
    QCOMPARE(refused.size(), 5);
    QVERIFY2(refused[0].startsWith("big.txt: the file is larger than 65536 bytes"), qPrintable(refused[0]));
    QCOMPARE(refused[1], QStringLiteral("empty.txt: not a preset file"));
    QCOMPARE(refused[2], QStringLiteral("short.txt: holds 10 of 15 values"));
    QCOMPARE(refused[3], QStringLiteral("word.txt: 1 of 15 lines are not eight hex digits"));
    QVERIFY2(refused[4].startsWith("missing.txt: "), qPrintable(refused[4]));
    QVERIFY(!steps.isEmpty() && steps.last() == std::make_pair(10, 10)); // eight files of the folder, two named
    QVERIFY2(summary.text().startsWith("Imported 3 presets, skipped 2 files as duplicates, refused 5 files."),
             qPrintable(summary.text()));

    // Named after their files; a taken name gets a number; the words are
    // those of the file, as a preset file holds them.
    QCOMPARE(names_of(library.presets()), (QStringList{"Live", "Live.TXT", "live2", "single"}));
    QCOMPARE(library.find("live2")->words(), words_with(0x00500000));
    QCOMPARE(library.find("Live.TXT")->words(), words_with(0x00600000));
    // live2.txt was written with LF ends, yet its stored text has CR and no LF.
    QVERIFY(library.find("live2")->text.contains(QLatin1Char('\r')));
    QVERIFY(!library.find("live2")->text.contains(QLatin1Char('\n')));

    // The same folder again: everything there is a duplicate.
    const ImportSummary again = library.import_paths({folder});
    QCOMPARE(again.imported, 0);
    // The four good files of the folder are now all in the library; the broken ones are refused
    // again and not counted here.
    QCOMPARE(again.duplicates, 4);
}

void TestLibrary::exportIsWhatSavePresetWrites()
{
    QTemporaryDir dir;
    PresetLibrary library;
    QVERIFY(library.open(dir.filePath("library.sqlite3")).writable);
    ParameterWords words = words_with(0x003FC000, 0x007FE000);
    // range and high_notes_cut are set to values unlike the zero rows, so both come through the
    // export as written.
    words[std::size_t(ParameterRow::range)] = 0x00400000; // a dial word stays a dial word
    words[std::size_t(ParameterRow::high_notes_cut)] = 1;
    const qint64 id = *library.save(named("Export me", words));
    const QString exported = dir.filePath("exported.txt");
    QVERIFY(library.export_preset(id, exported));

    // "Save Preset" of the same words, through its own dialog.
    ParameterModel model;
    // The model gets the very words saved in the library, for "Save Preset" to write.
    for (int i = 0; i < parameter_count; ++i)
        model.set_value(ParameterRow(i), words[std::size_t(i)]);
    RecordingShell shell;
    shell.documents = dir.filePath("Documents");
    ScriptedDialogs dialogs;
    Preferences preferences(shell, dialogs);
    ConsoleLog console;
    PresetFiles files(model, console, dialogs, preferences);
    // The dialog answers with a path without a suffix; the message shows save_preset adds ".txt".
    dialogs.fileAnswers.enqueue(dir.filePath("saved"));
    files.save_preset();
    QCOMPARE(dialogs.messages, QStringList{"File saved successfully: " + dir.filePath("saved.txt")});

    QCOMPARE(read(exported), read(dir.filePath("saved.txt")));
    // 3 + 15 × 8 + 14 = 137, the size file_bytes gives for the same words with its defaults.
    QCOMPARE(read(exported).size(), 137);
    // And an exported file imports as the same words (a duplicate of it).
    const ImportSummary summary = library.import_paths({exported});
    // The exported file's words equal the saved preset's, so the import counts it as a duplicate,
    // not a new preset.
    QCOMPARE(summary.duplicates, 1);
    // Export does not create missing folders; it fails.
    QVERIFY(!library.export_preset(id, dir.filePath("no/such/folder/x.txt")));
}

void TestLibrary::snapshotsOnlyWhatChangedUpToTheCap()
{
    QTemporaryDir dir;
    PresetLibrary::Options options;
    // At most three snapshots are kept.
    options.history_cap = 3;
    PresetLibrary library(options);
    QVERIFY(library.open(dir.filePath("library.sqlite3")).writable);
    const QDateTime t0 = QDateTime::currentDateTimeUtc();

    // The Outcome holds true when the snapshot was stored.
    QCOMPARE(*library.record_snapshot(words_with(1), "10", "0011", t0), true);
    // The same words as the last snapshot: false, and nothing is stored.
    QCOMPARE(*library.record_snapshot(words_with(1), "10", "0011", t0.addSecs(1)), false);
    QCOMPARE(library.snapshot_count(), 1);
    QCOMPARE(*library.record_snapshot(words_with(2), "10", "0011", t0.addSecs(2)), true);
    // Back to the first words: they differ from the last snapshot's.
    QCOMPARE(*library.record_snapshot(words_with(1), "10", "0011", t0.addSecs(3)), true);
    QCOMPARE(library.snapshot_count(), 3);
    QCOMPARE(*library.record_snapshot(words_with(4), "9", "0010", t0.addSecs(4)), true);
    // The fourth stored snapshot pushed out the one taken at t0.
    QCOMPARE(library.snapshot_count(), 3); // the oldest went

    const QList<LibrarySnapshot> history = library.history();
    QCOMPARE(history.size(), 3);
    // history() lists the newest first: t0+4, t0+3, t0+2.
    QCOMPARE(history[0].words(), words_with(4));
    QCOMPARE(history[0].firmware, QStringLiteral("9"));
    QCOMPARE(history[0].algorithm, QStringLiteral("0010"));
    QCOMPARE(history[0].time, t0.addSecs(4));
    QCOMPARE(history[1].words(), words_with(1));
    QCOMPARE(history[2].words(), words_with(2));
    QCOMPARE(library.snapshot(history[2].id)->time, t0.addSecs(2));
    // The argument caps how many of the newest are returned.
    QCOMPARE(library.history(1).size(), 1);
}

void TestLibrary::migratesTheFirstSchema()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("library.sqlite3");
    // The fixture's folder comes from QUORVANE_SOURCE_DIR.
    QVERIFY(QFile::copy(qEnvironmentVariable("QUORVANE_SOURCE_DIR") + "/tests/library/fixtures/library-v1.sqlite3",
                        path));
    // Owner read and write whatever the copy ended with, so the library can change the file in
    // place.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    {
        // The block closes and destroys this handle before removeDatabase is called under the same
        // name.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "fixture");
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QCOMPARE(library_user_version(db), 1);
        db.close();
    }
    QSqlDatabase::removeDatabase("fixture");

    PresetLibrary library;
    const PresetLibrary::Opening opened = library.open(path);
    QVERIFY(opened.writable);
    QVERIFY2(opened.message.isEmpty(), qPrintable(opened.message));
    // Opening raised the stored version from 1 to 2, with no message to the user.
    QCOMPARE(library.schema_version(), 2);

    // Every preset is there, its tags in their own table, a name two had
    // made unique, the words unchanged.
    QCOMPARE(names_of(library.presets()), (QStringList{"Clean", "Dub Bass", "dub bass (2)"}));
    const LibraryPreset dub = *library.find("Dub Bass");
    QCOMPARE(dub.tags, (QStringList{"bass", "dub", "live"}));
    QCOMPARE(dub.notes, QStringLiteral("for the reggae set"));
    QCOMPARE(dub.algorithm, QStringLiteral("0011"));
    // The creation time of the first schema is kept to the millisecond.
    QCOMPARE(dub.created.toMSecsSinceEpoch(), 1765000000000);
    QCOMPARE(dub.words()[std::size_t(ParameterRow::sub_mix)], 0x007FE000u);
    QCOMPARE(dub.words()[std::size_t(ParameterRow::low_pass)], 12u);
    QVERIFY(library.find("dub bass (2)")->favourite);
    QCOMPARE(names_of(library.presets("reggae")), QStringList{"Dub Bass"});
    QCOMPARE(names_of(library.presets("live")), QStringList{"Dub Bass"});
    // The pedal history of the first schema came across too.
    QCOMPARE(library.snapshot_count(), 2);
    QCOMPARE(library.history().first().words()[std::size_t(ParameterRow::minus_1_oct)], 0x00400000u);

    // And it works as a library of today: deleting, a taken name, search.
    QVERIFY(library.remove(dub.id));
    // The name freed by deleting "Dub Bass" can be taken by a rename.
    QVERIFY(library.rename(library.find("dub bass (2)")->id, "Dub Bass"));
    // The rename made "Dub Bass" taken, so a save in another case is refused.
    QVERIFY(!library.save(named("dub BASS", words_with(1))));
    library.close();
    // A second open of the migrated file has nothing to report.
    QCOMPARE(library.open(path).message, QString());
    // The deleted preset is still in Recently Deleted after the reopen.
    QCOMPARE(library.recently_deleted().size(), 1);
}

void TestLibrary::setsAsideADatabaseItCannotRead_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("not a database") << "garbage";
    QTest::newRow("a page overwritten") << "page";
}

void TestLibrary::setsAsideADatabaseItCannotRead()
{
    QFETCH(QString, damage);
    QTemporaryDir dir;
    const QString path = dir.filePath("library.sqlite3");
    if (damage == "garbage") {
        // 8192 bytes that no database starts with.
        write(path, QByteArray(8192, 'x'));
    } else {
        {
            PresetLibrary library;
            QVERIFY(library.open(path).writable);
            // 200 presets with 200-character notes make a file of more than sixteen 4096-byte
            // pages, so the overwritten page lies well inside it.
            for (int i = 0; i < 200; ++i)
                QVERIFY(library.save(named(QStringLiteral("Preset %1").arg(i), words_with(std::uint32_t(i)),
                                           {"tag"}, QString(200, QLatin1Char('n')))));
        }
        // The library closed checkpoints its journal into the file. Spoil a
        // page of the table in the middle of it.
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.size() > 16 * 4096);
        // Overwrites one 4096-byte page at offset 8 × 4096 with a repeated byte.
        f.seek(8 * 4096);
        f.write(QByteArray(4096, char(0x5A)));
    }
    // The damaged bytes, to compare with the file set aside.
    const QByteArray damaged = read(path);

    PresetLibrary library;
    const PresetLibrary::Opening opened = library.open(path);
    // Readable and writable: a new, empty library is open in the damaged one's place.
    QVERIFY(opened.readable && opened.writable);
    QVERIFY(!opened.set_aside.isEmpty());
    QVERIFY2(opened.message.startsWith("The preset library could not be read ("), qPrintable(opened.message));
    QVERIFY2(opened.message.contains("It was set aside as \"" + QDir::toNativeSeparators(opened.set_aside) +
                                     "\" and a new, empty library was started."),
             qPrintable(opened.message));
    // The set-aside file is named with today's date.
    QVERIFY2(QFileInfo(opened.set_aside).fileName().startsWith(
                 "library.unreadable-" + QDate::currentDate().toString("yyyy-MM-dd")),
             qPrintable(opened.set_aside));
    QCOMPARE(read(opened.set_aside), damaged); // nothing lost: the bytes are kept
    QCOMPARE(library.preset_count(), 0);
    QVERIFY(library.save(named("Fresh", words_with(1))));

    // Told once: the next start finds the new library whole.
    library.close();
    const PresetLibrary::Opening next = library.open(path);
    QVERIFY(next.message.isEmpty());
    QVERIFY(next.set_aside.isEmpty());
    QCOMPARE(names_of(library.presets()), QStringList{"Fresh"});
}

void TestLibrary::readOnlyFolderIsReadAndRefusesChanges()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("data");
    const QString path = folder + "/library.sqlite3";
    {
        PresetLibrary library;
        QVERIFY(library.open(path).writable);
        QVERIFY(library.save(named("Kept", words_with(0x00400000), {"safe"})));
        QVERIFY(library.record_snapshot(words_with(2), "10", "0011"));
    }
    const QByteArray before = read(path);
    // Read and search bits, no write bit, for the temporary folder, the data folder and the file
    // alike.
    const auto read_only = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                           QFile::ReadOther | QFile::ExeOther;
    QVERIFY(QFile::setPermissions(dir.path(), read_only));
    QVERIFY(QFile::setPermissions(folder, read_only));
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    {
        // Inside this block only, so root is back before the permissions are given back below,
        // which needs the owner or root.
        Unprivileged unprivileged;
        if (ignores_permissions() && !unprivileged.active)
            QSKIP("running as root, and root may not act as another user here");

        PresetLibrary library;
        const PresetLibrary::Opening opened = library.open(path);
        // Readable but not writable, with its own message and no file set aside.
        QVERIFY(opened.readable);
        QVERIFY(!opened.writable);
        QVERIFY2(opened.message.startsWith("The preset library is read-only ("), qPrintable(opened.message));
        QVERIFY(opened.set_aside.isEmpty());
        QCOMPARE(names_of(library.presets("safe")), QStringList{"Kept"});
        QCOMPARE(library.snapshot_count(), 1);

        const Outcome<qint64> saved = library.save(named("New", words_with(1)));
        QVERIFY(!saved);
        QCOMPARE(saved.error(), QStringLiteral("The preset library could not be changed: it is read-only. "
                                               "Nothing was changed."));
        QVERIFY(!library.remove(library.find("Kept")->id));
        QVERIFY(!library.record_snapshot(words_with(3), "10", "0011"));
        // Importing into a read-only library reports one failure for the whole run and imports
        // nothing.
        const ImportSummary summary = library.import_paths({path});
        QCOMPARE(summary.imported, 0);
        QVERIFY(!summary.failure.isEmpty());
    }
    // Write permission is given back so the temporary folder can be removed at the end.
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    // Nothing the read-only session did touched the file's bytes.
    QCOMPARE(read(path), before);
    // No -wal file was left beside it.
    QVERIFY(!QFileInfo::exists(folder + "/library.sqlite3-wal"));
    PresetLibrary library;
    QVERIFY(library.open(path).writable);
    QCOMPARE(names_of(library.presets()), QStringList{"Kept"});
}

void TestLibrary::fullDiskChangesNothing()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("library.sqlite3");
    // The page count is read from a separate connection after the first save.
    int pages = 0;
    {
        PresetLibrary library;
        QVERIFY(library.open(path).writable);
        QVERIFY(library.save(named("First", words_with(1))));
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "pages");
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec("PRAGMA page_count") && q.next());
        pages = q.value(0).toInt();
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase("pages");

    // The database may not grow by one page: a disk that is full.
    PresetLibrary::Options options;
    // page_limit allows no more pages than the file already has.
    options.page_limit = pages;
    PresetLibrary library(options);
    QVERIFY(library.open(path).writable);
    // Notes of 3000 characters, meant to need a page the limit does not allow.
    QString big(3000, QLatin1Char('x'));
    const Outcome<qint64> saved = library.save(named("Second", words_with(2), {}, big));
    QVERIFY(!saved);
    QVERIFY2(saved.error().startsWith("The preset library could not be changed: ") &&
                 saved.error().contains("full") && saved.error().endsWith("Nothing was changed."),
             qPrintable(saved.error()));
    QDir().mkpath(dir.filePath("many"));
    // 300 files of distinct words, so none is refused as a duplicate before the disk is full.
    for (int i = 0; i < 300; ++i)
        write(dir.filePath(QStringLiteral("many/%1.txt").arg(i)), file_bytes(words_with(std::uint32_t(i + 10))));
    const ImportSummary summary = library.import_paths({dir.filePath("many")});
    // The import fails as a whole and keeps none of the files, not some of them.
    QVERIFY(!summary.failure.isEmpty());
    QCOMPARE(summary.imported, 0);
    QCOMPARE(names_of(library.presets()), QStringList{"First"});
    QVERIFY(library.rename(library.find("First")->id, "Still here")); // fits in its page
}

void TestLibrary::editorAndKq5ctlWriteAtTheSameTime()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("library.sqlite3");
    PresetLibrary library;
    QVERIFY(library.open(path).writable);
    const QString folder = dir.filePath("files");
    QDir().mkpath(folder);
    // 600 files named with four padded digits; their words 0x10000 + i differ from each other and
    // from the editor's, so none is a duplicate.
    constexpr int files = 600;
    for (int i = 0; i < files; ++i)
        write(QStringLiteral("%1/file %2.txt").arg(folder).arg(i, 4, 10, QLatin1Char('0')),
              file_bytes(words_with(std::uint32_t(0x10000 + i))));

    // kq5ctl imports while the store saves presets and snapshots, each in
    // its own short transaction.
    QProcess ctl;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // library_environment names the library file that kq5ctl opens.
    env.insert(library_environment, path);
    ctl.setProcessEnvironment(env);
    ctl.start(quorvane::test::ctl_program(), {"library", "import", folder});
    QVERIFY(ctl.waitForStarted());
    int saved = 0;
    // Keeps saving while kq5ctl runs and at least 50 times; each round waits up to 5 ms for kq5ctl
    // to end.
    for (int i = 0; ctl.state() != QProcess::NotRunning || i < 50; ++i) {
        const Outcome<qint64> s = library.save(named(QStringLiteral("Editor %1").arg(i), words_with(std::uint32_t(i))));
        QVERIFY2(s, qPrintable(s.error()));
        ++saved;
        QVERIFY(library.record_snapshot(words_with(std::uint32_t(i)), "10", "0011"));
        ctl.waitForFinished(5);
    }
    // If kq5ctl is still running after the loop, waits up to a minute for it.
    QVERIFY(ctl.state() == QProcess::NotRunning || ctl.waitForFinished(60000));
    const QString out = QString::fromUtf8(ctl.readAllStandardOutput());
    QVERIFY2(ctl.exitCode() == 0, qPrintable(out + QString::fromUtf8(ctl.readAllStandardError())));
    QVERIFY2(out.startsWith(QStringLiteral("Imported %1 presets, skipped 0 files as duplicates, refused 0 files.")
                                .arg(files)),
             qPrintable(out));
    // No write was lost: kq5ctl's 600 presets and every one the editor saved.
    QCOMPARE(library.preset_count(), files + saved);
    // Each round's words differ from the round before, so every snapshot was stored.
    QCOMPARE(library.snapshot_count(), saved);

    // And kq5ctl reads what the store wrote.
    const quorvane::test::CtlRun listed = [&] {
        // The variable is set only for this run and then removed, so nothing after it inherits it.
        qputenv(library_environment, path.toLocal8Bit());
        const auto run = quorvane::test::run_ctl({"library", "search", "editor 1"});
        qunsetenv(library_environment);
        return run;
    }();
    QCOMPARE(listed.code, 0);
    const QStringList lines = listed.out.split('\n', Qt::SkipEmptyParts);
    // At least "Editor 1" and "Editor 10" match, since the loop ran 50 times or more; each line
    // starts with the name and a tab.
    QVERIFY2(lines.size() >= 2 && lines[0].startsWith("Editor 1\t") && lines[1].startsWith("Editor 10\t"),
             qPrintable(listed.out));
}

// Runs every test slot under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestLibrary)
#include "tst_library.moc"
