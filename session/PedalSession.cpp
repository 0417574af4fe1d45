/*
 * Keeps the editor's session with one pedal: the constructor wires the link, connection, decoding,
 * upgrade and tunings together, and other methods pass on time limits, list bridges and open the
 * line. Parameter words go out through the writer, either throttled or at once. The assign,
 * footswitch and store messages are refused while the bootloader holds the line, are printed to
 * the console, and go through write. write turns a failed send into a Failure, preferring the one
 * the link recorded. Assign and store ask the user before anything is sent.
 */
#include "session/PedalSession.h"

#include "firmware/UpgradeWiring.h"
#include "parameters/ControlMessages.h"
#include "parameters/RowTraits.h"
#include "platform/Dialogs.h"
#include "platform/Wait.h"
#include "protocol/Sender.h"

namespace quorvane {

PedalSession::PedalSession(BridgeDriver &driver, Dialogs &dialogs)
    : link(driver, dialogs), connection(link, console, dialogs), m_dialogs(dialogs)
{
    // The link's log lines are printed on the session's console.
    link.log = [this](const QString &line) { console.print_to_console(line); };
    decoding.attach(connection);
    m_throttle_timer.setObjectName(QStringLiteral("Timer1"));
    m_upload_check_timer.setObjectName(QStringLiteral("UploadCheckTimer"));
    m_upload_check_timer.setInterval(pauses::upload_check_ms);
    // The tunings read the model's tuning and semitone shift through these lambdas each time, so
    // they always see the current values.
    tunings.setTuningSource([this] { return int(model.current_tuning); },
                            [this] { return int(model.semitone_variation); });
    wire_upgrade(upgrade, connection);
    // The history's words are the linked pedal's.
    QObject::connect(&connection, &DeviceConnection::linkChanged, &m_history, [this](bool linked) {
        // Losing the link empties the history, so words from one pedal are never replayed to
        // another.
        if (!linked)
            m_history.clear();
    });
}

void PedalSession::carry_builtin_effects()
{
    // A failed read is only printed, and the session then carries whatever lines the catalogue
    // holds.
    if (const Failed failed = catalogue.read_file_from_stream(QStringLiteral("octave")))
        console.print_to_console(failed->detail);
    connection.effects.carried_effects = [this] { return int(catalogue.resource_lines.size()); };
    decoding.effect_image_at = [this](int position) {
        // QList::value gives a default line for a position out of range rather than failing.
        return builtin_effect_image(catalogue.resource_lines.value(position));
    };
    // The first entry is the newest algorithm.
    connection.latest_algorithm_version = entry_algorithm(catalogue.resource_lines.value(0)).value_or(0);
}

void PedalSession::apply_limits(const TimeLimits &limits)
{
    // Each part that waits on the pedal or the bootloader gets its own share of the limits.
    connection.limits = limits;
    connection.reception.dump_timeout_ms = limits.memory_dump_ms;
    link.transmit_drain_ms = limits.transmit_drain_ms;
    upgrade.client().command_limits = limits.bootloader_command;
    upgrade.client().erase_limits = limits.bootloader_erase;
    upgrade.client().read_back_limits = limits.bootloader_read_back;
    effect_upload.limits = limits;
}

bool PedalSession::open_line(const Bridge &bridge)
{
    connection.device_serial_number = bridge.serial;
    connection.device_description = bridge.description;
    // The link is set to normal mode before LinkDevice, and the result is kept as whether the line
    // is open.
    link.SetLinkSettings(link_mode_normal);
    m_line_open = connection.LinkDevice();
    return m_line_open;
}

std::optional<QList<PedalSession::Bridge>> PedalSession::bridges()
{
    const D2XXUnit::BridgeListing listing = link.list_bridges();
    // A failed listing gives nothing, which callers can tell apart from an empty list; below, any
    // single bridge with a bad status is dropped.
    if (listing.status != FT_OK)
        return std::nullopt;
    QList<Bridge> found;
    for (const D2XXUnit::ListedBridge &bridge : listing.bridges)
        if (bridge.status == FT_OK)
            found.append({bridge.serial, bridge.description});
    return found;
}

bool PedalSession::refuse_edit(ParameterRow row, std::uint32_t word)
{
    // Returns true only when the value is refused, after telling the user; false lets the edit go
    // ahead.
    const std::optional<EditRefusal> refusal = value_refusal(model, row, word);
    if (!refusal)
        return false;
    m_dialogs.message(refusal->text);
    return true;
}

void PedalSession::send_word(ParameterRow row, std::uint32_t word, Pacing pacing)
{
    // Rows that are not sent parameters change nothing on the pedal.
    if (!is_sent_parameter(row))
        return;
    // Only dial rows paced as their control are throttled; everything else is written at once,
    // with true passed as write_now's third argument only for the two cut rows.
    if (is_dial_row(row) && pacing == Pacing::as_its_control)
        writer.write_throttled(row, word);
    else
        writer.write_now(row, word, row == ParameterRow::dominant_notes_cut || row == ParameterRow::high_notes_cut);
}

WordsLoaded PedalSession::load_words(const std::array<std::optional<std::uint32_t>, parameter_count> &words,
                                     Pacing pacing)
{
    // The model is updated and shown first, and then only the rows whose words changed are sent.
    const WordsLoaded loaded = quorvane::load_words(model, words);
    if (show_words)
        show_words();
    for (const auto &[row, word] : loaded.changed)
        send_word(row, word, pacing);
    return loaded;
}

Outcome<Message> PedalSession::write(const QString &step, const Message &message, bool purge_tx)
{
    // Cleared so that a failure left over from an earlier send is not reported for this one.
    link.last_failure.reset();
    if (send_message(link, console, message, purge_tx) == LineStatus::Ok)
        return message;
    if (link.last_failure)
        return *link.last_failure;
    // When the link recorded no reason, an I/O failure naming the message's bytes is returned.
    return Failure{step, FailureCause::io, QStringLiteral("the message %1 could not be sent").arg(message.hex())};
}

Failed PedalSession::ask(const QString &step, const QString &question)
{
    // Only No holds the message back: a box closed otherwise lets it go.
    if (m_dialogs.confirm(question) != Answer::No)
        return std::nullopt;
    // The refusal carries the question with a note that nothing was sent.
    return Failure{step, FailureCause::refused, question + QStringLiteral(" No: nothing sent")};
}

Outcome<Message> PedalSession::send_assignments()
{
    const QString step = QStringLiteral("assign");
    if (link.refuses_writers())
        return *link.last_failure; // the bootloader holds the line
    const Message message = assign_message(model);
    console.print_to_console(assign_text::assign_length_log + QString::number(message.bytes.size()));
    console.print_to_console(assign_text::assign_message_log + message.hex());
    // An incomplete assign message is never sent: the user is told, and the step ends as refused.
    if (!message.whole()) {
        m_dialogs.message(assign_text::assign_incomplete);
        return Failure{step, FailureCause::refused, assign_text::assign_incomplete};
    }
    if (const Failed no = ask(step, assign_text::assign_question))
        return *no;
    // What the console showed and the user confirmed, written now.
    return write(step, message);
}

Outcome<Message> PedalSession::send_footswitch_mode()
{
    const QString step = QStringLiteral("footswitch mode");
    if (link.refuses_writers())
        return *link.last_failure; // the bootloader holds the line
    const Message message = footswitch_message(model.footswitch);
    console.print_to_console(assign_text::footswitch_log + message.hex());
    console.print_to_console(message.hex());
    return write(step, message);
}

Outcome<Message> PedalSession::store_settings()
{
    const QString step = QStringLiteral("store");
    if (link.refuses_writers())
        return *link.last_failure; // the bootloader holds the line
    const Message message = store_message(model);
    console.print_to_console(assign_text::store_log + message.hex());
    console.print_to_console(QString::number(message.bytes.size()));
    if (const Failed no = ask(step, assign_text::store_question))
        return *no;
    // The store message is sent with purge_tx set to true.
    const Outcome<Message> written = write(step, message, true);
    // The pause is taken whether or not the write succeeded, before its outcome is returned.
    pause_ms(store_settle_ms); // the pedal writes its memory
    return written;
}

void PedalSession::HistoryTarget::show_parameters()
{
    // show_words is optional, so parameters are shown only when a view has set it.
    if (m_session.show_words)
        m_session.show_words();
}

} // namespace quorvane
