#include "parameters/Assignments.h"

#include "parameters/ControlMessages.h"

#include "common/ConsoleLog.h"
#include "parameters/ParameterModel.h"
#include "platform/Dialogs.h"
#include "platform/Wait.h"
#include "protocol/Codec.h"
#include "protocol/Sender.h"

#include <QAbstractButton>

namespace quorvane {

Message Assignments::build_assign_message()
{
    const Message message = assign_message(m_model);
    m_console.print_to_console(assign_text::assign_length_log + QString::number(message.bytes.size()));
    m_console.print_to_console(assign_text::assign_message_log + message.hex());
    return message;
}

Message Assignments::build_footswitch_message()
{
    const Message message = footswitch_message(m_model.footswitch);
    m_console.print_to_console(assign_text::footswitch_log + message.hex());
    return message;
}

Message Assignments::build_store_message() const
{
    return store_message(m_model);
}

bool Assignments::refused()
{
    return m_link.refuses_writers();
}

Message Assignments::btnAssignClick()
{
    if (refused())
        return {};
    const Message message = build_assign_message();
    if (!message.whole()) {
        m_dialogs.message(assign_text::assign_incomplete);
        return {};
    }
    if (m_dialogs.confirm(assign_text::assign_question) == Answer::No)
        return {};
    // What the console showed and the user confirmed, composed and written now.
    const LineStatus written = send_message(m_link, m_console, message);
    if (btnAssign)
        btnAssign->setEnabled(false);
    pause_ms(assign_settle_ms);
    if (btnAssign)
        btnAssign->setEnabled(true);
    return written == LineStatus::Ok ? message : Message();
}

Message Assignments::btnSetFootswitchModeClick()
{
    if (refused())
        return {};
    const Message message = build_footswitch_message();
    m_console.print_to_console(message.hex());
    const LineStatus written = send_message(m_link, m_console, message);
    return written == LineStatus::Ok ? message : Message();
}

void Assignments::btnSaveParametersClick()
{
    if (refused())
        return;
    const Message message = build_store_message();
    m_console.print_to_console(assign_text::store_log + message.hex());
    m_console.print_to_console(QString::number(message.bytes.size()));
    if (m_dialogs.confirm(assign_text::store_question) == Answer::No)
        return;
    send_message(m_link, m_console, message, true);
    pause_ms(store_settle_ms);
}

} // namespace quorvane
