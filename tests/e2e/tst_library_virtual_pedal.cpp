// The whole editor with its preset library against the virtual pedal: the
// Library window opened from the File menu loads a preset to the pedal with
// the preset load's rules (the pedal holds the words afterwards), saves the
// pedal's words, searches, compares, keeps the history of status reports,
// deletes and restores, imports and exports; a library that cannot be read
// is set aside once and a read-only one is only read, the editor working on
// either way. The same load in real time against kq5-pedal-sim on a
// pseudo-terminal. "picture" leaves build/library-window.png.

#include "PtyEditor.h"
#include "SimEditor.h"

#include "app/Looks.h"
#include "library/PresetLibrary.h"
#include "library/TformLibrary.h"
#include "parameters/EditHistory.h"
#include "parameters/ParameterModel.h"
#include "parameters/TformFXsettings.h"
#include "protocol/Codec.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QUndoStack>

#include <unistd.h>

using namespace quorvane;
using quorvane::test::pedal;
using quorvane::test::PtyEditor;
using quorvane::test::SimEditor;

namespace {

// What a player might keep: every kind of row differs from the pedal's
// start-up words, a stepped row as a step and one as a dial word.
ParameterWords preset_words(const ParameterModel &model)
{
    // Starting from the model's own words means any row not set below keeps the pedal's current
    // word. The load test relies on this when it compares the untouched rows with the words taken
    // before the load.
    ParameterWords w = words_of(model);
    // A row's enum value is its index in the word array, so the cast picks the word for that row.
    auto set = [&w](ParameterRow row, std::uint32_t word) { w[std::size_t(row)] = word; };
    set(ParameterRow::dry, 0x003FC000);
    set(ParameterRow::sub_mix, 0x007FE000);
    set(ParameterRow::low_pass, 0x00400000); // the dial word of step 12
    set(ParameterRow::high_pass, 3);         // a step
    set(ParameterRow::wave, w[std::size_t(ParameterRow::wave)] == wave_on_value ? wave_off_value : wave_on_value);
    set(ParameterRow::split, w[std::size_t(ParameterRow::split)] == 1 ? 0 : 1);
    set(ParameterRow::first_harmonic, w[std::size_t(ParameterRow::first_harmonic)] ^ 0x00100000); // never sent
    set(ParameterRow::input_level, 0x00200000); // assigned below: kept
    set(ParameterRow::harmonic_pitch, harmonic_pitch_table[20]);
    set(ParameterRow::wave_clip, 0x00100000);
    // Wave and Split are flipped from whatever the model holds, not set to fixed values, so each
    // always differs from the start-up word.
    return w;
}

// The window comes from the editor after the menu action has run, so it exists once "menuLibrary"
// is triggered. Replacing ask_text makes every text prompt answer an empty string without waiting
// on a dialog. Tests that need a name, such as the save and history tests, install their own
// answer afterwards.
TformLibrary &open_window(SimEditor &e)
{
    e.trigger("menuLibrary");
    TformLibrary &w = e.editor->libraryWindow();
    w.ask_text = [](const QString &, const QString &, const QString &) { return QString(); };
    return w;
}

QStringList shown_names(TformLibrary &w)
{
    QStringList names;
    for (int i = 0; i < w.shown_count(); ++i)
        names << w.lstPresets->model()->index(i, 0).data().toString();
    return names;
}

// A cell with no item reads as an empty string, so a sparse table gives a list the same length as
// rowCount rather than a null dereference.
QStringList column(QTableWidget *table, int c)
{
    QStringList cells;
    for (int r = 0; r < table->rowCount(); ++r)
        cells << (table->item(r, c) ? table->item(r, c)->text() : QString());
    return cells;
}

// A file that cannot be opened reads as an empty array, so a missing file fails the comparison
// that follows rather than the open.
QByteArray read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Each slot builds its own SimEditor or PtyEditor, so no library, pedal or window state carries
// over between tests.
class TestLibraryVirtualPedal : public QObject {
    Q_OBJECT
private slots:
    void loadToPedalGivesThePedalThePresetsWords();
    void savesThePedalSearchesComparesAndKeepsItsHistory();
    void deletesRestoresImportsAndExports();
    void unreadableLibraryIsSetAsideOnceAndTheEditorWorks();
    void readOnlyLibraryIsShownAndTheEditorWorks();
    void loadToPedalInRealTime();
    void picture();
};

// The assigned Input Level row and the never-sent "1st Harmonic" row are the two rows a load must
// leave alone.
void TestLibraryVirtualPedal::loadToPedalGivesThePedalThePresetsWords()
{
    SimEditor e(pedal(10), SimEditor::Line::Paced, SimEditor::Library::InHome);
    e.link();
    ParameterModel &model = e.editor->parameters();
    // CTRL I holds Input Level, as a report would have said.
    model.assignable(ParameterRow::input_level).is_assigned = true;
    // Taken after the assignment and before the load, these are the words the untouched rows and
    // the undo are checked against.
    const ParameterWords before = words_of(model);
    const ParameterWords words = preset_words(model);
    PresetLibrary &library = *e.editor->library();
    const qint64 id = *library.save({QStringLiteral("Gig"), {}, {}, false, QStringLiteral("0011"), words});

    TformLibrary &w = open_window(e);
    QVERIFY(w.isVisible());
    w.select(id);
    QCOMPARE(w.lblName->text(), QStringLiteral("Gig"));
    // Clearing the dialogs here means only the load's own summary is compared.
    e.dialogs.reset();
    e.run([&] { w.btnLoadToPedal->click(); });
    QCOMPARE(e.dialogs.messages,
             QStringList{"Loaded to the pedal: Gig (1 assigned to a control, not applied)"});

    // What the pedal holds: each word as the preset has it, a stepped row as
    // its step; the assigned row and "1st Harmonic" as they were.
    e.settle();
    // A reference into the virtual pedal's settings, so each QTRY_COMPARE below reads the current
    // word again while it waits.
    const auto &held = e.driver.model().settings().words;
    QTRY_COMPARE(held[std::size_t(ParameterRow::dry)], 0x003FC000u);
    QTRY_COMPARE(held[std::size_t(ParameterRow::sub_mix)], 0x007FE000u);
    // The preset holds the dial word 0x00400000, and the pedal stores its step, 12.
    QTRY_COMPARE(held[std::size_t(ParameterRow::low_pass)], 12u);
    QTRY_COMPARE(held[std::size_t(ParameterRow::high_pass)], 3u);
    QTRY_COMPARE(held[std::size_t(ParameterRow::wave_clip)], 0x00100000u);
    // The switch rows are plain QCOMPAREs, while the dials above need QTRY because dial writes
    // wait for the throttle's tick.
    QCOMPARE(held[std::size_t(ParameterRow::wave)], words[std::size_t(ParameterRow::wave)]);
    QCOMPARE(held[std::size_t(ParameterRow::split)], words[std::size_t(ParameterRow::split)]);
    QCOMPARE(held[std::size_t(ParameterRow::harmonic_pitch)], harmonic_pitch_table[20]);
    QCOMPARE(held[std::size_t(ParameterRow::input_level)], before[std::size_t(ParameterRow::input_level)]);
    QCOMPARE(held[std::size_t(ParameterRow::first_harmonic)], before[std::size_t(ParameterRow::first_harmonic)]);
    // The model keeps the assigned row's old word too, not only the pedal.
    QCOMPARE(model.value(ParameterRow::input_level), before[std::size_t(ParameterRow::input_level)]);

    // One undo step gives the pedal its words back.
    QUndoStack &stack = e.editor->fxSettings().history().current_stack();
    // The whole load is one entry on the undo stack, however many rows it changed.
    QCOMPARE(stack.count(), 1);
    QCOMPARE(stack.undoText(), history_text::load_preset);
    e.dialogs.reset();
    e.run([&] { e.editor->fxSettings().history().undo(); });
    QVERIFY2(e.dialogs.messages.isEmpty(), qPrintable(e.dialogs.messages.join('|')));
    e.settle();
    QTRY_COMPARE(held[std::size_t(ParameterRow::dry)], before[std::size_t(ParameterRow::dry)]);
    QTRY_COMPARE(held[std::size_t(ParameterRow::sub_mix)], before[std::size_t(ParameterRow::sub_mix)]);

    // Unlinked, nothing is sent and the box says why.
    e.trigger("menuDisconnect");
    // Recorded after the disconnect, so any byte the refused load sent would show as a difference.
    const qint64 received = e.driver.model().bytesReceived();
    e.dialogs.reset();
    e.run([&] { w.loadToPedal(); });
    QCOMPARE(e.dialogs.messages, QStringList{library_window_text::no_pedal});
    QCOMPARE(e.driver.model().bytesReceived(), received);
}

void TestLibraryVirtualPedal::savesThePedalSearchesComparesAndKeepsItsHistory()
{
    SimEditor e(pedal(10), SimEditor::Line::Paced, SimEditor::Library::InHome);
    TformLibrary &w = open_window(e);
    QCOMPARE(w.lblName->text(), QStringLiteral("No presets yet"));
    // Not linked: there is nothing to save.
    e.run([&] { w.savePedalAs(); });
    QCOMPARE(e.dialogs.messages, QStringList{library_window_text::no_pedal});

    e.link();
    PresetLibrary &library = *e.editor->library();
    // The status report of Link is the first snapshot; a report of the same
    // words adds none.
    QCOMPARE(library.snapshot_count(), 1);
    e.click("btnRequest");
    QCOMPARE(library.snapshot_count(), 1);
    const ParameterWords pedal_words = words_of(e.editor->parameters());
    QCOMPARE(library.history().first().words(), pedal_words);
    QCOMPARE(library.history().first().firmware, QStringLiteral("10"));
    QCOMPARE(library.history().first().algorithm, QStringLiteral("0011"));

    // Only the save prompt, identified by its title, gets a name; any other prompt still answers
    // empty.
    w.ask_text = [](const QString &title, const QString &, const QString &) {
        return title == library_window_text::save_title ? QStringLiteral("Pedal at home") : QString();
    };
    e.dialogs.reset();
    e.run([&] { w.btnSavePedalAs->click(); });
    QVERIFY2(e.dialogs.messages.isEmpty(), qPrintable(e.dialogs.messages.join('|')));
    const LibraryPreset saved = *library.find("Pedal at home");
    QCOMPARE(saved.words(), pedal_words);
    QCOMPARE(saved.algorithm, QStringLiteral("0011"));
    QCOMPARE(w.lblName->text(), QStringLiteral("Pedal at home"));
    // The values read as the effect window reads them.
    QCOMPARE(w.tblValues->item(int(ParameterRow::low_pass), 0)->text(), QStringLiteral("Low Pass"));
    // A stepped row is shown as "step / count", the way the effect window shows it. Here the step
    // is the pedal's own Low Pass word.
    QCOMPARE(w.tblValues->item(int(ParameterRow::low_pass), 1)->text(),
             QStringLiteral("%1 / 24").arg(pedal_words[std::size_t(ParameterRow::low_pass)]));

    ParameterWords other = pedal_words;
    other[std::size_t(ParameterRow::dry)] = 0x00100000;   // level 128
    other[std::size_t(ParameterRow::range)] = 5;          // step 5
    // Bright is a favourite with notes and tags, so the search below can hit notes ("chur") and
    // tags ("WORSHIP").
    const qint64 bright = *library.save({"Bright", "for the church gig", {"worship", "clean"}, true, {}, other});
    // The preset was saved behind the window's back, so the list is refreshed to show it.
    w.reload();

    // Search as you type: names, tags and notes.
    e.run([&] { QTest::keyClicks(w.edtSearch, "chur"); });
    QCOMPARE(shown_names(w), QStringList{"\u2605 Bright"});
    QCOMPARE(w.lblCount->text(), QStringLiteral("1 of 2 presets"));
    // "WORSHIP" in capitals still finds the tag "worship".
    w.edtSearch->setText("WORSHIP");
    QCOMPARE(shown_names(w), QStringList{"\u2605 Bright"});
    w.edtSearch->clear();
    // Bright sorts first by name and is also the newer preset, so both sort orders below give the
    // same list.
    QCOMPARE(shown_names(w), (QStringList{"\u2605 Bright", "Pedal at home"}));
    w.cmbSort->setCurrentIndex(1); // newest first
    QCOMPARE(shown_names(w), (QStringList{"\u2605 Bright", "Pedal at home"}));
    w.chkFavouritesFirst->setChecked(true);
    QCOMPARE(shown_names(w).first(), QStringLiteral("\u2605 Bright"));

    // Compare a preset with the pedal now: only the rows that differ.
    w.select(bright);
    e.run([&] { w.btnCompare->click(); });
    QVERIFY(w.compareWindow() && w.compareWindow()->isVisible());
    auto *table = w.compareWindow()->findChild<QTableWidget *>("tblCompare");
    // Bright differs from the pedal only in the two rows it changed. Dry 0x00100000 shows as 128
    // and Range step 5 as "5 / 22".
    QCOMPARE(column(table, 0), (QStringList{"Dry", "Range"}));
    QCOMPARE(column(table, 1), (QStringList{"128", "5 / 22"}));
    QCOMPARE(table->horizontalHeaderItem(2)->text(), library_window_text::the_pedal);
    // 15 rows are compared in all, and the label counts the two that differ.
    QVERIFY(w.compareWindow()->findChild<QLabel *>()->text().startsWith("2 of 15 values differ"));

    // Two presets with each other.
    w.lstPresets->selectAll();
    e.run([&] { w.comparePresets(); });
    // The same tblCompare table is read again, so comparing two presets reuses the compare window
    // it found before.
    QCOMPARE(column(table, 0), (QStringList{"Dry", "Range"}));

    // Loading Bright makes a new snapshot at the next report; the history
    // names what changed, and any snapshot compares, saves and loads.
    w.select(bright);
    // After Bright is loaded, the next report carries different words, so it adds a second
    // snapshot.
    e.run([&] { w.loadToPedal(); });
    e.settle();
    e.click("btnRequest");
    QCOMPARE(library.snapshot_count(), 2);
    e.run([&] { w.btnHistory->click(); });
    auto *history = w.historyWindow()->findChild<QTableWidget *>("tblHistory");
    QCOMPARE(history->rowCount(), 2);
    // Row 0 is the newest snapshot; column 3 names the rows that changed from the one before.
    QCOMPARE(history->item(0, 3)->text(), QStringLiteral("Dry, Range"));
    QCOMPARE(history->item(1, 3)->text(), QStringLiteral("first snapshot"));
    // Row 1 is the first snapshot, taken at Link, so saving it gives a preset with the pedal's
    // original words.
    history->selectRow(1);
    w.ask_text = [](const QString &, const QString &, const QString &) { return QStringLiteral("Before Bright"); };
    e.run([&] { w.historyWindow()->findChild<QPushButton *>("btnHistorySave")->click(); });
    QCOMPARE(library.find("Before Bright")->words(), pedal_words);
    history->selectRow(1);
    e.dialogs.reset();
    // Loading that older snapshot sends the original words back, which the Dry check then shows on
    // the pedal.
    e.run([&] { w.historyWindow()->findChild<QPushButton *>("btnHistoryLoad")->click(); });
    QVERIFY2(e.dialogs.messages.value(0).startsWith("Loaded to the pedal: "), qPrintable(e.dialogs.messages.join('|')));
    e.settle();
    QTRY_COMPARE(e.driver.model().settings().words[std::size_t(ParameterRow::dry)],
                 pedal_words[std::size_t(ParameterRow::dry)]);
    history->selectAll();
    e.run([&] { w.historyWindow()->findChild<QPushButton *>("btnHistoryCompare")->click(); });
    QCOMPARE(column(table, 0), (QStringList{"Dry", "Range"}));
}

void TestLibraryVirtualPedal::deletesRestoresImportsAndExports()
{
    SimEditor e(pedal(10), SimEditor::Line::Paced, SimEditor::Library::InHome);
    PresetLibrary &library = *e.editor->library();
    // Every word is zero except Dry, so this preset cannot match any import file but the exported
    // copy.
    ParameterWords words{};
    words[std::size_t(ParameterRow::dry)] = 0x00400000;
    const qint64 id = *library.save({"Keep me", {}, {}, false, {}, words});
    TformLibrary &w = open_window(e);
    w.select(id);

    // Notes and tags typed in the window are kept.
    QTest::keyClicks(w.edtTags, "live, bass");
    // keyClicks does not end the edit, so editingFinished is emitted by hand. The tags are then
    // split at the comma and trimmed to "live" and "bass".
    emit w.edtTags->editingFinished();
    QTest::keyClicks(w.edtNotes, "the second set");
    // The notes got no editingFinished, yet they are kept, because leaving the preset stores what
    // was typed.
    w.deletePresets(); // leaving the preset keeps what was typed
    QCOMPARE(library.preset(id)->tags, (QStringList{"live", "bass"}));
    QCOMPARE(library.preset(id)->notes, QStringLiteral("the second set"));
    QCOMPARE(w.shown_count(), 0);
    QCOMPARE(w.lblStatus->text(), QStringLiteral("1 preset moved to Recently Deleted"));

    e.run([&] { w.btnRecentlyDeleted->click(); });
    auto *deleted = w.deletedWindow()->findChild<QTableWidget *>("tblDeleted");
    QCOMPARE(column(deleted, 0), QStringList{"Keep me"});
    // A deleted preset lists 30 days in the third column.
    QCOMPARE(column(deleted, 2), QStringList{"30 days"});
    deleted->selectRow(0);
    e.run([&] { w.deletedWindow()->findChild<QPushButton *>("btnRestore")->click(); });
    QCOMPARE(deleted->rowCount(), 0);
    // Restoring selects the restored preset again, with its tags back in the tags box.
    QCOMPARE(w.current_id(), id);
    QCOMPARE(w.edtTags->text(), QStringLiteral("live, bass"));

    // Export: the "Save Preset" dialog and file.
    const QString exported = e.home.filePath("exported");
    e.dialogs.reset();
    // The answer has no extension; the export adds ".txt", as the message and the read below show.
    e.dialogs.fileAnswers.enqueue(exported);
    e.run([&] { w.btnExport->click(); });
    QCOMPARE(e.dialogs.messages, QStringList{"File saved successfully: " + exported + ".txt"});
    QCOMPARE(e.dialogs.fileRequests.value(0).title, QStringLiteral("Save Preset File"));
    // The exported file is a UTF-8 byte-order mark followed by the preset's text in Latin-1.
    QCOMPARE(read(exported + ".txt"), QByteArray("\xEF\xBB\xBF") + library.preset(id)->text.toLatin1());

    // Import a folder: one summary.
    const QString folder = e.home.filePath("to import");
    QDir().mkpath(folder);
    // Of the three files, this copy of the export is a duplicate, "broken.txt" is refused, and
    // "New sound.txt" is the one imported.
    QFile::copy(exported + ".txt", folder + "/same.txt");
    QFile broken(folder + "/broken.txt");
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("not a preset");
    broken.close();
    words[std::size_t(ParameterRow::dry)] = 0x00200000;
    QFile good(folder + "/New sound.txt");
    QVERIFY(good.open(QIODevice::WriteOnly));
    QStringList fields;
    for (std::uint32_t word : words)
        fields << hex8(word);
    // Fields separated by '\n' are accepted here, as are the '\r' separators the presets test
    // writes.
    good.write(fields.join('\n').toLatin1());
    good.close();
    // The import picker answers with the folder itself, so the whole folder is imported and one
    // summary covers all three files.
    w.choose_import = [folder](bool) { return QStringList{folder}; };
    e.dialogs.reset();
    e.run([&] { w.importFiles(true); });
    QCOMPARE(e.dialogs.messages,
             QStringList{"Imported 1 preset, skipped 1 file as duplicates, refused 1 file.\n"
                         "broken.txt: not a preset file"});
    // The imported preset is named after its file without the extension.
    QCOMPARE(shown_names(w), (QStringList{"Keep me", "New sound"}));
}

void TestLibraryVirtualPedal::unreadableLibraryIsSetAsideOnceAndTheEditorWorks()
{
    SimEditor e(pedal(10), SimEditor::Line::Paced, SimEditor::Library::InHome);
    // The library may not exist right after start, so the test waits for it before saving.
    QTRY_VERIFY(e.editor->library());
    QVERIFY(e.editor->library()->save({"Lost?", {}, {}, false, {}, {}}));
    // The editor is destroyed before the file is overwritten, so nothing still has the library
    // open.
    e.editor.reset();
    QFile file(e.libraryPath);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // 4096 bytes of 'x' cannot be read as a library.
    file.write(QByteArray(4096, 'x'));
    file.close();

    e.dialogs.reset();
    e.start();
    QTRY_COMPARE(e.dialogs.messages.size(), 1);
    const QString told = e.dialogs.messages.first();
    QVERIFY2(told.startsWith("The preset library could not be read (") && told.contains("It was set aside as \""),
             qPrintable(told));
    // The unreadable file is kept under a "library.unreadable-" name. There is exactly one such
    // file, its name is in the message, and its bytes are unchanged.
    const QStringList aside = QDir(QFileInfo(e.libraryPath).path()).entryList({"library.unreadable-*.sqlite3"});
    QCOMPARE(aside.size(), 1);
    QVERIFY(told.contains(aside.first()));
    QCOMPARE(read(QFileInfo(e.libraryPath).path() + "/" + aside.first()), QByteArray(4096, 'x'));

    // The editor goes on: link, the library's window, the history.
    e.link();
    QVERIFY(e.connection().is_linked());
    TformLibrary &w = open_window(e);
    QCOMPARE(w.shown_count(), 0);
    // The fresh library in its place gets the Link report as its first snapshot.
    QCOMPARE(e.editor->library()->snapshot_count(), 1);

    // Told once: the next start has nothing to say.
    e.dialogs.reset();
    e.restart();
    // A short wait gives a late message the chance to arrive before the check that none came.
    QTest::qWait(50);
    QVERIFY(e.editor->library());
    QVERIFY(e.dialogs.messages.isEmpty());
}

void TestLibraryVirtualPedal::readOnlyLibraryIsShownAndTheEditorWorks()
{
    SimEditor e(pedal(10), SimEditor::Line::Paced, SimEditor::Library::InHome);
    QTRY_VERIFY(e.editor->library());
    QVERIFY(e.editor->library()->save({"Kept", {}, {}, false, {}, {}}));
    e.editor.reset();
    const QString folder = QFileInfo(e.libraryPath).path();
    const QByteArray before = read(e.libraryPath);
    const auto everyone = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                          QFile::ReadOther | QFile::ExeOther;
    // The home folder keeps its owner's write bit, while the library's folder is left readable and
    // searchable by all but writable by none.
    QFile::setPermissions(e.home.path(), everyone | QFile::WriteOwner);
    QFile::setPermissions(folder, everyone);
    // Root writes anywhere: the editor then runs as another user.
    struct Unprivileged {
        // Only an effective root switches to uid and gid 65534. The group changes first, because
        // once the user id is no longer 0 the group could not be changed.
        bool active = ::geteuid() == 0 && ::setegid(65534) == 0 && ::seteuid(65534) == 0;
        void restore()
        {
            // The user id goes back to 0 first, since only with it restored may the group be set
            // back to 0.
            if (active) {
                [[maybe_unused]] const int u = ::seteuid(0);
                [[maybe_unused]] const int g = ::setegid(0);
                active = false;
            }
        }
        // The destructor restores root even when the test stops early at a failed check or the
        // skip below.
        ~Unprivileged() { restore(); }
    } unprivileged;
    // Still root means switching users failed, and root could write the folder anyway, so the test
    // cannot show read-only handling.
    if (::geteuid() == 0)
        QSKIP("running as root, and root may not act as another user here");
    e.dialogs.reset();
    e.start();
    QTRY_COMPARE(e.dialogs.messages.size(), 1);
    QVERIFY2(e.dialogs.messages.first().startsWith("The preset library is read-only ("),
             qPrintable(e.dialogs.messages.first()));
    TformLibrary &w = open_window(e);
    QCOMPARE(shown_names(w), QStringList{"Kept"});
    // Saving and deleting are disabled while the library cannot be written.
    QVERIFY(!w.btnSavePedalAs->isEnabled());
    QVERIFY(!w.btnDelete->isEnabled());
    e.link();
    QVERIFY(e.connection().is_linked());
    e.trigger("menuDisconnect");
    e.editor.reset();
    // The library file is byte for byte as before the read-only start, link and disconnect.
    QCOMPARE(read(e.libraryPath), before);
    unprivileged.restore();
    // Write access is given back so the temporary home can be removed afterwards.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestLibraryVirtualPedal::loadToPedalInRealTime()
{
    PtyEditor e({}, true);
    e.link();
    QTRY_VERIFY(e.editor->library());
    ParameterModel &model = e.model();
    // The pedal's own report before the load; the row that is never sent must still match it
    // afterwards.
    const ParameterWords before = e.reported();
    const ParameterWords words = preset_words(model);
    const qint64 id = *e.editor->library()->save({"Pty", {}, {}, false, {}, words});
    e.run([&] { e.editor->openLibrary(); });
    TformLibrary &w = e.editor->libraryWindow();
    w.select(id);
    e.run([&] { w.btnLoadToPedal->click(); });
    // Waits for the pedal's next report line over the pseudo-terminal before reading the words it
    // holds.
    e.wait_for_line();
    const ParameterWords held = e.reported();
    // Input Level is not assigned here, unlike in the paced test, so the pedal must hold the
    // preset's word for it.
    for (int i = 0; i < parameter_count; ++i) {
        const auto row = ParameterRow(i);
        std::uint32_t expected = words[std::size_t(i)];
        if (row == ParameterRow::first_harmonic)
            expected = before[std::size_t(i)]; // never sent
        else if (row == ParameterRow::low_pass)
            expected = 12; // the pedal reports the step of the dial word
        QCOMPARE(held[std::size_t(i)], expected);
    }
}

void TestLibraryVirtualPedal::picture()
{
    SimEditor e(pedal(10), SimEditor::Line::Paced, SimEditor::Library::InHome);
    e.link();
    PresetLibrary &library = *e.editor->library();
    const ParameterWords pedal_words = words_of(e.editor->parameters());
    struct Sample {
        const char *name, *notes;
        QStringList tags;
        bool favourite;
        std::uint32_t dry, sub, low_pass;
    };
    const Sample samples[] = {
        {"Deep Dub", "Sub heavy, for the reggae set. Roll the tone back.", {"bass", "dub", "live"}, true,
         0x00300000, 0x007FE000, 9},
        {"Church Clean", "Quiet octave under the worship pads.", {"clean", "worship"}, false, 0x00600000,
         0x00200000, 18},
        {"Fuzz Octave", "", {"fuzz", "lead"}, true, 0x00200000, 0x00600000, 24},
        {"Studio DI", "Straight into the desk.", {"studio"}, false, 0x007FE000, 0x00100000, 20},
        {"Synth Bass", "With the wave on.", {"synth", "bass"}, false, 0x00100000, 0x007FE000, 6},
        {"Upright Warm", "", {"jazz"}, false, 0x00500000, 0x00300000, 12},
    };
    // Keeps the first saved id, the one the picture shows as selected; it relies on ids being
    // nonzero.
    qint64 shown = 0;
    for (const Sample &s : samples) {
        ParameterWords w = pedal_words;
        w[std::size_t(ParameterRow::dry)] = s.dry;
        w[std::size_t(ParameterRow::sub_mix)] = s.sub;
        w[std::size_t(ParameterRow::low_pass)] = s.low_pass;
        // Every sample has the wave on, so the picture shows that switch lit.
        w[std::size_t(ParameterRow::wave)] = wave_on_value;
        const qint64 id = *library.save({s.name, s.notes, s.tags, s.favourite, QStringLiteral("0011"), w});
        if (!shown)
            shown = id;
    }
    TformLibrary &w = open_window(e);
    w.reload();
    w.chkFavouritesFirst->setChecked(true);
    w.select(shown);
    // The status text is set directly, giving the picture a plausible status line without a real
    // load.
    w.lblStatus->setText(QStringLiteral("\u201cDeep Dub\u201d loaded to the pedal"));
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Twice the window's size at a device pixel ratio of 2 renders a sharp picture at the window's
    // logical size.
    QPixmap pixmap(w.size() * 2);
    pixmap.setDevicePixelRatio(2);
    w.render(&pixmap);
    // With QUORVANE_BINARY_DIR unset, the pictures are rendered but not saved.
    const QString dir = qEnvironmentVariable("QUORVANE_BINARY_DIR");
    if (!dir.isEmpty())
        QVERIFY(pixmap.save(dir + QStringLiteral("/library-window.png")));

    // The compare and history windows beside it, for a look by eye.
    w.lstPresets->selectAll();
    w.lstPresets->selectionModel()->select(w.lstPresets->model()->index(2, 0), QItemSelectionModel::Deselect);
    w.lstPresets->selectionModel()->select(w.lstPresets->model()->index(3, 0), QItemSelectionModel::Deselect);
    w.lstPresets->selectionModel()->select(w.lstPresets->model()->index(4, 0), QItemSelectionModel::Deselect);
    w.lstPresets->selectionModel()->select(w.lstPresets->model()->index(5, 0), QItemSelectionModel::Deselect);
    w.comparePresets();
    w.showHistory();
    // Each window's picture file is named after its objectName.
    for (QWidget *window : {static_cast<QWidget *>(w.compareWindow()), static_cast<QWidget *>(w.historyWindow())}) {
        QVERIFY(window && QTest::qWaitForWindowExposed(window));
        QPixmap shot(window->size());
        window->render(&shot);
        if (!dir.isEmpty())
            QVERIFY(shot.save(dir + "/library-" + window->objectName() + ".png"));
    }
}

// QTEST_MAIN supplies main(), which builds the Qt application object the windows need and runs
// every private slot above in order.
QTEST_MAIN(TestLibraryVirtualPedal)
#include "tst_library_virtual_pedal.moc"
