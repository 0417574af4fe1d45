/*
 * Keeps two QUndoStacks, one per compare slot, whose commands are WordsStep objects holding each
 * row's word before and after. A push records a change that is already applied. Undo and redo
 * first go through refused(), and only then let the stack call back into carry(). record_dial
 * merges successive turns into the top step while a gesture is open, tracked by m_gesture_step,
 * m_dragging and a single-shot pause timer. A/B switching stores the played model words in m_slots
 * and loads the other slot through bring_in, which sends only the rows that changed.
 */
#include "parameters/EditHistory.h"

#include "parameters/EditRules.h"
#include "parameters/ParameterModel.h"

#include <QUndoCommand>

namespace quorvane {

QString slot_name(CompareSlot slot)
{
    return slot == CompareSlot::A ? QStringLiteral("A") : QStringLiteral("B");
}

// One step of the history. Pushing it does nothing (its words are in place
// already); undoing and redoing carry its words.
class WordsStep : public QUndoCommand {
public:
    WordsStep(EditHistory &history, const QString &text, std::vector<WordChange> changes)
        : QUndoCommand(text), m_history(history), m_changes(std::move(changes)) {}

    void undo() override { m_history.carry(m_changes, false); }
    void redo() override
    {
        // QUndoStack::push calls redo() at once. That first call is skipped because the words are
        // already in the model; every later redo carries them forward.
        if (m_pushed) {
            m_pushed = false;
            return;
        }
        m_history.carry(m_changes, true);
    }
    const std::vector<WordChange> &changes() const { return m_changes; }
    // A further turn of the dial in the same gesture.
    void turn_to(std::uint32_t after) { m_changes.front().after = after; }

private:
    EditHistory &m_history;
    std::vector<WordChange> m_changes;
    bool m_pushed = true;
};

EditHistory::EditHistory(EditTarget &target, QObject *parent) : QObject(parent), m_target(target)
{
    m_gesture_pause.setSingleShot(true);
    m_gesture_pause.setInterval(gesture_pause_ms);
    connect(&m_gesture_pause, &QTimer::timeout, this, [this] { end_gesture(); });
    for (QUndoStack &s : m_stacks) {
        connect(&s, &QUndoStack::indexChanged, this, &EditHistory::changed);
        connect(&s, &QUndoStack::cleanChanged, this, &EditHistory::changed);
    }
}

EditHistory::~EditHistory()
{
    for (QUndoStack &s : m_stacks)
        s.blockSignals(true);
}

void EditHistory::push(const QString &text, std::vector<WordChange> changes)
{
    // Any push closes an open dial gesture, so a later turn of the same dial starts a new step
    // instead of altering this one.
    end_gesture();
    current_stack().push(new WordsStep(*this, text, std::move(changes)));
}

void EditHistory::record(ParameterRow row, std::uint32_t before, std::uint32_t after)
{
    if (before == after)
        return;
    push(m_target.model().parameter_name(row), {{row, before, after}});
}

void EditHistory::record_dial(ParameterRow row, std::uint32_t before, std::uint32_t after)
{
    QUndoStack &s = current_stack();
    // The gesture step counts only while it is still the top command and nothing has been undone
    // past it. An undo, or a push for another row, ends the merging.
    const bool on_top = m_gesture_step && s.index() == s.count() && s.count() > 0
                        && s.command(s.count() - 1) == m_gesture_step;
    // Example: a drag from 10 to 20 to 30 gives one step with before 10 and after 30. Turning back
    // to 10 keeps that step, now with before and after both 10.
    if (on_top && m_gesture_row == row) {
        m_gesture_step->turn_to(after);
    } else if (before != after) {
        push(m_target.model().parameter_name(row), {{row, before, after}});
        // The step just pushed is now the stack's top command; it is looked up there because push
        // took ownership of it.
        m_gesture_step = const_cast<WordsStep *>(static_cast<const WordsStep *>(s.command(s.count() - 1)));
        m_gesture_row = row;
    } else {
        return;
    }
    // A drag lasts until the button is released; wheel and key turns until
    // the dial rests.
    if (m_dragging)
        m_gesture_pause.stop();
    else
        m_gesture_pause.start();
}

void EditHistory::record_load(const QString &text, const WordsLoaded &loaded)
{
    std::vector<WordChange> changes;
    // changed and previous are paired by index and cut at the shorter list, so the two lists are
    // expected to align row by row.
    for (std::size_t i = 0; i < loaded.changed.size() && i < loaded.previous.size(); ++i)
        changes.push_back({loaded.changed[i].first, loaded.previous[i], loaded.changed[i].second});
    if (!changes.empty())
        push(text, std::move(changes));
}

void EditHistory::dial_pressed(ParameterRow)
{
    // A press starts a gesture of its own.
    end_gesture();
    m_dragging = true;
}

void EditHistory::dial_released()
{
    m_dragging = false;
    end_gesture();
}

void EditHistory::end_gesture()
{
    m_gesture_step = nullptr;
    m_gesture_pause.stop();
}

bool EditHistory::canUndo() const
{
    return m_stacks[std::size_t(m_current)].canUndo();
}

bool EditHistory::canRedo() const
{
    return m_stacks[std::size_t(m_current)].canRedo();
}

bool EditHistory::refused(const std::vector<WordChange> &changes, bool forward)
{
    // A refusal returns before the stack moves, so the same step stays next in line for undo or
    // redo.
    if (m_target.writers_refused())
        return true;
    for (const WordChange &c : changes) {
        // A preset load carries "1st Harmonic" into the model without
        // sending it; undo and redo carry it back the same way, so it is no
        // reason to refuse the step.
        if (!is_sent_parameter(c.row))
            continue;
        if (m_target.edit_refused(c.row, forward ? c.after : c.before))
            return true;
    }
    return false;
}

void EditHistory::undo()
{
    end_gesture();
    QUndoStack &s = current_stack();
    if (!s.canUndo())
        return;
    // index() - 1 is the step that undo would apply; canUndo ensures index() is at least 1.
    const auto *step = static_cast<const WordsStep *>(s.command(s.index() - 1));
    if (refused(step->changes(), false))
        return;
    s.undo();
}

void EditHistory::redo()
{
    end_gesture();
    QUndoStack &s = current_stack();
    if (!s.canRedo())
        return;
    const auto *step = static_cast<const WordsStep *>(s.command(s.index()));
    if (refused(step->changes(), true))
        return;
    s.redo();
}

void EditHistory::carry(const std::vector<WordChange> &changes, bool forward)
{
    ParameterModel &model = m_target.model();
    // All words enter the model before the window is refreshed or anything is sent, so the display
    // shows the whole step at once.
    for (const WordChange &c : changes)
        model.set_value(c.row, forward ? c.after : c.before);
    m_target.show_parameters();
    for (const WordChange &c : changes)
        m_target.send_parameter_word(c.row, forward ? c.after : c.before);
}

void EditHistory::clear()
{
    end_gesture();
    for (QUndoStack &s : m_stacks)
        s.clear();
    emit changed();
}

void EditHistory::report_shown()
{
    clear();
    // Only the unplayed slot takes the reported words, and only if it has none yet; the played
    // slot is the model itself.
    const std::size_t other = m_current == CompareSlot::A ? 1 : 0;
    if (!m_slots[other])
        m_slots[other] = words_of(m_target.model());
    emit changed();
}

std::optional<ParameterWords> EditHistory::slot_words(CompareSlot slot) const
{
    if (slot == m_current)
        return words_of(m_target.model());
    return m_slots[std::size_t(slot)];
}

WordsLoaded EditHistory::bring_in(const ParameterWords &words)
{
    const WordsLoaded loaded = load_words(m_target.model(), words);
    m_target.show_parameters();
    for (const auto &[row, word] : loaded.changed)
        m_target.send_parameter_word(row, word);
    return loaded;
}

void EditHistory::switch_slot()
{
    if (m_target.writers_refused())
        return;
    end_gesture();
    const CompareSlot other = m_current == CompareSlot::A ? CompareSlot::B : CompareSlot::A;
    const ParameterWords played = words_of(m_target.model());
    // If the other slot has never held words, it takes the played words, so the first switch
    // brings those same words back in.
    const ParameterWords target = m_slots[std::size_t(other)].value_or(played);
    m_slots[std::size_t(m_current)] = played;
    // The slot now played is represented by the model, so its stored copy is dropped.
    m_slots[std::size_t(other)].reset();
    m_current = other;
    const WordsLoaded loaded = bring_in(target);
    emit changed();
    // A switch pushes no step, and each slot keeps its own stack, so undo afterwards works on the
    // newly played slot's history.
    if (words_written)
        words_written(QStringLiteral("Slot ") + slot_name(other), loaded.changed);
}

void EditHistory::copy_slot(CompareSlot from, CompareSlot to)
{
    if (from == to)
        return;
    end_gesture();
    const QString text = from == CompareSlot::A ? history_text::copy_a_to_b : history_text::copy_b_to_a;
    // Copying onto the unplayed slot touches no line, so it skips the writers_refused check that
    // the played-slot path below needs.
    if (to != m_current) {
        // The slot not played takes the played words; its history no longer
        // belongs to its words.
        m_slots[std::size_t(to)] = words_of(m_target.model());
        stack(to).clear();
        emit changed();
        return;
    }
    if (m_target.writers_refused())
        return;
    // Here `from` is the unplayed slot. If it holds no words, the played words are loaded onto
    // themselves.
    const ParameterWords words = m_slots[std::size_t(from)].value_or(words_of(m_target.model()));
    const WordsLoaded loaded = bring_in(words);
    record_load(text, loaded);
    emit changed();
    if (words_written)
        words_written(text, loaded.changed);
}

} // namespace quorvane
