/*
 * Serves the editor's dialog calls in a command-line run. Messages are only collected for the
 * command to report. A question is answered Yes by assume_yes or an earlier yes; otherwise it is
 * asked on the terminal. With a SharedAnswers, one answer per question text is kept for every
 * pedal.
 */
#include "ctl/TerminalDialogs.h"

#include <QTextStream>

#include <cstdio>
#include <unistd.h>

namespace quorvane {

void TerminalDialogs::message(const QString &text)
{
    messages.append(text);
}

Answer TerminalDialogs::confirm(const QString &text)
{
    // A question found in answered never reaches the terminal or the shared map.
    if (assume_yes || answered.contains(text))
        return Answer::Yes;
    if (!shared)
        return ask(text);
    // The lock is held across ask(). A second pedal reaching the same question waits here until
    // the first has read the terminal, then takes the stored answer.
    const std::lock_guard<std::mutex> lock(shared->mutex);
    const auto known = shared->answers.constFind(text);
    if (known != shared->answers.constEnd()) {
        if (*known == Answer::No) {
            // A stored No refuses this pedal too, and the refusal text says it came from the
            // shared answer.
            refused_question = true;
            refusal = QStringLiteral("%1 (answered No for all pedals)").arg(text);
            messages.append(refusal);
        }
        return *known;
    }
    const Answer answer = ask(text);
    // A refusal for want of a terminal is stored as No as well, so later pedals give it without
    // asking.
    shared->answers.insert(text, answer);
    return answer;
}

Answer TerminalDialogs::ask(const QString &text)
{
    if (!::isatty(STDIN_FILENO)) {
        refused_question = true;
        refusal = QStringLiteral("%1 (not asked: stdin is no terminal; give --yes)").arg(text);
        messages.append(refusal);
        return Answer::No;
    }
    // The suffix appears only when the answer covers more than one pedal, e.g. " (for all 3
    // pedals)".
    const QString all = shared && shared->pedals > 1 ? QStringLiteral(" (for all %1 pedals)").arg(shared->pedals)
                                                     : QString();
    std::fprintf(stderr, "%s%s [y/N] ", qPrintable(text), qPrintable(all));
    std::fflush(stderr);
    QTextStream in(stdin);
    const QString answer = in.readLine().trimmed().toLower();
    // Only "y" or "yes" counts, in any case and with blanks around it; an empty line falls through
    // to No.
    if (answer == QLatin1String("y") || answer == QLatin1String("yes"))
        return Answer::Yes;
    // A No typed by the user leaves refusal empty, so the caller words that refusal itself.
    refused_question = true;
    return Answer::No;
}

} // namespace quorvane
