#include "parameters/ControlMessages.h"

#include "protocol/Codec.h"
#include "protocol/WireFormat.h"

namespace quorvane {

namespace {

const QString empty_slot = hex4(wire::empty_slot_value);

} // namespace

const std::vector<ParameterRow> &slot_rows(int slot)
{
    static const std::vector<ParameterRow> buttons_1_2 = {
        ParameterRow::input_level, ParameterRow::harmonic_pitch, ParameterRow::wave_clip};
    static const std::vector<ParameterRow> buttons_3_4 = {ParameterRow::dominant_notes_cut,
                                                          ParameterRow::high_notes_cut};
    return slot < 2 ? buttons_1_2 : buttons_3_4;
}

QString assign_message(const ParameterModel &model, const std::array<std::optional<ParameterRow>, 4> &buttons,
                       RemoteFunction remote)
{
    QString flags;
    for (int slot = 0; slot < assign_slot_count; ++slot)
        flags += hex2(model.slot_assigned[std::size_t(slot)] ? wire::slot_assigned_flag : wire::slot_unassigned);

    // A parameter still on its constructor address (0xFFFF would read as an
    // empty slot) adds nothing.
    QString addresses;
    for (const std::optional<ParameterRow> &row : buttons) {
        if (!row)
            addresses += empty_slot;
        else if (model.has_image_address(*row))
            addresses += hex4(model.address(*row));
    }
    switch (remote) {
    case RemoteFunction::bypass: addresses += hex4(remote_bypass_marker); break;
    case RemoteFunction::change_preset: addresses += hex4(remote_preset_marker); break;
    case RemoteFunction::none: addresses += empty_slot; break;
    }
    return wire::assign.code_text() + flags + addresses;
}

QString footswitch_message(std::optional<bool> short_bypasses, std::optional<bool> long_bypasses)
{
    // The two bytes give 0 and 1 opposite meanings: short 01 changes the
    // preset, long 01 bypasses.
    QString text = wire::footswitch.code_text();
    if (short_bypasses)
        text += hex2(*short_bypasses ? wire::short_press_bypass : wire::short_press_preset);
    if (long_bypasses)
        text += hex2(*long_bypasses ? wire::long_press_bypass : wire::long_press_preset);
    return text;
}

QString store_message(const ParameterModel &model)
{
    QString text = wire::store_settings.code_text();
    for (ParameterRow row : stored_rows)
        text += hex8(model.value(row));
    return text;
}

} // namespace quorvane
