/*
 * Implements the bridge driver over QSerialPort. relist() builds a sorted listing of ports whose
 * vendor id equals bridge_vendor_id, then the command-line paths, and the count, list and open
 * calls read that listing. Opening by serial number creates a QSerialPort under a new handle in
 * m_open, remembering whether it is a pseudo-terminal and which latency timer file was lowered, so
 * settings can tolerate refusals there and close can restore the timer. Read and queue status call
 * poll() first, which pulls whatever the system holds into the port's buffer without waiting.
 */
#include "usb/SerialPortDriver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>
#include <QSerialPortInfo>

#include <algorithm>
#include <cstring>
#include <limits>

#if defined(Q_OS_UNIX)
#include <sys/ioctl.h>
#include <termios.h>
#endif

namespace quorvane {

namespace {

// Copies a listing text into a vendor-style buffer: at most 63 single-byte
// characters and a NUL.
void copy_list_text(char *buffer, const QString &text)
{
    // The buffer must hold FT_LIST_TEXT_SIZE bytes; zeroing all of it before the copy leaves at
    // least the byte after the text as its terminator, e.g. a 70-character serial is cut to its
    // first 63 bytes followed by zeros.
    const QByteArray bytes = text.toLatin1().left(FT_LIST_TEXT_SIZE - 1);
    std::memset(buffer, 0, FT_LIST_TEXT_SIZE);
    std::memcpy(buffer, bytes.constData(), size_t(bytes.size()));
}

// Pseudo-terminals take neither parity nor a word length other than 8 bits:
// the kernel forces 8N1 on them.
bool is_pseudo_terminal(const QString &location)
{
#if defined(Q_OS_LINUX)
    // Resolving links lets an alias of a pts device count too; a path that does not exist resolves
    // to an empty string and so is never a pseudo-terminal.
    const QString path = QFileInfo(location).canonicalFilePath();
    return path.startsWith(QLatin1String("/dev/pts/"));
#elif defined(Q_OS_MACOS)
    const QString path = QFileInfo(location).canonicalFilePath();
    return path.startsWith(QLatin1String("/dev/ttys"));
#else
    Q_UNUSED(location);
    return false;
#endif
}

// A failed setting: a vanished device is an I/O failure, anything else a
// value the port does not take.
FT_STATUS setting_failure(QSerialPort &port, FT_STATUS refused)
{
    // The error is read before clearing so the next call on the port starts from NoError;
    // ResourceError is how QSerialPort reports a device that went away.
    const auto error = port.error();
    port.clearError();
    return error == QSerialPort::ResourceError ? FT_IO_ERROR : refused;
}

} // namespace

SerialPortDriver::SerialPortDriver(QStringList extraPorts, PortSource source)
    : m_extraPorts(std::move(extraPorts)), m_source(std::move(source))
{
    // An empty std::function means no source was given, so the system's own listing is used.
    if (!m_source)
        m_source = &SerialPortDriver::systemPorts;
}

SerialPortDriver::~SerialPortDriver()
{
    // Restores every latency timer still lowered; the map's unique_ptrs then destroy the
    // QSerialPort objects.
    for (auto &[handle, open] : m_open)
        close_port(open);
}

// Returns the timer file only when it was actually lowered, so close_port restores only what this
// driver changed; a refusal is reported through note when one is set, and every other outcome
// stays silent.
QString SerialPortDriver::lower_latency(const QString &location)
{
    if (!m_latency)
        return {};
    const LatencyTimer::Result result = m_latency->lower(location);
    if (result.outcome == LatencyTimer::Outcome::NotPermitted && note) {
        note(QStringLiteral("Could not set the bridge's latency timer to %1 ms (%2: %3); replies will be slower.")
                 .arg(LatencyTimer::wanted_ms)
                 .arg(result.file, result.reason));
    }
    return result.outcome == LatencyTimer::Outcome::Lowered ? result.file : QString();
}

void SerialPortDriver::close_port(OpenPort &open)
{
    open.port->close();
    // Clearing the file afterwards keeps a second close_port on the same entry from restoring
    // twice.
    if (m_latency && !open.latencyFile.isEmpty())
        m_latency->restore(open.latencyFile);
    open.latencyFile.clear();
}

QList<SerialPortDriver::SystemPort> SerialPortDriver::systemPorts()
{
    QList<SystemPort> ports;
    const auto infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos) {
        // vendorId stays empty when the system reports none, so such a port never matches
        // bridge_vendor_id in relist().
        SystemPort port{info.systemLocation(), info.serialNumber(), info.description(), {}};
        if (info.hasVendorIdentifier())
            port.vendorId = info.vendorIdentifier();
        ports.append(port);
    }
    return ports;
}

QList<SerialPortDriver::SystemPort> SerialPortDriver::sysfsPorts(const QString &root)
{
    // Reads at most 256 bytes and trims them; a missing or unreadable file yields an empty string.
    const auto read_text = [](const QString &file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.read(256)).trimmed() : QString();
    };
    QList<SystemPort> ports;
    const QDir ttys(root + QStringLiteral("/class/tty"));
    const QStringList names = ttys.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        // A tty entry without a device link resolves to an empty path and is skipped below.
        QString folder = QFileInfo(ttys.filePath(name) + QStringLiteral("/device")).canonicalFilePath();
        // The port's folder sits under the USB interface, under the device.
        for (int up = 0; up < 4 && !folder.isEmpty() && !QFileInfo::exists(folder + QStringLiteral("/idVendor")); ++up)
            folder = QFileInfo(folder).path();
        // After climbing at most four levels, a port still without an idVendor file above it is
        // not a USB port and is left out.
        if (folder.isEmpty() || !QFileInfo::exists(folder + QStringLiteral("/idVendor")))
            continue;
        // The location is built under root rather than /dev, so the tree's own device nodes are
        // the ones opened.
        SystemPort port{root + QStringLiteral("/dev/") + name, read_text(folder + QStringLiteral("/serial")),
                        read_text(folder + QStringLiteral("/product")), {}};
        bool ok = false;
        // idVendor holds hexadecimal text: "0403" parses to 1027; unparsable text or a value above
        // 0xFFFF leaves vendorId empty.
        const uint vendor = read_text(folder + QStringLiteral("/idVendor")).toUInt(&ok, 16);
        if (ok && vendor <= 0xFFFF)
            port.vendorId = quint16(vendor);
        ports.append(port);
    }
    return ports;
}

SerialPortDriver::PortSource SerialPortDriver::portsUnder(const QString &sysfs_root)
{
    // Comparing canonical paths sends "/sys/" or a link to /sys to QSerialPortInfo too; any other
    // root is captured by value in the returned function.
    if (QFileInfo(sysfs_root).canonicalFilePath() == QLatin1String("/sys"))
        return &SerialPortDriver::systemPorts;
    return [sysfs_root] { return sysfsPorts(sysfs_root); };
}

void SerialPortDriver::relist()
{
    QList<Entry> bridges;
    const QList<SystemPort> ports = m_source();
    for (const SystemPort &port : ports) {
        // Only ports reporting bridge_vendor_id are listed; one without a vendor id never is.
        if (port.vendorId == bridge_vendor_id)
            bridges.append({port.serialNumber, port.description, port.location});
    }
    // The system's order may change between listings; ours does not.
    std::sort(bridges.begin(), bridges.end(), [](const Entry &a, const Entry &b) {
        // Sorted by serial, then location for equal serials, e.g. serials "B" then "A" list as
        // "A", "B", so a list index names the same bridge across calls while nothing is plugged or
        // unplugged.
        return a.serial != b.serial ? a.serial < b.serial : a.location < b.location;
    });
    // A port named on the command line is listed while it exists (a pedal
    // on a pseudo-terminal comes and goes with its program); it keeps its
    // number either way.
    for (qsizetype i = 0; i < m_extraPorts.size(); ++i) {
        // The name comes from the path's position, not the listing's: if the first path is
        // missing, the second is still PORT2. Its description and location are both the path.
        if (QFileInfo::exists(m_extraPorts[i]))
            bridges.append({QStringLiteral("PORT%1").arg(i + 1), m_extraPorts[i], m_extraPorts[i]});
    }
    // The listing is replaced whole; m_listed tells entries() that a listing exists.
    m_entries = bridges;
    m_listed = true;
}

const QList<SerialPortDriver::Entry> &SerialPortDriver::entries()
{
    // Only the first call lists; later ones return the listing from the last count or open retry.
    if (!m_listed)
        relist();
    return m_entries;
}

const SerialPortDriver::Entry *SerialPortDriver::entry(std::uint32_t index)
{
    const QList<Entry> &list = entries();
    // An index past the end gives null, which callers turn into FT_DEVICE_NOT_FOUND; the pointer
    // lives in m_entries and is invalidated by the next relist().
    return index < std::uint32_t(list.size()) ? &list[qsizetype(index)] : nullptr;
}

const SerialPortDriver::Entry *SerialPortDriver::findSerial(const QString &serial) const
{
    // Reads m_entries as it stands without listing; with duplicate serials the first wins, which
    // after sorting is the lowest location.
    for (const Entry &e : m_entries) {
        if (e.serial == serial)
            return &e;
    }
    return nullptr;
}

SerialPortDriver::OpenPort *SerialPortDriver::port(FT_HANDLE handle)
{
    auto it = m_open.find(handle);
    return it == m_open.end() ? nullptr : &it->second;
}

FT_STATUS SerialPortDriver::listDeviceCount(std::uint32_t &count)
{
    // Every count relists, so the indices later passed to listSerialNumber and listDescription
    // refer to this listing.
    relist();
    count = std::uint32_t(m_entries.size());
    return FT_OK;
}

FT_STATUS SerialPortDriver::listSerialNumber(std::uint32_t index, char *buffer)
{
    const Entry *e = entry(index);
    if (!e)
        return FT_DEVICE_NOT_FOUND;
    copy_list_text(buffer, e->serial);
    return FT_OK;
}

FT_STATUS SerialPortDriver::listDescription(std::uint32_t index, char *buffer)
{
    const Entry *e = entry(index);
    if (!e)
        return FT_DEVICE_NOT_FOUND;
    copy_list_text(buffer, e->description);
    return FT_OK;
}

FT_STATUS SerialPortDriver::openBySerialNumber(const char *serial, FT_HANDLE &handle)
{
    // A null and an empty serial are both not found.
    const QString wanted = serial ? QString::fromLatin1(serial) : QString();
    if (wanted.isEmpty())
        return FT_DEVICE_NOT_FOUND;
    // findSerial reads m_entries directly, so a listing must exist first.
    entries();
    const Entry *e = findSerial(wanted);
    if (!e) {
        // Plugged in since the last listing?
        relist();
        e = findSerial(wanted);
    }
    if (!e)
        return FT_DEVICE_NOT_FOUND;

    auto port = std::make_unique<QSerialPort>();
    port->setPortName(e->location);
    if (!port->open(QIODevice::ReadWrite)) {
        // A port that vanished between listing and opening is not found; any other refusal, such
        // as one already in use, is not opened.
        return port->error() == QSerialPort::DeviceNotFoundError ? FT_DEVICE_NOT_FOUND
                                                                 : FT_DEVICE_NOT_OPENED;
    }
    port->setFlowControl(QSerialPort::NoFlowControl);
    // Clears what opening and setting flow control left, so later calls see only their own errors.
    port->clearError();

    // Zero is skipped so a handle is never zero, including after the counter wraps.
    if (m_nextHandle == 0)
        m_nextHandle = 1;
    // Handles are never reused, so a stale one cannot reach a newer port.
    handle = m_nextHandle++;
    // The latency timer is lowered only after the open succeeded, so a failed open never leaves
    // one lowered.
    m_open[handle] = OpenPort{std::move(port), is_pseudo_terminal(e->location), lower_latency(e->location)};
    return FT_OK;
}

FT_STATUS SerialPortDriver::close(FT_HANDLE handle)
{
    auto it = m_open.find(handle);
    if (it == m_open.end())
        return FT_INVALID_HANDLE;
    // The timer is restored before erasing, since erasing destroys the QSerialPort; an unknown or
    // already closed handle gives FT_INVALID_HANDLE.
    close_port(it->second);
    m_open.erase(it);
    return FT_OK;
}

FT_STATUS SerialPortDriver::setBaudRate(FT_HANDLE handle, std::uint32_t baudRate)
{
    OpenPort *open = port(handle);
    if (!open)
        return FT_INVALID_HANDLE;
    // QSerialPort takes a qint32, so zero and anything above 2147483647 are refused before the
    // port is touched.
    if (baudRate == 0 || baudRate > std::uint32_t(std::numeric_limits<qint32>::max()))
        return FT_INVALID_BAUD_RATE;
    QSerialPort &p = *open->port;
    // Starting from NoError lets setting_failure see only this call's error.
    p.clearError();
    if (!p.setBaudRate(qint32(baudRate)))
        return setting_failure(p, FT_INVALID_BAUD_RATE);
    return FT_OK;
}

FT_STATUS SerialPortDriver::setDataCharacteristics(FT_HANDLE handle, std::uint8_t wordLength,
                                                   std::uint8_t stopBits, std::uint8_t parity)
{
    OpenPort *open = port(handle);
    if (!open)
        return FT_INVALID_HANDLE;

    QSerialPort::DataBits dataBits;
    // Vendor codes: word length 7 or 8; stop bits 0 for one, 2 for two; parity 0 to 4 for none,
    // odd, even, mark, space. Any other value fails before the port is touched.
    switch (wordLength) {
    case 7: dataBits = QSerialPort::Data7; break;
    case 8: dataBits = QSerialPort::Data8; break;
    default: return FT_INVALID_PARAMETER;
    }
    QSerialPort::StopBits stop;
    switch (stopBits) {
    case 0: stop = QSerialPort::OneStop; break;
    case 2: stop = QSerialPort::TwoStop; break;
    default: return FT_INVALID_PARAMETER;
    }
    QSerialPort::Parity par;
    switch (parity) {
    case 0: par = QSerialPort::NoParity; break;
    case 1: par = QSerialPort::OddParity; break;
    case 2: par = QSerialPort::EvenParity; break;
    case 3: par = QSerialPort::MarkParity; break;
    case 4: par = QSerialPort::SpaceParity; break;
    default: return FT_INVALID_PARAMETER;
    }

    QSerialPort &p = *open->port;
    p.clearError();
    // A pseudo-terminal refuses what the kernel forces anyway; accept it there.
    const auto refusedHere = [&] {
        if (open->pseudoTerminal && p.error() == QSerialPort::UnsupportedOperationError) {
            p.clearError();
            return false;
        }
        return true;
    };
    // Stop bits skip refusedHere, so two stop bits refused on a pseudo-terminal still fail, while
    // seven data bits with even parity there return FT_OK.
    if (!p.setDataBits(dataBits) && refusedHere())
        return setting_failure(p, FT_INVALID_PARAMETER);
    if (!p.setStopBits(stop))
        return setting_failure(p, FT_INVALID_PARAMETER);
    if (!p.setParity(par) && refusedHere())
        return setting_failure(p, FT_INVALID_PARAMETER);
    return FT_OK;
}

FT_STATUS SerialPortDriver::purge(FT_HANDLE handle, std::uint32_t mask)
{
    OpenPort *open = port(handle);
    if (!open)
        return FT_INVALID_HANDLE;
    // Any bit besides receive and transmit is refused; a mask of zero clears nothing and returns
    // FT_OK.
    if (mask & ~(FT_PURGE_RX | FT_PURGE_TX))
        return FT_INVALID_PARAMETER;
    QSerialPort &p = *open->port;
    p.clearError();
    // Each clear runs before the && with ok, so the transmit side is cleared even when clearing
    // receive failed.
    bool ok = true;
    // Clears the system's queue and whatever the port object holds.
    if (mask & FT_PURGE_RX)
        ok = p.clear(QSerialPort::Input) && ok;
    // A pseudo-terminal has no transmit queue of its own: flushing it throws
    // away what its reader has not read yet, which a bridge would have sent.
    if ((mask & FT_PURGE_TX) && !open->pseudoTerminal)
        ok = p.clear(QSerialPort::Output) && ok;
    p.clearError();
    return ok ? FT_OK : FT_IO_ERROR;
}

FT_STATUS SerialPortDriver::getTransmitQueueStatus(FT_HANDLE handle, std::uint32_t &count)
{
    // Zeroed first so every failure reports a count of zero.
    count = 0;
    OpenPort *open = port(handle);
    if (!open)
        return FT_INVALID_HANDLE;
    // write() hands everything to the system, so what is still to go sits in
    // the system's output queue.
    const qint64 held = open->port->bytesToWrite();
#if defined(Q_OS_UNIX) && defined(TIOCOUTQ)
    int queued = 0;
    if (ioctl(int(open->port->handle()), TIOCOUTQ, &queued) != 0)
        return FT_IO_ERROR;
    // Bytes still in QSerialPort's buffer plus those in the kernel's output queue: 10 held and 32
    // queued give 42; a negative kernel count is taken as 0.
    count = std::uint32_t(std::max(queued, 0) + held);
    return FT_OK;
#else
    Q_UNUSED(held);
    return FT_OTHER_ERROR; // the link waits the bytes' line time instead
#endif
}

FT_STATUS SerialPortDriver::poll(OpenPort &open)
{
    QSerialPort &p = *open.port;
    p.clearError();
    // Each round takes what the system holds right now; the bound keeps a
    // peer that never stops sending from holding us here.
    for (int round = 0; round < 64 && p.waitForReadyRead(0); ++round) {
    }
    const auto error = p.error();
    p.clearError();
    // TimeoutError is the usual end of the loop when nothing more is pending, so it counts as
    // success.
    if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError)
        return FT_OK;
    return FT_IO_ERROR;
}

FT_STATUS SerialPortDriver::getQueueStatus(FT_HANDLE handle, std::uint32_t &count)
{
    OpenPort *open = port(handle);
    if (!open)
        return FT_INVALID_HANDLE;
    const FT_STATUS status = poll(*open);
    // Read after poll() so it includes what poll just pulled in.
    const qint64 held = open->port->bytesAvailable();
    // Bytes already received are delivered first; a failure shows once they are gone.
    if (status != FT_OK && held == 0)
        return status;
    // Clamped to the largest uint32 so a huge buffer cannot wrap the count.
    count = std::uint32_t(std::min<qint64>(held, std::numeric_limits<std::uint32_t>::max()));
    return FT_OK;
}

FT_STATUS SerialPortDriver::read(FT_HANDLE handle, std::uint8_t *buffer, std::uint32_t toRead,
                                 std::uint32_t &bytesRead)
{
    bytesRead = 0;
    OpenPort *open = port(handle);
    if (!open)
        return FT_INVALID_HANDLE;
    const FT_STATUS status = poll(*open);
    QSerialPort &p = *open->port;
    // Same order as getQueueStatus: buffered bytes come out even after a failure, and the failure
    // shows only on an empty buffer.
    if (status != FT_OK && p.bytesAvailable() == 0)
        return status;
    // Never waits: what has not arrived yet is left for the next read.
    const qint64 got = p.read(reinterpret_cast<char *>(buffer), qint64(toRead));
    p.clearError();
    if (got < 0)
        return FT_IO_ERROR;
    bytesRead = std::uint32_t(got);
    return FT_OK;
}

FT_STATUS SerialPortDriver::write(FT_HANDLE handle, const std::uint8_t *buffer,
                                  std::uint32_t toWrite, std::uint32_t &bytesWritten)
{
    bytesWritten = 0;
    OpenPort *open = port(handle);
    if (!open)
        return FT_INVALID_HANDLE;
    // A zero-length write succeeds without touching the port.
    if (toWrite == 0)
        return FT_OK;
    QSerialPort &p = *open->port;
    p.clearError();
    const qint64 accepted = p.write(reinterpret_cast<const char *>(buffer), qint64(toWrite));
    // A write QSerialPort does not take whole is discarded entirely, with bytesWritten left at
    // zero.
    if (accepted != qint64(toWrite)) {
        p.clear(QSerialPort::Output);
        p.clearError();
        return FT_IO_ERROR;
    }
    // Hand everything to the system before returning, as the vendor's write does.
    while (p.bytesToWrite() > 0 && p.waitForBytesWritten(write_stall_timeout_ms)) {
    }
    // The loop stops when all bytes went out or when a wait of write_stall_timeout_ms passed with
    // none written; e.g. 100 bytes with 30 still buffered at the stall report 70, and the 30 are
    // dropped with FT_IO_ERROR.
    const qint64 left = p.bytesToWrite();
    bytesWritten = std::uint32_t(qint64(toWrite) - left);
    if (left > 0) {
        p.clear(QSerialPort::Output);
        p.clearError();
        return FT_IO_ERROR;
    }
    p.clearError();
    return FT_OK;
}

} // namespace quorvane
