/*
 * Puts the pedal together: each call that reads or purges the line first runs advance(), which
 * takes every host byte the line says has arrived by the clock's time, hands it to the firmware or
 * the bootloader by mode, and then lets the line settle. The mode goes from Firmware to Restarting
 * on the upgrade request, from Restarting to Bootloader with the first byte arriving after the
 * restart (or once mode() finds the time passed), and from Bootloader to Firmware when the
 * bootloader returns a nonzero version. Firmware and bootloader answer through send() and note().
 */
#include "simulator/PedalModel.h"

#include "simulator/PedalData.h"

#include <QElapsedTimer>

#include <memory>

namespace quorvane {

namespace {

PedalModel::Clock orMonotonic(PedalModel::Clock clock)
{
    if (clock)
        return clock;
    // A shared pointer so every copy of the returned clock reads the one timer started here;
    // nanoseconds over 1000 give microseconds, 2,500,000 ns reading 2500.
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return [timer] { return timer->nsecsElapsed() / 1000; };
}

} // namespace

// The line, firmware and bootloader get the member m_options, not the parameter, so setLatencyMs()
// and faults() reach them later; m_clock is declared before m_line, so now() works while m_line is
// built.
PedalModel::PedalModel(const PedalOptions &options, Clock clock)
    : m_options(options),
      m_clock(orMonotonic(std::move(clock))),
      m_line(m_options, [this](const QString &text) { note(text); }, now()),
      m_firmware(m_options, *this),
      m_bootloader(m_options, *this, options.firmware)
{
    powerCycle(options.bootloader || options.bootloaderSynced);
    if (options.bootloaderSynced) {
        // A host synchronised at the editor's rate and went away.
        m_bootloader.startSynced(115200);
    }
    // Starts the line's babble from construction time in whichever mode the power cycle chose.
    m_line.settle(now(), side());
}

QByteArray PedalModel::builtInEffectImage(int algorithm)
{
    return pedal::builtInEffectImage(algorithm);
}

QByteArray PedalModel::builtInFirmwareImage(int version)
{
    return pedal::builtInFirmwareImage(version);
}

std::uint16_t PedalModel::toDigits(int number)
{
    return pedal::toDigits(number);
}

void PedalModel::note(const QString &text)
{
    if (m_options.keepLog) {
        // A pedal left running keeps its recent history, not all of it.
        if (m_log.size() >= 20000)
            m_log.remove(0, 10000);
        m_log << text;
    }
    // onLog gets each line whether or not the log keeps it.
    if (onLog)
        onLog(text);
}

qint64 PedalModel::send(const QByteArray &bytes, qint64 at)
{
    return m_line.send(bytes, at, side());
}

PedalLine::PedalSide PedalModel::side() const
{
    if (m_mode == Mode::Firmware)
        return {115200, 0, false};
    // Restarting also lands here; parity 2 is even, and anyRate lets a bootloader waiting for
    // synchronisation read any host rate.
    return {m_bootloader.baud(), 2, m_bootloader.waitingForSync()};
}

void PedalModel::receive(const QByteArray &bytes)
{
    // Bytes written to an unplugged bridge are dropped without being counted by the line.
    if (m_line.unplugged())
        return;
    m_line.receive(bytes, now());
    advance();
}

void PedalModel::advance()
{
    const qint64 t = now();
    while (const std::optional<PedalLine::InByte> in = m_line.takeArrived(t))
        process(*in);
    // After the loop, so the babble fills only line time the pedal's own answers left free.
    m_line.settle(t, side());
}

void PedalModel::process(const PedalLine::InByte &in)
{
    const QString value = pedal::hex(QByteArray(1, char(in.value)));
    if (m_mode == Mode::Restarting) {
        // Arrival time, not the clock, decides: a byte sent before the restart ended is lost even
        // if processed later.
        if (in.at < m_restartDone) {
            ++m_ignored;
            note(QStringLiteral("ignored while restarting: %1").arg(value));
            return;
        }
        m_mode = Mode::Bootloader;
    }
    // Checked against the side of the mode just switched to, so the first byte after a restart
    // must fit the bootloader's line.
    if (!m_line.fits(in, side())) {
        ++m_lineErrors;
        note(QStringLiteral("line error (host line %1 baud, parity %2): %3").arg(in.baud).arg(in.parity).arg(value));
        if (m_mode == Mode::Firmware)
            m_firmware.lineError();
        return;
    }
    if (m_mode == Mode::Firmware) {
        if (m_firmware.receive(in.value, in.at) == PedalFirmware::Request::UpgradeMode) {
            m_mode = Mode::Restarting;
            // restartMs 500 with the request byte at 2,000,000 µs gives 2,500,000 µs.
            m_restartDone = in.at + qint64(m_options.restartMs) * 1000;
            m_bootloader.awaitSync();
            note(QStringLiteral("restarting into the bootloader"));
        }
        return;
    }
    if (const int version = m_bootloader.receive(in.value, in.at, in.baud))
        startFirmware(version, in.at);
}

void PedalModel::startFirmware(int version, qint64 at)
{
    m_mode = Mode::Firmware;
    m_firmware.start(version, at);
}

void PedalModel::startBootloader()
{
    m_mode = Mode::Bootloader;
    // A firmware message half received before the switch must not be finished by later bytes.
    m_firmware.dropMessage();
    m_bootloader.start();
}

qint64 PedalModel::bytesAvailable()
{
    advance();
    return m_line.bytesAvailable(now());
}

QByteArray PedalModel::takeOutput(qint64 max)
{
    advance();
    return m_line.takeOutput(max, now());
}

qint64 PedalModel::microsToNextOutput()
{
    advance();
    return m_line.microsToNextOutput(now(), side());
}

void PedalModel::purgeReceive()
{
    advance();
    m_line.purgeReceive(now());
}

void PedalModel::purgeTransmit()
{
    // What has reached the pedal by now is the pedal's; only the rest is lost.
    advance();
    if (const qint64 lost = m_line.inFlight())
        note(QStringLiteral("transmit purge: %1 byte(s) never reached the pedal").arg(lost));
    m_line.purgeTransmit(now());
}

qint64 PedalModel::transmitPending()
{
    advance();
    return m_line.inFlight();
}

void PedalModel::sendUnsolicited(const QByteArray &bytes)
{
    advance();
    m_line.sendUnsolicited(bytes, now(), side());
}

PedalModel::Mode PedalModel::mode()
{
    advance();
    if (m_mode == Mode::Restarting && now() >= m_restartDone)
        m_mode = Mode::Bootloader;
    return m_mode;
}

void PedalModel::powerCycle(bool holdUpgradeMode)
{
    const qint64 t = now();
    m_line.reset(t);
    m_firmware.dropMessage();
    m_bootloader.switchOn();
    const int version = m_bootloader.bootableVersion();
    // Version 0 means the bootloader found nothing bootable.
    if (holdUpgradeMode || version == 0)
        startBootloader();
    else
        startFirmware(version, t);
}

} // namespace quorvane
