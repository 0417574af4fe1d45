// The effect list: the built-in images as the editor reads them, a click on
// an entry with and without a pedal, and the arrow keys.

#include "common/ConsoleLog.h"
#include "effects/Catalogue.h"
#include "effects/EffectCatalogue.h"
#include "protocol/Codec.h"
#include "protocol/DeviceConnection.h"
#include "session/PedalSession.h"
#include "support/RecordingDriver.h"
#include "support/ScriptedDialogs.h"
#include "support/WindowByName.h"
#include "usb/D2XXUnit.h"

#include <QListWidget>
#include <QtTest>

using namespace quorvane;
using namespace quorvane::test;

namespace {

// Sets up one editor per test. Members are built in declaration order, so session exists before
// the references into it and before effects. effects is handed the catalogue, console, dialogs and
// connection it works through.
struct Fixture {
    RecordingDriver driver;
    ScriptedDialogs dialogs;
    PedalSession session{driver, dialogs};
    D2XXUnit &link = session.link;
    ConsoleLog &console = session.console;
    DeviceConnection &connection = session.connection;
    QWidget window;
    QWidget effectWindow;
    Catalogue catalogue;
    EffectCatalogue effects{catalogue, console, dialogs, connection};
    // The list is parented to window, so it is deleted with the fixture. It also gets the
    // "lstEffects" object name below.
    QListWidget *list = new QListWidget(&window);
    // Every line the console appends, in order, so a test can compare the exact log of one click.
    QStringList lines;
    // Each value the catalogue passes to enable_effect_controls, so a test sees both how often it
    // was called and with what.
    QList<bool> enabled;

    explicit Fixture(const QStringList &entries = {"Quorvane KQ5 0011"})
    {
        list->setObjectName("lstEffects");
        list->addItems(entries);
        quorvane::test::bind_window(connection, window);
        effects.effect_list = list;
        // The version a linked pedal's reported algorithm is measured against in clickWithPedal.
        connection.latest_algorithm_version = 11;
        effects.main_window = &window;
        effects.effect_window = &effectWindow;
        effects.enable_effect_controls = [this](bool on) { enabled << on; };
        QObject::connect(&console, &ConsoleLog::lineAppended, &console,
                         [this](const QString &text, bool) { lines << text; });
        // A fixed geometry on a shown window gives it a real frameGeometry, which the effect
        // window's placement is checked against.
        window.setGeometry(100, 120, 400, 300);
        window.show();
    }

    // Makes the row current first, then calls the handler directly with that item, as a click on
    // the list would.
    void click(int row)
    {
        list->setCurrentRow(row);
        effects.effetto_cliccato(list, list->item(row));
    }
};

} // namespace

class TestEffectCatalogue : public QObject {
    Q_OBJECT
private slots:
    // Each image read back as the editor reads it: one line of hex whose
    // header starts with 0x00 and gives the image's own length.
    void builtInImages_data()
    {
        QTest::addColumn<QString>("resource");
        QTest::addColumn<int>("bytes");
        // Each row pairs a resource with its size in bytes; the hex line read back is twice as
        // long.
        QTest::newRow("0008") << "Quorvane_KQ5_0008" << 4640;
        QTest::newRow("0009") << "Quorvane_KQ5_0009" << 4672;
        QTest::newRow("0010") << "Quorvane_KQ5_0010" << 4544;
        QTest::newRow("0011") << "Quorvane_KQ5_0011" << 4544;
    }

    void builtInImages()
    {
        QFETCH(QString, resource);
        QFETCH(int, bytes);
        Catalogue catalogue;
        // A false return is what the test takes as a successful read.
        QVERIFY(!catalogue.read_file_from_stream(resource));
        QCOMPARE(catalogue.resource_lines.size(), 1);
        const QString image = catalogue.resource_lines.at(0);
        // Two hex characters per byte: 4544 bytes give a 9088-character line.
        QCOMPARE(image.size(), 2 * bytes);
        // The line must already be upper case, since comparing it with its own toUpper() fails on
        // any lower-case hex letter.
        QCOMPARE(image, image.toUpper());
        const QByteArray raw = HexToBytes(image); // throws on any non-hex pair
        QCOMPARE(raw.size(), bytes);
        QCOMPARE(std::uint8_t(raw[0]), std::uint8_t(0));
        // Bytes 1 and 2 hold the length high byte first: 4544 is 0x11C0, so raw[1] is 0x11 and
        // raw[2] is 0xC0.
        QCOMPARE((std::uint8_t(raw[1]) << 8) | std::uint8_t(raw[2]), bytes);
        // The fourteen parameter addresses the effect window reads.
        for (int at : {7, 11, 15, 19, 23, 27, 31, 35, 39, 55, 59, 63, 67, 71}) {
            bool ok = false;
            // Positions are 1-based character offsets, so mid(at - 1, 4) takes four hex
            // characters, two bytes. For at = 7 that is characters 6 to 9, bytes 3 and 4.
            image.mid(at - 1, 4).toUInt(&ok, 16);
            QVERIFY2(ok, qPrintable(QStringLiteral("address at %1").arg(at)));
        }
    }

    void clickWithoutPedalOpensBesideTheMainWindow()
    {
        Fixture f;
        // Without a pedal the link is never opened, so the click goes straight to loading and
        // showing the effect.
        f.click(0);
        // The log first gives the row, then the name, then the resource name with spaces turned
        // into underscores.
        QCOMPARE(f.lines.mid(0, 3),
                 (QStringList{"efx index :0", "selected effect name: Quorvane KQ5 0011",
                              "resource name: Quorvane_KQ5_0011"}));
        // The line says 128 bytes and prints the first 256 hex characters, which are those 128
        // bytes.
        QCOMPARE(f.lines.at(3), "filecontent (first 128 bytes): " + f.catalogue.resource_lines.at(0).left(256));
        QCOMPARE(f.catalogue.selected_effect_name, QString("Quorvane KQ5 0011"));
        QVERIFY(f.effectWindow.isVisible());
        QCOMPARE(f.effectWindow.windowTitle(), QString("Quorvane KQ5 0011"));
        const QRect main = f.window.frameGeometry();
        // The effect window is placed against the main window's right frame edge: x is frame left
        // plus frame width, y is the frame top.
        QCOMPARE(f.effectWindow.pos(), QPoint(main.left() + main.width(), main.top()));
        // With no pedal the effect controls are turned off, exactly once.
        QCOMPARE(f.enabled, QList<bool>{false});
        QVERIFY(f.dialogs.messages.isEmpty());
    }

    // A linked pedal: the window opens only once the newest effect runs.
    void clickWithPedal_data()
    {
        QTest::addColumn<QString>("algorithm");
        QTest::addColumn<bool>("opens");
        QTest::newRow("older effect") << "0010" << false;
        QTest::newRow("newest effect") << "0011" << true;
        QTest::newRow("newer than the editor's") << "0012" << true;
    }

    void clickWithPedal()
    {
        QFETCH(QString, algorithm);
        QFETCH(bool, opens);
        Fixture f;
        // Linked, with the reception tick kept off as the fixture has no pedal.
        const auto quiet = f.connection.pause_reception();
        f.connection.apply(LinkInput::opened);
        // The reported version is text compared with latest 11: "0010" is older and is refused,
        // while "0011" and "0012" are accepted.
        f.connection.device_algorithm_version = algorithm;
        // The window is shown beforehand, so the older-effect row proves that the click hides it.
        f.effectWindow.show();
        f.click(0);
        QCOMPARE(f.effectWindow.isVisible(), opens);
        if (opens) {
            QVERIFY(f.dialogs.messages.isEmpty());
            QCOMPARE(f.enabled, QList<bool>{true});
        } else {
            // The refusal names the newest effect, built from latest_algorithm_version 11 as
            // "0011".
            QCOMPARE(f.dialogs.messages,
                     QStringList{"Upload the latest version of Quorvane KQ5 algorithm:\r\nUpload Quorvane KQ5 0011"});
            QVERIFY(f.enabled.isEmpty());
        }
    }

    // Linked but not yet reported: the image is loaded, then the click ends
    // with the conversion error and no window.
    void clickBeforeAnyReport()
    {
        Fixture f;
        // Linked, with the reception tick kept off as the fixture has no pedal.
        const auto quiet = f.connection.pause_reception();
        // The link counts as open, but no version has been reported, so device_algorithm_version
        // is still empty.
        f.connection.apply(LinkInput::opened);
        f.list->setCurrentRow(0);
        f.effects.effetto_cliccato(f.list, f.list->item(0));
        // Turning the empty version into a number fails, and that error reaches the user as a
        // message.
        QCOMPARE(f.dialogs.messages, QStringList{"'' is not a valid integer value"});
        // The selection is recorded before the version check, so the name stays set even though
        // the click fails.
        QCOMPARE(f.catalogue.selected_effect_name, QString("Quorvane KQ5 0011"));
        QVERIFY(!f.effectWindow.isVisible());
    }

    void arrowKeys_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("line");
        QTest::newRow("up in the middle") << 1 << int(Qt::Key_Up) << 0 << "arrow up pressed";
        QTest::newRow("up at the top") << 0 << int(Qt::Key_Up) << 0 << "arrow up pressed";
        QTest::newRow("down in the middle") << 1 << int(Qt::Key_Down) << 2 << "arrow down pressed";
        QTest::newRow("down at the bottom") << 2 << int(Qt::Key_Down) << 2 << "arrow down pressed";
        QTest::newRow("other key") << 1 << int(Qt::Key_Left) << 1 << "";
    }

    void arrowKeys()
    {
        QFETCH(int, from);
        QFETCH(int, key);
        QFETCH(int, to);
        QFETCH(QString, line);
        Fixture f({"Quorvane KQ5 0009", "Quorvane KQ5 0010", "Quorvane KQ5 0011"});
        f.list->setCurrentRow(from);
        // move_up_or_down returns true only for the two arrow keys. Across three entries the row
        // is held to the range 0 to 2, so "up at the top" and "down at the bottom" leave it where
        // it was.
        QCOMPARE(f.effects.move_up_or_down(f.list, key), !line.isEmpty());
        QCOMPARE(f.list->currentRow(), to);
        QCOMPARE(f.lines, line.isEmpty() ? QStringList() : QStringList{line});
        // Moving the selection only logs the key; it neither loads an image nor opens the window.
        QVERIFY(f.catalogue.selected_effect_name.isEmpty()); // nothing loaded
        QVERIFY(!f.effectWindow.isVisible());
    }
};

QTEST_MAIN(TestEffectCatalogue)
#include "tst_effect_catalogue.moc"
