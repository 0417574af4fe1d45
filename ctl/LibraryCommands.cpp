// kq5ctl's commands on the preset library: the editor's database (the same
// file the editor uses, or --library FILE, or $QUORVANE_LIBRARY). Only save
// and load speak to the pedal; they ask for its status first, and that
// status report goes into the pedal's history as the editor's do.

#include "ctl/CtlParts.h"

#include "library/LibraryWords.h"
#include "parameters/ControlMessages.h"
#include "library/PresetLibrary.h"
#include "presets/PresetFiles.h"
#include "protocol/Codec.h"

#include <QDateTime>
#include <QFileInfo>

namespace quorvane {

namespace {

// Thrown as the exit_usage error both when a known subcommand gets the wrong number of arguments
// (through want) and when the subcommand is missing or unknown.
const QString library_usage = QStringLiteral(
    "usage: kq5ctl library list|search TEXT|show NAME|save NAME|load NAME|import PATH...|export NAME FILE|"
    "diff A B|history");

QString local_time(const QDateTime &time)
{
    // Plain output converts to the local zone and drops milliseconds, while the JSON output of the
    // same times keeps the stored ISO form with milliseconds.
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// One key per row from 0 to parameter_count - 1, named by row_name and holding the word as hex8
// text; show --json and history --json both use it.
QJsonObject words_object(const ParameterWords &words)
{
    QJsonObject parameters;
    for (int i = 0; i < parameter_count; ++i)
        parameters.insert(row_name(ParameterRow(i)), hex8(words[std::size_t(i)]));
    return parameters;
}

// with_words is false for list and search, so their arrays carry only the descriptive fields, and
// true for show, which adds the parameters object.
QJsonObject preset_object(const LibraryPreset &p, bool with_words)
{
    QJsonObject o{{QStringLiteral("name"), p.name},
                  {QStringLiteral("tags"), QJsonArray::fromStringList(p.tags)},
                  {QStringLiteral("notes"), p.notes},
                  {QStringLiteral("favourite"), p.favourite},
                  {QStringLiteral("algorithm"), p.algorithm},
                  {QStringLiteral("created"), p.created.toString(Qt::ISODateWithMs)},
                  {QStringLiteral("changed"), p.changed.toString(Qt::ISODateWithMs)}};
    if (with_words)
        o.insert(QStringLiteral("parameters"), words_object(p.words()));
    return o;
}

// One line of list and search: the name, a star for a favourite, the time
// of the last change and the tags, separated by tabs.
QString preset_line(const LibraryPreset &p)
{
    // A non-favourite gets an empty second field, so every line still has four tab-separated
    // fields and columns line up for tools that split on tabs.
    return QStringLiteral("%1\t%2\t%3\t%4")
        .arg(p.name, p.favourite ? QStringLiteral("*") : QString(), local_time(p.changed),
             p.tags.join(QStringLiteral(", ")));
}

} // namespace

// Opened lazily and kept in preset_library, so later calls in the same run reuse it. The path is
// --library when given, otherwise library_default_path(). An unreadable library ends the run with
// exit_file, using the library's own message or cannot_open; a readable one with a message only
// prints it as a note and goes on.
PresetLibrary &Kq5Ctl::Parts::open_library()
{
    if (preset_library)
        return *preset_library;
    preset_library = std::make_unique<PresetLibrary>();
    const QString path = options.library.isEmpty() ? library_default_path() : options.library;
    const PresetLibrary::Opening opened = preset_library->open(path);
    if (!opened.readable)
        throw Stop{exit_file, opened.message.isEmpty() ? library_text::cannot_open.arg(path) : opened.message};
    if (!opened.message.isEmpty())
        note(opened.message);
    return *preset_library;
}

// args.value(0) yields an empty sub when no arguments follow "library", which matches no branch
// and reaches the usage error at the end.
int Kq5Ctl::Parts::library(const QStringList &args)
{
    const QString sub = args.value(0);
    const QStringList rest = args.mid(1);
    // Turns each argument-count check below into the exit_usage error with the library usage line.
    auto want = [&](bool ok) {
        if (!ok)
            throw Stop{exit_usage, library_usage};
    };
    // Every lookup by name goes through here, so an unknown name ends the run with exit_file and
    // the no_preset text rather than exit_usage.
    auto preset_named = [this](const QString &name) {
        const std::optional<LibraryPreset> p = open_library().find(name);
        if (!p)
            throw Stop{exit_file, library_text::no_preset.arg(name)};
        return *p;
    };
    // Unwraps a library operation's outcome: a failure becomes an exit_file error carrying the
    // outcome's own text.
    auto changed = [](const auto &outcome) {
        if (!outcome)
            throw Stop{exit_file, outcome.error()};
        return *outcome;
    };

    if (sub == QLatin1String("list") || sub == QLatin1String("search")) {
        // list takes no further words; search needs at least one, and several are joined with
        // single spaces, so "search warm pad" searches for "warm pad". list calls presets with an
        // empty text.
        want(sub == QLatin1String("list") ? rest.isEmpty() : !rest.isEmpty());
        const QList<LibraryPreset> found = open_library().presets(rest.join(QLatin1Char(' ')));
        // No presets found prints nothing in plain mode and an empty array with --json; both still
        // return exit_ok.
        if (options.json) {
            QJsonArray array;
            for (const LibraryPreset &p : found)
                array.append(preset_object(p, false));
            out_json(array);
        } else {
            for (const LibraryPreset &p : found)
                out(preset_line(p));
        }
        return exit_ok;
    }

    if (sub == QLatin1String("show")) {
        want(rest.size() == 1);
        const LibraryPreset p = preset_named(rest[0]);
        if (options.json) {
            out_json(preset_object(p, true));
            return exit_ok;
        }
        // Labels are padded to twelve columns so the values start in one column.
        out(QStringLiteral("name        %1%2").arg(p.name, p.favourite ? QStringLiteral(" (favourite)") : QString()));
        out(QStringLiteral("tags        %1").arg(p.tags.join(QStringLiteral(", "))));
        // The notes are copied before newlines become spaces, so p itself is unchanged and each
        // field stays on one line.
        out(QStringLiteral("notes       %1").arg(QString(p.notes).replace(QLatin1Char('\n'), QLatin1Char(' '))));
        out(QStringLiteral("algorithm   %1").arg(p.algorithm.isEmpty() ? QStringLiteral("unknown") : p.algorithm));
        out(QStringLiteral("created     %1").arg(local_time(p.created)));
        out(QStringLiteral("changed     %1").arg(local_time(p.changed)));
        const ParameterWords words = p.words();
        for (int i = 0; i < parameter_count; ++i) {
            const auto row = ParameterRow(i);
            // A negative field width in QString::arg pads on the right, so each row name is
            // left-aligned in 20 columns, then "0x" and the hex word, then its readable form.
            out(QStringLiteral("%1 0x%2  %3")
                    .arg(row_name(row), -20)
                    .arg(hex8(words[std::size_t(i)]), readable_word(row, words[std::size_t(i)])));
        }
        return exit_ok;
    }

    if (sub == QLatin1String("save")) {
        want(rest.size() == 1);
        // The library is opened before request_status, so a library that cannot be opened stops
        // the run before the pedal is asked anything.
        PresetLibrary &store = open_library();
        request_status();
        NewPreset p;
        p.name = rest[0];
        p.words = words_of(model);
        // The words and algorithm come from the status just reported; the snapshot is recorded
        // before the save result is checked by changed().
        p.algorithm = connection.device_algorithm_version;
        store.record_snapshot(p.words, connection.device_firmware_version, connection.device_algorithm_version);
        changed(store.save(p));
        // The printed name is trimmed, as the name passed to save was not.
        if (options.json)
            out_json(QJsonObject{{QStringLiteral("saved"), p.name.trimmed()}});
        else if (!options.quiet)
            out(QStringLiteral("Saved to the library: %1").arg(p.name.trimmed()));
        return exit_ok;
    }

    if (sub == QLatin1String("load")) {
        want(rest.size() == 1);
        // The preset is found, the library opened and the store question asked before
        // request_status, so a missing preset or a refused question ends the run without speaking
        // to the pedal.
        const LibraryPreset p = preset_named(rest[0]);
        PresetLibrary &store = open_library();
        if (options.store)
            ask_first(assign_text::store_question);
        request_status();
        // The snapshot holds the pedal's words as reported before the load overwrites them.
        store.record_snapshot(words_of(model), connection.device_firmware_version,
                              connection.device_algorithm_version);
        PresetWords preset;
        // Marks all parameter_count words as present, since a library preset always carries a full
        // set of words.
        preset.present = parameter_count;
        const ParameterWords words = p.words();
        for (int i = 0; i < parameter_count; ++i)
            preset.words[std::size_t(i)] = words[std::size_t(i)];
        // send_preset writes the words, runs the --confirm check and sends the store when --store
        // is set.
        const PresetApplied applied = send_preset(preset);
        QString message = QStringLiteral("Loaded to the pedal: %1").arg(p.name);
        // A non-zero assigned count appends the text saying how many words were skipped; JSON
        // reports it as a number next to the count of words actually sent.
        if (applied.assigned > 0)
            message += preset_text::assigned_skipped(applied.assigned);
        if (options.json)
            out_json(QJsonObject{{QStringLiteral("loaded"), p.name},
                                 {QStringLiteral("sent"), int(applied.changed.size())},
                                 {QStringLiteral("assigned"), applied.assigned},
                                 {QStringLiteral("stored"), options.store}});
        else if (!options.quiet)
            out(message);
        return exit_ok;
    }

    if (sub == QLatin1String("import")) {
        want(!rest.isEmpty());
        // At least one path is required; the summary is printed before any failure is raised, so
        // partial results are still shown.
        const ImportSummary summary = open_library().import_paths(rest);
        if (options.json) {
            QJsonArray refused;
            for (const ImportSummary::Refusal &r : summary.refused)
                refused.append(QJsonObject{{QStringLiteral("file"), r.file}, {QStringLiteral("reason"), r.reason}});
            out_json(QJsonObject{{QStringLiteral("imported"), summary.imported},
                                 {QStringLiteral("duplicates"), summary.duplicates},
                                 {QStringLiteral("refused"), refused}});
        } else {
            out(summary.text());
        }
        // An overall failure ends with exit_file through the error line; refused files alone also
        // give exit_file but without an error line.
        if (!summary.failure.isEmpty())
            throw Stop{exit_file, summary.failure};
        return summary.refused.isEmpty() ? exit_ok : exit_file;
    }

    if (sub == QLatin1String("export")) {
        want(rest.size() == 2);
        const LibraryPreset p = preset_named(rest[0]);
        // The preset is exported by its id, after the name was resolved by preset_named.
        if (const Outcome<Done> written = open_library().export_preset(p.id, rest[1]); !written)
            throw Stop{exit_file, QStringLiteral("%1%2: %3").arg(preset_text::save_error, rest[1], written.error())};
        if (options.json)
            out_json(QJsonObject{{QStringLiteral("saved"), rest[1]}});
        else if (!options.quiet)
            out(preset_text::saved + rest[1]);
        return exit_ok;
    }

    if (sub == QLatin1String("diff")) {
        want(rest.size() == 2);
        // Both names must exist; the first is looked up first, so a missing first name is the one
        // reported.
        const LibraryPreset a = preset_named(rest[0]);
        const LibraryPreset b = preset_named(rest[1]);
        const std::vector<RowDifference> rows = differing_rows(a.words(), b.words());
        // Each JSON object uses the two preset names themselves as keys for their readable values;
        // no differences give an empty array rather than the plain sentence.
        if (options.json) {
            QJsonArray array;
            for (const RowDifference &d : rows)
                array.append(QJsonObject{{QStringLiteral("name"), row_name(d.row)},
                                         {a.name, readable_word(d.row, d.a)},
                                         {b.name, readable_word(d.row, d.b)},
                                         {QStringLiteral("words"),
                                          QJsonArray{hex8(d.a), hex8(d.b)}}});
            out_json(array);
            return exit_ok;
        }
        if (rows.empty()) {
            out(QStringLiteral("%1 and %2 hold the same words").arg(a.name, b.name));
            return exit_ok;
        }
        // The header leaves the 20-column row-name field blank and pads the first name to 16,
        // matching the widths of the rows below.
        out(QStringLiteral("%1%2%3").arg(QString(), -20).arg(a.name, -16).arg(b.name));
        for (const RowDifference &d : rows)
            out(QStringLiteral("%1%2%3")
                    .arg(row_name(d.row), -20)
                    .arg(readable_word(d.row, d.a), -16)
                    .arg(readable_word(d.row, d.b)));
        return exit_ok;
    }

    if (sub == QLatin1String("history")) {
        want(rest.isEmpty());
        // With an empty history, JSON prints an empty array and plain output prints nothing.
        const QList<LibrarySnapshot> history = open_library().history();
        QJsonArray array;
        for (qsizetype i = 0; i < history.size(); ++i) {
            const LibrarySnapshot &s = history[i];
            // What changed since the snapshot before it (the next one, newest first).
            const QString what = i + 1 < history.size() ? differing_names(history[i + 1].words(), s.words())
                                                        : QStringLiteral("first snapshot");
            if (options.json)
                array.append(QJsonObject{{QStringLiteral("time"), s.time.toString(Qt::ISODateWithMs)},
                                         {QStringLiteral("firmware"), s.firmware},
                                         {QStringLiteral("algorithm"), s.algorithm},
                                         {QStringLiteral("changed"), what},
                                         {QStringLiteral("parameters"), words_object(s.words())}});
            else
                out(QStringLiteral("%1\tfirmware %2\talgorithm %3\t%4")
                        .arg(local_time(s.time), s.firmware, s.algorithm, what));
        }
        // JSON entries are gathered over the whole loop and printed once as a single array, while
        // plain lines are printed as they are made.
        if (options.json)
            out_json(array);
        return exit_ok;
    }

    throw Stop{exit_usage, library_usage};
}

} // namespace quorvane
