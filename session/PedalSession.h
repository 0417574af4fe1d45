#pragma once
// The pedal session: the editor's core put together once, for every front
// end (the editor's windows, kq5ctl, the soak, the tests' rigs). It owns the
// link, the console log, the connection, the parameter model, the status
// decoding, the effect catalogue, the DSP writer, the edit history and the
// subsystems that talk to the pedal (tunings, instrument, effect upload,
// firmware upgrade, settings erase), wired together. It answers the
// questions every front end asks the same way (which bridges are there,
// whether an edit is refused and why) and does what every front end does on
// the pedal the same way: write a word, bring a set of words in, assign the
// control slots, set the footswitch mode, store. A front end adds only its
// own way of showing and asking.

#include "common/ConsoleLog.h"
#include "effects/Catalogue.h"
#include "effects/EffectUpload.h"
#include "firmware/SettingsErase.h"
#include "firmware/UpgradeProcedure.h"
#include "parameters/DspWriter.h"
#include "parameters/EditHistory.h"
#include "parameters/EditRules.h"
#include "parameters/ParameterModel.h"
#include "parameters/StatusDecoding.h"
#include "parameters/WordLoad.h"
#include "platform/Failure.h"
#include "protocol/DeviceConnection.h"
#include "protocol/TimeLimits.h"
#include "tuning/Instrument.h"
#include "tuning/Tunings.h"
#include "usb/D2XXUnit.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

namespace quorvane {

class BridgeDriver;
class Dialogs;

class PedalSession {
public:
    // The link writes its console lines to the session's console; the
    // decoders read the status reply into the model.
    PedalSession(BridgeDriver &driver, Dialogs &dialogs);
    PedalSession(const PedalSession &) = delete;
    PedalSession &operator=(const PedalSession &) = delete;

    // For a front end without the editor's effect list: the catalogue read
    // from the built-in list, the connection told how many effects it
    // carries and the newest algorithm among them, the decoders given the
    // effect addresses from the catalogue's images.
    void carry_builtin_effects();

    ConsoleLog console;
    D2XXUnit link;
    DeviceConnection connection;
    ParameterModel model;
    StatusDecoding decoding{model, console};
    Catalogue catalogue;

private:
    Dialogs &m_dialogs;
    bool m_line_open = false;
    QObject m_throttle_parent;
    QTimer m_throttle_timer;

public:
    DspWriter writer{model, link, console, m_throttle_timer, &m_throttle_parent};
    // The dial throttle's timer, "Timer1": the effect window that edits
    // through this session holds it as its child while it lives.
    QTimer &throttle_timer() { return m_throttle_timer; }

    // "Upload Tuning Data" and "Set Tuning" (the tuning and semitone shift
    // the model holds), and the instrument the pedal is told.
    Tunings tunings{link, console, m_dialogs};
    InstrumentSelector instrument_selector{link, console, m_dialogs};

private:
    QTimer m_upload_check_timer;

public:
    // An effect image into the pedal's DSP; its 5-second failure marker is
    // "UploadCheckTimer".
    EffectUpload effect_upload{link, console, m_dialogs, connection, m_upload_check_timer};
    QTimer &upload_check_timer() { return m_upload_check_timer; }
    // The firmware through the microcontroller's bootloader, wired to the
    // connection (its status requests, the bootloader's hand-shake).
    UpgradeProcedure upgrade{link, console, m_dialogs, connection};
    // "Erase Settings" and the console's memory erase.
    SettingsErase settings_erase{link, console, m_dialogs};

    // Every bound of every exchange from the one table: the connection's,
    // its reception's, the line's, the upgrade's and the upload's.
    void apply_limits(const TimeLimits &limits);

    struct Bridge {
        QString serial;
        QString description;
    };
    // The bridges the driver lists now, in its order; a bridge whose serial
    // number or description cannot be read is passed over. nullopt when
    // the bridges cannot be counted.
    std::optional<QList<Bridge>> bridges();

    // Opens the line to a bridge in the pedal's normal mode, as Link does,
    // for a front end that asks for the status itself and drives no link
    // controls. False, having said why, when it did not open.
    bool open_line(const Bridge &bridge);
    // Linked through the connection, or the line opened as above.
    bool line_open() const { return m_line_open || connection.is_linked(); }

    // What the line lets through now.
    LineFacts line_facts() const { return {line_open(), link.bootloader_holds_line()}; }
    // Whether writing `word` to `row` is refused now, and why.
    std::optional<EditRefusal> edit_refusal(ParameterRow row, std::uint32_t word) const
    {
        return quorvane::edit_refusal(model, row, word, line_facts());
    }
    // Whether `word` may go to `row` by the model's rules; refused, the
    // reason is shown (the effect window's message box, kq5ctl's note).
    bool refuse_edit(ParameterRow row, std::uint32_t word);

    // --- what every front end does on the pedal ---

    // How a dial's word goes out: through the 100 ms throttle, as the
    // window's dials write, or at once (a front end that does not wait for
    // the throttle's tick).
    enum class Pacing { as_its_control, at_once };
    // Writes a row's word to the DSP as its control writes it: a dial's per
    // `pacing`, a switch's or a list's at once (the cuts with their console
    // line). "1st Harmonic" is never sent: its dial only shows the pedal's word.
    void send_word(ParameterRow row, std::uint32_t word, Pacing pacing = Pacing::as_its_control);

    // Brings a set of words in with the preset load's rule (a row a control
    // slot holds keeps the pedal's word; a row without a word stays), shows
    // them and sends every changed row.
    WordsLoaded load_words(const std::array<std::optional<std::uint32_t>, parameter_count> &words,
                           Pacing pacing = Pacing::as_its_control);

    // "Assign": the assign message composed from the model's slots (its
    // length and hex on the console), refused when it comes short, asked,
    // then written. The message written, or why not.
    Outcome<Message> send_assignments();
    // "Set Footswitch Mode": the model's footswitch choice composed (its hex
    // on the console) and written.
    Outcome<Message> send_footswitch_mode();
    // "Save Parameters": the store message composed (its hex and length on
    // the console), asked, written with the transmit queue purged first,
    // and the pedal given its time to write its memory.
    Outcome<Message> store_settings();

    // Shows the model's words again after the session changed them (the
    // history, a load); the effect window sets it while it lives.
    std::function<void()> show_words;

    // Undo, redo and A/B of the parameter words. A status report the window
    // shows and unlinking clear it.
    EditHistory &history() { return m_history; }

private:
    // What the history edits: this session's model, rules and writer.
    class HistoryTarget : public EditTarget {
    public:
        explicit HistoryTarget(PedalSession &session) : m_session(session) {}
        ParameterModel &model() override { return m_session.model; }
        bool writers_refused() override { return m_session.link.refuses_writers(); }
        bool edit_refused(ParameterRow row, std::uint32_t word) override { return m_session.refuse_edit(row, word); }
        void show_parameters() override;
        void send_parameter_word(ParameterRow row, std::uint32_t word) override { m_session.send_word(row, word); }

    private:
        PedalSession &m_session;
    };
    // Writes a composed message; the message, or the line's failure.
    Outcome<Message> write(const QString &step, const Message &message, bool purge_tx = false);
    // The user's answer to a question: No is a refusal.
    Failed ask(const QString &step, const QString &question);

    HistoryTarget m_history_target{*this};
    EditHistory m_history{m_history_target, nullptr};
};

} // namespace quorvane
