/*
 * Checks that the pedal took what a command wrote by reading its status quietly and comparing it
 * field by field. WrittenState::of_message turns an assignment, footswitch or tuning message into
 * the values the status should hold, and the caller adds parameter words. compare_with_status
 * finds each field through the layout for the reply's first byte and turns every mismatch into a
 * WriteDifference with readable texts. WriteConfirmation::confirm loops over reading, comparing
 * and reporting; with the user's consent, write_again resends the differing words and the stored
 * messages before the next read.
 */
#include "parameters/WriteConfirmation.h"

#include "common/ConsoleLog.h"
#include "parameters/DialMapping.h"
#include "parameters/EditRules.h"
#include "parameters/Readout.h"
#include "parameters/RowTraits.h"
#include "platform/Dialogs.h"
#include "protocol/Codec.h"
#include "protocol/DeviceConnection.h"
#include "protocol/ReplyReader.h"
#include "protocol/Sender.h"
#include "protocol/WireFormat.h"


namespace quorvane {

QString confirm_text::confirmed(const QString &what)
{
    return QStringLiteral("Confirmed: ") + what;
}

QString confirm_text::unread(const QString &what)
{
    return QStringLiteral("Not confirmed: ") + what;
}

namespace {

// Indexed by slot 0..4; the last entry is the slot that slot_text reads as holding markers instead
// of addresses.
const char *const slot_names[assign_slot_count] = {"Control I", "Control II", "Control III", "Control IV",
                                                   "Remote Footswitch"};

// Bit 1 of the mode picks the short press action and bit 0 the long press, as of_message builds
// it: mode 3 reads "short press Change Preset, long press Bypass", mode 0 "short press Bypass,
// long press Change Preset". A reported byte outside 0..3 is shown raw.
QString footswitch_text(int mode)
{
    if (mode < 0 || mode > 3)
        return QStringLiteral("mode %1").arg(mode);
    const QString short_press = (mode >> 1) ? QStringLiteral("Change Preset") : QStringLiteral("Bypass");
    const QString long_press = (mode & 1) ? QStringLiteral("Bypass") : QStringLiteral("Change Preset");
    return QStringLiteral("short press %1, long press %2").arg(short_press, long_press);
}

// Only positive shifts get a sign: 2 gives "+2", 0 gives "0", -3 gives "-3".
QString semitone_text(int semitones)
{
    return semitones > 0 ? QStringLiteral("+%1").arg(semitones) : QString::number(semitones);
}

// What a slot holds, from its flag and its 16-bit value.
QString slot_text(const ParameterModel &model, int slot, std::uint8_t flag, std::uint16_t value)
{
    if (flag == 0)
        return QStringLiteral("Not Assigned");
    // The last slot holds one of two markers rather than an address; any other value there is
    // shown as four hex digits.
    if (slot == assign_slot_count - 1) {
        if (value == remote_bypass_marker)
            return QStringLiteral("Bypass");
        if (value == remote_preset_marker)
            return QStringLiteral("Preset");
        return QStringLiteral("value ") + hex4(value);
    }
    // Only rows from standard_parameter_count on are searched, and the first whose image address
    // matches names the slot; with no match the raw address is shown.
    for (int r = standard_parameter_count; r < parameter_count; ++r) {
        const ParameterRow row(static_cast<ParameterRow>(r));
        if (model.has_image_address(row) && model.address(row) == value)
            return model.parameter_name(row);
    }
    return QStringLiteral("address ") + hex4(value);
}

// Stepped rows show only the step readout, because a written dial word and a reported step differ
// as numbers even when they agree.
QString word_text(ParameterRow row, std::uint32_t word)
{
    if (row_kind(row) == RowKind::stepped)
        return QStringLiteral("step ") + parameter_readout(row, word);
    return QStringLiteral("0x") + hex8(word) + QStringLiteral(" (") + parameter_readout(row, word)
           + QLatin1Char(')');
}

// Both words are reduced to a step index with the row's step count, so two different dial words
// inside one step compare equal.
bool same_in_report(ParameterRow row, std::uint32_t written, std::uint32_t reported)
{
    // A stepped row is written as a dial word and reported as a step.
    if (row_kind(row) == RowKind::stepped)
        return word_to_step(written, row_steps(row)) == word_to_step(reported, row_steps(row));
    return written == reported;
}

} // namespace

bool WrittenState::empty() const
{
    // Message fields count whenever present; words count only for rows where is_sent_parameter
    // holds, the same rows compare_with_status checks.
    if (footswitch_mode || assignments || tuning)
        return false;
    for (const auto &[row, word] : words)
        if (is_sent_parameter(row))
            return false;
    return true;
}

WrittenState WrittenState::of_message(const Message &message, const QString &what)
{
    WrittenState state;
    state.what = what;
    // An unformatted or incomplete message gives a state with only its name, which empty() treats
    // as nothing to check.
    if (!message.format || !message.whole())
        return state;
    auto at = [&message](int i) { return std::uint8_t(message.bytes[i]); };
    if (message.format == &wire::assign) {
        state.assignments.emplace();
        // Byte 0 is skipped; the following assignment_values bytes are stored as they are, in the
        // order compare_with_status reads them back.
        for (int i = 0; i < wire::assignment_values; ++i)
            (*state.assignments)[std::size_t(i)] = at(1 + i);
    } else if (message.format == &wire::footswitch) {
        // Each press byte must be 0 or 1 for the mode to land in 0..3; any other message is left
        // unchecked.
        if (at(1) > 1 || at(2) > 1)
            return state;
        // The reported mode: short press byte, then long press byte, as bits.
        state.footswitch_mode = 2 * at(1) + at(2);
    } else if (message.format == &wire::tuning) {
        // The shift byte is read as signed, so 0xFE is stored as -2, as the reply's byte is read.
        state.tuning = {at(1), int(std::int8_t(at(2)))};
    } else {
        return state;
    }
    // Only a recognised message is kept, so write_again resends nothing whose state was not
    // checked.
    state.messages.push_back(message);
    return state;
}

std::vector<WriteDifference> compare_with_status(const ParameterModel &model, const WrittenState &written,
                                                 const std::vector<std::uint8_t> &values)
{
    std::vector<WriteDifference> out;
    const QString missing = QStringLiteral("nothing (the reply is too short)");
    // True when the reply holds count bytes from index on; a field past its end is reported with
    // the missing text instead of being read.
    auto has = [&values](int index, int count) { return index + count <= int(values.size()); };
    // Where this firmware's reply holds each field.
    const wire::StatusLayout layout = wire::status_layout(values.empty() ? 0 : values[0]);
    const int footswitch_at = layout.footswitch_at;
    const int assignments_at = layout.assignments_at;
    const int tuning_at = layout.tuning_at;

    if (written.footswitch_mode) {
        const QString sent = footswitch_text(*written.footswitch_mode);
        if (!has(footswitch_at, 1))
            out.push_back({QStringLiteral("Footswitch mode"), sent, missing, {}});
        else if (values[footswitch_at] != *written.footswitch_mode)
            out.push_back({QStringLiteral("Footswitch mode"), sent, footswitch_text(values[footswitch_at]), {}});
    }
    if (written.assignments) {
        const auto &a = *written.assignments;
        for (int k = 0; k < assign_slot_count; ++k) {
            const std::uint8_t flag = a[std::size_t(k)];
            // Flags take bytes 0..4, and each slot's 16-bit value is big-endian from byte 5 + 2k:
            // slot 0 uses bytes 5 and 6, slot 4 bytes 13 and 14.
            const std::uint16_t value = std::uint16_t(a[std::size_t(5 + 2 * k)] << 8 | a[std::size_t(6 + 2 * k)]);
            const QString name = QLatin1String(slot_names[k]);
            const QString sent = slot_text(model, k, flag, value);
            // The whole block must fit in the reply, or every slot is reported as missing.
            if (!has(assignments_at, wire::assignment_values)) {
                out.push_back({name, sent, missing, {}});
                continue;
            }
            const std::uint8_t got_flag = values[std::size_t(assignments_at + k)];
            const std::uint16_t got_value = std::uint16_t(values[std::size_t(assignments_at + 5 + 2 * k)] << 8
                                                          | values[std::size_t(assignments_at + 6 + 2 * k)]);
            // An empty slot's value means nothing.
            if (got_flag != flag || (flag != 0 && got_value != value))
                out.push_back({name, sent, slot_text(model, k, got_flag, got_value), {}});
        }
    }
    if (written.tuning) {
        const auto [tuning, semitones] = *written.tuning;
        if (!has(tuning_at, wire::tuning_values)) {
            out.push_back({QStringLiteral("Tuning"), QString::number(tuning), missing, {}});
        } else {
            if (values[tuning_at] != tuning)
                out.push_back({QStringLiteral("Tuning"), QString::number(tuning),
                               QString::number(values[tuning_at]), {}});
            // The semitone byte follows the tuning number and is read signed, like the written
            // value.
            const int got = std::int8_t(values[tuning_at + 1]);
            if (got != semitones)
                out.push_back({QStringLiteral("Semitones"), semitone_text(semitones), semitone_text(got), {}});
        }
    }
    if (!written.words.empty()) {
        const int words_at = layout.words_at;
        for (const auto &[row, word] : written.words) {
            if (!is_sent_parameter(row))
                continue; // never written
            // Words are four bytes apart, most significant first: row 3 starts at words_at + 12.
            const int at = words_at + 4 * int(row);
            const QString sent = word_text(row, word);
            if (!has(at, 4)) {
                // Word differences carry their row so write_again can resend that word alone;
                // message fields leave the row empty.
                out.push_back({model.parameter_name(row), sent, missing, row});
                continue;
            }
            const std::uint32_t got = std::uint32_t(values[std::size_t(at)]) << 24
                                      | std::uint32_t(values[std::size_t(at + 1)]) << 16
                                      | std::uint32_t(values[std::size_t(at + 2)]) << 8
                                      | std::uint32_t(values[std::size_t(at + 3)]);
            if (!same_in_report(row, word, got))
                out.push_back({model.parameter_name(row), sent, word_text(row, got), row});
        }
    }
    return out;
}

QString differences_text(const std::vector<WriteDifference> &differences)
{
    // The empty strings give a blank line after the heading and before the question, which lets
    // confirm chop the question and trim what remains.
    QStringList lines{confirm_text::differs, QString()};
    for (const WriteDifference &d : differences)
        lines.append(QStringLiteral("%1: written %2, the pedal reports %3").arg(d.name, d.written, d.reported));
    lines << QString() << confirm_text::send_again;
    return lines.join(QLatin1Char('\n'));
}

WriteConfirmation::Outcome WriteConfirmation::confirm(const WrittenState &written)
{
    if (!enabled)
        return Outcome::off;
    if (written.empty())
        return Outcome::not_asked;
    // The round counts rewrites so far: rounds 0 to 2 may offer one, and round 3 only tells, so at
    // most three rewrites and four reads happen.
    for (int round = 0;; ++round) {
        if (!m_connection.may_request_quietly())
            return Outcome::not_asked;
        const std::optional<StatusReport> report = m_connection.request_status_quietly();
        // A failed read ends the check as unread, even after rewrites.
        if (!report) {
            m_console.print_to_console(confirm_text::console_prefix + confirm_text::unread(written.what));
            if (show_status)
                show_status(confirm_text::unread(written.what));
            return Outcome::unread;
        }
        const std::vector<WriteDifference> differences = compare_with_status(m_model, written, report->values);
        if (differences.empty()) {
            m_console.print_to_console(confirm_text::console_prefix + confirm_text::confirmed(written.what));
            if (show_status)
                show_status(confirm_text::confirmed(written.what));
            return Outcome::confirmed;
        }
        const QString text = differences_text(differences);
        m_console.print_to_console(confirm_text::console_prefix + text);
        // The status line is cleared because the differences go to a box instead.
        if (show_status)
            show_status(QString());
        if (round == max_write_again) {
            // A pedal that keeps refusing is not asked again and again.
            QString told = text;
            // Chopping the question's length removes it from the end, and trimming drops the blank
            // line before it.
            told.chop(confirm_text::send_again.size());
            m_dialogs.message(told.trimmed());
            return Outcome::differs;
        }
        // Any answer other than No counts as yes.
        if (m_dialogs.confirm(text) == Answer::No)
            return Outcome::differs;
        write_again(written, differences);
    }
}

// One difference without a row is enough to resend every stored message, once. For each word
// difference, every written entry with that row is resent, but only when send_word is set; confirm
// reads again either way.
void WriteConfirmation::write_again(const WrittenState &written, const std::vector<WriteDifference> &differences)
{
    bool message_differs = false;
    for (const WriteDifference &d : differences) {
        if (!d.row) {
            message_differs = true;
            continue;
        }
        for (const auto &[row, word] : written.words)
            if (row == *d.row && send_word)
                send_word(row, word);
    }
    if (message_differs)
        for (const Message &message : written.messages)
            send_message(m_link, m_console, message);
}

} // namespace quorvane
