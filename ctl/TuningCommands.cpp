// kq5ctl's tuning and instrument commands, through the editor's own senders.

#include "ctl/CtlParts.h"

#include "parameters/EditRules.h"
#include "tuning/MidiChannelMessage.h"

namespace quorvane {

void Kq5Ctl::Parts::check_answered(const QString &what)
{
    // Refusals for want of a terminal or from a shared answer carry their own text. A No typed on
    // the terminal leaves refusal empty and becomes "WHAT: not sent".
    if (dialogs.refused_question)
        throw Stop{exit_refused, dialogs.refusal.isEmpty() ? what + QStringLiteral(": not sent") : dialogs.refusal};
}

int Kq5Ctl::Parts::tuning(const QStringList &args)
{
    const QString usage = QStringLiteral("usage: kq5ctl tuning upload | tuning set N [SEMITONE]");
    if (args.isEmpty())
        throw Stop{exit_usage, usage};
    if (args[0] == QLatin1String("upload") && args.size() == 1) {
        // The question is put before the status request, so a refusal sends nothing. The editor's
        // upload handler then finds the question answered.
        ask_first(tuning_upload_question);
        request_status();
        tunings.menuUploadTuningsDataClick();
        // If the handler's question was refused, this throws exit_refused instead of printing a
        // success report.
        check_answered(QStringLiteral("tuning data"));
        if (options.json)
            out_json(QJsonObject{{QStringLiteral("uploaded"), QStringLiteral("tuning data")}});
        else if (!options.quiet)
            out(QStringLiteral("tuning data uploaded"));
        return exit_ok;
    }
    if (args[0] != QLatin1String("set") || args.size() < 2 || args.size() > 3)
        throw Stop{exit_usage, usage};
    bool ok = false;
    const int n = args[1].toInt(&ok);
    // The accepted range is 0 to tuning_entry_count - 1, and 0 means no tuning. A non-number fails
    // the same way.
    if (!ok || n < 0 || n >= tuning_entry_count)
        throw Stop{exit_usage, QStringLiteral("a tuning is 0 (none) to %1").arg(tuning_entry_count - 1)};
    int semitone = 0;
    if (args.size() == 3) {
        // ok is reused, so "tuning set 3 x" fails on the semitone with the range message.
        semitone = args[2].toInt(&ok);
        if (!ok || semitone < min_semitone_variation || semitone > max_semitone_variation)
            throw Stop{exit_usage, QStringLiteral("a semitone shift is %1 to %2")
                                       .arg(min_semitone_variation)
                                       .arg(max_semitone_variation)};
    }
    ask_first(tuning_set_question);
    request_status();
    // "Set Tuning" sends what the model holds, as the effect window's lists set it.
    model.current_tuning = std::uint8_t(n);
    model.semitone_variation = std::int8_t(semitone);
    const Message written = tunings.btnSetTuningClick();
    check_answered(QStringLiteral("tuning"));
    confirm_written(WrittenState::of_message(written, confirm_text::tuning));
    if (options.json)
        out_json(QJsonObject{{QStringLiteral("tuning"), n}, {QStringLiteral("semitone"), semitone}});
    else if (!options.quiet)
        out(QStringLiteral("tuning %1, semitone %2").arg(n).arg(semitone));
    return exit_ok;
}

int Kq5Ctl::Parts::instrument(const QStringList &args)
{
    if (args.size() != 1 || (args[0] != QLatin1String("guitar") && args[0] != QLatin1String("bass")))
        throw Stop{exit_usage, QStringLiteral("usage: kq5ctl instrument guitar|bass")};
    ask_first(instrument_question);
    request_status();
    // The editor also keeps the choice in its preferences; the pedal is told
    // here only.
    instrument_selector.instrument_code = args[0] == QLatin1String("guitar") ? instrument_guitar : instrument_bass;
    instrument_selector.ChangeInstrument();
    check_answered(QStringLiteral("instrument"));
    if (options.json)
        out_json(QJsonObject{{QStringLiteral("instrument"), args[0]}});
    else if (!options.quiet)
        out(QStringLiteral("instrument ") + args[0]);
    return exit_ok;
}

int Kq5Ctl::Parts::midi_channel(const QStringList &args)
{
    // Only exactly one argument gives a caption; any other count leaves it empty for
    // midi_channel_byte to reject. Case is ignored, so "Omni" and "OMNI" are the same.
    const QString caption = args.size() == 1 ? args[0].toUpper() : QString();
    if (!midi_channel_byte(caption))
        throw Stop{exit_usage, QStringLiteral("usage: kq5ctl midi-channel omni|1..16")};
    request_status();
    // The failure is cleared after request_status, so the failure passed to fail() belongs to this
    // send alone.
    link.last_failure.reset();
    if (!send_midi_channel(link, console, caption))
        fail(exit_failed, link.last_failure, QStringLiteral("the MIDI channel could not be sent"));
    // The channel is echoed in lower case: "Omni" becomes "omni", and "7" stays "7".
    const QString channel = caption.toLower();
    if (options.json)
        out_json(QJsonObject{{QStringLiteral("midi_channel"), channel}});
    else if (!options.quiet)
        out(QStringLiteral("MIDI channel ") + channel);
    return exit_ok;
}

} // namespace quorvane
