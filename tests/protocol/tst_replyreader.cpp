// Reply readers against the recording bridge: parsing, replies spread over
// several reads, stale receive-buffer bytes, bounded exchanges, stray bytes.

#include "common/ConsoleLog.h"
#include "protocol/Codec.h"
#include "protocol/ReplyReader.h"
#include "support/Hex.h"
#include "support/RecordingDriver.h"
#include "support/ScriptedDialogs.h"
#include "usb/D2XXUnit.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

using namespace quorvane;
using quorvane::test::RecordingDriver;
using quorvane::test::ScriptedDialogs;

using Values = std::vector<std::uint8_t>;
// Registered so a byte vector can be a QTest data column and be compared with QCOMPARE.
Q_DECLARE_METATYPE(Values)

namespace {

// Delivers its chunks one at a time: the queue shows the next chunk only
// after the previous one has been read, as a reply trickling in would.
class ChunkedDriver : public RecordingDriver {
public:
    // Chunks not yet visible to the reader; each queue query may move at most one of them into rx.
    QList<QByteArray> chunks;
    // Runs before every queue query, letting a test feed the reply on its own clock, as
    // boundedExchanges does.
    std::function<void()> beforeQueueStatus;
    FT_STATUS getQueueStatus(FT_HANDLE handle, std::uint32_t &count) override
    {
        if (beforeQueueStatus)
            beforeQueueStatus();
        // The next chunk shows only once rx is drained, so a reply split into n chunks needs at
        // least n reads.
        if (rx.isEmpty() && !chunks.isEmpty())
            rx += chunks.takeFirst();
        return RecordingDriver::getQueueStatus(handle, count);
    }
};

// A link opened on a one-bridge driver, with its log and the reader both writing into one console.
struct Fixture {
    ChunkedDriver driver;
    ScriptedDialogs dialogs;
    D2XXUnit link{driver, dialogs};
    ConsoleLog console;
    // Declared after link and console, which it is handed, because members are built in
    // declaration order.
    ReplyReader reader{link, console};

    Fixture()
    {
        // The only bridge the driver lists, so opening by that serial number succeeds.
        driver.bridges = {{QStringLiteral("SN1"), QStringLiteral("Pedal")}};
        link.Open_USB_Device_By_Serial_Number(QStringLiteral("SN1"));
        // Sends the link's own log lines, such as the stray-byte report, into the console the
        // tests read.
        link.log = [this](const QString &line) { console.print_to_console(line); };
    }
};

} // namespace

class TestReplyReader : public QObject {
    Q_OBJECT
private slots:
    void parsesCleanReplies_data();
    void parsesCleanReplies();
    void logsEveryValue();
    void refusesNonDigits_data();
    void refusesNonDigits();
    void replyWithoutValuesKeepsPrevious();
    void joinsReadsOfOneReply_data();
    void joinsReadsOfOneReply();
    void staleBufferBytesAreNeverParsed();
    void waitsForLineStillOnItsWay();
    void silentPedalTimesOutWithUiAlive();
    void failedQueueQueryEndsWait();
    void purgesAroundTheRead();
    void conversionErrorStillPurges();
    void boundedExchanges_data();
    void boundedExchanges();
    void strayBytesAreLoggedNotTaken();
};

void TestReplyReader::parsesCleanReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<Values>("values");
    // Each line ending in CR LF gives one value.
    QTest::newRow("7, 42, 255") << QByteArray("7\r\n42\r\n255\r\n") << Values{7, 42, 255};
    QTest::newRow("leading zeros") << QByteArray("007\r\n010\r\n") << Values{7, 10};
    // Three digits are taken modulo 256: 300 - 256 = 44 and 999 - 3 × 256 = 231.
    QTest::newRow("three digits modulo 256") << QByteArray("300\r\n999\r\n") << Values{44, 231};
    // A four-digit line gives no new value and repeats the one before it, so 9, 1234, 5 reads as
    // 9, 9, 5.
    QTest::newRow("four digits keep previous") << QByteArray("9\r\n1234\r\n5\r\n") << Values{9, 9, 5};
    // With no value before it, an overlong first line gives 0.
    QTest::newRow("four digits first is 0") << QByteArray("12345\r\n6\r\n") << Values{0, 6};
    QTest::newRow("empty line repeats previous") << QByteArray("8\r\n\r\n") << Values{8, 8};
    // The "3" has no line end, so only two values are counted.
    QTest::newRow("unended last line is no value") << QByteArray("1\r\n2\r\n3") << Values{1, 2};
    // A lone CR is enough to end a line.
    QTest::newRow("line end split CR") << QByteArray("4\r") << Values{4};
}

void TestReplyReader::parsesCleanReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(Values, values);
    Fixture f;
    // ParseReplyValues returns the number of values parsed, and on success replaces
    // received_bytes_array with them.
    QCOMPARE(*f.reader.ParseReplyValues(reply), int(values.size()));
    QCOMPARE(f.reader.received_bytes_array, values);
}

void TestReplyReader::logsEveryValue()
{
    Fixture f;
    f.reader.ParseReplyValues("7\r\n42\r\n255\r\n");
    // A count line, a size line, then each value by index in two hex digits: 42 is 2A and 255 is
    // FF.
    QCOMPARE(f.console.lines(),
             QStringList({"num of bytes received: 3", "received_bytes_array size: 3", "0:    07",
                          "1:    2A", "2:    FF"}));
}

void TestReplyReader::refusesNonDigits_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("letter") << QByteArray("10\r\n4x\r\n");
    QTest::newRow("blank") << QByteArray("1 \r\n");
    QTest::newRow("colon") << QByteArray("1:\r\n");
    // Each reply holds a character other than a digit or a line end; a sign is refused too.
    QTest::newRow("sign") << QByteArray("-5\r\n");
}

void TestReplyReader::refusesNonDigits()
{
    QFETCH(QByteArray, reply);
    Fixture f;
    // Seeded so the test can see that a refused reply changes nothing, even when a valid line such
    // as "10" comes before the bad one.
    f.reader.received_bytes_array = {1, 2, 3};
    const Outcome<int> parsed = f.reader.ParseReplyValues(reply);
    QVERIFY(!parsed);
    QCOMPARE(parsed.failure().cause, FailureCause::bad_input);
    QVERIFY(parsed.failure().detail.endsWith("' is not a valid integer value"));
    QCOMPARE(f.reader.received_bytes_array, (Values{1, 2, 3}));
}

void TestReplyReader::replyWithoutValuesKeepsPrevious()
{
    Fixture f;
    f.reader.received_bytes_array = {1, 2, 3};
    // No line end means no value: zero is returned, the old values stay, and the count is still
    // logged.
    QCOMPARE(*f.reader.ParseReplyValues("garbage without line end"), 0);
    QCOMPARE(f.reader.received_bytes_array, (Values{1, 2, 3}));
    QVERIFY(f.console.lines().contains("num of bytes received: 0"));
}

void TestReplyReader::joinsReadsOfOneReply_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::newRow("whole") << QList<QByteArray>{"7\r\n42\r\n255\r\n"};
    QTest::newRow("CR LF split") << QList<QByteArray>{"7\r", "\n42\r", "\n255\r", "\n"};
    QTest::newRow("digits split") << QList<QByteArray>{"7\r\n4", "2\r\n2", "55\r\n"};
    QList<QByteArray> bytewise;
    // One chunk per byte: 12 chunks for the 12 bytes of the reply.
    for (char c : QByteArray("7\r\n42\r\n255\r\n"))
        bytewise << QByteArray(1, c);
    QTest::newRow("byte by byte") << bytewise;
}

void TestReplyReader::joinsReadsOfOneReply()
{
    QFETCH(QList<QByteArray>, chunks);
    Fixture f;
    f.driver.chunks = chunks;
    // ReadReplyValues keeps reading until the reply is whole, so every split yields the same three
    // values.
    QCOMPARE(f.reader.ReadReplyValues(ReplyLimits{}), LineStatus::Ok);
    QCOMPARE(f.reader.last_reply_count, 3);
    QCOMPARE(f.reader.received_bytes_array, (Values{7, 42, 255}));
}

void TestReplyReader::staleBufferBytesAreNeverParsed()
{
    Fixture f;
    QByteArray longer;
    // Ninety lines, "0\r\n" up to "89\r\n", fill far more of the receive buffer than the next
    // reply will.
    for (int k = 0; k < 90; ++k)
        longer += QByteArray::number(k) + "\r\n";
    f.driver.queueReply(longer);
    QCOMPARE(f.reader.ReadReplyValues(ReplyLimits{}), LineStatus::Ok);
    QCOMPARE(f.reader.last_reply_count, 90);

    // A shorter reply lands over the start of rx_buffer; the rest of the
    // longer one is still behind it there.
    f.driver.queueReply("200\r\n201\r\n");
    QCOMPARE(f.reader.ReadReplyValues(ReplyLimits{}), LineStatus::Ok);
    // Only the bytes of the second read are parsed, not the leftover lines of the first reply
    // behind them.
    QCOMPARE(f.reader.last_reply_count, 2);
    QCOMPARE(f.reader.received_bytes_array, (Values{200, 201}));
}

void TestReplyReader::waitsForLineStillOnItsWay()
{
    Fixture f;
    f.driver.queueReply("7\r\n4");
    // The rest of the line arrives 60 ms later through the event loop, so ReadReplyValues must
    // both wait and let timers run.
    QTimer::singleShot(60, [&] { f.driver.queueReply("2\r\n"); });
    QCOMPARE(f.reader.ReadReplyValues(ReplyLimits{}), LineStatus::Ok);
    QCOMPARE(f.reader.received_bytes_array, (Values{7, 42}));
}

void TestReplyReader::silentPedalTimesOutWithUiAlive()
{
    Fixture f;
    f.reader.received_bytes_array = {1, 2, 3};
    bool ticked = false;
    // Fires at 20 ms only if the wait spins the event loop instead of blocking.
    QTimer::singleShot(20, [&] { ticked = true; });
    QElapsedTimer clock;
    clock.start();
    // With these limits nothing arrives, so the wait must run at least 200 ms before giving up.
    QCOMPARE(f.reader.ReadReplyValues({200, 200, 200, 1024}), LineStatus::TimedOut);
    QVERIFY(clock.elapsed() >= 200);
    QVERIFY(ticked);
    QCOMPARE(f.reader.last_reply_count, 0);
    // A timed-out read reports zero values and leaves the previous ones untouched.
    QCOMPARE(f.reader.received_bytes_array, (Values{1, 2, 3}));
}

void TestReplyReader::failedQueueQueryEndsWait()
{
    Fixture f;
    f.reader.received_bytes_array = {1, 2, 3};
    // The next queue query fails, so the queued reply is never read.
    f.driver.failNext("queue", FT_IO_ERROR);
    f.driver.queueReply("5\r\n");
    QCOMPARE(f.reader.ReadReplyValues(ReplyLimits{}), LineStatus::IoFailed);
    QCOMPARE(f.reader.received_bytes_array, (Values{1, 2, 3}));
    // The failed query is reported to the user once, with the driver's error text.
    QCOMPARE(f.dialogs.messages, QStringList{"FT_GetQueueStatus - General IO error..."});
}

void TestReplyReader::purgesAroundTheRead()
{
    Fixture f;
    // The reply appears only when the request is written, so it can only be read after the write.
    f.driver.onWrite = [&](const QByteArray &) { f.driver.queueReply("5\r\n"); };
    // Cleared so the indices below come from this exchange alone, not from opening the link.
    f.driver.calls.clear();
    QCOMPARE(f.reader.RequestValues(QByteArray::fromHex("0200"), ReplyLimits{}), LineStatus::Ok);
    const qsizetype tx = f.driver.calls.indexOf("purge:2");
    const qsizetype rx = f.driver.calls.indexOf("purge:1");
    const qsizetype read = f.driver.calls.indexOf("read:3");
    // The purge recorded as "purge:2" precedes the three-byte read of "5\r\n", and "purge:1"
    // follows it.
    QVERIFY(tx >= 0 && read > tx && rx > read);
}

void TestReplyReader::conversionErrorStillPurges()
{
    Fixture f;
    f.driver.queueReply("5x\r\n");
    QCOMPARE(f.reader.ReadReplyValues(ReplyLimits{}), LineStatus::Malformed);
    QCOMPARE(f.reader.bad_reply->detail, "'5x' is not a valid integer value");
    // A malformed reply is still followed by the "purge:1" purge.
    QVERIFY(f.driver.calls.contains("purge:1"));
}

void TestReplyReader::boundedExchanges_data()
{
    // What the pedal sends after the request, piece by piece: each piece
    // becomes readable `gap` ms after the previous one was read.
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<int>("gap");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("values");

    QByteArray status;
    // 83 lines: the first is 10, the rest count up from 1 to 82.
    for (int k = 0; k < 83; ++k)
        status += QByteArray::number(k == 0 ? 10 : k) + "\r\n";
    const qsizetype quarter = status.size() / 4;
    QList<QByteArray> at_line_ends;
    qsizetype from = 0;
    for (int piece = 1; piece <= 4; ++piece) {
        // Each piece ends just after the first line end at or past its quarter mark, so no line is
        // split; the last piece takes whatever remains.
        const qsizetype end = piece == 4 ? status.size() : status.indexOf('\n', piece * quarter) + 1;
        at_line_ends << status.mid(from, end - from);
        from = end;
    }
    QTest::newRow("four pieces 60 ms apart") << at_line_ends << 60 << int(LineStatus::Ok) << 83;
    QTest::newRow("whole at once") << QList<QByteArray>{status} << 0 << int(LineStatus::Ok) << 83;
    // Only the first two pieces ever arrive, so the wait times out with as many values as those
    // pieces hold complete lines.
    QTest::newRow("cut short") << at_line_ends.mid(0, 2) << 10 << int(LineStatus::TimedOut)
                               << int(at_line_ends[0].count('\n') + at_line_ends[1].count('\n'));
    // Forty pieces of 64 'x' are 2560 bytes without a single line end, which the reader reports as
    // Overflow.
    QTest::newRow("never ends") << QList<QByteArray>(40, QByteArray(64, 'x')) << 0
                                << int(LineStatus::Overflow) << 0;
    QTest::newRow("silent") << QList<QByteArray>{} << 0 << int(LineStatus::TimedOut) << 0;
}

void TestReplyReader::boundedExchanges()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(int, gap);
    QFETCH(int, status);
    QFETCH(int, values);
    Fixture f;
    QList<QByteArray> pending;
    QElapsedTimer since;
    // Each request write resets the pieces and starts the gap clock, so nothing can be read before
    // the request goes out.
    f.driver.onWrite = [&](const QByteArray &) {
        pending = pieces;
        since.start();
    };
    // The next piece shows once the previous one has been read and the gap
    // has passed.
    f.driver.beforeQueueStatus = [&] {
        // since.isValid() keeps pieces back until the first write has started the clock.
        if (f.driver.rx.isEmpty() && !pending.isEmpty() && since.isValid() && since.elapsed() >= gap) {
            f.driver.queueReply(pending.takeFirst());
            since.start();
        }
    };
    const ReplyLimits limits{300, 150, 1000, 1024};
    // The status_reply_complete check decides when the 83-line reply is whole; the status is
    // compared as an int.
    QCOMPARE(int(f.reader.RequestValues(QByteArray::fromHex("0200"), limits, status_reply_complete)), status);
    QCOMPARE(f.reader.last_reply_count, values);
}

void TestReplyReader::strayBytesAreLoggedNotTaken()
{
    Fixture f;
    // Already in the receive queue before the request is written.
    f.driver.queueReply("99\r\n");
    f.driver.onWrite = [&](const QByteArray &) { f.driver.queueReply("5\r\n"); };
    QCOMPARE(f.reader.RequestValues(QByteArray::fromHex("0200"), ReplyLimits{}), LineStatus::Ok);
    QCOMPARE(f.reader.received_bytes_array, (Values{5}));
    // Stray bytes are logged in hex and then discarded, so only the reply to the request is
    // parsed.
    QVERIFY(f.console.lines().contains("Stray bytes before request: 39390D0A"));
}

QTEST_MAIN(TestReplyReader)
#include "tst_replyreader.moc"
