#pragma once
// Writes parameter words to the pedal's DSP: the 7-byte DSP write, "01", the
// parameter's 16-bit address and its 32-bit word, big-endian. Dials go out
// through the 100 ms throttle (one pending write per dial), everything else
// at once. A row that no effect image has given an address is never written:
// a console line says so.
//
// Every write of a row passes wire_word(): the model keeps a word as the
// pedal reports it, and Low Pass, High Pass and Range are reported as steps
// while the DSP takes only dial words. So a step goes out as the dial word of
// that step, whichever path sent it (a turn, undo and redo, A/B, a preset).

#include "parameters/DialSendThrottle.h"
#include "parameters/ParameterModel.h"

#include <QString>

#include <cstdint>
#include <optional>

class QTimer;

namespace quorvane {

class ConsoleLog;
class D2XXUnit;

inline const QString dsp_write_log = QStringLiteral("write to DSP msg: ");

class DspWriter {
public:
    // `timer` is the effect window's Timer1, which the throttle owns.
    DspWriter(const ParameterModel &model, D2XXUnit &link, ConsoleLog &console, QTimer &timer,
              QObject *throttle_parent);

    // 01, the address (16 bits) and the word (32 bits), big-endian.
    static Message write_message(std::uint16_t address, std::uint32_t word);

    // The word the DSP takes for a row's word: a stepped row's step as its
    // dial word, any other word as it is. nullopt, with a console line, for a
    // stepped row's word that is neither a step nor a dial word.
    std::optional<std::uint32_t> wire_word(ParameterRow row, std::uint32_t word) const;

    // False (with the console line) when the row has no DSP address yet.
    bool addressed(ParameterRow row, std::uint32_t word) const;

    // A row's word at once; `logged` adds the console line "write to DSP
    // msg: " and the message in hex, as the check boxes' writes have.
    void write_now(ParameterRow row, std::uint32_t word, bool logged = false);
    // A dial's word as its pending write at the throttle's next tick.
    void write_throttled(ParameterRow row, std::uint32_t word);
    // The generic write: prefix + the address's low 16 bits + the word, logged
    // and written at once.
    void write_prefixed(const QString &prefix, std::uint32_t address, std::uint32_t word);

    DialSendThrottle &throttle() { return *m_throttle; }

private:
    const ParameterModel &m_model;
    D2XXUnit &m_link;
    ConsoleLog &m_console;
    DialSendThrottle *m_throttle;
};

} // namespace quorvane
