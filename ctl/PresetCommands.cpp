// kq5ctl's commands on the parameter words as a whole: preset files and the
// control slots.

#include "ctl/CtlParts.h"

#include "parameters/ControlMessages.h"
#include "parameters/EditRules.h"
#include "platform/Wait.h"
#include "presets/PresetFiles.h"
#include "protocol/Sender.h"

#include <QFileInfo>

namespace quorvane {

// Does nothing without --confirm. Any outcome other than unread or differs is accepted; those two
// end the run with exit_failed.
void Kq5Ctl::Parts::confirm_written(const WrittenState &written)
{
    if (!options.confirm)
        return;
    // The tool opens the port without the editor's Link, which the check
    // asks for; the reception tick that a link would start stays off.
    struct Linked {
        // c is declared before quiet, and members are initialised in declaration order, so c is
        // bound before pause_reception is called on it.
        DeviceConnection &c;
        DeviceConnection::ReceptionPause quiet;
        explicit Linked(DeviceConnection &connection) : c(connection), quiet(c.pause_reception())
        {
            // Construction marks the link opened and the destructor marks it closed, so the link
            // is closed again even when confirm throws.
            c.apply(LinkInput::opened);
        }
        ~Linked() { c.apply(LinkInput::closed); }
    } linked{connection};
    WriteConfirmation check(model, connection, link, console, dialogs);
    check.enabled = true;
    // The check sends any words it writes through this tool's own send_word.
    check.send_word = [this](ParameterRow row, std::uint32_t word) { send_word(row, word); };
    switch (check.confirm(written)) {
    case WriteConfirmation::Outcome::unread:
        throw Stop{exit_failed, confirm_text::unread(written.what)};
    case WriteConfirmation::Outcome::differs:
        throw Stop{exit_failed,
                   QStringLiteral("%1 not confirmed: the pedal reports other values than were written").arg(written.what)};
    default:
        break;
    }
}

PresetApplied Kq5Ctl::Parts::send_preset(const PresetWords &preset)
{
    // Only the words load_words reports as changed are handed to the check, and the store is sent
    // after it, so a failed confirmation throws before anything is stored.
    const PresetApplied applied = load_words(preset.words, Pacing::at_once);
    WrittenState written;
    written.what = confirm_text::preset;
    written.words = applied.changed;
    confirm_written(written);
    if (options.store)
        send_store();
    return applied;
}

int Kq5Ctl::Parts::preset(const QStringList &args)
{
    // Exactly two arguments are accepted: "save FILE" or "load FILE"; anything else is a usage
    // error.
    const bool save = args.size() == 2 && args[0] == QLatin1String("save");
    const bool load = args.size() == 2 && args[0] == QLatin1String("load");
    if (!save && !load)
        throw Stop{exit_usage, QStringLiteral("usage: kq5ctl preset save|load FILE")};
    const QString file = args[1];
    if (load) {
        // The file is read and checked, and the store question asked, before
        // the pedal is sent anything.
        const PresetFiles::ReadResult read = PresetFiles::read_preset_from(file);
        if (read.outcome != PresetFiles::ReadResult::read)
            throw Stop{exit_file, QStringLiteral("%1%2: %3").arg(preset_text::load_error, file, read.error)};
        {
            // A throwaway model, destroyed at the end of this block, tests that the text is a
            // preset without touching the live model.
            ParameterModel trial;
            if (!apply_preset_text(trial, read.text))
                throw Stop{exit_file, preset_text::not_a_preset + file};
        }
        if (options.store)
            ask_first(assign_text::store_question);
        request_status();
        console.print_to_console(read.text);
        const PresetWords words = parse_preset_text(read.text);
        // A text the trial model accepted can still yield no valid words here, which is refused as
        // not a preset.
        if (words.valid() == 0)
            throw Stop{exit_file, preset_text::not_a_preset + file};
        const PresetApplied applied = send_preset(words);
        const QString message = preset_loaded_message(applied, file);
        if (options.json)
            out_json(QJsonObject{{QStringLiteral("loaded"), file},
                                 {QStringLiteral("sent"), int(applied.changed.size())},
                                 {QStringLiteral("stored"), options.store},
                                 {QStringLiteral("message"), message}});
        else if (!options.quiet)
            out(message);
        return exit_ok;
    }
    // Saving reads the pedal's status first, so the file holds what the pedal reported in this
    // run.
    request_status();
    if (const QString error = write_preset_to(file, preset_text_of(model)); !error.isEmpty())
        throw Stop{exit_file, QStringLiteral("%1%2: %3").arg(preset_text::save_error, file, error)};
    if (options.json)
        out_json(QJsonObject{{QStringLiteral("saved"), file}});
    else if (!options.quiet)
        out(preset_text::saved + file);
    return exit_ok;
}

int Kq5Ctl::Parts::assign(const QStringList &args)
{
    static const QStringList slot_words = {QStringLiteral("i"), QStringLiteral("ii"), QStringLiteral("iii"),
                                           QStringLiteral("iv"), QStringLiteral("remote")};
    if (args.size() != 2)
        throw Stop{exit_usage, QStringLiteral("usage: kq5ctl assign I|II|III|IV|remote NAME|none")};
    // Slot names are matched case-insensitively to 0–4; failing that, a number 1–4 maps to 0–3.
    // "III" and "3" both give 2, "5" gives -1 and a usage error.
    int slot = slot_words.indexOf(args[0].toLower());
    if (slot < 0) {
        bool number = false;
        const int n = args[0].toInt(&number);
        slot = number && n >= 1 && n <= 4 ? n - 1 : -1;
    }
    if (slot < 0)
        throw Stop{exit_usage, QStringLiteral("no control slot \"%1\": give I, II, III, IV or remote").arg(args[0])};

    // The entry the slot's list would show.
    int entry = 0;
    const QString choice = args[1];
    if (choice.compare(QLatin1String("none"), Qt::CaseInsensitive) != 0) {
        if (slot == 4) {
            if (choice == QLatin1String("bypass"))
                entry = 1;
            else if (choice == QLatin1String("preset"))
                entry = 2;
            else
                throw Stop{exit_usage, QStringLiteral("the remote footswitch holds bypass, preset or none")};
        } else {
            const ParameterRow row = row_named(choice);
            const std::vector<ParameterRow> &rows = slot_rows(slot);
            const auto at = std::find(rows.begin(), rows.end(), row);
            if (at == rows.end()) {
                QStringList names;
                for (ParameterRow r : rows)
                    names << model.parameter_name(r);
                throw Stop{exit_usage, QStringLiteral("control %1 holds %2 or none")
                                           .arg(args[0].toUpper(), names.join(QStringLiteral(", ")))};
            }
            // Entries count from 1 in the order of slot_rows, so the third row of a slot's list
            // gives entry 3.
            entry = int(at - rows.begin()) + 1;
        }
    }

    // The question comes before request_status, so a refusal leaves the pedal untouched.
    ask_first(assign_text::assign_question);
    request_status();
    // Every other slot keeps what the pedal reported. The cuts follow the
    // instrument's tuning, as in the effect window.
    const int reported = model.slot_entry(slot);
    model.set_slot_entry(slot, entry);
    if (const std::optional<EditRefusal> refusal = slot_refusal(model, slot)) {
        model.set_slot_entry(slot, reported);
        throw Stop{exit_refused, refusal->text};
    }
    const Outcome<Message> written = send_assignments();
    // A failed send ends the run with exit_failed through fail.
    if (!written)
        fail(exit_failed, written.failure(), {});
    confirm_written(WrittenState::of_message(*written, confirm_text::assign));
    // The pause comes after the write and its check and before held_by reads the slot.
    pause_ms(assign_settle_ms);
    // The slot is printed as typed but upper-cased, so "iii" shows as "III" and "3" stays "3".
    const QString slot_name = slot == 4 ? QStringLiteral("remote") : args[0].toUpper();
    const QString held = held_by(slot);
    if (options.json)
        out_json(QJsonObject{{QStringLiteral("slot"), slot_name}, {QStringLiteral("holds"), held}});
    else if (!options.quiet)
        out(QStringLiteral("%1 = %2").arg(slot_name, held));
    return exit_ok;
}

} // namespace quorvane
