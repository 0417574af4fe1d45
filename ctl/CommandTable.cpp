/*
 * Holds kq5ctl's option and command tables and derives both the --help text and the shell's
 * completion words from them. help_text lays each table out in two columns with entries_text,
 * between fixed paragraphs on pedal choice, --all, commands and exit status. completion_words
 * removes options and their values from the typed words, matches what is left token by token
 * against each command's usage as parsed by tokens_of, and collects the words the next token
 * allows through words_of. Those words come from the parameter model, row traits, the carried
 * effect catalogue, the tuning and shift limits and the firmware versions, or are "@" markers that
 * the shell resolves itself.
 */
#include "ctl/CommandTable.h"

#include "ctl/CtlParts.h"

#include "firmware/FirmwareImages.h"
#include "parameters/ControlMessages.h"
#include "parameters/EditRules.h"
#include "parameters/Readout.h"
#include "parameters/RowTraits.h"

#include <algorithm>

namespace quorvane::ctl_table {

// Built on the first call and kept for the rest of the run. Each usage, split on ", ", gives
// completion its option words, and a usage with a second word marks an option that takes a value.
const std::vector<Entry> &options()
{
    // A text's '\n' starts a continuation line in the help, and an empty text prints the usage
    // alone.
    static const std::vector<Entry> table = {
        {"--port PATH", "the pedal on the serial port PATH; given more\n"
                        "than once, the ports are PORT1, PORT2, ... and\n"
                        "--serial picks one"},
        {"--serial SN", "the bridge with serial number SN"},
        {"--simulator", "the virtual pedal, in process"},
        {"--all", "the command on every bridge found (or every\n"
                  "--port), side by side; --serial may then be given\n"
                  "more than once to pick a set"},
        {"--json", "machine-readable output on stdout, errors as JSON"},
        {"--yes", "answer the editor's questions with yes"},
        {"--quiet", "say only what was asked for"},
        {"--store", "after set or preset load: store the settings"},
        {"--resume", "firmware upgrade of a pedal waiting in its bootloader"},
        {"--confirm", "after footswitch, assign, tuning set or preset\n"
                      "load: read the status back and compare"},
        {"--verify", "firmware upgrade: read the image back and compare"},
        {"--sysfs-root DIR", "where the bridges' latency timers are (default\n"
                             "/sys); another folder also lists the bridges, as\n"
                             "kq5-pedal-sim --sysfs-root keeps them"},
        {"--library FILE", "the preset library's database (default the\n"
                           "editor's, or $QUORVANE_LIBRARY)"},
        {"--help, --version", ""},
    };
    return table;
}

// Each usage here is both the help's left column and the grammar that completion matches typed
// words against, so editing one entry changes both. The help lists the commands in this order.
const std::vector<Entry> &commands()
{
    static const std::vector<Entry> table = {
        {"list", "the bridges, as the editor's Scan finds them"},
        {"names", "the parameter names, their aliases and values"},
        {"status", "firmware, algorithm, effect, footswitch, slots,\n"
                   "tuning, bypass and the fifteen parameters"},
        {"get NAME", "one parameter's word and value"},
        {"set NAME VALUE", "send a parameter's word; VALUE is 0xWORD (sent\n"
                           "as given), level:0..1023, step:N, on or off, or\n"
                           "for 1st Harmonic Pitch semitones -12..+12"},
        {"store", "store the settings on the pedal (asks)"},
        {"footswitch short|long bypass|preset", "what a press of the footswitch does"},
        {"assign I|II|III|IV NAME|none", "what control slot I..IV holds (asks)"},
        {"assign remote bypass|preset|none", "what the remote footswitch does (asks)"},
        {"tuning upload", "send the tuning data (asks)"},
        {"tuning set TUNING [SHIFT]", "tuning 0..8 (0: none), shift -5..3 (asks)"},
        {"instrument guitar|bass", "the instrument the pedal tracks (asks)"},
        {"midi-channel omni|1..16", "the pedal's MIDI receive channel"},
        {"effect upload [EFFECT|FILE.dat]", "upload an effect the tool carries (default the\n"
                                            "newest; 'kq5ctl effect list') or a .dat file\n"
                                            "(asks)"},
        {"effect list", "the effects the tool carries"},
        {"preset save FILE", "the fifteen words in the editor's preset file"},
        {"preset load FILE", "send a preset file's words (--store: store)"},
        {"library list", "the presets of the editor's library (--json)"},
        {"library search TEXT...", "the presets whose name, tags or notes hold\n"
                                   "every word of TEXT"},
        {"library show PRESET", "a preset's tags, notes and fifteen values"},
        {"library save PRESET", "keep the pedal's words as a new preset"},
        {"library load PRESET", "send a preset's words as preset load does\n"
                                "(--store: store)"},
        {"library import PATH...", "preset files, or the *.txt files of folders;\n"
                                   "duplicates skipped"},
        {"library export PRESET FILE", "a preset as the editor's preset file"},
        {"library diff PRESET PRESET", "the values in which two presets differ"},
        {"library history", "what the pedal held at each status report,\n"
                            "newest first (--json)"},
        {"firmware list", "the firmware images the tool carries"},
        {"firmware upgrade [VERSION]", "write firmware VERSION (default the newest) and\n"
                                       "start it; asks for SHIFT to be held (--resume:\n"
                                       "no status first, the pedal waits in its\n"
                                       "bootloader)"},
        {"erase-settings", "erase the pedal's settings memory (asks)"},
        {"console HEX...", "send raw messages, print what comes back within\n2 s, or \"no answer\""},
    };
    return table;
}

namespace {

// Each entry becomes two spaces, then the usage padded to `column`, then the first text line; each
// later line is indented by `column`. Example: at column 27, "  footswitch short|long
// bypass|preset" is 37 characters, so it takes a line of its own and its text starts on the next
// line under the column.
QString entries_text(const std::vector<Entry> &table, int column)
{
    QString text;
    const QString indent(column, QLatin1Char(' '));
    for (const Entry &e : table) {
        const QString usage = QStringLiteral("  ") + QLatin1String(e.usage);
        const QStringList lines = QString::fromLatin1(e.text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // An entry with no text lines, such as "--help, --version", prints as the usage alone.
        if (lines.isEmpty()) {
            text += usage + QLatin1Char('\n');
            continue;
        }
        // The 2 keeps a gap after the usage. At column 20, "  --sysfs-root DIR" is 18 characters,
        // and 18 + 2 is not over 20, so it is padded to 20 and its text follows on the same line.
        if (usage.size() + 2 > column)
            text += usage + QLatin1Char('\n') + indent + lines.first() + QLatin1Char('\n');
        else
            text += usage.leftJustified(column) + lines.first() + QLatin1Char('\n');
        for (const QString &line : lines.mid(1))
            text += indent + line + QLatin1Char('\n');
    }
    return text;
}

// The placeholders the completion looks up; every other word is literal.
const QStringList placeholders = {
    QStringLiteral("NAME"),   QStringLiteral("VALUE"),  QStringLiteral("FILE"),
    QStringLiteral("FILE.dat"), QStringLiteral("EFFECT"), QStringLiteral("TUNING"),
    QStringLiteral("SHIFT"),  QStringLiteral("VERSION"), QStringLiteral("HEX"),
    QStringLiteral("PRESET"), QStringLiteral("TEXT"),    QStringLiteral("PATH"),
};

struct Token {
    QStringList alternatives;
    bool repeats = false;
};

// Gives one token per space-separated word, holding its '|' alternatives. Brackets are stripped,
// so an optional word is matched like a required one; only a trailing "..." survives, as
// `repeats`. Example: "[EFFECT|FILE.dat]" gives the alternatives EFFECT and FILE.dat, and
// "TEXT..." gives TEXT with repeats set.
QList<Token> tokens_of(const char *usage)
{
    QList<Token> tokens;
    for (QString word : QString::fromLatin1(usage).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        Token t;
        if (word.startsWith(QLatin1Char('[')) && word.endsWith(QLatin1Char(']')))
            word = word.mid(1, word.size() - 2);
        if (word.endsWith(QLatin1String("..."))) {
            t.repeats = true;
            word.chop(3);
        }
        t.alternatives = word.split(QLatin1Char('|'));
        tokens.append(t);
    }
    return tokens;
}

// "1..16" as its numbers.
QStringList range_words(const QString &word)
{
    // Expands a word only if it is exactly two integers joined by "..": "1..16" gives "1" to "16".
    // Any other word, such as "FILE.dat" or a literal, comes back unchanged, so accepts can pass
    // every alternative through it.
    const QStringList ends = word.split(QStringLiteral(".."));
    bool ok_from = false, ok_to = false;
    if (ends.size() != 2)
        return {word};
    const int from = ends[0].toInt(&ok_from), to = ends[1].toInt(&ok_to);
    // A reversed range like "5..1" or a non-numeric end also yields the word itself, never an
    // empty list.
    if (!ok_from || !ok_to || from > to)
        return {word};
    QStringList numbers;
    for (int n = from; n <= to; ++n)
        numbers << QString::number(n);
    return numbers;
}

// Returns the first row, in row order, whose name or alias equals `name` in any case. It returns
// nullopt when none does, which leaves VALUE with no words. A ParameterModel is built on each call
// just to read the names.
std::optional<ParameterRow> row_called(const QString &name)
{
    ParameterModel model;
    for (int i = 0; i < parameter_count; ++i) {
        const QString n = model.parameter_name(ParameterRow(i));
        if (name.compare(n, Qt::CaseInsensitive) == 0 || name.compare(alias_of(n), Qt::CaseInsensitive) == 0)
            return ParameterRow(i);
    }
    return std::nullopt;
}

// Keeps the order of `rows`, each alias made by alias_of from the model's name.
QStringList aliases_of(const std::vector<ParameterRow> &rows)
{
    ParameterModel model;
    QStringList words;
    for (ParameterRow row : rows)
        words << alias_of(model.parameter_name(row));
    return words;
}

// What a placeholder stands for, given the words before it.
QStringList placeholder_words(const QString &placeholder, const QStringList &before)
{
    // NAME after "assign I..IV" offers only that slot's rows. before[1] is lowered and looked up
    // in slot_words, so "assign II" asks slot_rows(1). Any other command, or a slot word not in
    // the list, gets every parameter's alias.
    if (placeholder == QLatin1String("NAME")) {
        // A control slot holds only its own parameters.
        static const QStringList slot_words = {QStringLiteral("i"), QStringLiteral("ii"), QStringLiteral("iii"),
                                          QStringLiteral("iv")};
        if (before.value(0) == QLatin1String("assign")) {
            const int slot = slot_words.indexOf(before.value(1).toLower());
            if (slot >= 0)
                return aliases_of(slot_rows(slot));
        }
        std::vector<ParameterRow> all;
        for (int i = 0; i < parameter_count; ++i)
            all.push_back(ParameterRow(i));
        return aliases_of(all);
    }
    if (placeholder == QLatin1String("VALUE")) {
        // VALUE follows "set NAME", so the parameter's name is before[1]; a name that matches no
        // row offers nothing.
        const std::optional<ParameterRow> row = row_called(before.value(1));
        if (!row)
            return {};
        switch (row_kind(*row)) {
        case RowKind::pitch: return harmonic_pitch_words();
        case RowKind::stepped: {
            QStringList words;
            // Offers every step from 0 to row_steps inclusive, so row_steps 3 gives step:0 to
            // step:3, four words. Level and other rows fall through to an empty list.
            for (std::uint32_t n = 0; n <= row_steps(*row); ++n)
                words << QStringLiteral("step:%1").arg(n);
            return words;
        }
        case RowKind::on_off: return {QStringLiteral("on"), QStringLiteral("off")};
        case RowKind::level:
        case RowKind::other: break;
        }
        return {};
    }
    // File arguments are left to the shell: "@files" for FILE and PATH, and "@files:dat" for
    // FILE.dat.
    if (placeholder == QLatin1String("FILE") || placeholder == QLatin1String("PATH"))
        return {QStringLiteral("@files")};
    if (placeholder == QLatin1String("FILE.dat"))
        return {QStringLiteral("@files:dat")};
    // Offers, for each line the catalogue lists, the last space-separated field of that line.
    if (placeholder == QLatin1String("EFFECT")) {
        Catalogue catalogue;
        catalogue.read_file_from_stream(QStringLiteral("octave"));
        QStringList words;
        for (const QString &entry : std::as_const(catalogue.resource_lines))
            words << entry.section(QLatin1Char(' '), -1);
        return words;
    }
    // Written as a "0..N" string with N = tuning_entry_count - 1, so that range_words expands it.
    if (placeholder == QLatin1String("TUNING"))
        return range_words(QStringLiteral("0..%1").arg(tuning_entry_count - 1));
    // Covers min_semitone_variation through max_semitone_variation inclusive; if the bounds were
    // reversed, range_words would return the single string.
    if (placeholder == QLatin1String("SHIFT"))
        return range_words(QStringLiteral("%1..%2").arg(min_semitone_variation).arg(max_semitone_variation));
    if (placeholder == QLatin1String("VERSION")) {
        QStringList words;
        for (const int version : firmware_versions)
            words << QString::number(version);
        return words;
    }
    return {};
}

// Placeholders go through placeholder_words, "a..b" alternatives through range_words, and literals
// are kept as they stand. The placeholder check is case-sensitive and comes first, so "FILE.dat"
// counts as a placeholder and not as a range or a literal.
QStringList words_of(const Token &token, const QStringList &before)
{
    QStringList words;
    for (const QString &alternative : token.alternatives) {
        if (placeholders.contains(alternative))
            words << placeholder_words(alternative, before);
        else if (alternative.contains(QLatin1String("..")))
            words << range_words(alternative);
        else
            words << alternative;
    }
    return words;
}

// Any typed word fits a placeholder. A number fits a range only in the exact form QString::number
// gives it, and a literal fits in any case.
bool accepts(const Token &token, const QString &word)
{
    return std::any_of(token.alternatives.begin(), token.alternatives.end(), [&](const QString &a) {
        return placeholders.contains(a) || range_words(a).contains(word) ||
               a.compare(word, Qt::CaseInsensitive) == 0;
    });
}

} // namespace

// Options are laid out at column 20 and commands at 27. Only these two tables change when
// options() or commands() are edited; the paragraphs around them are fixed.
QString help_text()
{
    return QStringLiteral("Usage: kq5ctl [OPTIONS] COMMAND [ARGS]\n"
                          "The Quorvane KQ5 pedal from the command line.\n"
                          "\n"
                          "Options:\n") +
           entries_text(options(), 20) +
           QStringLiteral("With no --port, --serial or --simulator the one bridge found is used.\n"
                          "With --all each pedal has a session and a thread of its own: a line\n"
                          "for each as it finishes (below it, for status, get and console, what\n"
                          "it printed), then a table of all; --json gives an array of one object\n"
                          "per pedal, with all it printed. A question is asked once for all\n"
                          "(--yes answers it for all). The exit status is 0 when every pedal\n"
                          "succeeded, else the highest of any pedal.\n"
                          "\n"
                          "Commands:\n") +
           entries_text(commands(), 27) +
           QStringLiteral("\n"
                          "NAME is a parameter's name or alias, in any case (see 'kq5ctl names').\n"
                          "Every command but list, names, effect list, firmware list, firmware\n"
                          "upgrade --resume and the library's (but library save and load) first\n"
                          "asks the pedal for its status. A question is asked before anything is\n"
                          "sent, and refused without --yes when stdin is no terminal: a refusal\n"
                          "changes nothing on the pedal. PRESET is a preset's name in the library,\n"
                          "in any case; every status report of library save and load is kept in\n"
                          "the pedal's history.\n"
                          "\n"
                          "Exit status:\n"
                          "  0  success\n"
                          "  1  the command line is wrong\n"
                          "  2  no pedal, or more than one and none chosen\n"
                          "  3  the pedal failed or did not answer\n"
                          "  4  refused (a question without --yes, or what the editor refuses)\n"
                          "  5  a file could not be read or written, or is not of its kind\n");
}

// value_options ends up with --port, --serial, --sysfs-root and --library. option_words gets every
// form's first word, including "--help" and "--version" because of the ", " split.
QStringList completion_words(const QStringList &typed)
{
    QStringList option_words;
    QStringList value_options;
    for (const Entry &e : options()) {
        for (const QString &form : QString::fromLatin1(e.usage).split(QStringLiteral(", "))) {
            const QStringList parts = form.split(QLatin1Char(' '));
            option_words << parts.first();
            if (parts.size() > 1)
                value_options << parts.first();
        }
    }

    // The command and its words so far, without the options and their values.
    QStringList positional;
    // A value option as the last typed word means its value is being completed: this returns
    // "@serials" for --serial, "@files" for every other option, and no command words at all.
    // Otherwise ++i skips the value so that, say, a --port path is not taken as the command. Any
    // other "--" word is treated as taking no value and is dropped.
    for (qsizetype i = 0; i < typed.size(); ++i) {
        const QString &word = typed[i];
        if (value_options.contains(word)) {
            if (i + 1 == typed.size())
                return {word == QLatin1String("--serial") ? QStringLiteral("@serials") : QStringLiteral("@files")};
            ++i;
        } else if (!word.startsWith(QLatin1String("--"))) {
            positional << word;
        }
    }

    // Each command whose tokens accept every positional word adds the words of its next token.
    // Example: "assign II" matches "assign I|II|III|IV NAME|none" but not "assign remote ...", so
    // it yields slot 1's aliases and "none".
    QStringList words;
    for (const Entry &e : commands()) {
        const QList<Token> tokens = tokens_of(e.usage);
        bool matches = true;
        for (qsizetype i = 0; i < positional.size() && matches; ++i) {
            // Past the last token, only a repeating last token keeps matching, and `at` clamps the
            // index to it. So in "library search a b", both "a" and "b" are checked against
            // TEXT....
            const qsizetype at = std::min(i, tokens.size() - 1);
            matches = (i < tokens.size() || tokens.last().repeats) && accepts(tokens[at], positional[i]);
        }
        if (!matches)
            continue;
        // With nothing typed, next is 0 and every command offers its first word. With "tuning set
        // 3", next is 3, so SHIFT's range is offered, while "tuning upload" has already failed at
        // "set".
        const qsizetype next = positional.size();
        if (next < tokens.size())
            words << words_of(tokens[next], positional);
        else if (tokens.last().repeats)
            words << words_of(tokens.last(), positional);
    }
    // Options are offered at every position, after the command words. removeDuplicates keeps the
    // first of each, so "effect", which both effect entries give, appears once.
    words << option_words;
    words.removeDuplicates();
    return words;
}

} // namespace quorvane::ctl_table
