/*
 * Implements the test bridge driver on plain recorded state. Most operations append a text to
 * `calls`, then return any injected failure, then check that the fixed handle is open, and only
 * then change state. Writes go into both `writes` and `inFlight`. Queue queries, reads and close
 * call deliver(), which only empties `inFlight`. A transmit purge before that moves what is still
 * in flight into `dropped` and out of `writes`, and the destructor reports such drops unless
 * `expectDrops` is set.
 */
#include "support/RecordingDriver.h"

#include "support/TeardownCheck.h"


#include <cstring>

namespace quorvane::test {

// Replaces any earlier failure set for the same operation. With times 2, the next two calls fail
// and the third succeeds.
void RecordingDriver::failNext(const QString &operation, FT_STATUS status, int times)
{
    m_failures[operation] = {status, times};
}

void RecordingDriver::failAlways(const QString &operation, FT_STATUS status)
{
    m_failures[operation] = {status, -1};
}

// Returns FT_OK when nothing is set. Otherwise it counts down: times 2 becomes 1 and the entry
// stays, then 1 becomes 0 and it is erased. An entry of -1 is never decremented and so never
// erased.
FT_STATUS RecordingDriver::injected(const QString &operation)
{
    auto it = m_failures.find(operation);
    if (it == m_failures.end())
        return FT_OK;
    const FT_STATUS status = it->status;
    if (it->times > 0 && --it->times == 0)
        m_failures.erase(it);
    return status;
}

// Terminated texts are cut to one byte short of the buffer and padded with NULs, so a NUL always
// follows. Unterminated texts may fill the whole buffer, and any shorter text is followed by '#'
// bytes rather than a NUL.
static void copy_text(char *buffer, const QString &text, bool unterminated)
{
    const QByteArray bytes = text.toLatin1().left(FT_LIST_TEXT_SIZE - (unterminated ? 0 : 1));
    std::memset(buffer, unterminated ? '#' : 0, FT_LIST_TEXT_SIZE);
    std::memcpy(buffer, bytes.constData(), size_t(bytes.size()));
}

FT_STATUS RecordingDriver::listDeviceCount(std::uint32_t &count)
{
    calls << QStringLiteral("count");
    // On an injected failure `count` is left as the caller had it.
    if (FT_STATUS s = injected(QStringLiteral("count")))
        return s;
    count = std::uint32_t(bridges.size());
    return FT_OK;
}

FT_STATUS RecordingDriver::listSerialNumber(std::uint32_t index, char *buffer)
{
    calls << QStringLiteral("serial:%1").arg(index);
    if (FT_STATUS s = injected(QStringLiteral("serial")))
        return s;
    // Checked after injection, so an injected status wins even for a bad index.
    if (index >= std::uint32_t(bridges.size()))
        return FT_DEVICE_NOT_FOUND;
    copy_text(buffer, bridges[int(index)].serial, unterminatedListTexts);
    return FT_OK;
}

FT_STATUS RecordingDriver::listDescription(std::uint32_t index, char *buffer)
{
    calls << QStringLiteral("description:%1").arg(index);
    if (FT_STATUS s = injected(QStringLiteral("description")))
        return s;
    if (index >= std::uint32_t(bridges.size()))
        return FT_DEVICE_NOT_FOUND;
    copy_text(buffer, bridges[int(index)].description, unterminatedListTexts);
    return FT_OK;
}

FT_STATUS RecordingDriver::openBySerialNumber(const char *serial, FT_HANDLE &handle)
{
    // Recorded before any check, so a failed open still shows which serial was asked for.
    openSerial = QString::fromLatin1(serial);
    calls << QStringLiteral("open:") + openSerial;
    if (FT_STATUS s = injected(QStringLiteral("open")))
        return s;
    for (const Bridge &b : bridges) {
        if (b.serial == openSerial) {
            isOpen = true;
            handle = kHandle;
            return FT_OK;
        }
    }
    return FT_DEVICE_NOT_FOUND;
}

FT_STATUS RecordingDriver::close(FT_HANDLE handle)
{
    calls << QStringLiteral("close");
    if (FT_STATUS s = injected(QStringLiteral("close")))
        return s;
    if (!isOpen || handle != kHandle)
        return FT_INVALID_HANDLE;
    // Delivered before `isOpen` goes false, so writes made before close are never dropped by a
    // later purge, which fails on the closed handle anyway.
    deliver(); // closing lets the bridge finish sending
    isOpen = false;
    return FT_OK;
}

FT_STATUS RecordingDriver::setBaudRate(FT_HANDLE handle, std::uint32_t rate)
{
    calls << QStringLiteral("baud:%1").arg(rate);
    if (FT_STATUS s = injected(QStringLiteral("baud")))
        return s;
    if (!isOpen || handle != kHandle)
        return FT_INVALID_HANDLE;
    baudRate = rate;
    return FT_OK;
}

FT_STATUS RecordingDriver::setDataCharacteristics(FT_HANDLE handle, std::uint8_t w,
                                                  std::uint8_t s, std::uint8_t p)
{
    calls << QStringLiteral("data:%1,%2,%3").arg(w).arg(s).arg(p);
    if (FT_STATUS st = injected(QStringLiteral("data")))
        return st;
    if (!isOpen || handle != kHandle)
        return FT_INVALID_HANDLE;
    wordLength = w;
    stopBits = s;
    parity = p;
    return FT_OK;
}

FT_STATUS RecordingDriver::purge(FT_HANDLE handle, std::uint32_t mask)
{
    calls << QStringLiteral("purge:%1").arg(mask);
    if (FT_STATUS s = injected(QStringLiteral("purge")))
        return s;
    if (!isOpen || handle != kHandle)
        return FT_INVALID_HANDLE;
    if (mask & FT_PURGE_RX)
        rx.clear();
    if (mask & FT_PURGE_TX) {
        // Each in-flight entry removes the last equal entry in `writes`. For example, writes [A,
        // B, A] with [A] in flight leaves [A, B]. Two in-flight copies of A remove the last two A
        // entries.
        for (const QByteArray &bytes : std::as_const(inFlight)) {
            dropped.append(bytes);
            // The last entries of `writes` are the ones in flight.
            writes.removeAt(writes.lastIndexOf(bytes));
        }
        inFlight.clear();
    }
    return FT_OK;
}

FT_STATUS RecordingDriver::getTransmitQueueStatus(FT_HANDLE handle, std::uint32_t &count)
{
    // Set before the handle check, so a failed query still reports 0.
    count = 0;
    if (!isOpen || handle != kHandle)
        return FT_INVALID_HANDLE;
    // The total is taken before deliver(), so the first query after a write sees its bytes pending
    // and the next sees 0. This query neither logs a call nor checks for injected failures.
    for (const QByteArray &bytes : std::as_const(inFlight))
        count += std::uint32_t(bytes.size());
    // Asked, the bridge gets on with sending.
    deliver();
    return FT_OK;
}

void RecordingDriver::deliver()
{
    inFlight.clear();
}

RecordingDriver::~RecordingDriver()
{
    // Runs when the driver is destroyed, so an unexpected drop fails the test even though every
    // check inside the test passed.
    if (!dropped.isEmpty() && !expectDrops) {
        QStringList hex;
        for (const QByteArray &bytes : std::as_const(dropped))
            hex << QString::fromLatin1(bytes.toHex(' ').toUpper());
        fail_at_teardown(QStringLiteral("writes dropped by a transmit purge: ") + hex.join(" | "));
    }
}

FT_STATUS RecordingDriver::getQueueStatus(FT_HANDLE handle, std::uint32_t &count)
{
    // Delivered before the injected failure and the handle check, so even a failing query lets
    // pending writes go out. read() does the same.
    deliver();
    if (FT_STATUS s = injected(QStringLiteral("queue")))
        return s;
    if (!isOpen || handle != kHandle)
        return FT_INVALID_HANDLE;
    count = std::uint32_t(rx.size());
    return FT_OK;
}

FT_STATUS RecordingDriver::read(FT_HANDLE handle, std::uint8_t *buffer, std::uint32_t toRead,
                                std::uint32_t &bytesRead)
{
    calls << QStringLiteral("read:%1").arg(toRead);
    deliver();
    bytesRead = 0;
    if (FT_STATUS s = injected(QStringLiteral("read")))
        return s;
    if (!isOpen || handle != kHandle)
        return FT_INVALID_HANDLE;
    // Copies at most what is queued. With 5 bytes queued and toRead 3, three are copied and two
    // remain for the next read.
    const std::uint32_t n = std::min<std::uint32_t>(toRead, std::uint32_t(rx.size()));
    std::memcpy(buffer, rx.constData(), n);
    rx.remove(0, qsizetype(n));
    bytesRead = n;
    return FT_OK;
}

FT_STATUS RecordingDriver::write(FT_HANDLE handle, const std::uint8_t *buffer,
                                 std::uint32_t toWrite, std::uint32_t &bytesWritten)
{
    // Writes are not added to `calls`. An injected failure reports 0 bytes written and records
    // nothing.
    bytesWritten = 0;
    if (FT_STATUS s = injected(QStringLiteral("write")))
        return s;
    if (!isOpen || handle != kHandle)
        return FT_INVALID_HANDLE;
    const QByteArray bytes(reinterpret_cast<const char *>(buffer), qsizetype(toWrite));
    writes.append(bytes);
    inFlight.append(bytes);
    bytesWritten = toWrite;
    // Runs after the write is recorded and in flight, so a reply it queues is there for the next
    // read, and that read also delivers the write.
    if (onWrite)
        onWrite(bytes);
    return FT_OK;
}

QByteArray RecordingDriver::allWritten() const
{
    // Dropped writes are not in `writes`, so they are missing from this concatenation too.
    QByteArray all;
    for (const QByteArray &w : writes)
        all += w;
    return all;
}

} // namespace quorvane::test
