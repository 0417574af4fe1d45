#pragma once
// The editor's dialogs on a terminal. Messages are kept for the command to
// report what the editor would have shown in a box; a question is answered
// Yes with --yes, asked on the terminal when stdin is one, and otherwise
// refused: nothing is sent behind a question nobody saw. kq5ctl asks each
// question before it sends anything; the editor's part that asks it again
// later finds it answered.

#include "platform/Dialogs.h"

#include <QStringList>

#include <QMap>

#include <mutex>

namespace quorvane {

// The answers of kq5ctl --all, shared by every pedal's dialogs: a question
// is asked once, by the first pedal to come to it (the others wait for the
// answer), and its answer holds for every pedal.
struct SharedAnswers {
    std::mutex mutex;
    QMap<QString, Answer> answers;
    int pedals = 0; // how many pedals the answer is for
};

class TerminalDialogs : public Dialogs {
public:
    void message(const QString &text) override;
    Answer confirm(const QString &text) override;
    // The file named on the command line stands for the one a dialog would pick.
    QString openFile(const QString &, const QString &, const QString &) override { return open_file; }
    QString saveFile(const QString &, const QString &, const QString &) override { return {}; }

    bool assume_yes = false;
    // Questions already answered yes.
    QStringList answered;
    QString open_file;
    // With --all: the answers every pedal shares.
    SharedAnswers *shared = nullptr;
    // Whether a question was refused: for want of --yes or a terminal, by
    // the answer No, or by the answer given for all pedals.
    bool refused_question = false;
    // Why, when the user did not say it: the question and what refused it.
    QString refusal;
    QStringList messages;

private:
    Answer ask(const QString &text);
};

} // namespace quorvane
