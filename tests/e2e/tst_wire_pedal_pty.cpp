// What reaches the pedal, checked by the pedal: the whole editor against
// kq5-pedal-sim on a pseudo-terminal, in real time. After each path that
// sends, the pedal's own status report says what it holds, and its log what
// it received.

#include "PtyEditor.h"

#include "common/ConsoleLog.h"

#include "parameters/EditHistory.h"
#include "parameters/WriteConfirmation.h"
#include "protocol/Codec.h"
#include "support/SteppedWords.h"
#include "widgets/ArcDial.h"
#include "widgets/ToggleSwitch.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QRadioButton>

using namespace quorvane;
using namespace quorvane::test;

namespace {

using Words = std::array<std::uint32_t, parameter_count>;

QString preset_file(const QString &path, const Words &words)
{
    QStringList fields;
    for (std::uint32_t w : words)
        fields.append(hex8(w));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray("\xEF\xBB\xBF") + fields.join('\r').toLatin1());
    return path;
}

// The ways a user works a checkable control.
enum class Input { Mouse, Space, AccessiblePress, AccessibleToggle };

void work(QAbstractButton *control, Input input)
{
    switch (input) {
    case Input::Mouse:
        QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
        return;
    case Input::Space:
        QTest::keyClick(control, Qt::Key_Space);
        return;
    case Input::AccessiblePress:
    case Input::AccessibleToggle: {
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(control);
        QVERIFY(a && a->actionInterface());
        const QString action = input == Input::AccessiblePress ? QAccessibleActionInterface::pressAction()
                                                               : QAccessibleActionInterface::toggleAction();
        a->actionInterface()->doAction(action);
        QTest::qWait(150); // a press is an animated click
        return;
    }
    }
}

void add_inputs(const char *name)
{
    QTest::newRow(qPrintable(QStringLiteral("%1, mouse").arg(name))) << int(Input::Mouse);
    QTest::newRow(qPrintable(QStringLiteral("%1, Space").arg(name))) << int(Input::Space);
    QTest::newRow(qPrintable(QStringLiteral("%1, accessible press").arg(name))) << int(Input::AccessiblePress);
    QTest::newRow(qPrintable(QStringLiteral("%1, accessible toggle").arg(name))) << int(Input::AccessibleToggle);
}

void set_confirm_writes(PtyEditor &e, bool on)
{
    QAction *item = e.control<QAction>("menuConfirmWrites");
    QVERIFY(item);
    if (item->isChecked() != on)
        e.trigger("menuConfirmWrites");
    QCOMPARE(item->isChecked(), on);
}

} // namespace

class TestWirePedalPty : public QObject {
    Q_OBJECT
private slots:
    void steppedRowsReachThePedalAsTheirStep_data();
    void steppedRowsReachThePedalAsTheirStep();
    void presetSavedFromAReportRestoresIt();
    void abSwitchPlaysTheOtherSlot_data();
    void abSwitchPlaysTheOtherSlot();
    void checkedWritesArrive_data();
    void checkedWritesArrive();
    void lostWriteIsNamedAndMended();
    void checkableControls_data();
    void checkableControls();
};

// For each stepped row and a table of its steps: a turn of the dial to the
// step, its undo and redo, an A/B switch across it, a preset holding it as
// the pedal reports it, and kq5ctl loading the same preset. The pedal reports
// the step each time, and never receives a raw step as a word.
void TestWirePedalPty::steppedRowsReachThePedalAsTheirStep_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("step");
    const QList<QPair<ParameterRow, QList<int>>> table = {
        {ParameterRow::low_pass, {0, 1, 12, 16, 23}},  // the pedal starts on 24
        {ParameterRow::high_pass, {1, 8, 15, 16, 5}},  // starts on 0
        {ParameterRow::range, {0, 1, 12, 21, 22}},     // starts on 11
    };
    for (const auto &[row, steps] : table)
        for (int step : steps)
            QTest::newRow(qPrintable(QStringLiteral("%1 step %2").arg(stepped_row(row).name).arg(step)))
                << int(row) << step;
}

void TestWirePedalPty::steppedRowsReachThePedalAsTheirStep()
{
    QFETCH(int, row);
    QFETCH(int, step);
    const SteppedRow &r = stepped_row(ParameterRow(row));
    const auto at = std::size_t(row);
    PtyEditor e;
    e.link();
    const Words start = e.reported();
    const auto before = start[at];
    QVERIFY(before != std::uint32_t(step));

    // The dial turned to the step's stop; undone; redone.
    e.run([&] { e.fx().findChild<ArcDial *>(r.dial)->setAngle(r.angles[step]); });
    QTRY_COMPARE_WITH_TIMEOUT(e.reported(ParameterRow(row)), std::uint32_t(step), 3000);
    e.run([&] { e.fx().history().undo(); });
    QTRY_COMPARE_WITH_TIMEOUT(e.reported(ParameterRow(row)), before, 3000);
    e.run([&] { e.fx().history().redo(); });
    QTRY_COMPARE_WITH_TIMEOUT(e.reported(ParameterRow(row)), std::uint32_t(step), 3000);

    // A holds the reported word, B the step: switching plays each.
    e.run([&] { e.fx().history().undo(); });
    e.run([&] { e.fx().findChild<QAction *>("actCopyAtoB")->trigger(); });
    e.run([&] { e.fx().findChild<QPushButton *>("btnSlotB")->click(); });
    e.run([&] { e.fx().findChild<ArcDial *>(r.dial)->setAngle(r.angles[step]); });
    QTRY_COMPARE_WITH_TIMEOUT(e.reported(ParameterRow(row)), std::uint32_t(step), 3000);
    e.run([&] { e.fx().findChild<QPushButton *>("btnSlotA")->click(); });
    QTRY_COMPARE_WITH_TIMEOUT(e.reported(ParameterRow(row)), before, 3000);
    e.run([&] { e.fx().findChild<QPushButton *>("btnSlotB")->click(); });
    QTRY_COMPARE_WITH_TIMEOUT(e.reported(ParameterRow(row)), std::uint32_t(step), 3000);
    e.run([&] { e.fx().findChild<QPushButton *>("btnSlotA")->click(); });
    QTRY_COMPARE_WITH_TIMEOUT(e.reported(ParameterRow(row)), before, 3000);

    // A preset as saved from a report holds the step itself.
    Words words = start;
    words[at] = std::uint32_t(step);
    const QString path = preset_file(e.home.filePath("step.txt"), words);
    e.dialogs.fileAnswers.enqueue(path);
    e.trigger("menuLoadPreset");
    QTRY_COMPARE_WITH_TIMEOUT(e.reported(ParameterRow(row)), std::uint32_t(step), 3000);

    // kq5ctl, on the same pedal once the editor has let go of it.
    e.run([&] { e.fx().history().undo(); });
    QTRY_COMPARE_WITH_TIMEOUT(e.reported(ParameterRow(row)), before, 3000);
    e.unlink();
    const CtlRun ctl = run_ctl({QStringLiteral("--port"), e.pedal.sim.path, QStringLiteral("preset"),
                                QStringLiteral("load"), path});
    QVERIFY2(ctl.code == 0, qPrintable(ctl.err));
    e.link();
    QTRY_COMPARE_WITH_TIMEOUT(e.reported(ParameterRow(row)), std::uint32_t(step), 3000);

    // Every word written to the row was a dial word: none a raw step.
    const QList<std::uint32_t> written = e.dsp_words_received(e.model().address(ParameterRow(row)));
    QVERIFY(!written.isEmpty());
    for (std::uint32_t w : written)
        QVERIFY2(w == 0 || w > r.steps, qPrintable(hex8(w)));
    QVERIFY(written.contains(r.words[step]));
}

// A preset saved right after a report holds what the pedal reported; after
// everything has changed, loading it brings the pedal back to that report.
void TestWirePedalPty::presetSavedFromAReportRestoresIt()
{
    PtyEditor e;
    e.link();
    const Words start = e.reported();
    const QString path = e.home.filePath("report.txt");
    e.dialogs.fileAnswers.enqueue(path);
    e.trigger("menuSavePreset");

    TformFXsettings &fx = e.fx();
    e.run([&] {
        fx.findChild<QComboBox *>("cmbGuitarTuning")->setCurrentIndex(1);
        for (const char *dial : {"dialDry", "dialSubMix", "dialMinus1Oct", "dialMinus2Oct", "dialLowPass",
                                 "dialHighPass", "dialRange", "dialInputLevel", "dialClipWave"})
            fx.findChild<ArcDial *>(dial)->setAngle(0); // level 852: no dial's default
        fx.findChild<ToggleSwitch *>("swtWave")->click();
        fx.findChild<ToggleSwitch *>("swtSplit")->click();
        fx.findChild<QComboBox *>("cmbVariableWavePitch")->setCurrentIndex(0);
        fx.findChild<QCheckBox *>("chkDominantNoteCut")->click();
        fx.findChild<QCheckBox *>("chkHighNoteCut")->click();
    });
    e.wait_for_line();
    Words changed = e.reported();
    for (int row = 0; row < parameter_count; ++row)
        if (ParameterRow(row) != ParameterRow::first_harmonic)
            QVERIFY2(changed[std::size_t(row)] != start[std::size_t(row)], qPrintable(QString::number(row)));

    e.dialogs.fileAnswers.enqueue(path);
    e.trigger("menuLoadPreset");
    e.wait_for_line();
    QCOMPARE(e.reported(), start);
}

// Dry turned on B, then A played: the pedal plays A's Dry, with the write
// check on, and no difference box comes; whichever way A is worked.
void TestWirePedalPty::abSwitchPlaysTheOtherSlot_data()
{
    QTest::addColumn<int>("input");
    add_inputs("A");
}

void TestWirePedalPty::abSwitchPlaysTheOtherSlot()
{
    QFETCH(int, input);
    PtyEditor e;
    e.link();
    set_confirm_writes(e, true);
    const std::uint32_t a_dry = e.reported(ParameterRow::dry);
    e.run([&] { e.fx().findChild<QPushButton *>("btnSlotB")->click(); });
    e.run([&] { e.fx().findChild<ArcDial *>("dialDry")->setAngle(90); });
    e.wait_for_line();
    QCOMPARE(e.reported(ParameterRow::dry), 0x003FC000u);
    e.dialogs.reset();

    e.fx().activateWindow();
    e.run([&] { work(e.fx().findChild<QPushButton *>("btnSlotA"), Input(input)); });
    e.wait_for_line();
    QCOMPARE(e.fx().history().current_slot(), CompareSlot::A);
    QCOMPARE(e.reported(ParameterRow::dry), a_dry);
    QVERIFY2(e.dialogs.questions.isEmpty(), qPrintable(e.dialogs.questions.join('|')));
    QVERIFY2(e.dialogs.messages.isEmpty(), qPrintable(e.dialogs.messages.join('|')));
}

// Every write the check may follow reaches the pedal, right after the tuning
// data and right after a dial turn, with the check on and off.
void TestWirePedalPty::checkedWritesArrive_data()
{
    QTest::addColumn<QString>("write");
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("check");
    for (const char *write : {"Assign", "Set Footswitch Mode", "Set Tuning", "preset load", "A/B switch"})
        for (const char *before : {"tuning data", "dial turn"})
            for (bool check : {false, true})
                QTest::newRow(qPrintable(QStringLiteral("%1 after the %2, check %3")
                                             .arg(write, before, check ? "on" : "off")))
                    << QString(write) << QString(before) << check;
}

void TestWirePedalPty::checkedWritesArrive()
{
    QFETCH(QString, write);
    QFETCH(QString, before);
    QFETCH(bool, check);
    PtyEditor e;
    e.link();
    set_confirm_writes(e, check);
    TformFXsettings &fx = e.fx();
    // Choices that make each write differ from what the pedal holds.
    e.run([&] {
        fx.findChild<QComboBox *>("cmbGuitarTuning")->setCurrentIndex(2);
        fx.findChild<QComboBox *>("cmbSemitonesVariation")->setCurrentIndex(1);
        fx.findChild<QComboBox *>("cmbAssignCtrlUNO")->setCurrentIndex(1);
        fx.findChild<QRadioButton *>("chkChangePresetShortPress")->setChecked(true);
        fx.findChild<QRadioButton *>("chkBypassLongPress")->setChecked(true);
    });
    Words preset = e.reported();
    preset[std::size_t(ParameterRow::sub_mix)] = 0x0014E000;
    preset[std::size_t(ParameterRow::minus_2_oct)] = 0x006A8000; // where the turn below leaves it
    const QString path = preset_file(e.home.filePath("p.txt"), preset);
    const QList<int> status_before = e.status_values();

    if (before == QLatin1String("tuning data"))
        e.trigger("menuUploadTuningsData");
    else
        e.run([&] { fx.findChild<ArcDial *>("dialMinus2Oct")->setAngle(0); });

    if (write == QLatin1String("Assign")) {
        e.click("btnAssign");
    } else if (write == QLatin1String("Set Footswitch Mode")) {
        e.click("btnSetFootswitchMode");
    } else if (write == QLatin1String("Set Tuning")) {
        e.click("btnSetTuning");
    } else if (write == QLatin1String("preset load")) {
        e.dialogs.fileAnswers.enqueue(path);
        e.trigger("menuLoadPreset");
    } else {
        e.run([&] { fx.findChild<QAction *>("actCopyAtoB")->trigger(); });
        e.run([&] { fx.findChild<QPushButton *>("btnSlotB")->click(); });
        e.run([&] { fx.findChild<ArcDial *>("dialDry")->setAngle(90); }); // B's own Dry
        e.run([&] { fx.findChild<QPushButton *>("btnSlotA")->click(); });
    }
    e.wait_for_line(400);
    // No difference box: every write arrived.
    QVERIFY2(e.dialogs.questions.filter(QStringLiteral("Send them again?")).isEmpty(),
             qPrintable(e.dialogs.questions.join('|')));
    const QList<int> v = e.status_values();
    QCOMPARE(v.size(), 83);
    if (write == QLatin1String("Assign")) {
        QCOMPARE(v.mid(5, 1), QList<int>{1}); // CTRL I holds a parameter
    } else if (write == QLatin1String("Set Footswitch Mode")) {
        QCOMPARE(v[4], 3); // short press changes the preset, long press bypasses
    } else if (write == QLatin1String("Set Tuning")) {
        QCOMPARE(v.mid(20, 2), (QList<int>{2, 0xFC}));
    } else if (write == QLatin1String("preset load")) {
        QCOMPARE(v.mid(23 + 4, 4), (QList<int>{0, 0x14, 0xE0, 0}));
    } else {
        QCOMPARE(v.mid(23, 4), status_before.mid(23, 4)); // A's Dry again
    }
    if (before == QLatin1String("dial turn")) // the turn arrived too
        QVERIFY(e.dsp_words_received(e.model().address(ParameterRow::minus_2_oct)).contains(0x006A8000u));
    else
        QVERIFY(e.pedal.holds(QStringLiteral("recv 0E ")));
}

// A DSP write the pedal loses is named by the check, and "Send them again?"
// mends it.
void TestWirePedalPty::lostWriteIsNamedAndMended()
{
    PtyEditor e({QStringLiteral("--fault"), QStringLiteral("drop-dsp-write=0")});
    e.link();
    set_confirm_writes(e, true);
    Words preset = e.reported();
    const std::uint32_t old_dry = preset[0];
    preset[0] = 0x003FC000;
    e.dialogs.answers.enqueue(Answer::Yes);
    e.dialogs.fileAnswers.enqueue(preset_file(e.home.filePath("p.txt"), preset));
    e.trigger("menuLoadPreset");
    QTRY_COMPARE_WITH_TIMEOUT(e.dialogs.questions.size(), 1, 5000);
    QVERIFY2(e.dialogs.questions.first().contains(
                 QStringLiteral("Dry: written 0x003FC000 (510), the pedal reports 0x%1").arg(hex8(old_dry))),
             qPrintable(e.dialogs.questions.first()));
    QTRY_COMPARE_WITH_TIMEOUT(e.control<QLabel>("lblStatus")->text(), QStringLiteral("Confirmed: Preset"), 5000);
    QCOMPARE(e.reported(ParameterRow::dry), 0x003FC000u);
}

// Every checkable control of the effect window does the same, worked by the
// mouse, by Space or by a screen reader's press or toggle.
void TestWirePedalPty::checkableControls_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("input");
    for (const char *control : {"swtWave", "swtSplit", "swtBypass", "chkDominantNoteCut", "chkHighNoteCut",
                                "chkChangePresetShortPress", "chkBypassLongPress", "btnSlotB"}) {
        for (int input = 0; input < 4; ++input)
            QTest::newRow(qPrintable(QStringLiteral("%1, %2")
                                         .arg(control, QStringList{"mouse", "Space", "accessible press",
                                                                   "accessible toggle"}[input])))
                << QString(control) << input;
    }
}

void TestWirePedalPty::checkableControls()
{
    QFETCH(QString, control);
    QFETCH(int, input);
    PtyEditor e;
    e.link();
    TformFXsettings &fx = e.fx();
    e.run([&] { fx.findChild<QComboBox *>("cmbGuitarTuning")->setCurrentIndex(1); }); // the cuts need one
    if (control == QLatin1String("btnSlotB")) // B differs from A in Dry
        e.run([&] {
            fx.findChild<QAction *>("actCopyAtoB")->trigger();
            fx.findChild<QPushButton *>("btnSlotB")->click();
            fx.findChild<ArcDial *>("dialDry")->setAngle(90);
            fx.findChild<QPushButton *>("btnSlotA")->click();
        });
    e.wait_for_line();
    const QList<int> before = e.status_values();
    QCOMPARE(before.size(), 83);
    auto *button = fx.findChild<QAbstractButton *>(control);
    QVERIFY(button);
    e.run([&] { work(button, Input(input)); });
    if (control.endsWith(QLatin1String("Press")))
        e.click("btnSetFootswitchMode");
    e.wait_for_line();
    const QList<int> v = e.status_values();
    const auto word = [&](ParameterRow row) { return v.mid(23 + 4 * int(row), 4); };
    if (control == QLatin1String("swtWave"))
        QCOMPARE(word(ParameterRow::wave), (QList<int>{0, 0x60, 0, 0})); // on to off
    else if (control == QLatin1String("swtSplit"))
        QCOMPARE(word(ParameterRow::split), (QList<int>{0, 0, 0, 1}));
    else if (control == QLatin1String("swtBypass"))
        QCOMPARE(v[22], 1);
    else if (control == QLatin1String("chkDominantNoteCut"))
        QCOMPARE(word(ParameterRow::dominant_notes_cut), (QList<int>{0, 0, 0, 1}));
    else if (control == QLatin1String("chkHighNoteCut"))
        QCOMPARE(word(ParameterRow::high_notes_cut), (QList<int>{0, 0, 0, 1}));
    else if (control == QLatin1String("chkChangePresetShortPress"))
        QCOMPARE(v[4], 2 * 1 + 0); // short press changes the preset, long press still changes it
    else if (control == QLatin1String("chkBypassLongPress"))
        QCOMPARE(v[4], 2 * 0 + 1); // short press still bypasses, long press bypasses
    else
        QCOMPARE(word(ParameterRow::dry), (QList<int>{0, 0x3F, 0xC0, 0})); // B's Dry
}

QTEST_MAIN(TestWirePedalPty)
#include "tst_wire_pedal_pty.moc"
