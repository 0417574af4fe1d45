#pragma once
// Dialogs answered from a script; every text shown is kept for the test.
// A question the script has no answer for is answered No and fails the test
// when the dialogs go, unless the test gave a default answer.

#include "platform/Dialogs.h"
#include "support/TeardownCheck.h"

#include <QMap>
#include <QQueue>
#include <QStringList>

#include <optional>

namespace quorvane::test {

class ScriptedDialogs : public Dialogs {
public:
    ScriptedDialogs() = default;
    ScriptedDialogs(const ScriptedDialogs &) = delete;
    ScriptedDialogs &operator=(const ScriptedDialogs &) = delete;
    ~ScriptedDialogs() override
    {
        if (!unscripted.isEmpty())
            fail_at_teardown(QStringLiteral("question(s) the test did not script: ") + unscripted.join(" | "));
    }

    struct FileRequest {
        QString title, folder, filter;
        QString defaultExtension; // empty when the dialog was asked for none
    };

    void message(const QString &text) override { messages.append(text); }
    Answer confirm(const QString &text) override
    {
        questions.append(text);
        if (!answers.isEmpty())
            return answers.dequeue();
        if (const auto it = answersTo.constFind(text); it != answersTo.constEnd())
            return *it;
        if (defaultAnswer)
            return *defaultAnswer;
        unscripted.append(text);
        return Answer::No;
    }
    QString openFile(const QString &title, const QString &folder, const QString &filter) override
    {
        fileRequests.append({title, folder, filter, QString()});
        return fileAnswers.isEmpty() ? QString() : fileAnswers.dequeue();
    }
    QString saveFile(const QString &title, const QString &folder, const QString &filter) override
    {
        fileRequests.append({title, folder, filter, QString()});
        return fileAnswers.isEmpty() ? QString() : fileAnswers.dequeue();
    }
    QString openFileWithDefault(const QString &title, const QString &folder, const QString &filter,
                                const QString &default_extension) override
    {
        fileRequests.append({title, folder, filter, default_extension});
        return fileAnswers.isEmpty() ? QString() : fileAnswers.dequeue();
    }
    QString saveFileWithDefault(const QString &title, const QString &folder, const QString &filter,
                                const QString &default_extension) override
    {
        fileRequests.append({title, folder, filter, default_extension});
        return fileAnswers.isEmpty() ? QString() : fileAnswers.dequeue();
    }

    void reset()
    {
        messages.clear();
        questions.clear();
        fileRequests.clear();
    }

    QStringList messages;
    QStringList questions;
    QList<FileRequest> fileRequests;
    QQueue<Answer> answers;      // next answers to questions
    // The answer to a question of this text whenever it is asked (after
    // `answers` is used up).
    QMap<QString, Answer> answersTo;
    // The questions the editor asks before it sends, by their texts.
    static QStringList sending_questions()
    {
        return {QStringLiteral("Upload the selected algorithm?"), QStringLiteral("Upload Assignments?"),
                QStringLiteral("Save Parameters to pedal?"),     QStringLiteral("Upload Tuning Data?"),
                QStringLiteral("Set new tuning?"),               QStringLiteral("Change current Instrument?")};
    }
    void yesTo(const QStringList &texts)
    {
        for (const QString &t : texts)
            answersTo.insert(t, Answer::Yes);
    }
    // The answer to every question beyond `answers`; unset, such a question
    // is answered No and kept in `unscripted`.
    std::optional<Answer> defaultAnswer;
    QStringList unscripted;
    QQueue<QString> fileAnswers; // next chosen file names ("" = cancelled)
};

} // namespace quorvane::test
