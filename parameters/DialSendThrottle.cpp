/*
 * Coalesces dial writes so that each dial has at most one pending message. queue() replaces a
 * dial's pending message or appends a new entry, then arms the single-shot timer. The timer's
 * timeout reaches tick(), which takes the whole pending list and sends each message in
 * first-change order. clear() drops the list and stops the timer.
 */
#include "parameters/DialSendThrottle.h"

#include "protocol/Sender.h"
#include "protocol/WireFormat.h"

#include <algorithm>

namespace quorvane {

DialSendThrottle::DialSendThrottle(D2XXUnit &link, ConsoleLog &console, QTimer &timer,
                                   QObject *parent)
    : QObject(parent), m_link(link), m_console(console), m_timer(timer)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(interval_ms);
    connect(&m_timer, &QTimer::timeout, this, &DialSendThrottle::tick);
}

void DialSendThrottle::queue(ParameterRow dial, const Message &message)
{
    auto it = std::find_if(m_pending.begin(), m_pending.end(),
                           [dial](const Pending &p) { return p.dial == dial; });
    if (it != m_pending.end())
        it->message = message;
    else
        m_pending.push_back({dial, message});
    // Only an idle timer is started, so a steady stream of turns still fires 100 ms after the
    // first one and is not pushed back by each new change.
    if (!m_timer.isActive()) {
        m_timer.setInterval(interval_ms);
        m_timer.start();
    }
}

void DialSendThrottle::tick()
{
    m_timer.stop();
    // Taken first: a write may process events, and a dial changed meanwhile
    // arms the next tick instead of joining this one.
    std::vector<Pending> due;
    due.swap(m_pending);
    for (const Pending &p : due)
        send_message(m_link, m_console, p.message);
}

void DialSendThrottle::clear()
{
    m_pending.clear();
    m_timer.stop();
}

} // namespace quorvane
