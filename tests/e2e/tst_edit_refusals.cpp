// What the editor refuses to write, asked through each front end: the
// effect window (mouse and keys, in real time against kq5-pedal-sim on a
// pseudo-terminal) and kq5ctl on the same pedal give the same answer, and
// the pedal keeps its word. The rule itself is checked as a table of every
// cause and the order in which they are met.

#include "PtyEditor.h"

#include "parameters/EditRules.h"
#include "widgets/ArcDial.h"

#include <QCheckBox>

using namespace quorvane;
using namespace quorvane::test;

namespace {

// Selects the window gesture that a data row performs: a key turn of Input Level's dial, or a
// click on High Notes Cut's check box.
enum class WindowEdit { turn_input_level, tick_high_notes_cut };

} // namespace

// These registrations let QTest columns carry the enum and the two library types.
Q_DECLARE_METATYPE(WindowEdit)
Q_DECLARE_METATYPE(quorvane::ParameterRow)
Q_DECLARE_METATYPE(quorvane::RefusalCause)

class TestEditRefusals : public QObject {
    Q_OBJECT
private slots:
    void theRule_data();
    void theRule();
    void sameAnswerFromEveryFrontEnd_data();
    void sameAnswerFromEveryFrontEnd();
};

// The rule: each cause, and the first one met when several hold.
void TestEditRefusals::theRule_data()
{
    QTest::addColumn<bool>("linked");
    QTest::addColumn<bool>("bootloader");
    QTest::addColumn<bool>("addressed"); // an effect image gave the addresses
    QTest::addColumn<bool>("assigned");  // CTRL I holds Input Level
    QTest::addColumn<int>("tuning");
    QTest::addColumn<ParameterRow>("row");
    QTest::addColumn<quint32>("word");
    QTest::addColumn<int>("cause"); // -1: written

    // Aliases keep the rows short.
    const auto il = ParameterRow::input_level;
    const auto hnc = ParameterRow::high_notes_cut;
    // Linked, not in the bootloader, addressed and unassigned: Input Level's word is written,
    // shown as -1.
    QTest::newRow("written") << true << false << true << false << 0 << il << 0x00200000u << -1;
    // "1st Harmonic" is refused as never sent, even while unlinked and in the bootloader, so that
    // cause is met before both.
    QTest::newRow("1st Harmonic, even unlinked") << false << true << true << false << 0
                                                 << ParameterRow::first_harmonic << 0u
                                                 << int(RefusalCause::never_sent);
    // Unlinked wins over the bootloader, a missing address and an assignment.
    QTest::newRow("unlinked before all else") << false << true << false << true << 0 << il << 0u
                                              << int(RefusalCause::unlinked);
    QTest::newRow("assigned") << true << false << true << true << 0 << il << 0u << int(RefusalCause::assigned);
    // When Input Level is assigned and the bootloader holds the line, the assignment is the cause
    // reported.
    QTest::newRow("assigned before the bootloader") << true << true << true << true << 0 << il << 0u
                                                    << int(RefusalCause::assigned);
    // Only a cut word of 1 with tuning 0 is refused. Word 0, or tuning 3, is written.
    QTest::newRow("cut on, no tuning") << true << false << true << false << 0 << hnc << 1u
                                       << int(RefusalCause::cut_without_tuning);
    QTest::newRow("cut off, no tuning") << true << false << true << false << 0 << hnc << 0u << -1;
    QTest::newRow("cut on with a tuning") << true << false << true << false << 3 << hnc << 1u << -1;
    QTest::newRow("bootloader on the line") << true << true << true << false << 0 << il << 0u
                                            << int(RefusalCause::bootloader_holds);
    // Without an effect image giving addresses, an otherwise writable row is refused.
    QTest::newRow("no address") << true << false << false << false << 0 << il << 0u
                                << int(RefusalCause::no_address);
}

void TestEditRefusals::theRule()
{
    QFETCH(bool, linked);
    QFETCH(bool, bootloader);
    QFETCH(bool, addressed);
    QFETCH(bool, assigned);
    QFETCH(int, tuning);
    QFETCH(ParameterRow, row);
    QFETCH(quint32, word);
    QFETCH(int, cause);

    ParameterModel model;
    // Each row gets address 0x10 plus its index, so that every row has one.
    if (addressed)
        for (int i = 0; i < parameter_count; ++i)
            model.set_address(ParameterRow(i), std::uint16_t(0x10 + i));
    // The assigned flag is set only on Input Level; every other row stays unassigned.
    model.assignable(ParameterRow::input_level).is_assigned = assigned;
    model.current_tuning = std::uint8_t(tuning);
    const std::optional<EditRefusal> r = edit_refusal(model, row, word, LineFacts{linked, bootloader});
    // No refusal maps to -1, the column's value for a written row.
    QCOMPARE(r ? int(r->cause) : -1, cause);
    // Each refusal must carry text, since that text is what the front ends show.
    if (r)
        QVERIFY(!r->text.isEmpty());
}

void TestEditRefusals::sameAnswerFromEveryFrontEnd_data()
{
    QTest::addColumn<QStringList>("before");  // kq5ctl's run that sets the pedal up, if any
    QTest::addColumn<WindowEdit>("edit");
    QTest::addColumn<QStringList>("ctl");     // the same edit through kq5ctl
    QTest::addColumn<ParameterRow>("row");
    QTest::addColumn<QString>("answer");

    QTest::newRow("assigned row") << QStringList{"--yes", "assign", "I", "input-level"}
                                  << WindowEdit::turn_input_level
                                  << QStringList{"set", "input-level", "level:100"} << ParameterRow::input_level
                                  << fx_text::assigned_refusal;
    QTest::newRow("cut with no tuning") << QStringList{} << WindowEdit::tick_high_notes_cut
                                        << QStringList{"set", "high-notes-cut", "on"}
                                        << ParameterRow::high_notes_cut << fx_text::no_tuning_for_cut;
}

void TestEditRefusals::sameAnswerFromEveryFrontEnd()
{
    QFETCH(QStringList, before);
    QFETCH(WindowEdit, edit);
    QFETCH(QStringList, ctl);
    QFETCH(ParameterRow, row);
    QFETCH(QString, answer);

    PtyEditor e;
    // The setup run must exit with 0, or the editor would link to a pedal that was not set up.
    if (!before.isEmpty())
        QCOMPARE(run_ctl(QStringList{"--port", e.pedal.sim.path} + before).code, 0);

    e.link();
    // The word the pedal reports for the row before the edit; both refusals must leave it as it
    // is.
    const std::uint32_t held = e.reported(row);
    TformFXsettings &window = e.editor->fxSettings();
    QTRY_VERIFY(window.isVisible());
    // Messages from linking are cleared, so that only the refusal is compared.
    e.dialogs.reset();
    if (edit == WindowEdit::turn_input_level) {
        ArcDial *dial = window.dial("dialInputLevel");
        dial->setFocus();
        QTest::keyClick(dial, Qt::Key_Up);
    } else {
        window.checkBox("chkHighNoteCut")->click();
        // The refused tick leaves the box unchecked.
        QVERIFY(!window.checkBox("chkHighNoteCut")->isChecked());
    }
    // Waits until the line is quiet, so any write the edit caused would have reached the pedal.
    e.wait_for_line();
    QCOMPARE(e.dialogs.messages, QStringList{answer});
    QCOMPARE(e.reported(row), held);
    // The editor unlinks before kq5ctl runs on the same port, and links again afterwards to read
    // the row.
    e.unlink();

    const CtlRun r = run_ctl(QStringList{"--port", e.pedal.sim.path} + ctl);
    // kq5ctl exits with code 4 and prints the window's own refusal text after its "kq5ctl: "
    // prefix.
    QCOMPARE(r.code, 4);
    QCOMPARE(r.err.trimmed(), QStringLiteral("kq5ctl: ") + answer);
    e.link();
    QCOMPARE(e.reported(row), held);
}

QTEST_MAIN(TestEditRefusals)
#include "tst_edit_refusals.moc"
