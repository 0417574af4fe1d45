/*
 * Sends the main window's three commands through the pedal session and hands back what was
 * written. Assign also disables its button for assign_settle_ms after any outcome other than a
 * refusal.
 */
#include "parameters/Assignments.h"

#include "parameters/ControlMessages.h"
#include "platform/Wait.h"
#include "session/PedalSession.h"

#include <QAbstractButton>

namespace quorvane {

Message Assignments::btnAssignClick()
{
    const Outcome<Message> written = m_session.send_assignments();
    // Refused (the line, a short message, the answer No), nothing was written.
    if (!written && written.failure().cause == FailureCause::refused)
        return {};
    // Any failure that is not a refusal still pauses with the button disabled. The null check lets
    // the command run with no button set.
    if (btnAssign)
        btnAssign->setEnabled(false);
    pause_ms(assign_settle_ms);
    if (btnAssign)
        btnAssign->setEnabled(true);
    // A failed write gives an empty Message, the header's sign that nothing was written.
    return written ? *written : Message();
}

Message Assignments::btnSetFootswitchModeClick()
{
    const Outcome<Message> written = m_session.send_footswitch_mode();
    return written ? *written : Message();
}

void Assignments::btnSaveParametersClick()
{
    m_session.store_settings();
}

} // namespace quorvane
