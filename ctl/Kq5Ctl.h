#pragma once
// kq5ctl: the pedal from the command line. The same link layer, connection,
// status decoding, parameter model and messages as the editor, put together
// without a window: one command a run, its result on stdout (plain, or JSON
// with --json), each error as one line on stderr, and an exit code.

#include <QString>
#include <QList>
#include <QStringList>

#include <memory>
#include <variant>

namespace quorvane {

// How a run ends.
enum ExitCode : int {
    exit_ok = 0,
    exit_usage = 1,     // the command line is wrong
    exit_no_pedal = 2,  // no pedal, or more than one and none chosen
    exit_failed = 3,    // the pedal failed, did not answer, or answered wrongly
    exit_refused = 4,   // refused: a question without --yes, or what the editor refuses
    exit_file = 5,      // a file could not be read or written, or is not of its kind
};

// An error on stderr, as one line: "kq5ctl: TEXT", or with --json
// {"error": TEXT, "exit": CODE}. After a usage error (without --json) a
// second line points to --help.
void report_error(int code, const QString &text, bool json);

struct CtlOptions {
    QString port;          // --port PATH
    QString serial;        // --serial SN
    bool all = false;      // --all: the command on every bridge found, side by side
    QStringList ports;     // every --port PATH (more than one with --all)
    QStringList serials;   // every --serial SN (more than one with --all)
    bool simulator = false;
    bool json = false;
    bool yes = false;
    bool quiet = false;
    bool store = false;    // --store after set / preset load
    bool resume = false;   // --resume: firmware upgrade of a pedal in its bootloader
    bool confirm = false;  // --confirm: the editor's write check after writes the pedal does not answer
    bool verify = false;   // --verify: the firmware upgrade reads the image back
    QString sysfs_root = QStringLiteral("/sys");
    QString library;       // --library FILE: the preset library's database
    QStringList command;   // the command and its arguments
};

class Kq5Ctl {
public:
    explicit Kq5Ctl(CtlOptions options);
    ~Kq5Ctl();
    Kq5Ctl(const Kq5Ctl &) = delete;
    Kq5Ctl &operator=(const Kq5Ctl &) = delete;

    // Runs the command; returns the exit code.
    int run();
    // Runs the command without printing its error: the exit code and the
    // error's text (empty when it succeeded).
    struct Result {
        int code = exit_ok;
        QString error;
    };
    Result run_quietly();
    // The bridges found, as serial number and description; a Result with
    // the error when they cannot be listed.
    struct Bridge {
        QString serial;
        QString description;
    };
    std::variant<QList<Bridge>, Result> bridges();

    // The help text (no line over 80 columns).
    static QString help_text();
    // The words the shell may complete after `typed` (see ctl/CommandTable.h).
    static QStringList completion_words(const QStringList &typed);

private:
    struct Parts;
    std::unique_ptr<Parts> m;
};

} // namespace quorvane
