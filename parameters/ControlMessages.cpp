/*
 * Builds the assign, footswitch and store messages from the parameter model. Each starts from its
 * wire header and appends fixed-width fields in order. A field that is skipped leaves the message
 * short rather than padded. The last two overloads read the model's button rows, remote function
 * and footswitch choice, then call the explicit forms.
 */
#include "parameters/ControlMessages.h"

#include "protocol/Codec.h"
#include "protocol/WireFormat.h"

namespace quorvane {

Message assign_message(const ParameterModel &model, const std::array<std::optional<ParameterRow>, 4> &buttons,
                       RemoteFunction remote)
{
    Message message(wire::assign);
    // Writes one byte per slot, assign_slot_count in all, taken from the model's slot_assigned
    // flags.
    for (int slot = 0; slot < assign_slot_count; ++slot)
        message.add8(model.slot_assigned[std::size_t(slot)] ? wire::slot_assigned_flag : wire::slot_unassigned);

    // A parameter still on its constructor address (0xFFFF would read as an
    // empty slot) adds nothing.
    for (const std::optional<ParameterRow> &row : buttons) {
        if (!row)
            message.add16(wire::empty_slot_value);
        else if (model.has_image_address(*row))
            message.add16(model.address(*row));
    }
    // The remote field always adds exactly one 16-bit value: a marker for bypass or preset change,
    // or the empty-slot value for none.
    switch (remote) {
    case RemoteFunction::bypass: message.add16(remote_bypass_marker); break;
    case RemoteFunction::change_preset: message.add16(remote_preset_marker); break;
    case RemoteFunction::none: message.add16(wire::empty_slot_value); break;
    }
    return message;
}

Message footswitch_message(std::optional<bool> short_bypasses, std::optional<bool> long_bypasses)
{
    // The two bytes give 0 and 1 opposite meanings: short 01 changes the
    // preset, long 01 bypasses.
    Message message(wire::footswitch);
    // A press with no choice adds no byte, so the message comes out one byte short.
    if (short_bypasses)
        message.add8(*short_bypasses ? wire::short_press_bypass : wire::short_press_preset);
    if (long_bypasses)
        message.add8(*long_bypasses ? wire::long_press_bypass : wire::long_press_preset);
    return message;
}

Message store_message(const ParameterModel &model)
{
    Message message(wire::store_settings);
    // Appends one 32-bit word per stored row, in stored_rows order: five rows × 4 bytes = 20 bytes
    // after the command.
    for (ParameterRow row : stored_rows)
        message.add32(model.value(row));
    return message;
}

Message assign_message(const ParameterModel &model)
{
    std::array<std::optional<ParameterRow>, 4> buttons;
    // Whatever button_row returns for slots 0 to 3 fills the array. A slot with no row later goes
    // out as the empty-slot value.
    for (int slot = 0; slot < 4; ++slot)
        buttons[std::size_t(slot)] = model.button_row(slot);
    return assign_message(model, buttons, model.remote_function());
}

Message footswitch_message(const FootswitchChoice &choice)
{
    return footswitch_message(choice.short_bypasses, choice.long_bypasses);
}

} // namespace quorvane
