#pragma once
// The pedal session: the editor's core put together once, for a front end
// without the editor's windows (kq5ctl, the soak, the tests' rigs). It owns
// the link, the console log, the connection, the parameter model, the status
// decoding, the effect catalogue and the DSP writer, wired as the editor
// wires them; and it answers the questions every front end asks the same
// way: which bridges are there, and whether an edit is refused and why.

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
    // decoders read the status reply into the model, the effect addresses
    // from the catalogue's images; the connection knows the newest
    // algorithm the catalogue carries.
    PedalSession(BridgeDriver &driver, Dialogs &dialogs);
    PedalSession(const PedalSession &) = delete;
    PedalSession &operator=(const PedalSession &) = delete;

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
