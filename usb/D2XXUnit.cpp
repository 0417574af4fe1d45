/*
 * Wraps each bridge call of the link layer: listing, opening, configuring, purging, reading and
 * writing, each failure recorded through ReportFTError. Reads and writes go through rx_buffer and
 * tx_buffer, and each is captured in the traffic log, tagged by who holds the line and by exchange
 * number. Every write pushes forward an estimate of when the line goes idle (m_line_free_us),
 * which drain_transmit combines with the bridge's own transmit count before a transmit purge.
 * SetLinkSettings only stores settings; SetFTBaudRate and SetFTDataCharacteristics must be called
 * to push them to the bridge.
 */
#include "usb/D2XXUnit.h"

#include "platform/Dialogs.h"

#include <QThread>

#include <algorithm>
#include <cstring>

namespace quorvane {

QString ft_status_text(FT_STATUS status)
{
    static const char *const texts[] = {
        "",
        " - Invalid handle...",
        " - Device not found...",
        " - Device not opened...",
        " - General IO error...",
        " - Insufficient resources...",
        " - Invalid parameter...",
        " - Invalid baud rate...",
        " Device not opened for erase...",
        " Device not opened for write...",
        " - Failed to write...",
        " - EEPROM read failed...",
        " - EEPROM write failed...",
        " - EEPROM erase failed...",
        " - EEPROM not present...",
        " - EEPROM not programmed...",
        " - Invalid arguments...",
        " - Other error ...",
    };
    // The table is indexed by status code: code 4 gives " - General IO error...", code 0 an empty
    // text, and a code past the table such as 42 gives " - Unknown error (42)...".
    if (status < std::size(texts))
        return QString::fromLatin1(texts[status]);
    return QStringLiteral(" - Unknown error (%1)...").arg(status);
}

void D2XXUnit::ReportFTError(const QString &context, FT_STATUS status)
{
    // Success leaves last_failure as it was; a failure replaces it with the context plus the
    // status text, such as "FT_Read - General IO error...".
    if (status == FT_OK)
        return;
    last_failure = Failure{context, FailureCause::io, context + ft_status_text(status)};
    if (report_usb_errors)
        m_dialogs.message(last_failure->detail);
}

static QString list_text(const char *buffer)
{
    // strnlen bounds the text at FT_LIST_TEXT_SIZE bytes, even if the driver left no NUL in the
    // buffer.
    return QString::fromLatin1(buffer, static_cast<qsizetype>(strnlen(buffer, FT_LIST_TEXT_SIZE)));
}

D2XXUnit::BridgeListing D2XXUnit::list_bridges(const ListingSteps &steps)
{
    BridgeListing listing;
    listing.status = GetFTDeviceCount();
    if (listing.status != FT_OK)
        return listing;
    const std::uint32_t count = ft_device_count;
    if (steps.counted)
        steps.counted(count);
    // A bridge whose serial number fails is still listed with its status; its description is only
    // asked for when the serial number was read, and serial_read fires before that description
    // query.
    for (std::uint32_t index = 0; index < count; ++index) {
        ListedBridge bridge;
        bridge.status = GetFTDeviceSerialNo(index);
        if (bridge.status == FT_OK) {
            bridge.serial = ft_list_text;
            if (steps.serial_read)
                steps.serial_read(bridge.serial);
            bridge.status = GetFTDeviceDescription(index);
            if (bridge.status == FT_OK)
                bridge.description = ft_list_text;
        }
        listing.bridges.push_back(bridge);
    }
    return listing;
}

FT_STATUS D2XXUnit::GetFTDeviceCount()
{
    const FT_STATUS status = m_driver.listDeviceCount(ft_device_count);
    ReportFTError(QStringLiteral("GetFTDeviceCount"), status);
    return status;
}

FT_STATUS D2XXUnit::GetFTDeviceSerialNo(std::uint32_t index)
{
    const FT_STATUS status = m_driver.listSerialNumber(index, m_serial_buffer);
    // ft_list_text changes only on success, so after a failure it still holds the previous text;
    // list_bridges reads it only after FT_OK.
    if (status == FT_OK)
        ft_list_text = list_text(m_serial_buffer);
    ReportFTError(QStringLiteral("GetFTDeviceSerialNo"), status);
    return status;
}

FT_STATUS D2XXUnit::GetFTDeviceDescription(std::uint32_t index)
{
    const FT_STATUS status = m_driver.listDescription(index, m_description_buffer);
    if (status == FT_OK)
        ft_list_text = list_text(m_description_buffer);
    ReportFTError(QStringLiteral("GetFTDeviceDescription"), status);
    return status;
}

FT_STATUS D2XXUnit::Open_USB_Device_By_Serial_Number(const QString &serial)
{
    // The serial is cut to 49 Latin-1 bytes and the zeroed buffer keeps its last byte as the
    // terminating NUL.
    const QByteArray bytes = serial.toLatin1().left(int(sizeof(m_open_serial_buffer)) - 1);
    std::memset(m_open_serial_buffer, 0, sizeof(m_open_serial_buffer));
    std::memcpy(m_open_serial_buffer, bytes.constData(), size_t(bytes.size()));
    FT_HANDLE handle = 0;
    const FT_STATUS status = m_driver.openBySerialNumber(m_open_serial_buffer, handle);
    // ft_handle is replaced only when the open succeeds; CloseFTDevice does not reset it.
    if (status == FT_OK)
        ft_handle = handle;
    ReportFTError(QStringLiteral("Open_USB_Device_By_Serial_Number"), status);
    return status;
}

FT_STATUS D2XXUnit::CloseFTDevice()
{
    const FT_STATUS status = m_driver.close(ft_handle);
    ReportFTError(QStringLiteral("FT_Close"), status);
    return status;
}

FT_STATUS D2XXUnit::SetFTBaudRate()
{
    const FT_STATUS status = m_driver.setBaudRate(ft_handle, link_baud_rate);
    ReportFTError(QStringLiteral("FT_SetBaudRate"), status);
    return status;
}

FT_STATUS D2XXUnit::SetFTDataCharacteristics()
{
    const FT_STATUS status = m_driver.setDataCharacteristics(ft_handle, link_word_length,
                                                             link_stop_bits, link_parity);
    ReportFTError(QStringLiteral("FT_SetDataCharacteristics"), status);
    return status;
}

FT_STATUS D2XXUnit::PurgeFTReceive()
{
    const FT_STATUS status = m_driver.purge(ft_handle, FT_PURGE_RX);
    // The purge is captured whether or not the bridge accepted it.
    capture_purge(FT_PURGE_RX);
    ReportFTError(QStringLiteral("FT_Purge RX"), status);
    return status;
}

FT_STATUS D2XXUnit::PurgeFTTransmit()
{
    // Draining first lets messages already written leave the bridge before the purge drops what is
    // queued.
    drain_transmit();
    const FT_STATUS status = m_driver.purge(ft_handle, FT_PURGE_TX);
    capture_purge(FT_PURGE_TX);
    ReportFTError(QStringLiteral("FT_Purge TX"), status);
    return status;
}

void D2XXUnit::capture_purge(std::uint32_t mask)
{
    // The mask is logged as its single byte: 1 for receive, 2 for transmit.
    const auto byte = std::uint8_t(mask);
    if (traffic)
        traffic->append(TrafficDirection::Purge,
                        m_bootloader_held ? TrafficLine::Bootloader : TrafficLine::Firmware, m_exchange, &byte, 1);
}

qint64 D2XXUnit::char_micros() const
{
    // Start bit, data bits, a parity bit unless parity is none, and one stop bit or two for any
    // other stop-bit code; the result is rounded up. Example: 8N1 at 115200 is 10 bits, 10000000 /
    // 115200 rounded up = 87 µs; with even parity, 11 bits give 96 µs.
    const int bits = 1 + link_word_length + (link_parity != FT_PARITY_NONE ? 1 : 0) + (link_stop_bits ? 2 : 1);
    // The divisor is at least 1, so a baud rate of 0 does not divide by zero.
    return (qint64(bits) * 1000000 + link_baud_rate - 1) / std::max<std::uint32_t>(link_baud_rate, 1);
}

void D2XXUnit::drain_transmit()
{
    // No event is processed here: the purge belongs to a write in progress.
    QElapsedTimer waited;
    waited.start();
    std::uint32_t queued = 0;
    // A bridge that cannot count its transmit queue (FT_OTHER_ERROR by default) skips this polling
    // and relies only on the line-time wait below.
    if (m_driver.getTransmitQueueStatus(ft_handle, queued) == FT_OK) {
        while (queued > 0 && waited.elapsed() < transmit_drain_ms) {
            // Each sleep is the queued bytes' line time, held between 100 and 1000 µs: 5 bytes at
            // 87 µs sleep 435 µs, 50 bytes sleep 1000 µs.
            QThread::usleep(std::uint64_t(std::clamp<qint64>(qint64(queued) * char_micros(), 100, 1000)));
            if (m_driver.getTransmitQueueStatus(ft_handle, queued) != FT_OK)
                break;
        }
    }
    // A queue the bridge counts empty may still be on the line (or in the
    // chip): its line time is waited out as well.
    const qint64 left = m_line_free_us - m_line_clock.nsecsElapsed() / 1000;
    // Both waits share the one transmit_drain_ms budget, so the whole drain never exceeds it.
    const qint64 budget = qint64(transmit_drain_ms) * 1000 - waited.nsecsElapsed() / 1000;
    if (left > 0 && budget > 0)
        QThread::usleep(std::uint64_t(std::min(left, budget)));
}

FT_STATUS D2XXUnit::GetFTQueueStatus()
{
    const FT_STATUS status = m_driver.getQueueStatus(ft_handle, rx_queue_count);
    ReportFTError(QStringLiteral("FT_GetQueueStatus"), status);
    return status;
}

std::uint32_t D2XXUnit::ReadFTDevice()
{
    std::uint32_t waiting = 0;
    // If the query fails, `waiting` stays 0 and the read below asks for nothing.
    m_driver.getQueueStatus(ft_handle, waiting); // its own status is not reported
    // The receive buffer holds 65536 bytes; anything beyond waits for the next read.
    const std::uint32_t wanted = std::min<std::uint32_t>(waiting, link_buffer_size);
    std::uint32_t got = 0;
    const FT_STATUS status = m_driver.read(ft_handle, rx_buffer.data(), wanted, got);
    ReportFTError(QStringLiteral("FT_Read"), status);
    if (status != FT_OK)
        return 0;
    // Clamped so that a driver reporting more than was asked never makes the capture run past the
    // bytes requested.
    got = std::min(got, wanted);
    capture(TrafficDirection::In, rx_buffer.data(), got);
    return got;
}

std::uint32_t D2XXUnit::WriteFTDevice(std::uint32_t n)
{
    n = std::min<std::uint32_t>(n, link_buffer_size);
    std::uint32_t written = 0;
    const FT_STATUS status = m_driver.write(ft_handle, tx_buffer.data(), n, written);
    m_last_write_status = status;
    // The first write after the flag is set opens a new exchange number; later writes share it
    // until the flag is set again.
    if (m_exchange_ends) {
        ++m_exchange;
        m_exchange_ends = false;
    }
    capture(TrafficDirection::Out, tx_buffer.data(), std::min(written, n));
    const qint64 now = m_line_clock.nsecsElapsed() / 1000;
    // The line is busy from the later of now and the previous end, for the bytes written: 20 bytes
    // at 87 µs add 1740 µs.
    m_line_free_us = std::max(now, m_line_free_us) + qint64(std::min(written, n)) * char_micros();
    ReportFTError(QStringLiteral("FT_Write"), status);
    return written;
}

void D2XXUnit::SetLinkSettings(int mode)
{
    // Baud rate, word length and stop bits are reset for every mode; parity is set only for the
    // normal and bootloader modes and stays as it was for any other.
    link_baud_rate = 115200;
    link_word_length = FT_BITS_8;
    link_stop_bits = FT_STOP_BITS_1;
    if (mode == link_mode_bootloader)
        link_parity = FT_PARITY_EVEN;
    else if (mode == link_mode_normal)
        link_parity = FT_PARITY_NONE;
}

} // namespace quorvane
