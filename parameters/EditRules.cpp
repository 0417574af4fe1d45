/*
 * Decides whether a word may be written to a row, returning an optional refusal with a cause and
 * the text to show. edit_refusal wraps value_refusal with the link, bootloader and address checks,
 * so both agree on never-sent, assigned and cut rows. slot_refusal applies the cut rule to
 * whichever row a control slot holds.
 */
#include "parameters/EditRules.h"

#include "protocol/Codec.h"
#include "usb/D2XXUnit.h"

namespace quorvane {

namespace {

bool is_cut(ParameterRow row)
{
    return row == ParameterRow::dominant_notes_cut || row == ParameterRow::high_notes_cut;
}

} // namespace

std::optional<EditRefusal> value_refusal(const ParameterModel &model, ParameterRow row, std::uint32_t word)
{
    if (!is_sent_parameter(row))
        return EditRefusal{RefusalCause::never_sent, fx_text::never_sent};
    // While updating_from_pedal is set, an assigned row is let through so that a report can fill
    // it.
    if (model.is_assigned(row) && !model.updating_from_pedal)
        return EditRefusal{RefusalCause::assigned, fx_text::assigned_refusal};
    // Turning a cut off (word 0) is allowed without a tuning; only a nonzero word is refused.
    if (is_cut(row) && word != 0 && model.current_tuning == no_tuning_index)
        return EditRefusal{RefusalCause::cut_without_tuning, fx_text::no_tuning_for_cut};
    return std::nullopt;
}

std::optional<EditRefusal> edit_refusal(const ParameterModel &model, ParameterRow row, std::uint32_t word,
                                        const LineFacts &line)
{
    if (!is_sent_parameter(row))
        return EditRefusal{RefusalCause::never_sent, fx_text::never_sent};
    if (!line.linked)
        return EditRefusal{RefusalCause::unlinked, fx_text::not_linked};
    if (std::optional<EditRefusal> r = value_refusal(model, row, word))
        return r;
    if (line.bootloader_holds_line)
        return EditRefusal{RefusalCause::bootloader_holds, bootloader_busy_text};
    // The address check runs after the bootloader check, so an unaddressed row on a held line
    // reports the bootloader instead.
    if (!model.has_image_address(row))
        return EditRefusal{RefusalCause::no_address, no_address_text(model, row, word)};
    return std::nullopt;
}

std::optional<EditRefusal> slot_refusal(const ParameterModel &model, int slot)
{
    const std::optional<ParameterRow> row = model.button_row(slot);
    // A slot with no row, or one holding a row that is not a cut, is never refused here.
    if (row && is_cut(*row) && model.current_tuning == no_tuning_index)
        return EditRefusal{RefusalCause::cut_without_tuning, fx_text::no_tuning_for_slot};
    return std::nullopt;
}

QString no_address_text(const ParameterModel &model, ParameterRow row, std::uint32_t word)
{
    return QStringLiteral("%1 set to %2, not sent: no effect image has given it a DSP address yet")
        .arg(model.parameter_name(row), hex8(word));
}

} // namespace quorvane
