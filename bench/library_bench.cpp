// The preset library at size: 100,000 presets and 10,000 snapshots in a real
// SQLite file. Prints the time to open the database (with its integrity
// check), to open the Library window, of each key of a search typed into it,
// to import 10,000 preset files, and the database's size. Figures only: the
// goals are < 20 ms a key, < 300 ms to open the window, < 10 s for the import
// and < 100 MiB on disk.
//
//   build/bench/bench_library [--presets N] [--snapshots N] [--files N]

#include "library/LibraryIndex.h"
#include "library/LibrarySchema.h"
#include "library/PresetLibrary.h"
#include "library/TformLibrary.h"
#include "presets/PresetFiles.h"
#include "protocol/Codec.h"
#include "support/ScriptedDialogs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <numeric>

using namespace quorvane;

namespace {

// The adjective and noun tables hold 16 entries each, matching the bounded(16) picks in fill;
// tag_words holds 14, matching bounded(14). Changing a table's length means changing its bound
// too.
const char *const adjectives[] = {"Deep", "Warm", "Dark", "Bright", "Fat", "Clean", "Dirty", "Huge", "Tight",
                                  "Round", "Vintage", "Modern", "Smooth", "Gritty", "Hollow", "Punchy"};
const char *const nouns[] = {"Dub", "Sub", "Octave", "Bass", "Growl", "Organ", "Synth", "Fuzz", "Upright",
                             "Cello", "Drone", "Pad", "Lead", "Rumble", "Thump", "Wobble"};
const char *const tag_words[] = {"live", "studio", "bass", "guitar", "dub", "worship", "fuzz", "clean",
                                 "reggae", "metal", "jazz", "funk", "ambient", "rehearsal"};

// Every word starts as a random 0..1023 shifted left 13, so it is a multiple of 8192 up to 1023 ×
// 8192 = 8380416. Then three rows are overwritten with small values below 25, 17 and 23.
ParameterWords random_words(QRandomGenerator &random)
{
    ParameterWords w{};
    for (std::size_t i = 0; i < w.size(); ++i)
        w[i] = random.bounded(1024u) << 13;
    w[std::size_t(ParameterRow::low_pass)] = random.bounded(25u);
    w[std::size_t(ParameterRow::high_pass)] = random.bounded(17u);
    w[std::size_t(ParameterRow::range)] = random.bounded(23u);
    return w;
}

// Any failed step ends the whole run with status 1 and the query's last error text, so q must be
// the query whose call failed.
void check(bool ok, const char *what, const QSqlQuery &q)
{
    if (!ok) {
        std::fprintf(stderr, "bench_library: %s: %s\n", what, qPrintable(q.lastError().text()));
        std::exit(1);
    }
}

// The presets and snapshots written straight into the schema, in one
// transaction: setting the stage, not what is measured.
void fill(const QString &path, int presets, int snapshots)
{
    // A fixed seed fills the same library on every run with the same counts, so figures from
    // different runs compare.
    QRandomGenerator random(20261212);
    {
        // A connection named apart from the library's own is used. The inner scope ends db and
        // every QSqlQuery before removeDatabase, which Qt expects of a connection it removes.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(path);
        db.open();
        QSqlQuery q(db);
        // All inserts go into one transaction, so SQLite commits once rather than once per row.
        check(q.exec(QStringLiteral("BEGIN")), "begin", q);
        QSqlQuery preset(db), tag(db), snapshot(db);
        preset.prepare(QStringLiteral("INSERT INTO presets (name, notes, favourite, algorithm, created, changed,"
                                      " words, search) VALUES (?, ?, ?, '0011', ?, ?, ?, ?)"));
        // A tag row that clashes with an existing one is skipped rather than failing check.
        tag.prepare(QStringLiteral("INSERT OR IGNORE INTO preset_tags (preset_id, position, tag) VALUES (?, ?, ?)"));
        // Presets are one minute apart and the last lands at the current time. With 100,000
        // presets, start is 100,000 minutes back. Snapshots use the same start, one second apart.
        const qint64 start = QDateTime::currentMSecsSinceEpoch() - qint64(presets) * 60000;
        for (int i = 0; i < presets; ++i) {
            // Names look like "Warm Bass 17"; the trailing number makes each name distinct even
            // when the two words repeat.
            const QString name = QStringLiteral("%1 %2 %3")
                                     .arg(QLatin1String(adjectives[random.bounded(16)]),
                                          QLatin1String(nouns[random.bounded(16)]))
                                     .arg(i + 1);
            QStringList tags;
            // bounded(4) gives 0 to 3 tags; duplicates are removed just after, so a preset may end
            // with fewer.
            for (int t = int(random.bounded(4)); t > 0; --t)
                tags << QLatin1String(tag_words[random.bounded(14)]);
            tags.removeDuplicates();
            // About one preset in three gets notes; the rest get an empty string.
            const QString notes = random.bounded(3) == 0 ? QStringLiteral("For the %1 set, with the tone rolled back")
                                                               .arg(QLatin1String(tag_words[random.bounded(14)]))
                                                         : QString(QLatin1String(""));
            preset.addBindValue(name);
            preset.addBindValue(notes);
            // About one preset in ten is marked favourite.
            preset.addBindValue(random.bounded(10) == 0 ? 1 : 0);
            preset.addBindValue(start + qint64(i) * 60000);
            preset.addBindValue(start + qint64(i) * 60000);
            preset.addBindValue(preset_text_of(random_words(random)));
            // The search column is built from the same name, tags and notes the row stores, as the
            // library's own writes would build it.
            preset.addBindValue(library_search_text(name, tags, notes));
            check(preset.exec(), "preset", preset);
            // The new preset's row id links its tag rows to it.
            const qint64 id = preset.lastInsertId().toLongLong();
            for (int t = 0; t < tags.size(); ++t) {
                tag.addBindValue(id);
                tag.addBindValue(t);
                tag.addBindValue(tags[t]);
                check(tag.exec(), "tag", tag);
            }
        }
        snapshot.prepare(QStringLiteral("INSERT INTO snapshots (time, firmware, algorithm, words) VALUES (?, '10', '0011', ?)"));
        for (int i = 0; i < snapshots; ++i) {
            snapshot.addBindValue(start + qint64(i) * 1000);
            snapshot.addBindValue(preset_text_of(random_words(random)));
            check(snapshot.exec(), "snapshot", snapshot);
        }
        check(q.exec(QStringLiteral("COMMIT")), "commit", q);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
}

double ms(const QElapsedTimer &t)
{
    // Nanoseconds become fractional milliseconds, so sub-millisecond steps still show.
    return double(t.nsecsElapsed()) / 1e6;
}

qint64 size_on_disk(const QString &path)
{
    qint64 size = 0;
    // The size is the main file plus SQLite's -wal and -shm side files; a side file that is absent
    // adds nothing.
    for (const char *side : {"", "-wal", "-shm"})
        size += QFileInfo(path + QLatin1String(side)).size();
    return size;
}

} // namespace

int main(int argc, char *argv[])
{
    // The offscreen platform is used unless the environment names one, so the window can be built
    // without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int presets = 100000, snapshots = 10000, files = 10000;
    const QStringList args = app.arguments();
    // Arguments are read in flag-value pairs; an unknown flag and its value are skipped, and a
    // last lone argument is ignored.
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--presets"))
            presets = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--snapshots"))
            snapshots = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--files"))
            files = args[i + 1].toInt();
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("library.sqlite3"));
    {
        // A first open creates the schema that fill writes into, and that library is closed before
        // fill runs.
        PresetLibrary create;
        if (!create.open(path).writable) {
            std::fprintf(stderr, "bench_library: cannot create %s\n", qPrintable(path));
            return 1;
        }
    }
    QElapsedTimer t;
    t.start();
    fill(path, presets, snapshots);
    std::printf("library: %d presets and %d snapshots written in %.0f ms (setup)\n", presets, snapshots, ms(t));

    PresetLibrary library;
    t.restart();
    // The timed open includes the library's integrity check.
    const PresetLibrary::Opening opened = library.open(path);
    std::printf("open the database with its integrity check: %.1f ms\n", ms(t));
    if (!opened.writable) {
        std::fprintf(stderr, "bench_library: %s\n", qPrintable(opened.message));
        return 1;
    }
    std::printf("database size: %.1f MiB (goal < 100 MiB)\n", double(size_on_disk(path)) / (1024.0 * 1024.0));

    // The pieces of the window's work, alone.
    t.restart();
    // These three steps are timed alone, outside the window, to show what each costs of the
    // window's work.
    const QList<LibraryIndexRow> rows = library.index_rows();
    std::printf("  the list's rows read: %.1f ms\n", ms(t));
    t.restart();
    LibraryIndex index;
    index.load(library);
    std::printf("  the list's index built (read and sorted): %.1f ms\n", ms(t));
    t.restart();
    const std::size_t found = index.search(QStringLiteral("deep dub live"), LibrarySort::name, true).size();
    std::printf("  one search of the index alone: %.1f ms (%zu found)\n", ms(t), found);

    // The window: built, filled and shown.
    test::ScriptedDialogs dialogs;
    t.restart();
    auto window = std::make_unique<TformLibrary>(library, dialogs);
    window->show();
    QApplication::processEvents();
    // This figure stops after one pass of events, so it covers only the rows listed by then.
    const double open_ms = ms(t);
    std::printf("Library window open: %.1f ms, its first %d presets listed (goal < 300 ms)\n", open_ms,
                window->shown_count());
    // Events are pumped until the list is fully loaded, waking at least every 50 ms.
    while (!window->loaded())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QApplication::processEvents();
    std::printf("  the whole list there (read on its own thread meanwhile): %.1f ms, %d presets\n", ms(t),
                window->shown_count());

    // Search as you type, key by key: each key filters, the list and the
    // details follow, and the window paints.
    const QString typed = QStringLiteral("deep dub live");
    std::vector<double> keys;
    QString text;
    // Each prefix of the typed text is set in turn. Processing events inside the timing counts the
    // filter, the list, the details and the paint.
    for (const QChar c : typed) {
        text += c;
        t.restart();
        window->edtSearch->setText(text);
        QApplication::processEvents();
        keys.push_back(ms(t));
        std::printf("  \"%s\": %.1f ms, %d shown\n", qPrintable(text), keys.back(), window->shown_count());
    }
    // And back, key by key, to the whole list.
    while (!text.isEmpty()) {
        text.chop(1);
        t.restart();
        window->edtSearch->setText(text);
        QApplication::processEvents();
        keys.push_back(ms(t));
    }
    // Keys are sorted for the median and slowest. With 26 keys the median is keys[13], the upper
    // of the two middle ones.
    std::sort(keys.begin(), keys.end());
    std::printf("search as you type: %zu keys, median %.1f ms, slowest %.1f ms, mean %.1f ms a key (goal < 20 ms)\n",
                keys.size(), keys[keys.size() / 2], keys.back(),
                std::accumulate(keys.begin(), keys.end(), 0.0) / double(keys.size()));

    t.restart();
    window->showHistory();
    QApplication::processEvents();
    std::printf("History window with %d snapshots: %.1f ms\n", library.snapshot_count(), ms(t));
    // The window is destroyed before the import, so the import is timed without it.
    window.reset();

    // 10,000 preset files, as "Save Preset" writes them, imported into the
    // full library.
    const QString folder = dir.filePath(QStringLiteral("import"));
    QDir().mkpath(folder);
    QRandomGenerator random(7);
    // Names are zero-padded to five digits, e.g. "Imported 00042.txt", so they sort in order.
    for (int i = 0; i < files; ++i)
        write_preset_to(QStringLiteral("%1/Imported %2.txt").arg(folder).arg(i, 5, 10, QLatin1Char('0')),
                        preset_text_of(random_words(random)));
    t.restart();
    const ImportSummary summary = library.import_paths({folder});
    std::printf("import of %d preset files: %.0f ms (goal < 10 s): %s\n", files, ms(t),
                qPrintable(summary.text().section(QLatin1Char('\n'), 0, 0)));
    std::printf("database size after the import: %.1f MiB\n", double(size_on_disk(path)) / (1024.0 * 1024.0));
    library.close();
    // Size is measured again once the library is closed, for comparison with the figure taken
    // while it was open.
    std::printf("database size closed: %.1f MiB (goal < 100 MiB)\n", double(size_on_disk(path)) / (1024.0 * 1024.0));
    return 0;
}
