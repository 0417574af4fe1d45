#pragma once
// kq5ctl's options and commands, written once: the help text is made from
// this table, and so are the words the shell completes, so the two cannot
// tell different stories.
//
// A command's usage is its words as the help shows them: a word in lower
// case is typed as it stands, "a|b" is either, "1..16" each number between,
// "[X]" may be left out, "X..." repeats, and a word in capitals stands for
// something the completion looks up (NAME: a parameter, VALUE: a value of
// the parameter before it, FILE: a file, ...).

#include <QString>
#include <QStringList>

#include <vector>

namespace quorvane::ctl_table {

struct Entry {
    const char *usage;
    const char *text; // lines of the explanation, separated by '\n'
};

const std::vector<Entry> &options();
const std::vector<Entry> &commands();

// The whole of --help (no line over 80 columns).
QString help_text();

// The words that may follow `typed` (the words of the command line after
// the program's name, up to the one being completed). Three stand for what
// the shell finds itself: "@files" (any file), "@files:EXT" (files ending in
// .EXT) and "@serials" (the bridges' serial numbers).
QStringList completion_words(const QStringList &typed);

} // namespace quorvane::ctl_table
