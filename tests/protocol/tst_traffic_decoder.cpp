// The traffic decoder: one row per firmware message and per bootloader
// command, each read in the light of its exchange, plus malformed and
// unknown bytes, which are shown as such and never guessed at.

#include "protocol/TrafficDecoder.h"

#include "parameters/ParameterModel.h"
#include "parameters/RowTraits.h"

#include <QtTest>

using namespace quorvane;

namespace {

// "> 0200" is a write, "< 79" a read; "|" starts a new exchange.
struct Script {
    // Which protocol the bytes belong to; every step of a script shares it.
    TrafficLine line;
    QStringList steps;
};

void play(TrafficLog &log, const Script &script)
{
    // Exchanges are numbered from 1; each "|" moves on to the next number without adding a record.
    std::uint32_t exchange = 1;
    for (const QString &step : script.steps) {
        if (step == QLatin1String("|")) {
            ++exchange;
            continue;
        }
        // Drops the two leading characters, "> " or "< ", and reads the rest as hex.
        const QByteArray bytes = QByteArray::fromHex(step.mid(2).toLatin1());
        log.append(step.startsWith('>') ? TrafficDirection::Out : TrafficDirection::In, script.line, exchange,
                   bytes.constData(), std::size_t(bytes.size()));
    }
}

// Lets text replies be written as text in the scripts, for example "OK\r\n".
QString ascii_hex(const char *text)
{
    return QString::fromLatin1(QByteArray(text).toHex());
}

// The lookup given to the decoder: three addresses have names and row traits, and any other
// address gets an empty name, which the decoder shows as "address 0x....".
DspParameterName names(std::uint16_t address)
{
    if (address == 0x0012)
        return {QStringLiteral("Dry"), row_traits(ParameterRow::dry)};
    if (address == 0x0050)
        return {QStringLiteral("Input Level"), row_traits(ParameterRow::input_level)};
    if (address == 0x0030)
        return {QStringLiteral("Low Pass"), row_traits(ParameterRow::low_pass)};
    return {};
}

} // namespace

// Registered so these enums can be QTest data columns.
Q_DECLARE_METATYPE(TrafficLine)
Q_DECLARE_METATYPE(TrafficKind)

class TestTrafficDecoder : public QObject {
    Q_OBJECT
private slots:
    void decodes_data();
    void decodes();
    void namesEachRowsWordByItsTrait_data();
    void namesEachRowsWordByItsTrait();
    void rowsReadOutOfOrderReadTheSame();
    void recordsNoLongerHeldDecodeToNothing();
};

void TestTrafficDecoder::decodes_data()
{
    QTest::addColumn<TrafficLine>("line");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<TrafficKind>("kind");      // of the first record
    // One entry per record, decoded in log order; bars add no record.
    QTest::addColumn<QStringList>("expected"); // the text of every record

    const auto fw = TrafficLine::Firmware;
    const auto boot = TrafficLine::Bootloader;
    // Two hex digits per byte: one 00 byte plus 200 digits gives 1 + 100 = 101 B.
    const QString image = "> 00" + QString(200, '5');
    // 512 hex digits are 256 data bytes, the "data 256 B" of the Write Memory row.
    const QString chunk = "> " + QString(512, 'A');

    // --- to the pedal's firmware
    QTest::newRow("effect upload and its answer")
        << fw << QStringList{image, "< " + ascii_hex("OK\r\n")} << TrafficKind::EffectUpload
        << QStringList{"Effect upload · 101 B", "Upload answer · \"OK\\r\\n\""};
    // Seven bytes: the 01 command, a two-byte address that names() resolves to Dry, and a
    // four-byte word.
    QTest::newRow("DSP write, a level") << fw << QStringList{"> 010012003FC000"} << TrafficKind::DspWrite
                                        << QStringList{"DSP write · Dry · 0x003FC000 (level 510)"};
    QTest::newRow("DSP write, a step") << fw << QStringList{"> 01003000000018"} << TrafficKind::DspWrite
                                       << QStringList{"DSP write · Low Pass · 0x00000018"};
    // 0x0099 is none of names()' addresses, so the decoder prints the raw address.
    QTest::newRow("DSP write, address no effect knows")
        << fw << QStringList{"> 010099003FC000"} << TrafficKind::DspWrite
        << QStringList{"DSP write · address 0x0099 · 0x003FC000"};
    // The first read ends in "0\r" with no LF, so only one complete value counts so far; the
    // second read completes four.
    QTest::newRow("status request and reply in two reads")
        << fw << QStringList{"> 0200", "< " + ascii_hex("10\r\n0\r"), "< " + ascii_hex("\n17\r\n11\r\n")}
        << TrafficKind::StatusRequest
        << QStringList{"Status request", "Status reply (part) · 1 values so far",
                       "Status reply · 4 values · firmware 10 · algorithm 0011 · effect 0B"};
    // Five four-byte words after the 03 command byte, 21 bytes in all, each shown under its own
    // name in order.
    QTest::newRow("store settings")
        << fw << QStringList{"> 03" "00200000" "00400000" "00000001" "007FE000" "00000000"}
        << TrafficKind::StoreSettings
        << QStringList{"Store settings · Input Level 0x00200000 · 1st Harmonic Pitch 0x00400000 · "
                       "Wave Clip 0x00000001 · Dominant Notes Cut 0x007FE000 · High Notes Cut 0x00000000"};
    // After the command come five slot flags and five two-byte addresses: 0050 resolves through
    // names() and 0077 does not, so it shows raw.
    QTest::newRow("assign, every slot")
        << fw << QStringList{"> 04" "0101010101" "0050" "FFFF" "0077" "FFFF" "FFFE"} << TrafficKind::Assign
        << QStringList{"Assign · slots I–V · CTRL I Input Level · CTRL II empty · CTRL III address 0x0077 · "
                       "CTRL IV empty · remote Bypass"};
    QTest::newRow("assign, two slots")
        << fw << QStringList{"> 04" "0100010000" "FFFFFFFFFFFFFFFF" "FFFD"} << TrafficKind::Assign
        << QStringList{"Assign · slots I, III · CTRL I empty · CTRL II empty · CTRL III empty · CTRL IV empty · "
                       "remote Change Preset"};
    QTest::newRow("upgrade-mode request") << fw << QStringList{"> 0500010203040506"} << TrafficKind::UpgradeRequest
                                          << QStringList{"Upgrade-mode request"};
    QTest::newRow("MIDI channel") << fw << QStringList{"> 0710"} << TrafficKind::MidiChannel
                                  << QStringList{"MIDI channel · 16"};
    // 0x10 is channel 16, and 00 is shown as OMNI.
    QTest::newRow("MIDI omni") << fw << QStringList{"> 0700"} << TrafficKind::MidiChannel
                               << QStringList{"MIDI channel · OMNI"};
    QTest::newRow("footswitch") << fw << QStringList{"> 080100"} << TrafficKind::Footswitch
                                << QStringList{"Footswitch · short press Change Preset · long press Change Preset"};
    // FE read as a signed byte is -2.
    QTest::newRow("tuning and shift") << fw << QStringList{"> 0903FE"} << TrafficKind::Tuning
                                      << QStringList{"Tuning · tuning 3 · shift -2"};
    QTest::newRow("erase settings memory") << fw << QStringList{"> 0B50000000"} << TrafficKind::EraseSettings
                                           << QStringList{"Erase settings memory · I2C 0x50"};
    // Each read is 200 hex digits, or 100 bytes, so the dump runs 100 and then 200 of 16385 B, the
    // second marked as continued.
    QTest::newRow("read settings memory and the dump in two reads")
        << fw << QStringList{"> 0C5100000000", "< AB" + QString(198, '0'), "< " + QString(200, 'F')}
        << TrafficKind::ReadSettings
        << QStringList{"Read settings memory · I2C 0x51", "Memory dump · 100 of 16385 B",
                       "Memory dump · 200 of 16385 B (continued)"};
    QTest::newRow("bypass") << fw << QStringList{"> 0D01"} << TrafficKind::Bypass << QStringList{"Bypass · on"};
    // 1280 hex digits are 640 bytes, plus the command byte, 641 B.
    QTest::newRow("tuning data") << fw << QStringList{"> 0E" + QString(1280, '1')} << TrafficKind::TuningData
                                 << QStringList{"Tuning data · 641 B"};
    QTest::newRow("instrument") << fw << QStringList{"> 0FBA0203040506" "B3"} << TrafficKind::Instrument
                                << QStringList{"Instrument · bass · checksum ok"};

    // --- malformed and unknown, to and from the firmware
    QTest::newRow("DSP write cut short") << fw << QStringList{"> 010012"} << TrafficKind::Malformed
                                         << QStringList{"Malformed DSP write · 3 B, should be 7"};
    QTest::newRow("footswitch with a press byte out of range")
        << fw << QStringList{"> 080201"} << TrafficKind::Malformed
        << QStringList{"Malformed Footswitch · press bytes 02 01"};
    QTest::newRow("instrument with a wrong checksum")
        << fw << QStringList{"> 0FFF0102030405" "00"} << TrafficKind::Instrument
        << QStringList{"Instrument · guitar · checksum bad (00, should be F1)"};
    // 'x' is byte 0x78, at offset 1 in the reply "1x\r\n".
    QTest::newRow("status reply with a letter")
        << fw << QStringList{"> 0200", "< " + ascii_hex("1x\r\n")} << TrafficKind::StatusRequest
        << QStringList{"Status request", "Malformed Status reply · byte 78 at 1"};
    QTest::newRow("status reply number above a byte")
        << fw << QStringList{"> 0200", "< " + ascii_hex("256\r\n")} << TrafficKind::StatusRequest
        << QStringList{"Status request", "Malformed Status reply · a number above 255"};
    QTest::newRow("unknown first byte") << fw << QStringList{"> 0601"} << TrafficKind::Unknown
                                        << QStringList{"Unknown · 2 B"};
    // Bypass expects no reply, so the bytes read after it fit no request.
    QTest::newRow("bytes no request asked for")
        << fw << QStringList{"> 0D00", "< 4142"} << TrafficKind::Bypass
        << QStringList{"Bypass · off", "Unknown · 2 B"};

    // --- the bootloader, one row per command
    QTest::newRow("sync") << boot << QStringList{"> 7F", "< 79"} << TrafficKind::Sync << QStringList{"Sync", "ACK"};
    QTest::newRow("sync refused") << boot << QStringList{"> 7F", "< 1F"} << TrafficKind::Sync
                                  << QStringList{"Sync", "NACK after sync"};
    // The whole reply arrives in one read and is shown as one record from the first ACK to the
    // last.
    QTest::newRow("Get") << boot << QStringList{"> 00FF", "< 790C3100010211213143446373829279"}
                         << TrafficKind::Get
                         << QStringList{"Get", "ACK · Get · version 3.1 · commands 00 01 02 11 21 31 43 44 63 73 82 92 · ACK"};
    QTest::newRow("Get Version") << boot << QStringList{"> 01FE", "< 7931000079"} << TrafficKind::GetVersion
                                 << QStringList{"Get Version", "ACK · Get Version · version 3.1 · option bytes 00 00 · ACK"};
    QTest::newRow("Get ID") << boot << QStringList{"> 02FD", "< 7901041079"} << TrafficKind::GetId
                            << QStringList{"Get ID", "ACK · Get ID · product ID 0410 · ACK"};
    QTest::newRow("Read Memory")
        << boot << QStringList{"> 11EE", "< 79", "> 0800010009", "< 79", "> 03FC", "< 7901020304"}
        << TrafficKind::ReadMemory
        << QStringList{"Read Memory", "ACK", "Read Memory · address 0x08000100 · checksum ok", "ACK",
                       "Read Memory · 0x08000100 · 4 B · checksum ok", "ACK · Read Memory · data 4 B"};
    // A command sent a byte at a time: the bare command byte is named until its complement
    // arrives, and each address byte shows how many of the five have come.
    QTest::newRow("Go, address a byte at a time")
        << boot << QStringList{"> 21", "> DE", "< 79", "> 08", "> 00", "> 00", "> 00", "> 08", "< 79"}
        << TrafficKind::Go
        << QStringList{"Go · command byte", "Go", "ACK", "Go · address (1 of 5 B)", "Go · address (2 of 5 B)",
                       "Go · address (3 of 5 B)", "Go · address (4 of 5 B)", "Go · address 0x08000000 · checksum ok",
                       "ACK"};
    // A count byte of FF is shown as 256 B, and of 03 as 4 B in rowsReadOutOfOrderReadTheSame: one
    // more than the byte's value.
    QTest::newRow("Write Memory of a chunk")
        << boot
        << QStringList{"> 31", "> CE", "< 79", "> 0800010009", "< 79", "> FF", chunk, "> FF", "< 79"}
        << TrafficKind::WriteMemory
        << QStringList{"Write Memory · command byte", "Write Memory", "ACK",
                       "Write Memory · address 0x08000100 · checksum ok", "ACK", "Write Memory · count 256 B",
                       "Write Memory · data 256 B", "Write Memory · 0x08000100 · 256 B · checksum ok", "ACK"};
    // A NACK is named after the step it answers, here the address with the bad checksum.
    QTest::newRow("Write Memory refused after its address")
        << boot << QStringList{"> 31CE", "< 79", "> 0800010000", "< 1F"} << TrafficKind::WriteMemory
        << QStringList{"Write Memory", "ACK", "Write Memory · address 0x08000100 · checksum bad (00, should be 09)",
                       "NACK after address"};
    QTest::newRow("Erase Memory, global") << boot << QStringList{"> 43BC", "< 79", "> FF00", "< 79"}
                                          << TrafficKind::EraseMemory
                                          << QStringList{"Erase Memory", "ACK", "Erase Memory · global erase", "ACK"};
    QTest::newRow("Erase Memory, pages") << boot << QStringList{"> 43BC", "< 79", "> 01000100", "< 79"}
                                         << TrafficKind::EraseMemory
                                         << QStringList{"Erase Memory", "ACK", "Erase Memory · 2 pages · checksum ok",
                                                        "ACK"};
    QTest::newRow("Extended Erase, mass") << boot << QStringList{"> 44BB", "< 79", "> FFFF00", "< 79"}
                                          << TrafficKind::ExtendedErase
                                          << QStringList{"Extended Erase", "ACK",
                                                         "Extended Erase · mass erase · checksum ok", "ACK"};
    QTest::newRow("Write Protect") << boot << QStringList{"> 639C", "< 79", "> 000202", "< 79"}
                                   << TrafficKind::WriteProtect
                                   << QStringList{"Write Protect", "ACK", "Write Protect · 1 sector · checksum ok", "ACK"};
    // Two ACKs arriving in one read form one record, while the two separate reads of Readout
    // Protect below give two.
    QTest::newRow("Write Unprotect") << boot << QStringList{"> 738C", "< 7979"} << TrafficKind::WriteUnprotect
                                     << QStringList{"Write Unprotect", "ACK · ACK"};
    QTest::newRow("Readout Protect") << boot << QStringList{"> 827D", "< 79", "< 79"} << TrafficKind::ReadoutProtect
                                     << QStringList{"Readout Protect", "ACK", "ACK"};
    QTest::newRow("Readout Unprotect") << boot << QStringList{"> 926D", "< 7979"} << TrafficKind::ReadoutUnprotect
                                       << QStringList{"Readout Unprotect", "ACK · ACK"};

    // --- malformed and unknown, to and from the bootloader
    QTest::newRow("command without its complement")
        << boot << QStringList{"> 3100"} << TrafficKind::Malformed
        << QStringList{"Malformed Write Memory · complement 00, should be CE"};
    QTest::newRow("no bootloader command") << boot << QStringList{"> 55AA"} << TrafficKind::Unknown
                                           << QStringList{"Unknown · 2 B"};
    // A read in the bootloader line with no command before it in its exchange.
    QTest::newRow("reply nobody asked for") << boot << QStringList{"< 79"} << TrafficKind::Unknown
                                            << QStringList{"Unknown · 1 B"};
    QTest::newRow("neither ACK nor NACK") << boot << QStringList{"> 7F", "< 42"} << TrafficKind::Sync
                                          << QStringList{"Sync", "Unknown · 1 B"};
    // The bar opens exchange 2, so the Write Memory still waiting for its complement does not
    // swallow 7F, which decodes as Sync.
    QTest::newRow("a new exchange starts afresh")
        << boot << QStringList{"> 31", "|", "> 7F", "< 79"} << TrafficKind::WriteMemory
        << QStringList{"Write Memory · command byte", "Sync", "ACK"};
}

void TestTrafficDecoder::decodes()
{
    QFETCH(TrafficLine, line);
    QFETCH(QStringList, steps);
    QFETCH(TrafficKind, kind);
    QFETCH(QStringList, expected);

    // Holds up to 1000 records, so no script here loses any record and the first one stays at
    // index 0.
    TrafficLog log(1000, 1 << 16);
    play(log, {line, steps});
    TrafficDecoder decoder(log);
    // Without this lookup the DSP writes and assigns could only show raw addresses.
    decoder.parameter_at = names;
    QStringList texts;
    // Records are numbered from first() to end(), exclusive; the bars in a script add none.
    for (std::uint64_t n = log.first(); n < log.end(); ++n)
        texts << decoder.decode(n).text;
    QCOMPARE(texts, expected);
    // The kind of the first record, which for a split command is its command byte's record.
    QCOMPARE(decoder.kind(log.first()), kind);
}

void TestTrafficDecoder::namesEachRowsWordByItsTrait_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<std::uint32_t>("word");
    QTest::addColumn<QString>("expected"); // after "DSP write · "

    using R = ParameterRow;
    // Records one data row: the row as an int, the DSP word, and the text after "DSP write · ".
    const auto add = [](const char *name, R row, std::uint32_t word, const char *expected) {
        QTest::newRow(name) << int(row) << word << QString::fromUtf8(expected);
    };
    // Levels keep their word in front of the level.
    add("Dry, a level", R::dry, 0x003FC000, "Dry · 0x003FC000 (level 510)");
    add("Sub Mix, level 0", R::sub_mix, 0x00000000, "Sub Mix · 0x00000000 (level 0)");
    add("-1 Oct, the top level", R::minus_1_oct, 0x007FE000, "-1 Oct · 0x007FE000 (level 1023)");
    add("-2 Oct, a level", R::minus_2_oct, 0x00002000, "-2 Oct · 0x00002000 (level 1)");
    add("1st Harmonic, a level", R::first_harmonic, 0x00400000, "1st Harmonic · 0x00400000 (level 512)");
    // One above the level word of row 966, which is printed only as a raw word.
    add("Input Level, no level word", R::input_level, 0x003FC001, "Input Level · 0x003FC001");
    add("Wave Clip, above the top level", R::wave_clip, 0x00800000, "Wave Clip · 0x00800000");
    // Switches by their own on and off words.
    add("Split off", R::split, 0, "Split · off");
    add("Split on", R::split, 1, "Split · on");
    add("Split, no switch word", R::split, 0x00400000, "Split · 0x00400000");
    add("Wave on", R::wave, wave_on_value, "Wave · on");
    add("Wave off", R::wave, wave_off_value, "Wave · off");
    // 1 is Split's on word (row 975) but neither of Wave's, so Wave shows the raw word.
    add("Wave, Split's word is none of Wave's", R::wave, 1, "Wave · 0x00000001");
    add("Dominant Notes Cut on", R::dominant_notes_cut, 1, "Dominant Notes Cut · on");
    add("High Notes Cut off", R::high_notes_cut, 0, "High Notes Cut · off");
    // Stepped dials: the step the DSP takes the level word for.
    add("Low Pass, step 12", R::low_pass, 0x00400000, "Low Pass · step 12");
    add("Low Pass, the top step", R::low_pass, 0x007FE000, "Low Pass · step 24");
    add("High Pass, step 0", R::high_pass, 0x00000000, "High Pass · step 0");
    add("Range, step 11", R::range, 0x00400000, "Range · step 11");
    // A small number such as 12 is not a word the DSP takes for a step, so it stays raw.
    add("Low Pass, a reported step is no DSP word", R::low_pass, 0x0000000C, "Low Pass · 0x0000000C");
    // The pitch by its entry of the pitch list.
    add("pitch +5", R::harmonic_pitch, 0x005AAAA8, "1st Harmonic Pitch · +5 semitones");
    add("pitch -12", R::harmonic_pitch, 0x00200000, "1st Harmonic Pitch · -12 semitones");
    add("pitch 0", R::harmonic_pitch, 0x00400000, "1st Harmonic Pitch · 0 semitones");
    // One above the word shown as 0 semitones, which is not in the pitch list, so it stays raw.
    add("pitch not in the list", R::harmonic_pitch, 0x00400001, "1st Harmonic Pitch · 0x00400001");
}

void TestTrafficDecoder::namesEachRowsWordByItsTrait()
{
    QFETCH(int, row);
    QFETCH(std::uint32_t, word);
    QFETCH(QString, expected);

    // The lookup the editor hands the traffic window: the model's name and
    // the row's trait for the address the effect image gave.
    const ParameterModel model;
    const auto parameter = ParameterRow(row);
    // Only the write's address 0x0123 gets the model's name and the row's trait; any other address
    // would print raw.
    const DspParameterLookup lookup = [&](std::uint16_t address) {
        if (address != 0x0123)
            return DspParameterName{};
        return DspParameterName{model.parameter_name(parameter), row_traits(parameter)};
    };
    QByteArray write = QByteArray::fromHex("010123");
    // Shifts 24, 16, 8 and 0 append the word's bytes most significant first, so 0x003FC000 becomes
    // 00 3F C0 00.
    for (int shift = 24; shift >= 0; shift -= 8)
        write += char((word >> shift) & 0xFF);
    // Decodes one message on its own, with no log and no exchange around it.
    const DecodedTraffic decoded = decode_firmware_message(write, lookup);
    QCOMPARE(decoded.kind, TrafficKind::DspWrite);
    QCOMPARE(decoded.text, QStringLiteral("DSP write · ") + expected);
}

void TestTrafficDecoder::rowsReadOutOfOrderReadTheSame()
{
    // A view asks for rows in any order; the meaning of a row must not
    // depend on which row was read before it.
    TrafficLog log(1000, 1 << 16);
    // Fifteen records in three exchanges; the bars add none, so indices run from 0 to 14.
    play(log, {TrafficLine::Bootloader,
               {"> 31", "> CE", "< 79", "> 0800010009", "< 79", "> 03", "> 01020304", "> 07", "< 79", "|", "> 7F",
                "< 79", "|", "> 43BC", "< 79", "> FF00", "< 79"}});
    TrafficDecoder in_order(log);
    QStringList expected;
    for (std::uint64_t n = log.first(); n < log.end(); ++n)
        expected << in_order.decode(n).text;
    // Record 7 is the trailing 07 after the count 03 and the four data bytes, and it sums up the
    // whole write.
    QCOMPARE(expected.at(7), "Write Memory · 0x08000100 · 4 B · checksum ok");

    TrafficDecoder backwards(log);
    // Counts down from end() - 1 to first(); the post-decrement in the test keeps the unsigned
    // index from wrapping below first().
    for (std::uint64_t n = log.end(); n-- > log.first();) {
        const QString text = backwards.decode(n).text;
        QCOMPARE(text, expected.at(qsizetype(n - log.first())));
    }
    TrafficDecoder jumping(log);
    // Indices compared directly with `expected` because first() is 0 here: nothing has been
    // dropped from a log of 1000.
    for (std::uint64_t n : {7u, 2u, 14u, 0u, 8u, 12u}) {
        const QString text = jumping.decode(n).text;
        QCOMPARE(text, expected.at(qsizetype(n)));
    }
}

void TestTrafficDecoder::recordsNoLongerHeldDecodeToNothing()
{
    // The ring keeps three records: the Write Memory's head is gone, and
    // what is left of its exchange is read without guessing.
    TrafficLog log(3, 1 << 16);
    play(log, {TrafficLine::Bootloader, {"> 31", "> CE", "< 79", "> 0800010009", "< 79"}});
    TrafficDecoder decoder(log);
    // A record that has been dropped decodes to empty text and the Unknown kind.
    QCOMPARE(decoder.decode(0).text, QString());
    QCOMPARE(decoder.decode(0).kind, TrafficKind::Unknown);
    // Record 2 is the ACK whose Write Memory command is gone, so it is shown by its size only.
    QCOMPARE(decoder.decode(2).text, "Unknown · 1 B");
    // The address record's command is gone too, so it is not decoded as a Write Memory address.
    QCOMPARE(decoder.decode(3).kind, TrafficKind::Unknown);
}

// No widgets are built in this test, so it needs no GUI application.
QTEST_GUILESS_MAIN(TestTrafficDecoder)
#include "tst_traffic_decoder.moc"
