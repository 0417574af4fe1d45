#pragma once
// The three commands of the main window that send the effect window's
// choices to the pedal: "Assign" (what the four control buttons and the
// remote footswitch hold), "Set Footswitch Mode" (what a short and a long
// press of the footswitch do) and "Save Parameters" (store the five
// assignable parameters' words permanently on the pedal). The pedal session
// composes, asks and writes; the window adds its button's pause.
//
// A message is composed for the console before its question is asked, but
// the bytes are decoded into tx_buffer and written only after the answer, in
// one step: whatever another sender composes while the question is open can
// never go out in its place.

#include "protocol/Message.h"

class QAbstractButton;

namespace quorvane {

class PedalSession;

class Assignments {
public:
    explicit Assignments(PedalSession &session) : m_session(session) {}

    // The main window's "Assign" button, disabled for a moment after writing.
    QAbstractButton *btnAssign = nullptr;

    // "Assign" and "Set Footswitch Mode" return the message they wrote, empty
    // when nothing was written.
    Message btnAssignClick();
    Message btnSetFootswitchModeClick();
    void btnSaveParametersClick();

private:
    PedalSession &m_session;
};

} // namespace quorvane
