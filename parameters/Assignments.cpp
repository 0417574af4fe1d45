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

QString Assignments::build_assign_message()
{
    const QString text = assign_message(m_model);
    m_console.print_to_console(assign_text::assign_length_log + QString::number(text.size() / 2));
    m_console.print_to_console(assign_text::assign_message_log + text);
    return text;
}

QString Assignments::build_footswitch_message()
{
    const QString text = footswitch_message(m_model.footswitch);
    m_console.print_to_console(assign_text::footswitch_log + text);
    return text;
}

QString Assignments::build_store_message() const
{
    return store_message(m_model);
}

bool Assignments::refused()
{
    return m_link.refuses_writers();
}

QString Assignments::btnAssignClick()
{
    if (refused())
        return {};
    const QString text = build_assign_message();
    if (text.size() != 2 * int(assign_message_size)) {
        m_dialogs.message(assign_text::assign_incomplete);
        return {};
    }
    if (m_dialogs.confirm(assign_text::assign_question) == Answer::No)
        return {};
    // What the console showed and the user confirmed, composed and written now.
    const LineStatus written = send_message(m_link, m_console, text, assign_message_size);
    if (btnAssign)
        btnAssign->setEnabled(false);
    pause_ms(assign_settle_ms);
    if (btnAssign)
        btnAssign->setEnabled(true);
    return written == LineStatus::Ok ? text : QString();
}

QString Assignments::btnSetFootswitchModeClick()
{
    if (refused())
        return {};
    const QString text = build_footswitch_message();
    m_console.print_to_console(text);
    const LineStatus written = send_message(m_link, m_console, text, footswitch_message_size);
    return written == LineStatus::Ok ? text : QString();
}

void Assignments::btnSaveParametersClick()
{
    if (refused())
        return;
    const QString text = build_store_message();
    m_console.print_to_console(assign_text::store_log + text);
    m_console.print_to_console(QString::number(text.size() / 2));
    if (m_dialogs.confirm(assign_text::store_question) == Answer::No)
        return;
    send_message(m_link, m_console, text, store_message_size, true);
    pause_ms(store_settle_ms);
}

} // namespace quorvane
