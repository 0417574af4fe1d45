#pragma once
// The pedal session: the editor's core put together once, for every front
// end (the editor's windows, kq5ctl, the soak, the tests' rigs). It owns the
// link, the console log, the connection, the parameter model, the status
// decoding, the effect catalogue and the DSP writer, wired together; and it
// answers the questions every front end asks the same way: which bridges
// are there, and whether an edit is refused and why.

#include "common/ConsoleLog.h"
#include "effects/Catalogue.h"
#include "parameters/DspWriter.h"
#include "parameters/EditRules.h"
#include "parameters/ParameterModel.h"
#include "parameters/StatusDecoding.h"
#include "protocol/DeviceConnection.h"
#include "usb/D2XXUnit.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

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
    bool m_line_open = false;
    QObject m_throttle_parent;
    QTimer m_throttle_timer;

public:
    DspWriter writer{model, link, console, m_throttle_timer, &m_throttle_parent};
    // The dial throttle's timer, "Timer1": the effect window that edits
    // through this session holds it as its child while the window lives.
    QTimer &throttle_timer() { return m_throttle_timer; }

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
};

} // namespace quorvane
