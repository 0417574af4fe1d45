#pragma once
// What the editor refuses to write to the pedal, and why: one answer that
// every front end asks (the effect window, undo and A/B, preset loads,
// kq5ctl) and shows in its own way.

#include "parameters/ParameterModel.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace quorvane {

namespace fx_text {
inline const QString assigned_refusal =
    QStringLiteral("This parameter is currently assigned and cannot be controlled from here");
inline const QString no_tuning_for_cut =
    QStringLiteral("Make sure you have uploaded a tuning before setting this parameter");
inline const QString no_tuning_for_slot =
    QStringLiteral("No tuning selected, Select a tuning before assigning this parameter");
inline const QString never_sent =
    QStringLiteral("1st Harmonic only shows the pedal's word; it is never sent");
inline const QString not_linked = QStringLiteral("No pedal is linked: choose Link first");
} // namespace fx_text

// The tuning list: "No Tuning Selected" (0) and eight tunings; the semitone
// shift from -5 to +3.
inline constexpr int tuning_entry_count = 9;
inline constexpr int min_semitone_variation = -5;
inline constexpr int max_semitone_variation = 3;

// "1st Harmonic" only shows the pedal's word: nothing ever sends it.
inline constexpr bool is_sent_parameter(ParameterRow row)
{
    return row != ParameterRow::first_harmonic;
}

// What the line lets through, as the link knows it.
struct LineFacts {
    bool linked = true;
    bool bootloader_holds_line = false;
};

// Why an edit is not written.
enum class RefusalCause {
    never_sent,         // "1st Harmonic" only shows the pedal's word
    unlinked,           // no pedal is linked
    assigned,           // a control slot holds the row
    cut_without_tuning, // a cut set on, or put on a slot, with no tuning chosen
    bootloader_holds,   // the pedal's bootloader holds the line
    no_address,         // no effect image has given the row a DSP address
};

struct EditRefusal {
    RefusalCause cause;
    QString text; // what the user is told
};

// Whether writing `word` to `row` is refused, and why; the first reason in
// this order: never sent, unlinked, assigned, cut without tuning, bootloader
// on the line, no address. While a requested report fills the model
// (updating_from_pedal) an assigned row is taken as the pedal reports it.
std::optional<EditRefusal> edit_refusal(const ParameterModel &model, ParameterRow row, std::uint32_t word,
                                        const LineFacts &line = {});

// The same for the rules of the model alone (assigned, cut without tuning,
// never sent), for a path that meets the line and the address later.
std::optional<EditRefusal> value_refusal(const ParameterModel &model, ParameterRow row, std::uint32_t word);

// Whether a control slot may hold what the model says it holds: the cuts of
// CTRL III and CTRL IV need the instrument's tuning.
std::optional<EditRefusal> slot_refusal(const ParameterModel &model, int slot);

// The console line of a row that has no DSP address yet.
QString no_address_text(const ParameterModel &model, ParameterRow row, std::uint32_t word);

} // namespace quorvane
