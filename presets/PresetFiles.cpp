/*
 * Saves the model's parameter words to preset files and brings them back in. A preset is text with
 * one eight-digit hex word per line, in table order. preset_text_of builds it, write_preset_to
 * stores it behind a UTF-8 byte order mark, read_preset_from reads it back with CRLF line ends,
 * and parse_preset_text turns its lines into optional words. load_preset chains the open dialog,
 * the read, the parse and load_words, which checks refuse_to_send, applies through bring_in or the
 * model and calls loaded when rows changed.
 */
#include "presets/PresetFiles.h"

#include "common/Preferences.h"
#include "common/ConsoleLog.h"
#include "parameters/ParameterModel.h"
#include "platform/Dialogs.h"
#include "protocol/Codec.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <algorithm>

namespace quorvane {

namespace {

// The UTF-8 byte order mark, put before every saved file and stripped on reading if present.
const QByteArray utf8_bom("\xEF\xBB\xBF");

// Creates a start folder with any missing parents; the dialog opens either
// way, so a failure only goes to the console.
void make_folder(ConsoleLog &console, const QString &folder)
{
    // mkpath also succeeds when the folder already exists, so only a real failure is logged.
    if (!QDir().mkpath(folder))
        console.print_to_console(QStringLiteral("cannot create folder ") + folder);
}

// Exactly eight hex digits.
bool is_preset_word(const QString &line)
{
    // Nothing is trimmed: a line with surrounding spaces is no word, and its row stays unset.
    return line.size() == 8 && count_hex_bytes(line, 4) == 4;
}

} // namespace

QString preset_text::loaded_partly(int applied)
{
    // With 12 rows applied this gives "Preset loaded with 12 of " followed by parameter_count; the
    // caller appends the file name.
    return QStringLiteral("Preset loaded with %1 of %2 values: ").arg(applied).arg(parameter_count);
}

QString preset_text::assigned_skipped(int assigned)
{
    return QStringLiteral(" (%1 assigned to a control, not applied)").arg(assigned);
}

QString reverse_hex_bytes(const QString &text8)
{
    const QString t = text8.leftJustified(8, QLatin1Char(' '), true);
    // The text is padded with spaces or cut to eight characters, then its four pairs are swapped:
    // "11223344" becomes "44332211", and "1122" becomes "    2211".
    return t.mid(6, 2) + t.mid(4, 2) + t.mid(2, 2) + t.mid(0, 2);
}

QString preset_text_of(const ParameterModel &model)
{
    return preset_text_of(words_of(model));
}

QString preset_text_of(const ParameterWords &words)
{
    QStringList fields;
    for (const std::uint32_t word : words)
        fields.append(hex8(word));
    // Words are separated by a single CR, with none after the last.
    return fields.join(QLatin1Char('\r'));
}

// Each CR, LF or CRLF ends a line, so "a\r\n\nb" gives "a", "" and "b"; a separator at the very
// end adds no empty line, and empty text gives no lines.
QStringList preset_lines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines.append(text.mid(start, i - start));
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}

int PresetWords::valid() const
{
    return int(std::count_if(words.begin(), words.end(), [](const auto &w) { return w.has_value(); }));
}

PresetWords parse_preset_text(const QString &text)
{
    QStringList lines = preset_lines(text);
    // Blank lines at the end are dropped, but blank lines between words still take a row.
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    PresetWords result;
    // Lines past the table are ignored; present counts the rows the file covers.
    result.present = int(std::min<qsizetype>(lines.size(), parameter_count));
    for (int i = 0; i < result.present; ++i) {
        const QString &line = lines[i];
        // A malformed line leaves its row empty, so load_words keeps that row's current word.
        if (!is_preset_word(line))
            continue;
        // The pairs reversed are the word's bytes, least significant first.
        std::uint8_t bytes[4] = {};
        // For "11223344", the swapped text gives the bytes 44, 33, 22, 11, which assemble to
        // 0x11223344.
        decode_hex_text(reverse_hex_bytes(line), bytes, 4);
        result.words[std::size_t(i)] = std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 |
                                       std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[3]) << 24;
    }
    return result;
}

PresetApplied apply_preset_words(ParameterModel &model, const PresetWords &preset)
{
    return load_words(model, preset.words);
}

PresetFiles::PresetFiles(ParameterModel &model, ConsoleLog &console, Dialogs &dialogs,
                         Preferences &preferences)
    : m_model(model), m_console(console), m_dialogs(dialogs), m_preferences(preferences)
{
}

QString PresetFiles::save_folder() const
{
    // Saves go under the maker folder and save_folder_parent, loads under the product folder; both
    // end in preset_folder_name.
    return m_preferences.maker_folder() + QLatin1Char('/') + save_folder_parent + QLatin1Char('/') +
           preset_folder_name;
}

QString PresetFiles::load_folder() const
{
    return m_preferences.product_folder() + QLatin1Char('/') + preset_folder_name;
}

void PresetFiles::save_preset()
{
    write_preset_file(preset_text_of(m_model));
}

bool PresetFiles::write_preset_file(const QString &text)
{
    const QString folder = save_folder();
    make_folder(m_console, folder);
    QString file_name = m_dialogs.saveFileWithDefault(preset_text::save_title, folder,
                                                      preset_text::filter,
                                                      preset_text::default_extension);
    // An empty name means the dialog was cancelled: nothing is written.
    if (file_name.isEmpty())
        return false;
    // The test is case-sensitive, so a name ending in the extension in another case gets it
    // appended.
    if (!file_name.endsWith(preset_text::extension, Qt::CaseSensitive))
        file_name += preset_text::extension;

    if (const QString error = write_preset_to(file_name, text); !error.isEmpty()) {
        m_dialogs.message(preset_text::save_error + error);
        return false;
    }
    m_dialogs.message(preset_text::saved + file_name);
    return true;
}

QString write_preset_to(const QString &file_name, const QString &text)
{
    // Written beside the target and renamed over it when complete, so a
    // failed save never leaves a half-written preset in its place.
    QSaveFile file(file_name);
    const QByteArray bytes = utf8_bom + text.toUtf8();
    // A short write counts as a failure too; on success an empty string is returned.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return file.errorString();
    return {};
}

PresetFiles::ReadResult PresetFiles::read_preset_file()
{
    const QString folder = load_folder();
    make_folder(m_console, folder);
    ReadResult result;
    const QString file_name = m_dialogs.openFileWithDefault(preset_text::open_title, folder,
                                                            preset_text::filter,
                                                            preset_text::default_extension);
    // A cancelled dialog returns the default result, which the caller treats as not read.
    if (file_name.isEmpty())
        return result;
    result = read_preset_from(file_name);
    // Only a failure is shown here; callers do not show it again.
    if (result.outcome == ReadResult::failed)
        m_dialogs.message(preset_text::load_error + result.error);
    return result;
}

PresetFiles::ReadResult PresetFiles::read_preset_from(const QString &file_name)
{
    ReadResult result;
    QFile file(file_name);
    QString error;
    QByteArray bytes;
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
    } else {
        // One byte more than a preset may hold tells an oversized file.
        bytes = file.read(max_preset_file_size + 1);
        if (file.error() != QFileDevice::NoError)
            error = file.errorString();
        else if (bytes.size() > max_preset_file_size)
            error = QStringLiteral("the file is larger than %1 bytes, too large for a preset")
                        .arg(max_preset_file_size);
    }
    if (!error.isEmpty()) {
        result.outcome = ReadResult::failed;
        result.error = error;
        return result;
    }

    // The mark is removed before decoding, so the first line starts with the word itself.
    if (bytes.startsWith(utf8_bom))
        bytes.remove(0, utf8_bom.size());
    // Every line, the last included, gets a CRLF, so "a\nb" becomes "a\r\nb\r\n"; an empty file
    // gives empty text and still counts as read.
    for (const QString &line : preset_lines(QString::fromUtf8(bytes)))
        result.text += line + QStringLiteral("\r\n");
    result.outcome = ReadResult::read;
    result.file_name = file_name;
    return result;
}

std::optional<PresetApplied> apply_preset_text(ParameterModel &model, const QString &text)
{
    const PresetWords preset = parse_preset_text(text);
    // Text without a single valid word leaves the model untouched.
    if (preset.valid() == 0)
        return std::nullopt;
    return apply_preset_words(model, preset);
}

QString preset_loaded_message(const PresetApplied &applied, const QString &file_name)
{
    // The plain text is used only when every row took a word; rows skipped for a control slot make
    // the load partial and are counted in a note.
    QString message = applied.applied == parameter_count ? preset_text::loaded + file_name
                                                         : preset_text::loaded_partly(applied.applied) + file_name;
    if (applied.assigned > 0)
        message += preset_text::assigned_skipped(applied.assigned);
    return message;
}

void PresetFiles::load_preset()
{
    // Checked before the dialog, so a refused load asks for no file.
    if (refuse_to_send && refuse_to_send())
        return;
    const ReadResult file = read_preset_file();
    // A read error has been shown and ends the command with nothing changed.
    if (file.outcome == ReadResult::failed)
        return;
    // Printed before the outcome test, so a cancelled read prints empty text.
    m_console.print_to_console(file.text);
    if (file.outcome != ReadResult::read)
        return; // cancelled: nothing changes, nothing is shown or sent

    // A file with no usable line is no preset: nothing changes.
    const PresetWords preset = parse_preset_text(file.text);
    if (preset.valid() == 0) {
        m_dialogs.message(preset_text::not_a_preset + file.file_name);
        return;
    }
    load_words(preset, [&file](const PresetApplied &applied) {
        return preset_loaded_message(applied, file.file_name);
    });
}

bool PresetFiles::load_words(const PresetWords &preset,
                             const std::function<QString(const PresetApplied &)> &message)
{
    // Checked here as well, so every caller of load_words is refused the same way.
    if (refuse_to_send && refuse_to_send())
        return false;
    // A bring_in handler, when set, brings the words in; otherwise they go straight into the
    // model.
    const PresetApplied applied = bring_in ? bring_in(preset) : apply_preset_words(m_model, preset);
    m_dialogs.message(message(applied));
    // The message is always shown; loaded is called only when at least one row changed.
    if (loaded && !applied.changed.empty())
        loaded(applied);
    return true;
}

} // namespace quorvane
