#pragma once
// What the commands of kq5ctl share: the editor's core put together once
// (drivers, link, connection, parameter model, decoding, writers), the
// pedal's choice and link, and the helpers that print and stop. Each group
// of commands is a file of its own that adds members here.

#include "ctl/Kq5Ctl.h"
#include "ctl/TerminalDialogs.h"
#include "library/PresetLibrary.h"
#include "parameters/RowTraits.h"
#include "parameters/WriteConfirmation.h"
#include "presets/PresetFiles.h"
#include "platform/LatencyTimer.h"
#include "session/PedalSession.h"
#include "usb/CompositeDriver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QTimer>

#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>

namespace quorvane {

// A run that ends early: its exit code and the line that says why.
struct Stop {
    int code;
    QString text;
};

// Whether stderr speaks JSON (--json): set once, before anything is printed.
inline bool json_on_stderr = false;

// Where one pedal's run of kq5ctl --all writes: what it would print on
// stdout, its notes, and the upgrade's progress (percent, whether verifying).
// Each pedal's thread has its own; a run of one pedal has none and prints.
struct CtlSink {
    QString out;
    QStringList notes;
    std::function<void(int, bool)> progress;
    SharedAnswers *answers = nullptr; // the questions asked once for all pedals
};
inline thread_local CtlSink *ctl_sink = nullptr;

// Set by Ctrl-C (or SIGTERM) during a firmware transfer: every transfer
// stops at its next chunk.
inline std::atomic<bool> ctl_interrupted{false};

// While it lives (and `wanted`), Ctrl-C and SIGTERM set ctl_interrupted
// instead of ending kq5ctl: the procedure stops at the next chunk, as when
// the editor quits mid-upgrade, and the pedal waits in its bootloader. With
// --all the run of all pedals catches it once, for every transfer.
class InterruptStopsTransfers {
public:
    explicit InterruptStopsTransfers(bool wanted);
    ~InterruptStopsTransfers();
    InterruptStopsTransfers(const InterruptStopsTransfers &) = delete;
    InterruptStopsTransfers &operator=(const InterruptStopsTransfers &) = delete;

private:
    bool m_on;
    struct sigaction m_previous {};
    struct sigaction m_previous_term {};
};

inline void out(const QString &text)
{
    if (ctl_sink) {
        ctl_sink->out += text + QLatin1Char('\n');
        return;
    }
    std::fputs(qPrintable(text + QLatin1Char('\n')), stdout);
}

// A document on stdout, indented.
inline void out_json(const QJsonValue &value)
{
    const QJsonDocument doc = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    out(QString::fromUtf8(doc.toJson(QJsonDocument::Indented)).trimmed());
}

// A line on stderr that is no error: what the editor would have shown in a
// box, say. With --json, {"note": ...} on one line.
inline void note(const QString &text)
{
    if (ctl_sink) {
        ctl_sink->notes << text;
        return;
    }
    if (json_on_stderr) {
        const QJsonDocument doc(QJsonObject{{QStringLiteral("note"), text}});
        std::fputs(doc.toJson(QJsonDocument::Compact).append('\n').constData(), stderr);
    } else {
        std::fputs(qPrintable(QStringLiteral("kq5ctl: note: ") + text + QLatin1Char('\n')), stderr);
    }
}

// The short, case-free alias of a parameter name: "-1 Oct" -> "minus-1-oct".
inline QString alias_of(const QString &name)
{
    QString alias = name.toLower();
    if (alias.startsWith(QLatin1Char('-')))
        alias = QStringLiteral("minus") + alias;
    alias.replace(QLatin1Char(' '), QLatin1Char('-'));
    return alias;
}

// The entries of the pitch list of "1st Harmonic Pitch", as the effect
// window shows them: "-12" .. "0" .. "+12", one for each word of the table.
inline QStringList harmonic_pitch_words()
{
    const std::span<const std::uint32_t> list = row_traits(ParameterRow::harmonic_pitch).list;
    QStringList words;
    for (int i = 0; i < int(list.size()); ++i) {
        const int semitones = i - int(list.size() - 1) / 2;
        words << (semitones > 0 ? QStringLiteral("+%1").arg(semitones) : QString::number(semitones));
    }
    return words;
}

// The line kq5ctl drives and the dialogs it answers on a terminal, made
// before the session that uses them.
struct CtlLine {
    CompositeDriver driver;
    TerminalDialogs dialogs;
};

// The pedal session (its link, console, connection, model, decoding,
// catalogue and writer are the commands' own names) and what kq5ctl adds.
struct Kq5Ctl::Parts : CtlLine, PedalSession {
    CtlOptions options;
    LatencyTimer latency;
    std::optional<StatusReport> report;

    explicit Parts(CtlOptions o)
        : PedalSession(driver, dialogs), options(std::move(o)), latency(options.sysfs_root)
    {
        carry_builtin_effects();
    }

    // The bridges listed, or the run stops (exit 2).
    QList<Bridge> bridges();
    Bridge choose_pedal();
    void link_pedal();
    void request_status();
    ParameterRow row_named(const QString &name) const;
    std::uint32_t parse_value(ParameterRow row, const QString &text) const;
    // Stores the settings on the pedal; its question was asked before
    // anything was sent.
    void send_store();
    // Writes a row's word as the window's control does, a dial's at once:
    // kq5ctl waits for no throttle tick.
    void send_word(ParameterRow row, std::uint32_t word) { PedalSession::send_word(row, word, Pacing::at_once); }
    // Asks a question the command's editor part would ask, before the
    // command sends anything: refused, the run stops there (exit 4) with
    // `refusal`, or the dialogs' own words when it is empty; answered, the
    // editor part finds it answered.
    void ask_first(const QString &question, const QString &refusal = {});
    // The status the pedal last reported, as 'status' prints it with --json.
    QJsonObject status_object();
    // Ends the run with the failure the core gave back (a refusal ends as
    // refused), or with `fallback` when it gave none.
    [[noreturn]] void fail(int code, const Failed &failure, const QString &fallback);
    // Links to the chosen pedal without asking for its status (for a pedal
    // that waits in its bootloader).
    void link_only() { link_pedal(); }

    int list();
    int names();
    int status();
    int get(const QStringList &args);
    int set(const QStringList &args);
    int store();
    int footswitch(const QStringList &args);
    int console_command(const QStringList &args);
    int preset(const QStringList &args);
    // Sends a preset's words as "Load Preset" does: a row a control slot
    // holds keeps the pedal's word, "1st Harmonic" is never sent; then the
    // write check (--confirm) and the store (--store). After request_status().
    PresetApplied send_preset(const PresetWords &preset);
    // The preset library (ctl/LibraryCommands.cpp).
    int library(const QStringList &args);
    std::unique_ptr<PresetLibrary> preset_library;
    PresetLibrary &open_library();
    int assign(const QStringList &args);
    int tuning(const QStringList &args);
    int instrument(const QStringList &args);
    int midi_channel(const QStringList &args);
    int effect(const QStringList &args);
    int firmware(const QStringList &args);
    int firmware_list();
    int firmware_upgrade(int version);
    // The command that writes the firmware again into a pedal left in its bootloader.
    QString resume_command(int version) const;
    int erase_settings();
    // Prints the status the pedal last reported, as 'status' does.
    int print_status();
    // After an editor command that asks: exit 4 when its question was refused.
    void check_answered(const QString &what);
    // With --confirm: the editor's write check of what a command wrote; a
    // pedal that reports otherwise (after the offered writes again) or
    // cannot be read stops the run (exit 3). Without it nothing is read.
    void confirm_written(const WrittenState &written);

    // What a slot holds as status and assign print it: a parameter's name,
    // bypass, preset or none.
    QString held_by(int slot) const;
};

} // namespace quorvane
