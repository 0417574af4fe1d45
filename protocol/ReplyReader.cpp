/*
 * Reads the pedal's status replies. RequestValues sends a request and reads its reply, while
 * ReadReplyValues only reads; both hand the reply to take(). take() resets the last-reply fields,
 * passes failed replies through, and parses the others into received_bytes_array through
 * ParseReplyValues. status_reply_complete decides from the first line's firmware version how many
 * lines make a whole reply.
 */
#include "protocol/ReplyReader.h"

#include "common/ConsoleLog.h"
#include "protocol/Codec.h"
#include "protocol/WireFormat.h"
#include "usb/D2XXUnit.h"


namespace quorvane {

namespace {

constexpr char CR = '\x0D';
constexpr char LF = '\x0A';

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

Outcome<int> ReplyReader::ParseReplyValues(const QByteArray &reply)
{
    std::vector<std::uint8_t> values;
    int v = 0;
    qsizetype start = 0;
    // An LF starts the next token and a CR ends it, so "12\r\n300\r\n" yields 12 and then 300 %
    // 256 = 44.
    for (qsizetype j = 0; j < reply.size(); ++j) {
        const char c = reply.at(j);
        if (c == LF) {
            start = j + 1;
        } else if (c == CR) {
            const QByteArray token = reply.mid(start, j - start);
            if (!token.isEmpty() && token.size() <= 3) {
                for (char d : token) {
                    if (!is_digit(d))
                        return Failure{QStringLiteral("status reply"), FailureCause::bad_input,
                                       QStringLiteral("'%1' is not a valid integer value")
                                           .arg(QString::fromLatin1(token))};
                }
                v = token.toInt();
            }
            values.push_back(std::uint8_t(v % 256));
            start = j + 1;
        }
    }

    const int count = int(values.size());
    // A reply with no values leaves the previous array in place rather than emptying it.
    if (count > 0)
        received_bytes_array = std::move(values);
    m_console.print_to_console(QStringLiteral("num of bytes received: %1").arg(count));
    m_console.print_to_console(
        QStringLiteral("received_bytes_array size: %1").arg(received_bytes_array.size()));
    if (count > 0) {
        for (int k = 0; k < count; ++k)
            m_console.print_to_console(QStringLiteral("%1:    %2").arg(k).arg(hex2(received_bytes_array[size_t(k)])));
    }
    return count;
}

LineStatus ReplyReader::take(const LineReply &reply)
{
    // Reset first, so a reply that fails below leaves a count of zero and no parse failure from an
    // earlier reply.
    last_reply_count = 0;
    bad_reply.reset();
    last_reply_size = reply.bytes.size();
    last_reply_lines = int(reply.bytes.count('\n'));
    // What came is parsed whole or cut short by a deadline; a reply past
    // its cap, or cut by a failing link, is no reply of the pedal's.
    if ((reply.status != LineStatus::Ok && reply.status != LineStatus::TimedOut) ||
        reply.bytes.isEmpty()) {
        // Bytes left over from an overflowing or timed-out reply are purged, so the next exchange
        // does not read them.
        if (reply.status == LineStatus::Overflow || reply.status == LineStatus::TimedOut)
            m_link.PurgeFTReceive();
        return reply.status;
    }
    // The destructor purges the receive queue on both returns below, the Malformed one included.
    struct PurgeOnExit {
        D2XXUnit &link;
        ~PurgeOnExit() { link.PurgeFTReceive(); }
    } purge{m_link};
    const Outcome<int> parsed = ParseReplyValues(reply.bytes);
    if (!parsed) {
        bad_reply = parsed.failure();
        return LineStatus::Malformed;
    }
    last_reply_count = *parsed;
    return reply.status;
}

LineStatus ReplyReader::RequestValues(QByteArrayView request, const ReplyLimits &limits,
                                      const ReplyComplete &complete)
{
    LineReply reply = m_link.exchange(request, limits, complete, true);
    // A whole reply is followed by quiet: bytes still coming at once mean a
    // sender that does not stop, whose lines only look like a reply.
    if (reply.ok() && complete && m_link.GetFTQueueStatus() == FT_OK && m_link.rx_queue_count > 0)
        reply.status = LineStatus::Overflow;
    return take(reply);
}

LineStatus ReplyReader::ReadReplyValues(const ReplyLimits &limits, const ReplyComplete &complete)
{
    return take(m_link.read_reply(limits, complete));
}

bool status_reply_complete(const QByteArray &bytes)
{
    const qsizetype first_end = bytes.indexOf('\r');
    if (first_end < 0)
        return false;
    bool ok = false;
    // A first line that is not a number falls back to the bypass_state_firmware layout.
    const int firmware = bytes.left(first_end).toInt(&ok);
    const int needed = status_reply_values_needed(ok ? firmware : wire::bypass_state_firmware);
    // For example, with three values needed, "9\r\n1\r\n2\r\n" has three LFs and ends on one, so
    // it is complete.
    return bytes.count('\n') >= needed && bytes.endsWith('\n');
}

int status_reply_values_needed(int firmware_version)
{
    return wire::status_layout(firmware_version).values_needed;
}

} // namespace quorvane
