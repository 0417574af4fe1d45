// The virtual pedal's firmware: every message of the pedal interface, the
// status reply built from the state it changes, uploads, the settings memory
// and the line it listens on.

#include "PedalRig.h"

#include <QtTest>

using namespace quorvane;
using namespace quorvane::test;

namespace {

// Status indices (firmware 9 and later).
constexpr int kFootswitch = 4, kSlotFlags = 5, kSlotAddresses = 10, kTuning = 20, kBypass = 22;
constexpr int kWords = 23; // "Dry" first, four values per word
constexpr int word(int row) { return kWords + 4 * row; }

QByteArray image(int algorithm)
{
    return PedalModel::builtInEffectImage(algorithm);
}

QByteArray tuningTable()
{
    QByteArray t;
    for (int i = 0; i < 640; ++i)
        t.append(char(i * 13));
    return t;
}

} // namespace

class TestPedalFirmware : public QObject {
    Q_OBJECT
private slots:
    // Each row gives the rig's firmware, algorithm and effect, the expected number of status
    // values, and the first four values. Those four are the firmware number, the algorithm's two
    // bytes and the effect byte. Algorithm and effect are written as decimal digits in nibbles:
    // algorithm 11 is shown as 0x11 and effect 12 as 0x12. Firmware 9 and later send 83 values;
    // earlier firmware sends 82.
    void statusLayout_data()
    {
        QTest::addColumn<int>("firmware");
        QTest::addColumn<int>("algorithm");
        QTest::addColumn<int>("effect");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("head");
        QTest::newRow("firmware 10, 0011") << 10 << 11 << 0 << 83 << QList<int>{10, 0, 0x11, 0};
        QTest::newRow("firmware 9, 0010") << 9 << 10 << 0 << 83 << QList<int>{9, 0, 0x10, 0};
        QTest::newRow("firmware 8, no bypass value") << 8 << 11 << 0 << 82 << QList<int>{8, 0, 0x11, 0};
        QTest::newRow("firmware 5, 0008") << 5 << 8 << 0 << 82 << QList<int>{5, 0, 0x08, 0};
        QTest::newRow("effect 12 in decimal nibbles") << 10 << 11 << 12 << 83 << QList<int>{10, 0, 0x11, 0x12};
        QTest::newRow("no algorithm") << 10 << 0 << 0 << 83 << QList<int>{10, 0, 0, 0};
    }

    void statusLayout()
    {
        QFETCH(int, firmware);
        QFETCH(int, algorithm);
        QFETCH(int, effect);
        QFETCH(int, count);
        QFETCH(QList<int>, head);
        // Designated initializers pick the rig's firmware, algorithm and effect; other options
        // keep the rig's defaults.
        PedalRig rig({.firmware = firmware, .algorithm = algorithm, .effect = effect});
        const QByteArray reply = rig.exchange("02 00");
        const QList<int> values = PedalRig::parseStatus(reply);
        QCOMPARE(values.size(), count);
        QCOMPARE(values.mid(0, 4), head);
        // Defaults: every slot empty (0xFFFF), "Dry" at half level, Low Pass at its top step.
        QCOMPARE(values.mid(kSlotAddresses, 2), (QList<int>{255, 255}));
        // Firmware before 9 has no bypass value at index 22, so the DSP words start one index
        // earlier, at 22 instead of 23.
        const int words = firmware >= 9 ? kWords : kWords - 1;
        QCOMPARE(values.mid(words, 4), (QList<int>{0, 0x40, 0, 0}));
        // Row 5 begins 20 values after row 0 (word(5) - word(0) = 43 - 23), so this reads the Low
        // Pass word.
        QCOMPARE(values.mid(words + 20, 4), (QList<int>{0, 0, 0, 24}));
    }

    // Each row: a message, then the status values it must show from an index.
    void messageChangesStatus_data()
    {
        QTest::addColumn<int>("firmware");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<int>("index");
        QTest::addColumn<QList<int>>("values");
        // The number of messages the model must count as ignored after this one message; 0 means
        // it was accepted.
        QTest::addColumn<int>("ignored");

        QTest::newRow("bypass on") << 10 << bytes("0D 01") << kBypass << QList<int>{1} << 0;
        // A bypass byte other than 0 or 1 is rejected: the value stays 0 and the message is
        // counted as ignored.
        QTest::newRow("bypass 2 is no bypass") << 10 << bytes("0D 02") << kBypass << QList<int>{0} << 1;
        // Message 01 carries a 16-bit address and a 32-bit DSP word; address 000B is Dry, row 0,
        // and the word's four bytes appear as they were sent.
        QTest::newRow("Dry") << 10 << bytes("01 000B 00123000") << word(0)
                             << QList<int>{0, 0x12, 0x30, 0} << 0;
        QTest::newRow("Sub Mix at 00E7 in 0011") << 10 << bytes("01 00E7 007FE000") << word(1)
                                                 << QList<int>{0, 0x7F, 0xE0, 0} << 0;
        QTest::newRow("Wave off") << 10 << bytes("01 0003 00600000") << word(4)
                                  << QList<int>{0, 0x60, 0, 0} << 0;
        // 003FC000 is about half of the 007FE000 top-step word, so Low Pass, whose top step is 24,
        // shows step 12 rather than the raw bytes.
        QTest::newRow("Low Pass as a step") << 10 << bytes("01 00CD 003FC000") << word(5)
                                            << QList<int>{0, 0, 0, 12} << 0;
        QTest::newRow("High Pass top step") << 10 << bytes("01 00DF 007FE000") << word(6)
                                            << QList<int>{0, 0, 0, 16} << 0;
        QTest::newRow("High Pass bottom step") << 10 << bytes("01 00DF 00000000") << word(6)
                                               << QList<int>{0, 0, 0, 0} << 0;
        QTest::newRow("Range, nearest step") << 10 << bytes("01 00F1 00200000") << word(9)
                                             << QList<int>{0, 0, 0, 6} << 0;
        QTest::newRow("Split") << 10 << bytes("01 00EA 00000001") << word(8) << QList<int>{0, 0, 0, 1} << 0;
        QTest::newRow("Input Level") << 10 << bytes("01 000A 00654000") << word(10)
                                     << QList<int>{0, 0x65, 0x40, 0} << 0;
        QTest::newRow("1st Harmonic Pitch +12") << 10 << bytes("01 0073 00800000") << word(11)
                                                << QList<int>{0, 0x80, 0, 0} << 0;
        QTest::newRow("High Notes Cut") << 10 << bytes("01 000C 00000001") << word(14)
                                        << QList<int>{0, 0, 0, 1} << 0;
        // Address 0000 leads to no parameter, so Dry keeps its default 0x40 and the write is
        // ignored.
        QTest::newRow("address of no parameter") << 10 << bytes("01 0000 00123000") << word(0)
                                                  << QList<int>{0, 0x40, 0, 0} << 1;
        QTest::newRow("unused field is no parameter") << 10 << bytes("01 FFFF 00123000") << word(0)
                                                      << QList<int>{0, 0x40, 0, 0} << 1;
        QTest::newRow("Dry on firmware 8") << 8 << bytes("01 000B 00123000") << kWords - 1
                                           << QList<int>{0, 0x12, 0x30, 0} << 0;
        // Five 32-bit words fill rows 10 to 14, four bytes each. That is indices 63 to 82, the
        // last 20 of the 83 values.
        QTest::newRow("store settings") << 10 << bytes("03 00000001 00000002 00000003 00000004 00000005")
                                        << word(10)
                                        << QList<int>{0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5}
                                        << 0;
        // Five flag bytes land at indices 5 to 9. Five 16-bit addresses follow, each as a high and
        // low byte at 10 to 19: 000A becomes 0, 10 and FFFD becomes 255, 253.
        QTest::newRow("assignments") << 10 << bytes("04 01 00 00 01 01 000A FFFF FFFF 000C FFFD") << kSlotFlags
                                     << QList<int>{1, 0, 0, 1, 1, 0, 10, 255, 255, 255, 255, 0, 12, 255, 253}
                                     << 0;
        // An address that was valid in the 0008 image leads to nothing in 0011, so the whole
        // assignment is rejected and every flag stays 0.
        QTest::newRow("assignment of 0008's pitch address, stale in 0011")
            << 10 << bytes("04 01 00 00 00 00 006E FFFF FFFF FFFF FFFF") << kSlotFlags
            << QList<int>{0, 0, 0, 0, 0} << 1;
        QTest::newRow("assignment of a plain parameter's address")
            << 10 << bytes("04 01 00 00 00 00 000B FFFF FFFF FFFF FFFF") << kSlotFlags
            << QList<int>{0, 0, 0, 0, 0} << 1;
        QTest::newRow("assignment flag 2") << 10 << bytes("04 02 00 00 00 00 000A FFFF FFFF FFFF FFFF")
                                           << kSlotFlags << QList<int>{0, 0, 0, 0, 0} << 1;
        // The two bytes combine as first * 2 + second: 01 01 gives mode 3, 00 01 gives mode 1, and
        // a first byte of 02 is rejected.
        QTest::newRow("footswitch mode 3") << 10 << bytes("08 01 01") << kFootswitch << QList<int>{3} << 0;
        QTest::newRow("footswitch mode 1") << 10 << bytes("08 00 01") << kFootswitch << QList<int>{1} << 0;
        QTest::newRow("footswitch 02 ignored") << 10 << bytes("08 02 00") << kFootswitch << QList<int>{0} << 1;
        // The semitone is a signed byte, so -1 is sent and shown as 0xFF and -5 as 0xFB.
        QTest::newRow("tuning Drop D, -1") << 10 << bytes("09 02 FF") << kTuning << QList<int>{2, 0xFF} << 0;
        QTest::newRow("tuning Bass, -5") << 10 << bytes("09 08 FB") << kTuning << QList<int>{8, 0xFB} << 0;
        QTest::newRow("semitone +4 ignored") << 10 << bytes("09 01 04") << kTuning << QList<int>{0, 0} << 1;
        // Index 1 starts the algorithm's two bytes. Erasing memory 50 clears the stored algorithm
        // to 0, 0, while erasing memory 51 leaves 0x11 in place.
        QTest::newRow("erase settings memory") << 10 << bytes("0B 50 00 00 00") << 1 << QList<int>{0, 0} << 0;
        QTest::newRow("erase second memory") << 10 << bytes("0B 51 00 00 00") << 1 << QList<int>{0, 0x11} << 0;
        QTest::newRow("erase at 52 ignored") << 10 << bytes("0B 52 00 00 00") << 1 << QList<int>{0, 0x11} << 1;
        // The whole upload image is one message; image(10) becomes algorithm 0x10.
        QTest::newRow("upload 0010") << 10 << image(10) << 1 << QList<int>{0, 0x10} << 0;
        // Firmware 8 does not take the upgrade request: the rig stays in firmware mode and reports
        // 8 at index 0.
        QTest::newRow("upgrade request on firmware 8") << 8 << bytes("05 00 01 02 03 04 05 06") << 0
                                                       << QList<int>{8} << 1;
        QTest::newRow("unknown message") << 10 << bytes("06") << 0 << QList<int>{10} << 1;
        // A status request must be exactly 02 00; any other second byte gets no reply and counts
        // as ignored.
        QTest::newRow("malformed status request") << 10 << bytes("02 01") << 0 << QList<int>{10} << 1;
    }

    // A DSP word no control of its row could have made is kept, as a DSP
    // would, and counted.
    void malformedWordsAreCounted_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<int>("index");
        QTest::addColumn<QList<int>>("values");
        QTest::addColumn<int>("malformed");
        // A word is still written into the status when it is counted as malformed, so the status
        // shows 00400001 as sent.
        QTest::newRow("level with low bits") << bytes("01 000B 00400001") << word(0) << QList<int>{0, 0x40, 0, 1} << 1;
        QTest::newRow("level word") << bytes("01 000B 00402000") << word(0) << QList<int>{0, 0x40, 0x20, 0} << 0;
        // Low Pass reads its word as a dial position, not a raw step, so 00000010 is counted as
        // malformed and shows step 0.
        QTest::newRow("raw step 16 is level 0 of Low Pass") << bytes("01 00CD 00000010") << word(5)
                                                            << QList<int>{0, 0, 0, 0} << 1;
        QTest::newRow("Low Pass dial word") << bytes("01 00CD 0055A000") << word(5) << QList<int>{0, 0, 0, 16} << 0;
        QTest::newRow("Wave neither on nor off") << bytes("01 0003 00000001") << word(4)
                                                 << QList<int>{0, 0, 0, 1} << 1;
        QTest::newRow("Split 2") << bytes("01 00EA 00000002") << word(8) << QList<int>{0, 0, 0, 2} << 1;
        QTest::newRow("pitch not in the table") << bytes("01 0073 00400001") << word(11)
                                                << QList<int>{0, 0x40, 0, 1} << 1;
        // This is an exact pitch word, so it is stored without a malformed count, unlike 00400001.
        QTest::newRow("pitch -11") << bytes("01 0073 0022AAA8") << word(11) << QList<int>{0, 0x22, 0xAA, 0xA8} << 0;
    }

    void malformedWordsAreCounted()
    {
        QFETCH(QByteArray, message);
        QFETCH(int, index);
        QFETCH(QList<int>, values);
        QFETCH(int, malformed);
        PedalRig rig({.firmware = 10, .algorithm = 11});
        rig.exchange(message);
        QCOMPARE(rig.status().mid(index, values.size()), values);
        // Malformed words are not ignored messages; the two counters stay separate.
        QCOMPARE(rig.model.malformedCount(), malformed);
        QCOMPARE(rig.model.ignoredCount(), 0);
    }

    // A transmit purge drops what the bridge has not yet put on the line, and
    // only that: a DSP write purged at once is lost, purged after its line
    // time (7 bytes, 608 µs at 115200 bit/s 8N1) it is the pedal's.
    void transmitPurgeDropsOnlyWhatHasNotArrived_data()
    {
        QTest::addColumn<qint64>("after_us");
        QTest::addColumn<QList<int>>("dry");
        QTest::newRow("purged at once") << qint64(0) << QList<int>{0, 0x40, 0, 0};
        QTest::newRow("purged after half its bytes") << qint64(300) << QList<int>{0, 0x40, 0, 0};
        // 7 bytes of 10 bits each at 115200 bit/s take 70 / 115200 s, about 608 µs. At 300 µs the
        // message is still incomplete; by 700 µs it has fully arrived.
        QTest::newRow("purged after its line time") << qint64(700) << QList<int>{0, 0x3F, 0xC0, 0};
    }

    void transmitPurgeDropsOnlyWhatHasNotArrived()
    {
        QFETCH(qint64, after_us);
        QFETCH(QList<int>, dry);
        // A paced line makes bytes arrive at line speed. Without pacing, a purge would find
        // nothing pending.
        PedalRig rig({.firmware = 10, .algorithm = 11, .paced = true, .latencyMs = 1});
        rig.model.receive(bytes("01 000B 003FC000"));
        rig.now += after_us;
        // Bytes are pending exactly while the line time has not yet passed, so the expected result
        // flips between 300 and 700 µs.
        QCOMPARE(rig.model.transmitPending() > 0, after_us < 700);
        rig.model.purgeTransmit();
        QCOMPARE(rig.model.transmitPending(), qint64(0));
        rig.ms(150); // a message broken off is dropped after 100 ms
        // Only the write that reached the pedal before the purge changes Dry, from 0x40 to 3F C0.
        QCOMPARE(rig.status().mid(word(0), 4), dry);
    }

    void messageChangesStatus()
    {
        QFETCH(int, firmware);
        QFETCH(QByteArray, message);
        QFETCH(int, index);
        QFETCH(QList<int>, values);
        QFETCH(int, ignored);
        PedalRig rig({.firmware = firmware});
        // The exchange waits long enough for the largest message in these rows, a full upload
        // image, to arrive and be handled.
        rig.exchange(message, 600);
        const QList<int> status = rig.status();
        // No message changes how many values the status has; the count depends on the firmware
        // alone.
        QCOMPARE(status.size(), firmware >= 9 ? 83 : 82);
        QCOMPARE(status.mid(index, int(values.size())), values);
        QCOMPARE(rig.model.ignoredCount(), ignored);
    }

    // Messages whose effect lives in the settings memory rather than the status.
    void messagesKeptInMemory()
    {
        PedalRig rig;
        // Message 0E is followed by the 640-byte table built by tuningTable; the table goes to
        // memory and is not shown in the status.
        rig.exchange(QByteArray::fromHex("0E") + tuningTable());
        rig.exchange("07 0A");
        rig.exchange("0F BA 02 03 04 05 06 B3");
        QCOMPARE(rig.model.tuningData(), tuningTable());
        QCOMPARE(int(rig.model.settings().midiChannel), 10);
        QCOMPARE(int(rig.model.settings().instrument), 0xBA);

        rig.exchange("07 11");                     // channel 17
        // The bytes are the same shape as the accepted 0F message, but the last byte does not
        // match, so the instrument stays 0xBA.
        rig.exchange("0F FF 01 02 03 04 05 00");   // wrong checksum
        QCOMPARE(int(rig.model.settings().midiChannel), 10);
        QCOMPARE(int(rig.model.settings().instrument), 0xBA);
        // Each of the two rejected messages, channel 17 and the bad checksum, is counted once.
        QCOMPARE(rig.model.ignoredCount(), 2);

        // Assignments, tuning and stored words survive a restart; live edits do not.
        rig.exchange("04 01 00 00 00 00 000A FFFF FFFF FFFF FFFF");
        rig.exchange("09 03 02");
        // The first stored word 00111111 is the one read back as 0, 0x11, 0x11, 0x11 after the
        // restart.
        rig.exchange("03 00111111 00400000 00222222 00000001 00000000");
        rig.exchange("01 000B 00000000");
        rig.model.powerCycle();
        // After a restart the host side is set to the firmware's line settings again before the
        // status is read.
        rig.firmwareLine();
        const QList<int> status = rig.status();
        QCOMPARE(status.mid(kSlotFlags, 1), QList<int>{1});
        QCOMPARE(status.mid(kTuning, 2), (QList<int>{3, 2}));
        QCOMPARE(status.mid(word(10), 4), (QList<int>{0, 0x11, 0x11, 0x11}));
        // The live Dry write of 0 is gone after the restart, and the default 0x40 is back.
        QCOMPARE(status.mid(word(0), 4), (QList<int>{0, 0x40, 0, 0}));
        QCOMPARE(int(rig.model.settings().midiChannel), 10);
    }

    void memoryDump()
    {
        PedalRig rig;
        const QByteArray dump = rig.exchange("0C 50 00 00 00 00");
        // The reply is one leading byte followed by the 16384 bytes of the settings memory.
        QCOMPARE(dump.size(), 16385);
        QCOMPARE(quint8(dump[0]), quint8(0xAB));
        QCOMPARE(dump.mid(1), rig.model.settingsMemory(0x50));
        QCOMPARE(dump.mid(1, 2), bytes("00 11")); // the stored algorithm

        rig.exchange("0B 50 00 00 00");
        // After an erase, every byte of the memory reads 0xFF.
        QCOMPARE(rig.exchange("0C 50 00 00 00 00").mid(1), QByteArray(16384, char(0xFF)));
        QCOMPARE(rig.exchange("0C 51 00 00 00 00").size(), 16385);
        // A dump request whose last byte is not 00 gets no reply.
        QVERIFY(rig.exchange("0C 50 00 00 00 01").isEmpty());
    }

    void eraseThenUploadRestoresAlgorithm()
    {
        PedalRig rig;
        rig.exchange("01 000B 00000000");
        rig.exchange("04 01 00 00 00 00 000A FFFF FFFF FFFF FFFF");
        rig.exchange("0B 50 00 00 00");
        QList<int> status = rig.status();
        // Erasing memory 50 takes the loaded algorithm away at once, not only after a restart: the
        // algorithm bytes read 0, 0.
        QCOMPARE(status.mid(1, 2), (QList<int>{0, 0}));
        QCOMPARE(status.mid(kSlotFlags, 1), QList<int>{0});
        QCOMPARE(status.mid(word(0), 4), (QList<int>{0, 0x40, 0, 0}));
        // Without an effect no address leads to a parameter.
        rig.exchange("01 000B 00000000");
        QCOMPARE(rig.model.ignoredCount(), 1);

        // Uploading 0011 sends a text line confirming the upload, and the algorithm bytes return
        // to 0x11.
        QCOMPARE(rig.exchange(image(11), 10), QByteArray("Upload OK 0011\r\n"));
        status = rig.status();
        QCOMPARE(status.mid(1, 2), (QList<int>{0, 0x11}));
        // A restart keeps the uploaded algorithm, so the upload was stored, not just loaded.
        rig.model.powerCycle();
        rig.firmwareLine();
        QCOMPARE(rig.status().mid(1, 2), (QList<int>{0, 0x11}));
    }

    void upload_data()
    {
        QTest::addColumn<QByteArray>("upload");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("algorithm");
        QByteArray corrupt = image(9);
        // Flipping the low bit of one byte deep in the image must make the upload fail.
        corrupt[2000] = char(corrupt[2000] ^ 1);
        QByteArray foreign = image(9);
        // Overwriting four bytes near the start with text makes the image foreign to the pedal.
        foreign.replace(37, 4, "XXXX");
        QTest::newRow("0008") << image(8) << QByteArray("Upload OK 0008\r\n") << 0x08;
        QTest::newRow("0009") << image(9) << QByteArray("Upload OK 0009\r\n") << 0x09;
        QTest::newRow("0011") << image(11) << QByteArray("Upload OK 0011\r\n") << 0x11;
        // A failed upload leaves the rig's starting algorithm 0x10 in place.
        QTest::newRow("damaged program") << corrupt << QByteArray("Upload Error\r\n") << 0x10;
        QTest::newRow("not our program") << foreign << QByteArray("Upload Error\r\n") << 0x10;
    }

    void upload()
    {
        QFETCH(QByteArray, upload);
        QFETCH(QByteArray, answer);
        QFETCH(int, algorithm);
        PedalRig rig({.algorithm = 10});
        // In pieces, as a bridge may hand them over.
        rig.exchange(upload.left(1000));
        QCOMPARE(rig.exchange(upload.mid(1000), 10), answer);
        // The algorithm is split into its high and low bytes; for example, 0x11 gives 0, 0x11.
        QCOMPARE(rig.status().mid(1, 2), (QList<int>{algorithm >> 8, algorithm & 0xFF}));
        // The new image's addresses now lead to the parameters.
        rig.exchange("01 000B 00000000");
        // Dry at 000B changes to zero, so that address leads to a parameter in every image this
        // test ends with, including 0x10 after a failed upload.
        QCOMPARE(rig.status().mid(word(0), 4), (QList<int>{0, 0, 0, 0}));
    }

    void framing()
    {
        PedalRig rig;
        // Two messages in one write, then one split over two writes.
        QVERIFY(rig.exchange("0D 01 09 02 FF").isEmpty());
        rig.exchange("08 01");
        rig.exchange("01");
        const QList<int> status = rig.status();
        QCOMPARE(status.mid(kFootswitch, 1), QList<int>{3});
        // Index 22, right after the two tuning values, is bypass, which the first write set to 1.
        QCOMPARE(status.mid(kTuning, 3), (QList<int>{2, 0xFF, 1}));
        QCOMPARE(rig.model.ignoredCount(), 0);

        // ... but a message broken off for longer than the gap is dropped.
        PedalRig gap;
        // The 150 ms pause is longer than the 100 ms gap, so the partial 08 message is dropped and
        // counted once.
        gap.exchange("08 01", 150);
        QCOMPARE(gap.status().size(), 83);
        QCOMPARE(gap.model.ignoredCount(), 1);
        QCOMPARE(gap.status().mid(kFootswitch, 1), QList<int>{0});
    }

    void statusCompleteWithin200msOnAPacedLine()
    {
        // A 16 ms latency holds back the reply. The test then checks that the reply has started by
        // 20 ms and is complete by 200 ms.
        PedalRig rig({.paced = true, .latencyMs = 16});
        rig.model.receive(bytes("02 00"));
        // Nothing can be read right after the request: the reply is not ready at time zero.
        QCOMPARE(rig.model.bytesAvailable(), 0);
        rig.ms(20);
        const qint64 early = rig.model.bytesAvailable();
        rig.ms(180);
        const QByteArray reply = rig.model.takeOutput();
        QCOMPARE(PedalRig::parseStatus(reply).size(), 83);
        // The reply arrives over time: part of it is readable at 20 ms, and the rest comes later.
        QVERIFY(early < reply.size());
        QVERIFY(rig.model.log().size() > 0);
    }

    void lineSettingsMatter()
    {
        // A request sent with even parity is garbage to the firmware.
        PedalRig rig;
        // bootloaderLine puts the host side in even parity while the pedal stays on its firmware
        // settings.
        rig.bootloaderLine();
        QVERIFY(rig.exchange("02 00", 200).isEmpty());
        // The model reports two line errors for the two-byte request and gives no reply.
        QCOMPARE(rig.model.lineErrorCount(), 2);
        // So is one at the wrong rate.
        rig.model.setDataCharacteristics(8, 0, 0);
        rig.model.setBaudRate(9600);
        QVERIFY(rig.exchange("02 00", 200).isEmpty());
        // A reply read with the wrong parity is no status.
        rig.firmwareLine();
        rig.model.receive(bytes("02 00"));
        // The request is sent on matching settings, but the host switches to even parity before
        // reading, so the reply cannot be parsed as a status.
        rig.bootloaderLine();
        rig.ms(200);
        QVERIFY(PedalRig::parseStatus(rig.model.takeOutput()).isEmpty());

        // On a line that carries no parity the pedal takes its own mode.
        PedalRig pty({.lineFollowsMode = true});
        pty.bootloaderLine();
        QCOMPARE(pty.status().size(), 83);
    }

    void upgradeModeRequest()
    {
        PedalRig rig;
        // The request gets no reply and starts a restart.
        QVERIFY(rig.exchange("05 00 01 02 03 04 05 06").isEmpty());
        QCOMPARE(rig.model.mode(), PedalModel::Mode::Restarting);
        rig.bootloaderLine();
        rig.ms(97);
        // Reading at once with no extra wait, the check falls before the restart ends, so 7F gets
        // no answer.
        QVERIFY(rig.exchange("7F", 0).isEmpty()); // still restarting at 98 ms
        rig.ms(2);
        // Two ms later the bootloader is up and answers 7F with 79.
        QCOMPARE(rig.exchange("7F"), bytes("79"));
        QCOMPARE(rig.model.mode(), PedalModel::Mode::Bootloader);
    }
};

// QTEST_MAIN provides main, which runs every private slot of TestPedalFirmware as a test.
QTEST_MAIN(TestPedalFirmware)
#include "tst_pedal_firmware.moc"
