// The link layer against the recording driver: reports, settings, listing
// texts, buffers and the message sender on top of it.

#include "support/LinkTestAccess.h"
#include "common/ConsoleLog.h"
#include "protocol/Sender.h"
#include "support/Hex.h"
#include "support/RecordingDriver.h"
#include "support/ScriptedDialogs.h"
#include "usb/D2XXUnit.h"

#include <QElapsedTimer>
#include <QtTest>

#include <memory>

using namespace quorvane;
using quorvane::test::bytes;
using quorvane::test::spaced;

namespace {

// A D2XXUnit over a recording driver with two listed bridges. open() opens the first by serial and
// clears the call log, so tests see only their own calls.
struct Link {
    test::RecordingDriver driver;
    test::ScriptedDialogs dialogs;
    ConsoleLog console;
    // This is declared after driver and dialogs, so both exist before the unit is built from them.
    D2XXUnit unit{driver, dialogs};

    // Index 0 is SN1 and index 1 is SN2, which listTextKeptOnFailure relies on.
    Link() { driver.bridges = {{"SN1", "KQ5 bridge"}, {"SN2", "Second bridge"}}; }
    void open()
    {
        QCOMPARE(unit.Open_USB_Device_By_Serial_Number("SN1"), FT_OK);
        // The log is cleared so the open's own driver calls do not show up in later comparisons.
        driver.calls.clear();
    }
};

// Runs one link operation by the name the recording driver fails it under.
FT_STATUS run(D2XXUnit &unit, const QString &operation)
{
    if (operation == "count")
        return unit.GetFTDeviceCount();
    if (operation == "serial")
        return unit.GetFTDeviceSerialNo(0);
    if (operation == "description")
        return unit.GetFTDeviceDescription(0);
    if (operation == "open")
        return unit.Open_USB_Device_By_Serial_Number("SN1");
    if (operation == "close")
        return unit.CloseFTDevice();
    if (operation == "baud")
        return unit.SetFTBaudRate();
    if (operation == "data")
        return unit.SetFTDataCharacteristics();
    if (operation == "purge RX")
        return unit.PurgeFTReceive();
    if (operation == "purge TX")
        return unit.PurgeFTTransmit();
    if (operation == "queue")
        return unit.GetFTQueueStatus();
    if (operation == "read")
        return unit.ReadFTDevice();
    // The write is reached through LinkTestAccess, with a length of 2.
    if (operation == "write")
        return LinkTestAccess::write(unit, 2);
    // An operation name outside this list aborts the whole test run.
    qFatal("unknown operation %s", qPrintable(operation));
}

QString driverOperation(const QString &operation)
{
    // Both purge rows fail under the single driver name purge, because RX and TX are the same
    // driver call with different masks.
    return operation.startsWith("purge") ? QStringLiteral("purge") : operation;
}

// A bridge that cannot count its transmit queue: a write takes its line time
// to leave, and a transmit purge before then drops it.
class UncountedBridge : public test::RecordingDriver {
public:
    // This reports failure with a zero count, so the unit cannot learn the queue size and has only
    // line time to go by.
    FT_STATUS getTransmitQueueStatus(FT_HANDLE, std::uint32_t &count) override
    {
        count = 0;
        return FT_OTHER_ERROR;
    }
    FT_STATUS write(FT_HANDLE handle, const std::uint8_t *buffer, std::uint32_t toWrite,
                    std::uint32_t &written) override
    {
        // The recorded write happens first, and the timer then starts from its end.
        const FT_STATUS s = RecordingDriver::write(handle, buffer, toWrite, written);
        m_gone.start();
        // For example, 3 bytes give 261 microseconds.
        m_line_us = qint64(toWrite) * 87; // 10 bits at 115200 bit/s
        return s;
    }
    FT_STATUS purge(FT_HANDLE handle, std::uint32_t mask) override
    {
        // Once the line time since the last write has passed, deliver() runs before the purge, so
        // the written bytes count as sent. A purge before then is left to drop them.
        if (m_gone.isValid() && m_gone.nsecsElapsed() / 1000 >= m_line_us)
            deliver();
        return RecordingDriver::purge(handle, mask);
    }

private:
    // This timer is invalid until the first write, so a purge before any write delivers nothing.
    QElapsedTimer m_gone;
    qint64 m_line_us = 0;
};

} // namespace

class TestD2XXUnit : public QObject {
    Q_OBJECT
private slots:
    void contextLabels_data();
    void contextLabels();
    void statusTexts_data();
    void statusTexts();
    void successShowsNothing();
    void closedHandleIsReported();
    void serialNumberCut_data();
    void serialNumberCut();
    void linkSettings_data();
    void linkSettings();
    void listTextKeptOnFailure_data();
    void listTextKeptOnFailure();
    void listTextLength_data();
    void listTextLength();
    void readTakesAtMostTheBuffer();
    void failedTransfersCountZero();
    void refusedPartialMessage_data();
    void refusedPartialMessage();
    void sentMessage_data();
    void sentMessage();
    void bypass_data();
    void bypass();
    void purgeLetsWhatWasWrittenLeave_data();
    void purgeLetsWhatWasWrittenLeave();
};

void TestD2XXUnit::contextLabels_data()
{
    // Each operation name is paired with the label that its failure message begins with.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("label");

    QTest::newRow("count") << "count" << "GetFTDeviceCount";
    QTest::newRow("serial") << "serial" << "GetFTDeviceSerialNo";
    QTest::newRow("description") << "description" << "GetFTDeviceDescription";
    QTest::newRow("open") << "open" << "Open_USB_Device_By_Serial_Number";
    QTest::newRow("close") << "close" << "FT_Close";
    QTest::newRow("baud") << "baud" << "FT_SetBaudRate";
    QTest::newRow("data") << "data" << "FT_SetDataCharacteristics";
    // The two purges share one driver operation, but their labels tell them apart with RX and TX.
    QTest::newRow("purge RX") << "purge RX" << "FT_Purge RX";
    QTest::newRow("purge TX") << "purge TX" << "FT_Purge TX";
    QTest::newRow("queue") << "queue" << "FT_GetQueueStatus";
    QTest::newRow("read") << "read" << "FT_Read";
    QTest::newRow("write") << "write" << "FT_Write";
}

void TestD2XXUnit::contextLabels()
{
    QFETCH(QString, operation);
    QFETCH(QString, label);
    Link link;
    link.open();

    // Only the next call of that driver operation fails.
    link.driver.failNext(driverOperation(operation), FT_IO_ERROR);
    run(link.unit, operation);
    // The message is the label followed by the status text for FT_IO_ERROR.
    QCOMPARE(link.dialogs.messages, QStringList{label + " - General IO error..."});

    link.dialogs.reset();
    // With report_usb_errors off, the same kind of failure shows no box.
    link.unit.report_usb_errors = false;
    link.driver.failNext(driverOperation(operation), FT_OTHER_ERROR);
    run(link.unit, operation);
    QCOMPARE(link.dialogs.messages, QStringList());
}

void TestD2XXUnit::statusTexts_data()
{
    QTest::addColumn<uint>("status");
    QTest::addColumn<QString>("text");

    // The texts are indexed by status minus one, so status 4 gives General IO error. They are
    // pinned exactly as the unit prints them.
    const char *const texts[] = {
        " - Invalid handle...",          " - Device not found...",
        " - Device not opened...",       " - General IO error...",
        " - Insufficient resources...",  " - Invalid parameter...",
        " - Invalid baud rate...",       " Device not opened for erase...",
        " Device not opened for write...", " - Failed to write...",
        " - EEPROM read failed...",      " - EEPROM write failed...",
        " - EEPROM erase failed...",     " - EEPROM not present...",
        " - EEPROM not programmed...",   " - Invalid arguments...",
        " - Other error ...",
    };
    for (uint status = 1; status <= 17; ++status)
        QTest::addRow("%u", status) << status << QString::fromLatin1(texts[status - 1]);
    // Statuses beyond the table print the number. The largest 32-bit value shows that the number
    // is printed unsigned.
    QTest::newRow("18") << 18u << " - Unknown error (18)...";
    QTest::newRow("1000") << 1000u << " - Unknown error (1000)...";
    QTest::newRow("largest") << 4294967295u << " - Unknown error (4294967295)...";
}

void TestD2XXUnit::statusTexts()
{
    QFETCH(uint, status);
    QFETCH(QString, text);
    QCOMPARE(ft_status_text(status), text);

    Link link;
    link.open();
    link.driver.failNext("write", status);
    // A failed write reports zero bytes written.
    QCOMPARE(LinkTestAccess::write(link.unit, 2), 0u);
    QCOMPARE(link.dialogs.messages, QStringList{"FT_Write" + text});

    link.dialogs.reset();
    link.unit.report_usb_errors = false;
    link.driver.failNext("write", status);
    LinkTestAccess::write(link.unit, 2);
    QVERIFY(link.dialogs.messages.isEmpty());
}

void TestD2XXUnit::successShowsNothing()
{
    Link link;
    // Reporting FT_OK shows nothing.
    link.unit.ReportFTError("FT_Write", FT_OK);
    // close runs last, so every other operation finds the device open.
    for (const char *op : {"count", "serial", "description", "open", "baud", "data", "purge RX",
                           "purge TX", "queue", "read", "write", "close"})
        run(link.unit, op);
    QCOMPARE(link.dialogs.messages, QStringList());
    // The count comes from the two listed bridges.
    QCOMPARE(link.unit.ft_device_count, 2u);

    // No bridge at all is no failure.
    link.driver.bridges.clear();
    QCOMPARE(link.unit.GetFTDeviceCount(), FT_OK);
    QCOMPARE(link.unit.ft_device_count, 0u);
    QCOMPARE(link.dialogs.messages, QStringList());
}

void TestD2XXUnit::closedHandleIsReported()
{
    Link link;
    // Nothing open yet: the driver refuses the zero handle.
    LinkTestAccess::write(link.unit, 2);
    link.open();
    const FT_HANDLE handle = link.unit.ft_handle;
    QVERIFY(handle != 0);
    QCOMPARE(link.unit.CloseFTDevice(), FT_OK);
    QCOMPARE(link.unit.ft_handle, handle); // kept after close
    // Closing again passes the kept handle, which the driver now rejects.
    QCOMPARE(link.unit.CloseFTDevice(), FT_INVALID_HANDLE);
    QCOMPARE(link.dialogs.messages,
             (QStringList{"FT_Write - Invalid handle...", "FT_Close - Invalid handle..."}));
    // The write made before the open was never recorded.
    QVERIFY(link.driver.writes.isEmpty());
}

void TestD2XXUnit::serialNumberCut_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("handed");

    // At most 49 characters of a serial reach the driver. Longer serials are cut, so 200
    // characters become the first 49.
    const QString fortyNine = QString(49, 'S');
    QTest::newRow("short") << "SN1" << "SN1";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("49") << fortyNine << fortyNine;
    QTest::newRow("50") << fortyNine + "X" << fortyNine;
    QTest::newRow("200") << fortyNine + QString(151, 'X') << fortyNine;
    // A character that fits in one byte passes unchanged.
    QTest::newRow("non-ASCII single-byte") << QString::fromUtf8("SN\u00C4") << QString::fromUtf8("SN\u00C4");
}

void TestD2XXUnit::serialNumberCut()
{
    QFETCH(QString, serial);
    QFETCH(QString, handed);
    Link link;
    // A bridge with the cut serial is added, so the open succeeds only if the cut serial is what
    // reaches the driver.
    link.driver.bridges.append({handed, "cut"});
    QCOMPARE(link.unit.Open_USB_Device_By_Serial_Number(serial), FT_OK);
    QCOMPARE(link.driver.openSerial, handed);
    QVERIFY(link.dialogs.messages.isEmpty());
}

void TestD2XXUnit::linkSettings_data()
{
    // before lists the modes applied first, mode is the mode under test, and parity is the parity
    // expected afterwards.
    QTest::addColumn<QList<int>>("before");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("parity");

    QTest::newRow("normal") << QList<int>{} << 0 << 0;
    // Mode 2 sets parity 2, and mode 0 sets parity 0.
    QTest::newRow("bootloader") << QList<int>{} << 2 << 2;
    QTest::newRow("normal after bootloader") << QList<int>{2} << 0 << 0;
    QTest::newRow("bootloader after normal") << QList<int>{0} << 2 << 2;
    // Any other mode keeps the parity from the previous call. With no previous call, the parity is
    // 0.
    QTest::newRow("1 keeps even") << QList<int>{2} << 1 << 2;
    QTest::newRow("1 keeps none") << QList<int>{0} << 1 << 0;
    QTest::newRow("3 keeps even") << QList<int>{0, 2} << 3 << 2;
    QTest::newRow("-1 keeps even") << QList<int>{2} << -1 << 2;
    QTest::newRow("1 at start keeps none") << QList<int>{} << 1 << 0;
}

void TestD2XXUnit::linkSettings()
{
    QFETCH(QList<int>, before);
    QFETCH(int, mode);
    QFETCH(int, parity);
    Link link;
    link.open();
    for (int m : before)
        link.unit.SetLinkSettings(m);
    // These values are set to something else so the assertions show that SetLinkSettings resets
    // baud rate, word length and stop bits for every mode.
    link.unit.link_baud_rate = 9600;
    link.unit.link_word_length = 7;
    link.unit.link_stop_bits = 2;

    link.unit.SetLinkSettings(mode);
    QCOMPARE(link.driver.calls, QStringList()); // stores only
    QCOMPARE(link.unit.link_baud_rate, 115200u);
    QCOMPARE(link.unit.link_word_length, 8);
    QCOMPARE(link.unit.link_stop_bits, 0);
    QCOMPARE(int(link.unit.link_parity), parity);

    // The stored settings reach the driver only through these two calls.
    QCOMPARE(link.unit.SetFTBaudRate(), FT_OK);
    QCOMPARE(link.unit.SetFTDataCharacteristics(), FT_OK);
    QCOMPARE(link.driver.calls,
             (QStringList{"baud:115200", QStringLiteral("data:8,0,%1").arg(parity)}));
}

void TestD2XXUnit::listTextKeptOnFailure_data()
{
    QTest::addColumn<bool>("description");
    QTest::addColumn<uint>("index");
    QTest::addColumn<uint>("failure"); // 0: the index is past the end

    QTest::newRow("serial fails") << false << 0u << uint(FT_IO_ERROR);
    QTest::newRow("description fails") << true << 0u << uint(FT_OTHER_ERROR);
    QTest::newRow("serial past the end") << false << 5u << 0u;
    // Two bridges are listed, so indexes 2 and 5 are both past the end.
    QTest::newRow("description past the end") << true << 2u << 0u;
}

void TestD2XXUnit::listTextKeptOnFailure()
{
    QFETCH(bool, description);
    QFETCH(uint, index);
    QFETCH(uint, failure);
    Link link;
    const auto query = [&](std::uint32_t i) {
        return description ? link.unit.GetFTDeviceDescription(i) : link.unit.GetFTDeviceSerialNo(i);
    };
    // A good query at index 1 leaves SN2 or Second bridge as the text that must be kept.
    QCOMPARE(query(1), FT_OK);
    const QString previous = description ? "Second bridge" : "SN2";
    QCOMPARE(link.unit.ft_list_text, previous);

    if (failure)
        link.driver.failNext(description ? "description" : "serial", failure);
    // A failed or out-of-range query leaves the previous text in place and shows one message.
    QVERIFY(query(index) != FT_OK);
    QCOMPARE(link.unit.ft_list_text, previous);
    QCOMPARE(link.dialogs.messages.size(), 1);
}

void TestD2XXUnit::listTextLength_data()
{
    QTest::addColumn<bool>("unterminated");
    QTest::addColumn<int>("length");

    // With a NUL, the text stops at 63 characters. Without one, all 64 bytes of the field become
    // the text.
    QTest::newRow("NUL-terminated") << false << 63;
    QTest::newRow("no NUL in 64 bytes") << true << 64;
}

void TestD2XXUnit::listTextLength()
{
    QFETCH(bool, unterminated);
    QFETCH(int, length);
    Link link;
    // 80 characters is longer than the 64-byte field.
    const QString longText = QString(40, 'a') + QString(40, 'b');
    link.driver.bridges = {{longText, longText}};
    link.driver.unterminatedListTexts = unterminated;
    QCOMPARE(link.unit.GetFTDeviceSerialNo(0), FT_OK);
    QCOMPARE(link.unit.ft_list_text, longText.left(length));
    QCOMPARE(link.unit.GetFTDeviceDescription(0), FT_OK);
    QCOMPARE(link.unit.ft_list_text, longText.left(length));
}

void TestD2XXUnit::readTakesAtMostTheBuffer()
{
    Link link;
    link.open();
    // The pattern differs from one position to the next, so a shifted or short copy would not
    // compare equal.
    QByteArray queued(70000, '\0');
    for (int i = 0; i < queued.size(); ++i)
        queued[i] = char(i * 7 + i / 256);
    link.driver.queueReply(queued);

    const auto received = [&](std::uint32_t n) {
        return QByteArray(reinterpret_cast<const char *>(link.unit.rx_buffer.data()), qsizetype(n));
    };
    // One read takes at most 65536 bytes, the buffer size, leaving 70000 - 65536 = 4464 queued.
    QCOMPARE(link.unit.ReadFTDevice(), 65536u);
    QVERIFY(received(65536) == queued.left(65536));
    QCOMPARE(link.unit.GetFTQueueStatus(), FT_OK);
    QCOMPARE(link.unit.rx_queue_count, 4464u);

    QCOMPARE(link.unit.ReadFTDevice(), 4464u);
    QVERIFY(received(4464) == queued.mid(65536));
    // The rest of the buffer keeps what the first read left.
    QVERIFY(received(65536).mid(4464) == queued.mid(4464, 65536 - 4464));

    // With nothing queued, the read asks for 0 bytes and returns 0.
    QCOMPARE(link.unit.ReadFTDevice(), 0u);
    // Each read asks the driver for exactly the queued amount, capped at the buffer size.
    QCOMPARE(link.driver.calls, (QStringList{"read:65536", "read:4464", "read:0"}));
    QVERIFY(link.dialogs.messages.isEmpty());
}

void TestD2XXUnit::failedTransfersCountZero()
{
    Link link;
    link.open();
    link.driver.queueReply(bytes("01 02 03"));

    // The queue query inside a read is not reported; nothing is asked for.
    link.driver.failNext("queue", FT_IO_ERROR);
    QCOMPARE(link.unit.ReadFTDevice(), 0u);
    QVERIFY(link.dialogs.messages.isEmpty());

    // A failed read is reported and counts zero bytes. The queued bytes stay for the next read.
    link.driver.failNext("read", FT_IO_ERROR);
    QCOMPARE(link.unit.ReadFTDevice(), 0u);
    QCOMPARE(link.dialogs.messages, QStringList{"FT_Read - General IO error..."});

    QCOMPARE(link.unit.ReadFTDevice(), 3u);
    QCOMPARE(spaced(QByteArray(reinterpret_cast<const char *>(link.unit.rx_buffer.data()), 3)),
             "01 02 03");
}

void TestD2XXUnit::refusedPartialMessage_data()
{
    QTest::addColumn<QByteArray>("message");

    // Each row is refused before anything is written: too short, too long, of no known format, or
    // empty.
    QTest::newRow("a field missing") << bytes("0D");
    QTest::newRow("one byte too many") << bytes("0D 01 FF");
    QTest::newRow("no message of the wire format") << bytes("FF 00");
    QTest::newRow("nothing") << QByteArray();
}

void TestD2XXUnit::refusedPartialMessage()
{
    QFETCH(QByteArray, message);
    Link link;
    link.open();
    // The buffer is filled with 0x5A so that any copied byte would show.
    LinkTestAccess::tx_buffer(link.unit).fill(0x5A);

    // true asks for a purge first, but the refusal comes before it.
    QCOMPARE(send_message(link.unit, link.console, Message::of_bytes(message), true), LineStatus::Refused);
    QVERIFY(link.driver.writes.isEmpty());
    QCOMPARE(link.driver.calls, QStringList()); // not even the purge
    QCOMPARE(link.console.count(), 1);
    QVERIFY2(link.console.last().startsWith("Message not sent"), qPrintable(link.console.last()));
    // Nothing of the refused message lands in the buffer.
    QVERIFY(std::all_of(LinkTestAccess::tx_buffer(link.unit).begin(), LinkTestAccess::tx_buffer(link.unit).end(),
                        [](std::uint8_t b) { return b == 0x5A; }));
    QVERIFY(link.dialogs.messages.isEmpty());
}

void TestD2XXUnit::sentMessage_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("purge");

    // The bypass row is written without a purge, while the DSP-write row purges first.
    QTest::newRow("bypass") << bytes("0D 01") << false;
    QTest::newRow("DSP write, purged first") << bytes("01 12 34 00 00 00 05") << true;
}

void TestD2XXUnit::sentMessage()
{
    QFETCH(QByteArray, message);
    QFETCH(bool, purge);
    Link link;
    link.open();
    LinkTestAccess::tx_buffer(link.unit).fill(0x5A);

    QCOMPARE(send_message(link.unit, link.console, Message::of_bytes(message), purge), LineStatus::Ok);
    QCOMPARE(link.driver.writes.size(), 1);
    QCOMPARE(spaced(link.driver.writes.first()), spaced(message));
    // The purge appears in the call log only when it was asked for.
    QCOMPARE(link.driver.calls.contains("purge:2"), purge);
    // The byte after the message is still 0x5A, so only the message's length was copied.
    QCOMPARE(LinkTestAccess::tx_buffer(link.unit)[std::size_t(message.size())], 0x5A); // the message, no further
    QCOMPARE(link.console.count(), 0);

    // A write the bridge refuses is reported, and the sender told so.
    link.driver.failNext("write", FT_IO_ERROR);
    // The status is IoFailed, and last_failure records io as the cause.
    QCOMPARE(send_message(link.unit, link.console, Message::of_bytes(message), purge), LineStatus::IoFailed);
    QCOMPARE(link.dialogs.messages, QStringList{"FT_Write - General IO error..."});
    QCOMPARE(link.unit.last_failure->cause, FailureCause::io);
}

void TestD2XXUnit::bypass_data()
{
    QTest::addColumn<bool>("on");
    QTest::addColumn<QByteArray>("written");
    // send_bypass writes 0D followed by 01 for on and 00 for off.
    QTest::newRow("on") << true << bytes("0D 01");
    QTest::newRow("off") << false << bytes("0D 00");
}

void TestD2XXUnit::bypass()
{
    QFETCH(bool, on);
    QFETCH(QByteArray, written);
    Link link;
    link.open();
    QCOMPARE(send_bypass(link.unit, link.console, on), LineStatus::Ok);
    QCOMPARE(link.driver.writes, QList<QByteArray>{written});
    QCOMPARE(link.console.count(), 0);
}

// A message followed at once by one that purges the transmit queue first (the
// status request does) still reaches the pedal: the purge waits until the
// bridge has sent what was written, by its queue count or by the line time.
// The purge is a row of the traffic.
void TestD2XXUnit::purgeLetsWhatWasWrittenLeave_data()
{
    QTest::addColumn<bool>("counted");
    QTest::newRow("a bridge that counts its transmit queue") << true;
    QTest::newRow("a bridge that does not") << false;
}

void TestD2XXUnit::purgeLetsWhatWasWrittenLeave()
{
    QFETCH(bool, counted);
    // The row picks either a driver that counts its transmit queue or one that has only line time
    // to go by.
    std::unique_ptr<test::RecordingDriver> driver =
        counted ? std::make_unique<test::RecordingDriver>() : std::make_unique<UncountedBridge>();
    test::ScriptedDialogs dialogs;
    D2XXUnit unit{*driver, dialogs};
    TrafficLog traffic(100, 4096);
    // The unit records its writes and purges into this log.
    unit.traffic = &traffic;
    driver->bridges = {{"SN1", "KQ5 bridge"}};
    QCOMPARE(unit.Open_USB_Device_By_Serial_Number("SN1"), FT_OK);

    // The first message is written without a purge.
    QCOMPARE(unit.transmit(bytes("08 01 01")), LineStatus::Ok);
    // The second message asks for a transmit purge first, and that purge must not drop the first
    // message.
    QCOMPARE(unit.transmit(bytes("02 00"), true), LineStatus::Ok);
    QCOMPARE(driver->writes, (QList<QByteArray>{bytes("08 01 01"), bytes("02 00")}));
    QVERIFY(driver->dropped.isEmpty());

    // There are three records: the first write, the purge and the second write.
    QCOMPARE(traffic.count(), std::size_t(3));
    TrafficRecord r;
    // The record after the first one is the purge, holding the purge mask as its only byte.
    QVERIFY(traffic.record(traffic.first() + 1, r));
    QCOMPARE(r.direction, TrafficDirection::Purge);
    QCOMPARE(r.bytes, QByteArray(1, char(FT_PURGE_TX)));
}

// This supplies main() for the test, and the moc include builds the Q_OBJECT class defined in this
// .cpp.
QTEST_MAIN(TestD2XXUnit)
#include "tst_d2xxunit.moc"
