/*
 * Carries out each kq5ctl command against one pedal and turns every failure into an exit code and
 * a message. Any step that cannot go on throws Stop{code, text}; run_quietly and bridges catch it
 * and make it a Result, and run prints that Result through report_error. Most commands first call
 * request_status, which chooses a bridge, opens it and fills `report` and the model. The set,
 * footswitch and console commands then send words or raw messages on that link. The constructor
 * builds the drivers the bridges are listed from, and run_quietly finds the command in a table,
 * runs it and closes the link afterwards.
 */
#include "ctl/Kq5Ctl.h"

#include "ctl/CtlParts.h"

#include "ctl/CommandTable.h"

#include "common/ConsoleLog.h"
#include "ctl/TerminalDialogs.h"
#include "effects/Catalogue.h"
#include "firmware/FirmwareImages.h"
#include "parameters/ControlMessages.h"
#include "parameters/DialMapping.h"
#include "parameters/DspWriter.h"
#include "parameters/EditRules.h"
#include "parameters/ParameterModel.h"
#include "parameters/Readout.h"
#include "parameters/RowTraits.h"
#include "parameters/StatusDecoding.h"
#include "platform/LatencyTimer.h"
#include "platform/Wait.h"
#include "protocol/Codec.h"
#include "protocol/DeviceConnection.h"
#include "protocol/Sender.h"
#include "protocol/WireFormat.h"
#include "simulator/SimulatorDriver.h"
#include "usb/CompositeDriver.h"
#include "usb/D2XXUnit.h"
#include "usb/SerialPortDriver.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <unistd.h>
#include <optional>

namespace quorvane {

namespace {

// Slot names in slot order, used as JSON keys and in the text status line; the last slot is the
// one held_by reads as the remote's function rather than a button's row.
const char *const slot_names[assign_slot_count] = {"I", "II", "III", "IV", "remote"};

// What the pedal says nothing to: no status reply at all.
const QString silent_pedal_text =
    QStringLiteral("The pedal did not answer: check that it is powered, plugged in and on this port.");

// A row's word in the terms of its control: a level, a step, on or off, or
// semitones; a word that is none of its control's is given as its hex.
QJsonValue value_of(ParameterRow row, std::uint32_t word)
{
    // The JSON value of a word: a step index for stepped rows, the bits above dial_word_shift for
    // level rows (the reverse of parse_value's `n << dial_word_shift`), and the readout for every
    // other kind.
    switch (row_kind(row)) {
    case RowKind::stepped: return int(word_to_step(word, row_steps(row)));
    case RowKind::level: return int(word >> dial_word_shift);
    default: return parameter_readout(row, word);
    }
}

// What a word means to its control, as set echoes it: "step 12", "level
// 510", "+5 semitones", "on"; empty for a word that is none of its control's.
QString meaning_of(ParameterRow row, std::uint32_t word)
{
    // A word the wire table gives no meaning for yields an empty string, and set then echoes only
    // the hex word.
    switch (row_kind(row)) {
    case RowKind::stepped: return QStringLiteral("step %1").arg(word_to_step(word, row_steps(row)));
    case RowKind::level: return QStringLiteral("level %1").arg(word >> dial_word_shift);
    default: return wire::word_meaning(row_traits(row), word).value_or(QString());
    }
}

} // namespace

// With --json an error is one compact object {"error", "exit"} on a single stderr line, so a
// script can parse it; otherwise it is a "kq5ctl: " line, and usage errors add a pointer to
// --help.
void report_error(int code, const QString &text, bool json)
{
    if (json) {
        const QJsonDocument doc(QJsonObject{{QStringLiteral("error"), text}, {QStringLiteral("exit"), code}});
        std::fputs(doc.toJson(QJsonDocument::Compact).append('\n').constData(), stderr);
        return;
    }
    std::fputs(qPrintable(QStringLiteral("kq5ctl: ") + text + QLatin1Char('\n')), stderr);
    if (code == exit_usage)
        std::fputs("Try 'kq5ctl --help'.\n", stderr);
}

// Turns off report_usb_errors on the link before listing; when the session's listing fails (an
// empty optional), that becomes exit_no_pedal.
QList<Kq5Ctl::Parts::Bridge> Kq5Ctl::Parts::bridges()
{
    link.report_usb_errors = false;
    const std::optional<QList<Bridge>> found = PedalSession::bridges();
    if (!found)
        throw Stop{exit_no_pedal, QStringLiteral("the bridges could not be listed")};
    return *found;
}

// Works out one serial to look for, then matches it exactly. With no serial asked for, only a list
// holding exactly one bridge picks a pedal by itself.
Kq5Ctl::Parts::Bridge Kq5Ctl::Parts::choose_pedal()
{
    const QList<Bridge> listed = bridges();
    QString wanted = options.serial;
    // --simulator takes the simulator's serial even if --serial was also given.
    if (options.simulator)
        wanted = QString::fromLatin1(SimulatorDriver::serial_number);
    else if (wanted.isEmpty() && options.ports.size() == 1)
        wanted = QStringLiteral("PORT1");
    if (!wanted.isEmpty()) {
        for (const Bridge &b : listed)
            if (b.serial == wanted)
                return b;
        // When a port was named, the error speaks of the port rather than of a serial the user
        // never typed.
        if (!options.port.isEmpty())
            throw Stop{exit_no_pedal, QStringLiteral("no pedal at %1").arg(options.port)};
        throw Stop{exit_no_pedal, QStringLiteral("no bridge with serial number %1").arg(wanted)};
    }
    if (listed.isEmpty())
        throw Stop{exit_no_pedal, QStringLiteral("no pedal found (give --port PATH or --simulator)")};
    // Several bridges and no serial are not guessed between: the error lists each as "serial
    // (description)" so the user can pass --serial.
    if (listed.size() > 1) {
        QStringList serials;
        for (const Bridge &b : listed)
            serials << QStringLiteral("%1 (%2)").arg(b.serial, b.description);
        throw Stop{exit_no_pedal,
                   QStringLiteral("%1 bridges found, choose one with --serial: %2")
                       .arg(listed.size())
                       .arg(serials.join(QStringLiteral(", ")))};
    }
    return listed.first();
}

// Never returns. A refused failure always exits with exit_refused, whatever code the caller gave;
// with no failure recorded, the fallback text goes out with the given code.
void Kq5Ctl::Parts::fail(int code, const Failed &failure, const QString &fallback)
{
    if (!failure)
        throw Stop{code, fallback};
    throw Stop{failure->cause == FailureCause::refused ? exit_refused : code, failure->detail};
}

// Throws if the bridge cannot be opened. errno is read straight after access(), so it describes
// that call; EACCES on a named port gets the udev/dialout hint, and anything else reports the
// connection's last failure or "could not open".
void Kq5Ctl::Parts::link_pedal()
{
    const Bridge pedal = choose_pedal();
    if (!open_line(pedal)) {
        // The usual reason on a fresh system: the port is not the user's.
        if (!options.port.isEmpty() && ::access(QFile::encodeName(options.port).constData(), R_OK | W_OK) != 0 &&
            errno == EACCES)
            throw Stop{exit_no_pedal, QStringLiteral("permission denied on %1: install the editor's udev rule and "
                                                     "plug the pedal in again, or join the group dialout")
                                          .arg(options.port)};
        fail(exit_no_pedal, connection.last_failure, QStringLiteral("could not open ") + pedal.description);
    }
}

// Links the pedal and asks for its status, throwing exit_failed if no report arrives. Both
// last_failure fields and the dialog messages are cleared first, so any failure or message seen
// afterwards comes from this request.
void Kq5Ctl::Parts::request_status()
{
    link_pedal();
    dialogs.messages.clear();
    link.last_failure.reset();
    connection.last_failure.reset();
    QObject::connect(&connection, &DeviceConnection::statusReported, &connection,
                     [this](const StatusReport &r) { report = r; });
    // `report` is checked right after this call, so the statusReported slot must have run during
    // RequestDeviceStatus for the command to go on.
    connection.RequestDeviceStatus();
    // A bare "no answer" is replaced by silent_pedal_text. Every message ends with the resume
    // command for the newest firmware the tool carries, since a pedal in its bootloader also stays
    // silent.
    if (!report) {
        // First what a player checks; the bootloader is the rare case.
        QString why = connection.last_failure ? connection.last_failure->detail : no_answer_text;
        if (why == no_answer_text)
            why = silent_pedal_text;
        throw Stop{exit_failed, why + QStringLiteral(" If it waits in its bootloader, '%1' writes its firmware.")
                                          .arg(resume_command(firmware_versions.back()))};
    }
    // What the editor would have shown in a box (an upgrade it needs, say).
    if (!options.quiet) {
        // Messages the editor raised while decoding the status are printed as notes unless
        // --quiet; they are cleared in either case so the next step starts empty.
        for (const QString &m : std::as_const(dialogs.messages))
            note(m);
    }
    dialogs.messages.clear();
}

// Matches the parameter's name or its alias, ignoring case, and returns the first row that
// matches. get and set call it before linking, so a mistyped name never opens the pedal.
ParameterRow Kq5Ctl::Parts::row_named(const QString &name) const
{
    for (int i = 0; i < parameter_count; ++i) {
        const QString n = model.parameter_name(ParameterRow(i));
        if (name.compare(n, Qt::CaseInsensitive) == 0 || name.compare(alias_of(n), Qt::CaseInsensitive) == 0)
            return ParameterRow(i);
    }
    throw Stop{exit_usage, QStringLiteral("no parameter \"%1\" (see 'kq5ctl names')").arg(name)};
}

// Turns a value typed for a row into its wire word. The forms are tried in order: raw hex word,
// semitones (pitch rows only), level:N or step:N, then on/off. Anything else is a usage error
// whose hint depends on the row's kind.
std::uint32_t Kq5Ctl::Parts::parse_value(ParameterRow row, const QString &text) const
{
    // At most eight hex digits, so the base-16 toUInt below always fits a 32-bit word.
    static const QRegularExpression word_form(QStringLiteral("^0[xX]([0-9A-Fa-f]{1,8})$"));
    // At most five digits keeps toUInt in range; the per-row limits are checked afterwards.
    static const QRegularExpression number_form(QStringLiteral("^(level|step):([0-9]{1,5})$"));
    static const QRegularExpression semitone_form(QStringLiteral("^[+-]?[0-9]{1,3}$"));
    // A raw word is returned for any row with no range check; set then runs it through
    // writer.wire_word.
    if (const auto m = word_form.match(text); m.hasMatch())
        return m.captured(1).toUInt(nullptr, 16);
    const QString name = model.parameter_name(row);
    const RowTraits &traits = row_traits(row);
    // The pitch list's entries run from -reach to +reach semitones.
    const int reach = int(traits.list.size() - 1) / 2;
    // On any row that is not a pitch row, a bare number such as "5" fits no form and ends in the
    // last error.
    if (traits.kind == RowKind::pitch && semitone_form.match(text).hasMatch()) {
        // An entry of the effect window's pitch list.
        const int semitones = text.toInt();
        if (semitones < -reach || semitones > reach)
            throw Stop{exit_usage, QStringLiteral("%1 is -%2 to +%2 semitones").arg(name).arg(reach)};
        return traits.list[std::size_t(semitones + reach)];
    }
    if (const auto m = number_form.match(text); m.hasMatch()) {
        const std::uint32_t n = m.captured(2).toUInt();
        if (m.captured(1) == QLatin1String("level")) {
            // level:N is accepted on every row with a dial, stepped rows included, and must lie
            // between 0 and dial_max_level.
            if (!is_dial_row(row))
                throw Stop{exit_usage, QStringLiteral("%1 has no dial: give a word or on/off").arg(name)};
            if (n > std::uint32_t(dial_max_level))
                throw Stop{exit_usage, QStringLiteral("a level is 0 to %1").arg(dial_max_level)};
            return n << dial_word_shift;
        }
        const std::uint32_t steps = traits.steps;
        if (traits.kind != RowKind::stepped)
            throw Stop{exit_usage, QStringLiteral("%1 has no steps: give a level or a word").arg(name)};
        // Steps run from 0 to `steps` inclusive, so "step:N" with N equal to steps is still
        // accepted.
        if (n > steps)
            throw Stop{exit_usage, QStringLiteral("%1 has steps 0 to %2").arg(name).arg(steps)};
        return stepped_dial_word(n, steps);
    }
    // "on" and "off" are only accepted on rows of kind on_off, and map to that row's own on or off
    // word.
    if (text == QLatin1String("on") || text == QLatin1String("off")) {
        if (traits.kind == RowKind::on_off)
            return text == QLatin1String("on") ? traits.on_word : traits.off_word;
        throw Stop{exit_usage, QStringLiteral("%1 is not switched on or off").arg(name)};
    }
    if (traits.kind == RowKind::pitch)
        throw Stop{exit_usage,
                   QStringLiteral("\"%1\" is no value: give semitones -%2..+%2 or 0xWORD").arg(text).arg(reach)};
    throw Stop{exit_usage, QStringLiteral("\"%1\" is no value: give 0xWORD, level:N, step:N, on or off").arg(text)};
}

// Asks a question once per run. --yes or an earlier yes to the same text skips it, and any answer
// other than No is recorded as answered. dialogs.refusal is cleared first, so refusal text can
// only come from this confirm. On No the caller's refusal wins, then the dialog's own, then the
// question followed by "No: nothing sent".
void Kq5Ctl::Parts::ask_first(const QString &question, const QString &refusal)
{
    if (dialogs.assume_yes || dialogs.answered.contains(question))
        return;
    dialogs.refusal.clear();
    if (dialogs.confirm(question) == Answer::No) {
        QString why = refusal;
        if (why.isEmpty())
            why = dialogs.refusal.isEmpty() ? question + QStringLiteral(" No: nothing sent") : dialogs.refusal;
        throw Stop{exit_refused, why};
    }
    dialogs.answered << question;
}

// A failed store is thrown through fail with an empty fallback, so the failure's own detail is the
// message.
void Kq5Ctl::Parts::send_store()
{
    if (const Outcome<Message> stored = store_settings(); !stored)
        fail(exit_failed, stored.failure(), {});
}

// Reads only the bridge listing and never opens a pedal, so it works while another program holds
// the port.
int Kq5Ctl::Parts::list()
{
    const QList<Bridge> found = bridges();
    if (options.json) {
        QJsonArray array;
        for (const Bridge &b : found)
            array.append(QJsonObject{{QStringLiteral("serial"), b.serial},
                                     {QStringLiteral("description"), b.description}});
        out_json(array);
    } else {
        for (const Bridge &b : found)
            out(b.serial + QLatin1Char('\t') + b.description);
    }
    return exit_ok;
}

// Prints each row's accepted value forms in the words parse_value takes; rows of kind other keep
// "word", meaning only 0xWORD applies.
int Kq5Ctl::Parts::names()
{
    QJsonArray array;
    for (int i = 0; i < parameter_count; ++i) {
        const auto row = ParameterRow(i);
        const QString name = model.parameter_name(row);
        const RowTraits &traits = row_traits(row);
        QString kind = QStringLiteral("word");
        switch (traits.kind) {
        case RowKind::stepped: kind = QStringLiteral("level, step:0..%1").arg(traits.steps); break;
        case RowKind::level: kind = QStringLiteral("level:0..%1").arg(dial_max_level); break;
        case RowKind::pitch:
            // Same half-list-size reach that parse_value enforces.
            kind = QStringLiteral("semitones -%1..+%1").arg(int(traits.list.size() - 1) / 2);
            break;
        case RowKind::on_off: kind = QStringLiteral("on, off"); break;
        case RowKind::other: break;
        }
        if (options.json)
            array.append(QJsonObject{{QStringLiteral("name"), name},
                                     {QStringLiteral("alias"), alias_of(name)},
                                     {QStringLiteral("values"), kind}});
        else
            out(QStringLiteral("%1%2%3").arg(name, -20).arg(alias_of(name), -20).arg(kind));
    }
    if (options.json)
        out_json(array);
    return exit_ok;
}

// Reads only the model, so it means something only after a status report or an assign has filled
// it. The last slot shows the remote's function, and any other slot shows the name of its button's
// row, or "none".
QString Kq5Ctl::Parts::held_by(int slot) const
{
    // What the model says the slot holds, after the report or an assign.
    if (slot == assign_slot_count - 1) {
        switch (model.remote_function()) {
        case RemoteFunction::bypass: return QStringLiteral("bypass");
        case RemoteFunction::change_preset: return QStringLiteral("preset");
        case RemoteFunction::none: break;
        }
        return QStringLiteral("none");
    }
    const std::optional<ParameterRow> row = model.button_row(slot);
    return row ? model.parameter_name(*row) : QStringLiteral("none");
}

int Kq5Ctl::Parts::status()
{
    request_status();
    return print_status();
}

// Dereferences `report`, so it must only run after a status report has arrived. Bit value 2 of
// footswitch_mode makes a short press select presets and bit value 1 makes a long press bypass:
// mode 3 gives short preset, long bypass; mode 0 gives short bypass, long preset.
QJsonObject Kq5Ctl::Parts::status_object()
{
    const StatusReport &r = *report;
    const int mode = decoding.footswitch_mode;
    const QString short_press = mode & 2 ? QStringLiteral("preset") : QStringLiteral("bypass");
    const QString long_press = mode & 1 ? QStringLiteral("bypass") : QStringLiteral("preset");
    QJsonObject held_by_slot;
    for (int slot = 0; slot < assign_slot_count; ++slot) {
        held_by_slot.insert(QLatin1String(slot_names[slot]), held_by(slot));
    }
    QJsonObject parameters, values;
    for (int i = 0; i < parameter_count; ++i) {
        const auto row = ParameterRow(i);
        // Every parameter appears twice: as its raw eight-digit hex word under "parameters" and as
        // value_of's reading under "values".
        parameters.insert(model.parameter_name(row), hex8(model.value(row)));
        values.insert(model.parameter_name(row), value_of(row, model.value(row)));
    }
    QJsonObject o{{QStringLiteral("firmware"), r.firmware},
                  {QStringLiteral("algorithm"), r.algorithm_version},
                  {QStringLiteral("effect"), r.effect_number},
                  {QStringLiteral("footswitch"),
                   QJsonObject{{QStringLiteral("short"), short_press}, {QStringLiteral("long"), long_press}}},
                  {QStringLiteral("slots"), held_by_slot},
                  {QStringLiteral("tuning"), int(model.current_tuning)},
                  {QStringLiteral("semitone"), int(model.semitone_variation)},
                  {QStringLiteral("parameters"), parameters},
                  {QStringLiteral("values"), values}};
    // Bypass is only reported when this firmware's status layout has a bypass field and the report
    // holds that many values; otherwise the key is left out.
    if (const wire::StatusLayout layout = wire::status_layout(r.firmware);
        layout.has_bypass_state() && int(r.values.size()) > layout.bypass_at)
        o.insert(QStringLiteral("bypass"), r.values[std::size_t(layout.bypass_at)] != 0);
    return o;
}

// The text form is built from the same object as the JSON, so both show the same firmware,
// footswitch and slot values.
int Kq5Ctl::Parts::print_status()
{
    const QJsonObject o = status_object();
    if (options.json) {
        out_json(o);
        return exit_ok;
    }
    const QJsonObject footswitch = o.value(QStringLiteral("footswitch")).toObject();
    const QJsonObject held_by_slot = o.value(QStringLiteral("slots")).toObject();
    out(QStringLiteral("firmware    %1").arg(o.value(QStringLiteral("firmware")).toInt()));
    out(QStringLiteral("algorithm   %1").arg(o.value(QStringLiteral("algorithm")).toString()));
    out(QStringLiteral("effect      %1").arg(o.value(QStringLiteral("effect")).toInt()));
    out(QStringLiteral("footswitch  short: %1, long: %2")
            .arg(footswitch.value(QStringLiteral("short")).toString(),
                 footswitch.value(QStringLiteral("long")).toString()));
    QStringList slot_texts;
    for (int slot = 0; slot < assign_slot_count; ++slot)
        slot_texts << QStringLiteral("%1 %2").arg(QLatin1String(slot_names[slot]),
                                                  held_by_slot.value(QLatin1String(slot_names[slot])).toString());
    out(QStringLiteral("slots       ") + slot_texts.join(QStringLiteral(", ")));
    // Tuning and semitone come straight from the model here, not from the object built above.
    out(QStringLiteral("tuning      %1, semitone %2").arg(model.current_tuning).arg(model.semitone_variation));
    if (o.contains(QStringLiteral("bypass")))
        out(QStringLiteral("bypass      %1")
                .arg(o.value(QStringLiteral("bypass")).toBool() ? QStringLiteral("on") : QStringLiteral("off")));
    for (int i = 0; i < parameter_count; ++i) {
        const auto row = ParameterRow(i);
        out(QStringLiteral("%1 0x%2  %3")
                .arg(model.parameter_name(row), -20)
                .arg(hex8(model.value(row)), parameter_readout(row, model.value(row))));
    }
    return exit_ok;
}

int Kq5Ctl::Parts::get(const QStringList &args)
{
    if (args.size() != 1)
        throw Stop{exit_usage, QStringLiteral("usage: kq5ctl get NAME")};
    // The name is resolved before linking, so a wrong name costs no connection.
    const ParameterRow row = row_named(args[0]);
    request_status();
    const std::uint32_t word = model.value(row);
    if (options.json)
        out_json(QJsonObject{{QStringLiteral("name"), model.parameter_name(row)},
                             {QStringLiteral("word"), hex8(word)},
                             {QStringLiteral("value"), value_of(row, word)},
                             {QStringLiteral("meaning"), meaning_of(row, word)}});
    else
        out(QStringLiteral("0x%1  %2").arg(hex8(word), parameter_readout(row, word)));
    return exit_ok;
}

// Checks run from cheapest to those that need the pedal: parse, word validity, never-sent rows,
// the store question, then status and the remaining edit refusals. A refusal at any of these
// stages sends nothing.
int Kq5Ctl::Parts::set(const QStringList &args)
{
    if (args.size() != 2)
        throw Stop{exit_usage, QStringLiteral("usage: kq5ctl set NAME VALUE [--store]")};
    const ParameterRow row = row_named(args[0]);
    const std::uint32_t word = parse_value(row, args[1]);
    // wire_word reports its reason on the console log, and that last line becomes the usage
    // message.
    if (!writer.wire_word(row, word))
        throw Stop{exit_usage, console.last()};
    // The effect window's refusals, the one that needs no status first.
    if (!is_sent_parameter(row))
        throw Stop{exit_refused, fx_text::never_sent};
    // The store question comes before linking, so answering No never opens the pedal.
    if (options.store)
        ask_first(assign_text::store_question);
    request_status();
    // These refusals are checked only after the status request, unlike the never-sent one above.
    if (const std::optional<EditRefusal> refusal = edit_refusal(row, word))
        throw Stop{exit_refused, refusal->text};
    send_word(row, word);
    // The model takes the word only after it was sent, and the JSON/text echo below is built from
    // that word.
    model.set_value(row, word);
    if (options.store)
        send_store();
    const QString name = model.parameter_name(row);
    const QString meaning = meaning_of(row, word);
    if (options.json)
        out_json(QJsonObject{{QStringLiteral("name"), name},
                             {QStringLiteral("word"), hex8(word)},
                             {QStringLiteral("value"), value_of(row, word)},
                             {QStringLiteral("meaning"), meaning},
                             {QStringLiteral("stored"), options.store}});
    else if (!options.quiet)
        out(meaning.isEmpty() ? QStringLiteral("%1 = 0x%2").arg(name, hex8(word))
                              : QStringLiteral("%1 = %2 (0x%3)").arg(name, meaning, hex8(word)));
    return exit_ok;
}

int Kq5Ctl::Parts::store()
{
    ask_first(assign_text::store_question);
    request_status();
    send_store();
    if (options.json)
        out_json(QJsonObject{{QStringLiteral("stored"), true}});
    else if (!options.quiet)
        out(QStringLiteral("settings stored"));
    return exit_ok;
}

// Changes one press's action and keeps the other as the pedal reported it. Both arguments are
// checked before the pedal is linked.
int Kq5Ctl::Parts::footswitch(const QStringList &args)
{
    const bool valid = args.size() == 2 &&
                       (args[0] == QLatin1String("short") || args[0] == QLatin1String("long")) &&
                       (args[1] == QLatin1String("bypass") || args[1] == QLatin1String("preset"));
    if (!valid)
        throw Stop{exit_usage, QStringLiteral("usage: kq5ctl footswitch short|long bypass|preset")};
    request_status();
    // The other press keeps what the pedal reported.
    FootswitchChoice choice = FootswitchChoice::of_mode(decoding.footswitch_mode);
    (args[0] == QLatin1String("short") ? choice.short_bypasses : choice.long_bypasses) =
        args[1] == QLatin1String("bypass");
    model.footswitch = choice;
    // Both presses' actions are read from the choice before the message is sent, and the output
    // below is built from them.
    const bool short_bypasses = *choice.short_bypasses;
    const bool long_bypasses = *choice.long_bypasses;
    const Outcome<Message> written = send_footswitch_mode();
    if (!written)
        fail(exit_failed, written.failure(), {});
    // A written footswitch message is passed on to confirm_written with the footswitch
    // confirmation text.
    confirm_written(WrittenState::of_message(*written, confirm_text::footswitch));
    const QString short_press = short_bypasses ? QStringLiteral("bypass") : QStringLiteral("preset");
    const QString long_press = long_bypasses ? QStringLiteral("bypass") : QStringLiteral("preset");
    if (options.json)
        out_json(QJsonObject{{QStringLiteral("footswitch"), QJsonObject{{QStringLiteral("short"), short_press},
                                                                        {QStringLiteral("long"), long_press}}}});
    else if (!options.quiet)
        out(QStringLiteral("footswitch  short: %1, long: %2").arg(short_press, long_press));
    return exit_ok;
}

// Sends raw hex messages and prints whatever comes back for each. Every argument is checked to be
// whole byte pairs before the pedal is linked, so one bad argument sends none of them.
int Kq5Ctl::Parts::console_command(const QStringList &args)
{
    if (args.isEmpty())
        throw Stop{exit_usage, QStringLiteral("usage: kq5ctl console HEX...")};
    static const QRegularExpression hex_form(QStringLiteral("^([0-9A-Fa-f]{2})+$"));
    for (const QString &a : args)
        if (!hex_form.match(a).hasMatch())
            throw Stop{exit_usage, QStringLiteral("\"%1\" is not a message in hex (pairs of digits)").arg(a)};
    request_status();
    QJsonArray exchanges;
    for (const QString &a : args) {
        // Upper case is only for the echo; QByteArray::fromHex reads either case.
        const QString text = a.toUpper();
        link.last_failure.reset();
        if (link.send_request(QByteArray::fromHex(text.toLatin1())) != LineStatus::Ok)
            fail(exit_failed, link.last_failure, QStringLiteral("the message %1 could not be sent").arg(text));
        // Whatever comes back within 2 s.
        const LineReply reply = link.read_reply(ReplyLimits{2000, 2000, 2000, 65536},
                                                [](const QByteArray &) { return false; });
        const QString answer = QString::fromLatin1(reply.bytes.toHex(' ').toUpper());
        if (options.json) {
            // In JSON a message with no reply gets a null answer instead of an empty string.
            exchanges.append(QJsonObject{{QStringLiteral("sent"), text},
                                         {QStringLiteral("answer"),
                                          reply.bytes.isEmpty() ? QJsonValue() : QJsonValue(answer)}});
            continue;
        }
        out(QStringLiteral("> %1").arg(text));
        out(reply.bytes.isEmpty() ? QStringLiteral("no answer") : QStringLiteral("< %1").arg(answer));
    }
    if (options.json)
        out_json(QJsonObject{{QStringLiteral("exchanges"), exchanges}});
    return exit_ok;
}

// Builds the drivers bridges are listed from. With no --port the serial driver lists the system's
// ports (under the given sysfs root); with ports, only those are used. The simulator driver is
// added only with --simulator.
Kq5Ctl::Kq5Ctl(CtlOptions options) : m(std::make_unique<Parts>(std::move(options)))
{
    const CtlOptions &o = m->options;
    // Under --all, stderr's format is left to the shared run; a single pedal follows its own
    // --json.
    if (!ctl_sink)
        json_on_stderr = o.json;
    m->dialogs.assume_yes = o.yes;
    if (ctl_sink)
        m->dialogs.shared = ctl_sink->answers;
    // The bridges the system lists (or the sysfs tree given), or only the ports named.
    auto serial = o.ports.isEmpty()
                      ? std::make_unique<SerialPortDriver>(QStringList{}, SerialPortDriver::portsUnder(o.sysfs_root))
                      : std::make_unique<SerialPortDriver>(o.ports, [] {
                            // An empty system list keeps the driver to the named ports alone.
                            return QList<SerialPortDriver::SystemPort>{};
                        });
    serial->setLatencyTimer(&m->latency);
    serial->note = [](const QString &line) { note(line); };
    m->driver.add(std::move(serial));
    if (o.simulator)
        m->driver.add(std::make_unique<SimulatorDriver>());
    // With KQ5CTL_CONSOLE set, each console log line is echoed to stderr prefixed with "| ".
    if (qEnvironmentVariableIsSet("KQ5CTL_CONSOLE")) {
        QObject::connect(&m->console, &ConsoleLog::lineAppended, &m->console,
                         [](const QString &line, bool) { std::fprintf(stderr, "| %s\n", qPrintable(line)); });
    }
}

Kq5Ctl::~Kq5Ctl() = default;

int Kq5Ctl::run()
{
    const Result result = run_quietly();
    // Only a Result with error text is printed; the code is returned either way.
    if (!result.error.isEmpty())
        report_error(result.code, result.error, m->options.json);
    return result.code;
}

// The same listing as the list command, but a Stop becomes a Result instead of propagating.
std::variant<QList<Kq5Ctl::Bridge>, Kq5Ctl::Result> Kq5Ctl::bridges()
{
    try {
        QList<Bridge> found;
        for (const Parts::Bridge &b : m->bridges())
            found.append({b.serial, b.description});
        return found;
    } catch (const Stop &stop) {
        return Result{stop.code, stop.text};
    }
}

// Looks the command up in the table, rejects extra arguments where none are taken, and runs it.
// After a normal return the link is closed if it was linked or has an open handle.
Kq5Ctl::Result Kq5Ctl::run_quietly()
{
    const QStringList &c = m->options.command;
    try {
        if (c.isEmpty())
            throw Stop{exit_usage, QStringLiteral("no command (see 'kq5ctl --help')")};
        const QString command = c.first();
        const QStringList args = c.mid(1);
        using Parts = Kq5Ctl::Parts;
        // The captureless lambdas in the table convert to these plain function pointers.
        struct Command {
            const char *name;
            bool takes_args;
            int (*run)(Parts &, const QStringList &);
        };
        static const Command commands[] = {
            {"list", false, [](Parts &p, const QStringList &) { return p.list(); }},
            {"names", false, [](Parts &p, const QStringList &) { return p.names(); }},
            {"status", false, [](Parts &p, const QStringList &) { return p.status(); }},
            {"get", true, [](Parts &p, const QStringList &a) { return p.get(a); }},
            {"set", true, [](Parts &p, const QStringList &a) { return p.set(a); }},
            {"store", false, [](Parts &p, const QStringList &) { return p.store(); }},
            {"footswitch", true, [](Parts &p, const QStringList &a) { return p.footswitch(a); }},
            {"console", true, [](Parts &p, const QStringList &a) { return p.console_command(a); }},
            {"preset", true, [](Parts &p, const QStringList &a) { return p.preset(a); }},
            {"library", true, [](Parts &p, const QStringList &a) { return p.library(a); }},
            {"assign", true, [](Parts &p, const QStringList &a) { return p.assign(a); }},
            {"tuning", true, [](Parts &p, const QStringList &a) { return p.tuning(a); }},
            {"instrument", true, [](Parts &p, const QStringList &a) { return p.instrument(a); }},
            {"midi-channel", true, [](Parts &p, const QStringList &a) { return p.midi_channel(a); }},
            {"effect", true, [](Parts &p, const QStringList &a) { return p.effect(a); }},
            {"firmware", true, [](Parts &p, const QStringList &a) { return p.firmware(a); }},
            {"erase-settings", false, [](Parts &p, const QStringList &) { return p.erase_settings(); }},
        };
        // Names are matched exactly and case-sensitively; order in the table does not matter.
        const auto found = std::find_if(std::begin(commands), std::end(commands),
                                        [&](const Command &k) { return command == QLatin1String(k.name); });
        if (found == std::end(commands))
            throw Stop{exit_usage, QStringLiteral("no command \"%1\" (see 'kq5ctl --help')").arg(command)};
        // Commands marked as taking arguments check their own argument counts and forms.
        if (!found->takes_args && !args.isEmpty())
            throw Stop{exit_usage, QStringLiteral("%1 takes no arguments").arg(command)};
        const int code = found->run(*m, args);
        if (m->connection.is_linked() || m->link.ft_handle)
            m->link.CloseFTDevice();
        return {code, {}};
    } catch (const Stop &stop) {
        return {stop.code, stop.text};
    }
}

QString Kq5Ctl::help_text()
{
    // Help text and completion both come from ctl_table, not from the dispatch table above.
    return ctl_table::help_text();
}

QStringList Kq5Ctl::completion_words(const QStringList &typed)
{
    return ctl_table::completion_words(typed);
}

} // namespace quorvane
