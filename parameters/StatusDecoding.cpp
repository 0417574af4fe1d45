/*
 * attach fills the connection's StatusDecoders with lambdas that decode slices of a status reply
 * into the ParameterModel and then call view hooks, each of which may be unset. The footswitch
 * lambda first reloads the addresses of the reported effect, so that decode_assignments can match
 * slot addresses against them. Each decoder checks with holds that its slice fits, and if it does
 * not, it logs and changes nothing. Reported values that the lists cannot show are logged and kept
 * out of the model.
 */
#include "parameters/StatusDecoding.h"

#include "protocol/DeviceConnection.h"

#include "common/ConsoleLog.h"
#include "protocol/Codec.h"
#include "protocol/WireFormat.h"

namespace quorvane {

void StatusDecoding::attach(DeviceConnection &connection)
{
    StatusDecoders &d = connection.decoders;
    d.decode_footswitch_mode = [this](const Values &v, int start) {
        // The first decoder of a report: the parameters' addresses must be
        // the reported effect's before the assignments are matched.
        load_reported_effect_addresses(v);
        decode_footswitch_mode(v, start);
    };
    d.decode_assignments = [this](const Values &v, int start) { decode_assignments(v, start); };
    d.decode_tuning = [this](const Values &v, int start) { decode_tuning(v, start); };
    d.getBypassStatus = [this](const Values &v, int start) { getBypassStatus(v, start); };
    d.decode_parameter_dump = [this](const Values &v, int start) { decode_parameter_dump(v, start); };
}

namespace {

// Console labels of the fifteen words, in table order.
const char *const dump_labels[parameter_count] = {
    "Dry: \t",          "Sub Mix: ",        "Sub -1: \t",         "Sub -2: \t",
    "Wave: \t",         "LPF: \t",          "HPF: \t",            "1st Harmonic: \t",
    "Split: \t",        "Range: \t",        "Input Lvl: \t",      "Harmonic pitch: \t",
    "Clip: \t",         "Dominant notes cut: \t",                 "High notes cut: \t",
};

using wire::assignment_values; // five flags, five 16-bit addresses
using wire::tuning_values;
// Each parameter word takes four bytes of the reply.
constexpr int dump_values = 4 * wire::status_parameter_words;
constexpr int tuning_entries = 9; // "No Tuning Selected" .. "Bass Guitar"
constexpr int min_semitones = -5;
constexpr int max_semitones = 3;

// A hook is called only when it is set, so a view may leave any of them empty.
template <class Hook, class... Args> void show(const Hook &hook, Args... args)
{
    if (hook)
        hook(args...);
}

} // namespace

bool StatusDecoding::holds(const Values &values, int index, int count, const char *field) const
{
    // The sum is taken in size_t so it cannot go negative. For example, index 3 with count 5 needs
    // at least 8 values.
    if (index >= 0 && std::size_t(index) + std::size_t(count) <= values.size())
        return true;
    m_console.print_to_console(QStringLiteral("Status reply too short for the %1 (%2 values); left as it was")
                                   .arg(QLatin1String(field))
                                   .arg(values.size()));
    return false;
}

void StatusDecoding::load_reported_effect_addresses(const Values &values)
{
    constexpr auto effect_at = std::size_t(wire::status_effect_at);
    // Nothing happens when the reply does not reach the effect byte or no image lookup is set.
    if (values.size() <= effect_at || !effect_image_at)
        return;
    // The effect number is sent as two decimal digits, one per nibble.
    bool ok = false;
    // The byte is printed as two hex digits and read back as decimal: 0x12 gives 12, while 0x1A
    // gives "1A" and fails.
    const int position = hex2(values[effect_at]).toInt(&ok, 10);
    if (!ok) {
        m_console.print_to_console(
            QStringLiteral("Effect number %1 is no list position; parameter addresses left as they were")
                .arg(hex2(values[effect_at])));
        return;
    }
    // A position with no image leaves the addresses as they were.
    if (const std::optional<EffectImage> image = effect_image_at(position))
        load_parameter_addresses(m_model, image->text, &m_console);
}

void StatusDecoding::decode_footswitch_mode(const Values &values, int index)
{
    if (!holds(values, index, 1, "footswitch mode"))
        return;
    footswitch_mode = values[std::size_t(index)];
    m_console.print_to_console(QStringLiteral("Footswitch Mode: %1").arg(footswitch_mode));
    // footswitch_mode keeps any reported byte, but only modes 0 to 3 reach the model and the view.
    // For example, mode 1 gives a short press that bypasses and a long press that bypasses.
    if (footswitch_mode >= 0 && footswitch_mode <= 3) {
        m_model.footswitch = FootswitchChoice::of_mode(footswitch_mode);
        show(view.footswitch_mode, footswitch_mode);
    }
}

void StatusDecoding::decode_assignments(const Values &values, int index)
{
    if (!holds(values, index, assignment_values, "control assignments"))
        return;
    std::optional<std::uint16_t> slot_address[assign_slot_count];
    for (int k = 0; k < assign_slot_count; ++k) {
        const std::size_t at = std::size_t(index);
        // The five flags sit at index to index + 4, then each slot's address as two big-endian
        // bytes at index + 5 + 2k. For slot 2, bytes 0x12 and 0x34 at index + 9 and index + 10
        // give 0x1234.
        if (values[at + std::size_t(k)] != 0)
            slot_address[k] = std::uint16_t(values[at + 5 + 2 * std::size_t(k)] * 256
                                            + values[at + 6 + 2 * std::size_t(k)]);
        else
            show_slot_entry(k, 0);
    }
    // All flags are cleared first, so after this step they reflect only this report.
    for (int r = standard_parameter_count; r < parameter_count; ++r)
        m_model.assignable(ParameterRow(r)).is_assigned = false;

    // A parameter whose address no image has given matches nothing: the
    // constructor address 0xFFFF is no DSP address.
    auto match = [&](int slot, ParameterRow row, int entry) {
        if (slot_address[slot] && m_model.has_image_address(row)
            && *slot_address[slot] == m_model.address(row)) {
            show_slot_entry(slot, entry);
            m_model.assignable(row).is_assigned = true;
        }
    };
    // Entries are list positions counted from 1. When two rows share an address, both are flagged
    // and the later one's entry stays.
    for (int slot = 0; slot < 4; ++slot)
        for (std::size_t i = 0; i < slot_rows(slot).size(); ++i)
            match(slot, slot_rows(slot)[i], int(i) + 1);
    // A slot with no address compares unequal to both markers and keeps its entry.
    if (slot_address[4] == remote_bypass_marker)
        show_slot_entry(4, 1);
    else if (slot_address[4] == remote_preset_marker)
        show_slot_entry(4, 2);
}

void StatusDecoding::show_slot_entry(int slot, int entry)
{
    m_model.set_slot_entry(slot, entry);
    show(view.slot_entry, slot, entry);
}

void StatusDecoding::decode_tuning(const Values &values, int index)
{
    if (!holds(values, index, tuning_values, "tuning"))
        return;
    const std::uint8_t tuning = values[std::size_t(index)];
    const std::uint8_t semitone_byte = values[std::size_t(index) + 1];
    // The byte is taken as signed: 0xFE gives -2.
    const int semitones = std::int8_t(semitone_byte);
    m_console.print_to_console(QStringLiteral("Current Tuning: %1").arg(tuning));
    m_console.print_to_console(QStringLiteral("Semitones variation: ") + hex2(semitone_byte));

    // A value the lists cannot show leaves both the list and the model as
    // they were, so that what is shown is what will be sent back.
    if (tuning < tuning_entries) {
        m_model.current_tuning = tuning;
        show(view.tuning_entry, int(tuning));
    } else {
        m_console.print_to_console(
            QStringLiteral("Tuning %1 is not in the tuning list; the tuning is left as it was").arg(tuning));
    }
    if (semitones >= min_semitones && semitones <= max_semitones) {
        m_model.semitone_variation = std::int8_t(semitones);
        // The list starts at -5, so -5 is entry 0 and +3 is entry 8.
        show(view.semitone_entry, semitones - min_semitones);
    } else {
        m_console.print_to_console(
            QStringLiteral("Semitone variation %1 is out of range; the semitones are left as they were")
                .arg(semitones));
    }
}

void StatusDecoding::getBypassStatus(const Values &values, int buffer_index)
{
    if (!holds(values, buffer_index, 1, "bypass state"))
        return;
    const std::uint8_t state = values[std::size_t(buffer_index)];
    // Any state other than 0 or 1 is ignored.
    if (state == 0 || state == 1)
        show(view.bypass, state == 1);
}

void StatusDecoding::decode_parameter_dump(const Values &values, int index)
{
    if (!holds(values, index, dump_values, "parameter values"))
        return;
    // parameter_words is reset to fifteen zeros before it is filled.
    parameter_words.assign(std::size_t(parameter_count), 0);
    for (int i = 0; i < parameter_count; ++i) {
        const std::size_t at = std::size_t(index) + 4 * std::size_t(i);
        // Each word is big-endian: bytes 00 3F C0 00 give 0x003FC000.
        const std::uint32_t word = (std::uint32_t(values[at]) << 24) | (std::uint32_t(values[at + 1]) << 16)
                                   | (std::uint32_t(values[at + 2]) << 8) | std::uint32_t(values[at + 3]);
        parameter_words[std::size_t(i)] = word;
        m_model.set_value(ParameterRow(i), word);
    }
    for (int i = 0; i < parameter_count; ++i)
        m_console.print_to_console(QLatin1String(dump_labels[i]) + hex8(m_model.value(ParameterRow(i))));
    show(view.parameters);
}

} // namespace quorvane
