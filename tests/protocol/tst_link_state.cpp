// The link's state: every input in every state, as one table, then the
// connection that owns it (the signal, the reception tick and the main
// window's commands that follow it) walked into every state.

#include "common/ConsoleLog.h"
#include "protocol/DeviceConnection.h"
#include "protocol/LinkState.h"
#include "session/PedalSession.h"
#include "support/RecordingDriver.h"
#include "support/ScriptedDialogs.h"
#include "support/StandInMainWindow.h"
#include "support/WindowByName.h"
#include "usb/D2XXUnit.h"

#include <QAction>
#include <QQueue>
#include <QtTest>

#include <map>

using namespace quorvane;

namespace {

// The order here is the column order of `table` and the order in which paths_to_every_state tries
// inputs, so reordering it moves every expected state to a different column.
constexpr LinkInput inputs[] = {
    LinkInput::opened,           LinkInput::closed,          LinkInput::mode_asked,
    LinkInput::mode_at_power_on, LinkInput::bootloader_answered, LinkInput::bootloader_released,
    LinkInput::transfer_started, LinkInput::transfer_ended,  LinkInput::mode_left,
};
// Only the count is checked: a LinkInput added to the enum stops the build until it is listed here
// and given a column in every row.
static_assert(std::size(inputs) == std::size_t(link_input_count));

// One row per state: the state after each input, in the order of `inputs`;
// "-" where the input is refused.
struct Row {
    // Matched against link_state_name by state_named, so a misspelt name fails the data function
    // instead of silently testing nothing.
    const char *state;
    // One entry per input in the order of `inputs`; "-" means next_link_state must refuse the
    // input and the connection must stay where it is.
    const char *next[link_input_count];
};
// clang-format off
const Row table[] = {
    //                            opened                closed                        mode_asked            mode_at_power_on  bootloader_answered           bootloader_released   transfer_started              transfer_ended                mode_left
    {"unlinked",                   {"linked",            "-",                          "requested_unlinked", "pending",        "-",                          "unlinked",           "-",                          "-",                          "unlinked"}},
    {"linked",                     {"-",                 "unlinked",                   "requested",          "pending_linked", "-",                          "linked",             "-",                          "-",                          "linked"}},
    {"requested",                  {"-",                 "requested_unlinked",         "-",                  "-",              "listening",                  "requested",          "-",                          "-",                          "linked"}},
    {"requested_unlinked",         {"requested",         "-",                          "-",                  "-",              "listening_unlinked",         "requested_unlinked", "-",                          "-",                          "unlinked"}},
    {"pending",                    {"pending_linked",    "-",                          "-",                  "-",              "pending_listening_unlinked", "pending",            "-",                          "-",                          "unlinked"}},
    {"pending_linked",             {"-",                 "pending",                    "-",                  "-",              "pending_listening",          "pending_linked",     "-",                          "-",                          "linked"}},
    {"listening",                  {"-",                 "listening_unlinked",         "-",                  "-",              "listening",                  "requested",          "upgrading",                  "-",                          "linked"}},
    {"listening_unlinked",         {"listening",         "-",                          "-",                  "-",              "listening_unlinked",         "requested_unlinked", "upgrading_unlinked",         "-",                          "unlinked"}},
    {"pending_listening",          {"-",                 "pending_listening_unlinked", "-",                  "-",              "pending_listening",          "pending_linked",     "pending_upgrading",          "-",                          "linked"}},
    {"pending_listening_unlinked", {"pending_listening", "-",                          "-",                  "-",              "pending_listening_unlinked", "pending",            "pending_upgrading_unlinked", "-",                          "unlinked"}},
    {"upgrading",                  {"-",                 "upgrading_unlinked",         "-",                  "-",              "-",                          "-",                  "-",                          "listening",                  "-"}},
    {"upgrading_unlinked",         {"upgrading",         "-",                          "-",                  "-",              "-",                          "-",                  "-",                          "listening_unlinked",         "-"}},
    {"pending_upgrading",          {"-",                 "pending_upgrading_unlinked", "-",                  "-",              "-",                          "-",                  "-",                          "pending_listening",          "-"}},
    {"pending_upgrading_unlinked", {"pending_upgrading", "-",                          "-",                  "-",              "-",                          "-",                  "-",                          "pending_listening_unlinked", "-"}},
};
// clang-format on

std::optional<LinkState> state_named(const QString &name)
{
    // Tries every index from 0 to link_state_count - 1 as a LinkState and compares its printed
    // name.
    for (int i = 0; i < link_state_count; ++i)
        if (name == QLatin1String(link_state_name(LinkState(i))))
            return LinkState(i);
    // No state carries that name; everyInputInEveryState_data reports the row's name through
    // QVERIFY2.
    return std::nullopt;
}

// The inputs that lead from `unlinked` to every state, by the table.
std::map<LinkState, QList<LinkInput>> paths_to_every_state()
{
    // Breadth-first search over next_link_state, seeded with unlinked and its empty path; each
    // state keeps the first path found, which is a shortest one.
    std::map<LinkState, QList<LinkInput>> paths{{LinkState::unlinked, {}}};
    QQueue<LinkState> queue;
    queue.enqueue(LinkState::unlinked);
    while (!queue.isEmpty()) {
        const LinkState from = queue.dequeue();
        // Inputs are tried in the order of `inputs`, so among equally short paths the one found
        // first wins and every run drives the connection the same way.
        for (LinkInput input : inputs) {
            const std::optional<LinkState> to = next_link_state(from, input);
            // Refused inputs and states already reached are skipped, so each state is enqueued
            // once and the loop ends after at most link_state_count states.
            if (!to || paths.count(*to))
                continue;
            // The new path is the parent's plus this input; if next_link_state follows the table,
            // linked is reached by {opened} and requested by {opened, mode_asked}, since unlinked
            // refuses no input leading straight to requested.
            paths[*to] = paths[from] + QList<LinkInput>{input};
            queue.enqueue(*to);
        }
    }
    // States that no input sequence from unlinked reaches are absent;
    // theConnectionFollowsItsState_data checks that none are.
    return paths;
}

struct Fixture {
    test::RecordingDriver driver;
    test::ScriptedDialogs dialogs;
    // Declared after driver and dialogs because members are built in declaration order and the
    // session is handed those two.
    PedalSession session{driver, dialogs};
    D2XXUnit &link = session.link;
    ConsoleLog &console = session.console;
    DeviceConnection &connection = session.connection;
    test::StandInMainWindow window;

    // Bound in the constructor, before any input is applied, so every step a test takes already
    // reaches the window.
    Fixture() { test::bind_window(connection, window); }
    bool enabled(const QString &name) { return test::control_enabled(&window, name); }
    QAction *upgradeMode()
    {
        // qobject_cast gives null if the named control is not a QAction;
        // theConnectionFollowsItsState dereferences the result without a check.
        return qobject_cast<QAction *>(test::control(&window, QStringLiteral("menuFirmwareUpgradeMode")));
    }
};

} // namespace

class TestLinkState : public QObject {
    Q_OBJECT
private slots:
    void everyInputInEveryState_data();
    void everyInputInEveryState();
    void theConnectionFollowsItsState_data();
    void theConnectionFollowsItsState();
    void receptionPauses();
};

void TestLinkState::everyInputInEveryState_data()
{
    // States and inputs travel as ints so the enums need no metatype registration; the test casts
    // them back.
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("input");
    QTest::addColumn<QString>("expected");
    // A state without a row, or a row too many, fails here before any transition is tested.
    QCOMPARE(int(std::size(table)), link_state_count);
    for (const Row &row : table) {
        const std::optional<LinkState> state = state_named(QLatin1String(row.state));
        QVERIFY2(state, row.state);
        // One data row per pair, named like "unlinked, opened": 14 states times 9 inputs gives 126
        // rows.
        for (int k = 0; k < link_input_count; ++k)
            QTest::addRow("%s, %s", row.state, link_input_name(inputs[k]))
                << int(*state) << int(inputs[k]) << QString::fromLatin1(row.next[k]);
    }
}

void TestLinkState::everyInputInEveryState()
{
    QFETCH(int, state);
    QFETCH(int, input);
    QFETCH(QString, expected);
    // The pure transition function is checked first, with "-" standing for a refusal.
    const std::optional<LinkState> next = next_link_state(LinkState(state), LinkInput(input));
    QCOMPARE(next ? QString::fromLatin1(link_state_name(*next)) : QStringLiteral("-"), expected);

    // The connection takes the same step, and tells of a change only.
    Fixture f;
    // A fresh connection can only reach the state under test by accepted inputs, so it is walked
    // along the shortest path from unlinked.
    const auto paths = paths_to_every_state();
    for (LinkInput step : paths.at(LinkState(state)))
        QVERIFY(f.connection.apply(step));
    // Confirms the walk landed where intended before the input under test is applied.
    QCOMPARE(f.connection.state(), LinkState(state));
    // The spy starts after the walk, so it counts only what the input under test emits.
    QSignalSpy changed(&f.connection, &DeviceConnection::linkStateChanged);
    QCOMPARE(f.connection.apply(LinkInput(input)), bool(next));
    // A refused input must leave the state unchanged.
    QCOMPARE(f.connection.state(), next.value_or(LinkState(state)));
    // A self-loop, such as bootloader_released in unlinked, is accepted yet emits no change
    // signal.
    QCOMPARE(changed.count(), next && *next != LinkState(state) ? 1 : 0);
}

void TestLinkState::theConnectionFollowsItsState_data()
{
    QTest::addColumn<int>("state");
    // One data row per reachable state, ordered by the map, which sorts by LinkState value.
    for (const auto &[state, path] : paths_to_every_state())
        QTest::addRow("%s", link_state_name(state)) << int(state);
    // Every state must be reachable from unlinked, or its connection-level behaviour would go
    // untested.
    QCOMPARE(int(paths_to_every_state().size()), link_state_count);
}

void TestLinkState::theConnectionFollowsItsState()
{
    QFETCH(int, state);
    const LinkState s = LinkState(state);
    Fixture f;
    const auto paths = paths_to_every_state();
    for (LinkInput step : paths.at(s))
        QVERIFY(f.connection.apply(step));

    // What the rest of the editor reads from it.
    const QString name = QString::fromLatin1(link_state_name(s));
    // Read from the name: "pending" and every "..._unlinked" state are unlinked, so
    // "pending_linked" is linked while "requested_unlinked" is not.
    QCOMPARE(f.connection.is_linked(), !name.endsWith(QLatin1String("unlinked")) && name != "pending");
    // Every state other than plain linked and unlinked counts as bootloader mode, including
    // "requested" and "pending".
    QCOMPARE(f.connection.bootloader_mode(), name != "linked" && name != "unlinked");
    QCOMPARE(f.connection.upgrade_mode_pending(), name.startsWith(QLatin1String("pending")));
    // The bootloader answers while listening or upgrading, whether or not the link is open.
    QCOMPARE(bootloader_answering(s), name.contains(QLatin1String("listening")) || name.contains(QLatin1String("upgrading")));
    QCOMPARE(transfer_running(s), name.contains(QLatin1String("upgrading")));
    // Quiet requests are allowed in the plain linked state only, not in any bootloader or pending
    // state that is also linked.
    QCOMPARE(f.connection.may_request_quietly(), s == LinkState::linked);

    // The reception tick runs while linked; the main window's commands and
    // the "Upgrade Mode" check mark follow the link and the mode.
    QCOMPARE(f.connection.Timer_USB_Read().isActive(), f.connection.is_linked());
    for (const char *command : {"menuDisconnect", "btnUpload", "btnRequest", "menuLoadPreset"})
        QCOMPARE(f.enabled(command), f.connection.is_linked());
    // Scan is offered only while nothing is linked, the inverse of the link-bound commands above.
    QCOMPARE(f.enabled("menuScan"), !f.connection.is_linked());
    // The "Upgrade Mode" check mark follows bootloader_mode, so it is set in "requested" and
    // "pending" as well.
    QCOMPARE(f.upgradeMode()->isChecked(), f.connection.bootloader_mode());
}

void TestLinkState::receptionPauses()
{
    Fixture f;
    f.connection.apply(LinkInput::opened);
    // A reference, so each later check sees the connection's own timer as it changes.
    const QTimer &tick = f.connection.Timer_USB_Read();
    QVERIFY(tick.isActive());
    {
        // Exchanges nest: the tick stays off until the outer one ends.
        const auto outer = f.connection.pause_reception();
        {
            // A guard held inside another: pausing counts nesting rather than toggling.
            const auto inner = f.connection.pause_reception();
            QVERIFY(!tick.isActive());
        }
        // The inner guard has ended, but the outer one still holds the tick off.
        QVERIFY(!tick.isActive());
    }
    // Ending the outermost guard restarts the tick.
    QVERIFY(tick.isActive());

    // "Start Firmware Upgrade" stops it; a hand-shake leaves that stop as it
    // was, while an exchange's end, the window's close or a new link ends it.
    f.connection.stop_reception_for_upgrade();
    QVERIFY(!tick.isActive());
    { const auto handshake = f.connection.pause_reception_for_handshake(); }
    QVERIFY(!tick.isActive());
    { const auto exchange = f.connection.pause_reception(); }
    QVERIFY(tick.isActive());
    f.connection.stop_reception_for_upgrade();
    // An explicit resume also clears an upgrade stop.
    f.connection.resume_reception();
    QVERIFY(tick.isActive());
    f.connection.stop_reception_for_upgrade();
    // Closing and reopening is the third way out of an upgrade stop: opening starts the tick
    // afresh.
    f.connection.apply(LinkInput::closed);
    f.connection.apply(LinkInput::opened);
    QVERIFY(tick.isActive());

    // Unlinked, nothing starts it.
    f.connection.apply(LinkInput::closed);
    { const auto exchange = f.connection.pause_reception(); }
    // Neither an exchange's end nor an explicit resume starts the tick while unlinked.
    f.connection.resume_reception();
    QVERIFY(!tick.isActive());
}

QTEST_MAIN(TestLinkState)
#include "tst_link_state.moc"
