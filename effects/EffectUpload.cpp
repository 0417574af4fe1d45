/*
 * Sends an effect image to the pedal, either a built-in catalogue resource held as hex text or a
 * .dat file checked for its 3-byte header. Both ways run inside the connection's exclusive
 * exchange with reception paused. Each asks first, sends a bypass and waits, then sends the image
 * and reads one answer line, which becomes the status. UploadRestore undoes the check timer and
 * the error-report switch on every exit. failure keeps the first failure of each attempt.
 */
#include "effects/EffectUpload.h"

#include "common/ConsoleLog.h"
#include "platform/Dialogs.h"
#include "platform/Wait.h"
#include "protocol/Codec.h"
#include "protocol/DeviceConnection.h"
#include "protocol/Sender.h"
#include "protocol/TimeLimits.h"
#include "protocol/WireFormat.h"
#include "usb/D2XXUnit.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>

namespace quorvane {

namespace {

const QString kConfirm = effect_upload_question;
const QString kFailed = QStringLiteral("Upload Failed");
// Only the first 17 bytes of the pedal's answer are shown.
constexpr int kAnswerChars = 17;
// Effect code byte, then a two-byte length.
constexpr int kHeaderBytes = 3;

// Puts the editor back on every way out of an upload, the pedal's answer
// included: UploadCheckTimer off, the error-report switch at the user's
// choice (the reception tick comes back with the end of its pause). An upload that did not end with
// the pedal's answer also leaves "Upload Failed".
class UploadRestore {
public:
    // The user's report_usb_errors is taken at construction, before the upload turns it on, so the
    // destructor gives back the user's choice.
    UploadRestore(D2XXUnit &link, QTimer &check, const std::function<void(const QString &)> &status)
        : m_link(link), m_check(check), m_status(status),
          m_report(link.report_usb_errors)
    {
    }
    ~UploadRestore()
    {
        m_check.stop();
        // Every early return after construction ends with the status "Upload Failed" unless
        // answered() was called.
        if (!m_answered)
            m_status(kFailed);
        m_link.report_usb_errors = m_report;
    }
    void answered() { m_answered = true; }

private:
    D2XXUnit &m_link;
    QTimer &m_check;
    std::function<void(const QString &)> m_status;
    bool m_report;
    bool m_answered = false;
};

} // namespace

bool upload_answer_complete(const QByteArray &bytes)
{
    // The answer is complete once it holds a line end anywhere, not only at the end.
    return bytes.contains('\n');
}

QString upload_answer_text(const QByteArray &answer)
{
    const QByteArray shown = answer.left(kAnswerChars);
    return QString::fromLatin1(Hex2String(
        encode_hex_text(reinterpret_cast<const std::uint8_t *>(shown.constData()), std::uint32_t(shown.size()))));
}

QString check_effect_file(const QByteArray &bytes, qint64 size)
{
    // The size is checked before the bytes. The read stops one byte past the buffer, so bytes can
    // be shorter than size.
    if (size > qint64(link_buffer_size))
        return QStringLiteral("the file has %1 bytes, more than %2").arg(size).arg(link_buffer_size);
    if (size < kHeaderBytes || bytes.size() < kHeaderBytes)
        return QStringLiteral("the file has %1 bytes, fewer than its %2-byte header")
            .arg(std::min<qint64>(size, bytes.size()))
            .arg(kHeaderBytes);
    if (std::uint8_t(bytes[0]) != wire::effect_upload.code)
        return QStringLiteral("its first byte is 0x%1, not 0x%2")
            .arg(QString::number(std::uint8_t(bytes[0]), 16).rightJustified(2, QChar('0')).toUpper(),
                 wire::effect_upload.code_text());
    // Big-endian total length, header included: bytes 0x01 0x2C give 300, and the file must hold
    // exactly 300 bytes. bytes.size() must match too, so a short read is refused.
    const int header = (std::uint8_t(bytes[1]) << 8) | std::uint8_t(bytes[2]);
    if (header != size || bytes.size() != size)
        return QStringLiteral("its header gives %1 bytes but the file has %2").arg(header).arg(size);
    return {};
}

EffectUpload::EffectUpload(D2XXUnit &link, ConsoleLog &console, Dialogs &dialogs,
                           DeviceConnection &connection, QTimer &UploadCheckTimer,
                           QObject *parent)
    : QObject(parent), m_link(link), m_console(console), m_dialogs(dialogs),
      m_connection(connection), m_check_timer(UploadCheckTimer)
{
    // If the check timer fires while it runs, the status turns to "Upload Failed".
    connect(&m_check_timer, &QTimer::timeout, this, &EffectUpload::UploadCheckTimerTimer);
}

void EffectUpload::set_status(const QString &text)
{
    emit statusChanged(text);
}

void EffectUpload::fail(FailureCause cause, const QString &detail, bool tell)
{
    // A later failure in the same attempt does not replace the first, but a told message still
    // appears.
    if (!failure)
        failure = Failure{QStringLiteral("effect upload"), cause, detail};
    if (tell)
        m_dialogs.message(detail);
}

void EffectUpload::fail_from_link(const QString &detail)
{
    if (!failure)
        failure = m_link.last_failure ? m_link.last_failure
                                      : Failure{QStringLiteral("effect upload"), FailureCause::io, detail};
}

void EffectUpload::UploadCheckTimerTimer()
{
    set_status(kFailed);
}

void EffectUpload::btnUploadClick()
{
    // Both are cleared so any failure left afterwards belongs to this click.
    failure.reset();
    m_link.last_failure.reset();
    const QString name = selected_effect_name ? selected_effect_name() : QString();
    if (name.isEmpty()) {
        fail(FailureCause::bad_input, QStringLiteral("Select an effect in the list first."), true);
        return;
    }
    if (m_link.refuses_writers()) {
        fail_from_link(bootloader_busy_text);
        return;
    }
    // The upload runs only as the exchange's one user, so no other request interleaves with the
    // image.
    m_connection.exchange.run_exclusive([this] { upload_catalogue_effect(); });
}

void EffectUpload::upload_catalogue_effect()
{
    // The reception tick must not take the answer from the queue; it runs
    // again (while linked) on every way out, a refused question included.
    const DeviceConnection::ReceptionPause pause = m_connection.pause_reception();
    if (m_dialogs.confirm(kConfirm) == Answer::No) {
        fail(FailureCause::refused, kConfirm + QStringLiteral(" No: nothing sent"));
        return;
    }
    UploadRestore restore(m_link, m_check_timer, [this](const QString &t) { set_status(t); });
    if (send_bypass(m_link, m_console, true) != LineStatus::Ok) {
        fail_from_link(QStringLiteral("the bypass before the upload could not be sent"));
        return;
    }
    // The bypass gets its pause before error reporting and the check timer start, so only the
    // upload itself is watched.
    pause_ms(pauses::upload_bypass_ms);
    m_link.report_usb_errors = true;
    m_check_timer.start();

    const QString resource_name = format_resource_name(selected_effect_name());
    m_console.print_to_console(QStringLiteral("resource name: ") + resource_name);
    const QString text = load_image(resource_name);

    // Two hex characters per byte: 600 characters give 300 bytes.
    const qsizetype whole = text.size() / 2;
    m_console.print_to_console(QStringLiteral("size: %1").arg(whole));
    m_console.print_to_console(QStringLiteral("filecontent (first 128 bytes): ") + text.left(256));
    if (whole > qsizetype(link_buffer_size)) {
        const QString why = QStringLiteral("image larger than the transmit buffer, not sent");
        m_console.print_to_console(why);
        fail(FailureCause::bad_input, why);
        return;
    }
    const auto n = std::uint32_t(whole);
    QByteArray image(qsizetype(n), '\0');
    const std::uint32_t decoded = decode_hex_text(text, reinterpret_cast<std::uint8_t *>(image.data()), n);
    m_console.print_to_console(QStringLiteral("num of bytes: %1").arg(decoded));
    // An empty text gives n of 0 and is refused. decoded != n means the decoding stopped early.
    if (n == 0 || decoded != n) {
        // A partly decoded image must never reach the pedal.
        const QString why = QStringLiteral("image is not clean hex text, not sent");
        m_console.print_to_console(why);
        fail(FailureCause::bad_input, why);
        return;
    }
    if (m_link.send_request(image) != LineStatus::Ok) {
        fail_from_link(QStringLiteral("the image could not be sent"));
        return;
    }
    m_console.print_to_console(QStringLiteral("write to device"));
    set_status(QStringLiteral("Uploading..."));
    // On a failed answer, take_answer has already recorded why, and the restore sets "Upload
    // Failed".
    if (!take_answer(m_link.read_reply(limits.upload_answer, upload_answer_complete), false))
        return;
    restore.answered();
    // The status is requested only after an answer, and only on the catalogue path.
    m_connection.RequestDeviceStatus();
}

void EffectUpload::menuLoadAlgorithmFromFileClick()
{
    failure.reset();
    m_link.last_failure.reset();
    // Checked before the file dialog, so the user is not asked for a file that cannot be sent now.
    if (m_connection.exchange_busy()) {
        fail(FailureCause::refused, QStringLiteral("another exchange with the pedal is running"));
        return;
    }
    if (m_link.refuses_writers()) {
        fail_from_link(bootloader_busy_text);
        return;
    }
    const QString file_name = m_dialogs.openFile(QStringLiteral("Load Effect From File"), dat_folder,
                                                 QStringLiteral("Dat files (*.dat)"));
    if (file_name.isEmpty()) {
        fail(FailureCause::refused, QStringLiteral("no file chosen"));
        return;
    }

    QFile file(file_name);
    QByteArray bytes;
    QString refusal;
    if (!file.open(QIODevice::ReadOnly)) {
        refusal = QStringLiteral("Cannot read file: ") + file.errorString();
    } else {
        // One byte more than fits tells an oversized file from a full one.
        bytes = file.read(qint64(link_buffer_size) + 1);
        if (file.error() != QFileDevice::NoError)
            refusal = QStringLiteral("Cannot read file: ") + file.errorString();
        else if (const QString reason = check_effect_file(bytes, file.size()); !reason.isEmpty())
            refusal = QStringLiteral("Not an effect file: ") + reason;
    }
    if (!refusal.isEmpty()) {
        // Nothing was sent, but the timer is stopped and the status shows "Upload Failed", as when
        // an upload fails.
        m_check_timer.stop();
        set_status(kFailed);
        fail(FailureCause::bad_input, refusal, true);
        return;
    }
    m_connection.exchange.run_exclusive([&] { upload_file(file_name, bytes); });
}

void EffectUpload::upload_file(const QString &file_name, const QByteArray &bytes)
{
    if (m_dialogs.confirm(kConfirm) == Answer::No) {
        fail(FailureCause::refused, kConfirm + QStringLiteral(" No: nothing sent"));
        return;
    }
    // Unlike the catalogue path, the restore is built before the pause. Reception therefore
    // resumes before the timer stops and the report switch returns.
    UploadRestore restore(m_link, m_check_timer, [this](const QString &t) { set_status(t); });
    // The reception tick must not take the answer from the queue.
    const DeviceConnection::ReceptionPause pause = m_connection.pause_reception();
    if (send_bypass(m_link, m_console, true) != LineStatus::Ok) {
        fail_from_link(QStringLiteral("the bypass before the upload could not be sent"));
        return;
    }
    pause_ms(pauses::file_upload_bypass_ms);
    m_link.report_usb_errors = true;
    m_check_timer.start();

    // The folder is remembered once the bypass went out, so the next file dialog starts there.
    dat_folder = QFileInfo(file_name).absolutePath();
    m_console.print_to_console(QStringLiteral("Opening - ") + file_name);
    const LineStatus written = m_link.send_request(bytes);
    // Refused is told apart from other send failures so its text names the busy bootloader.
    if (written == LineStatus::Refused) {
        fail_from_link(bootloader_busy_text);
        return;
    }
    m_console.print_to_console(
        QStringLiteral("%1 Bytes Sent ...").arg(written == LineStatus::Ok ? bytes.size() : 0));
    if (written != LineStatus::Ok) {
        fail_from_link(QStringLiteral("the effect file could not be sent"));
        return;
    }
    if (!take_answer(m_link.read_reply(limits.upload_answer, upload_answer_complete), true))
        return;
    restore.answered();
}

bool EffectUpload::take_answer(const LineReply &reply, bool log_counts)
{
    if (log_counts)
        m_console.print_to_console(
            QStringLiteral("num of bytes received from device: %1").arg(reply.bytes.size()));
    switch (reply.status) {
    case LineStatus::Ok:
        break;
    case LineStatus::TimedOut:
        // Bytes without a line end by the deadline still count as the answer and are shown.
        if (!reply.bytes.isEmpty())
            break; // an answer without its line end is still the pedal's answer
    {
        const QString none = QStringLiteral("no answer from the pedal after %1 s")
                                 .arg(limits.upload_answer.first_byte_ms / 1000.0);
        m_console.print_to_console(none);
        fail(FailureCause::no_answer, none);
        return false;
    }
    case LineStatus::Overflow:
        m_console.print_to_console(QStringLiteral("Upload answer refused: ") + too_much_text);
        fail(FailureCause::bad_input, too_much_text, true);
        // The rest of the oversized answer is purged so the next exchange does not read it.
        m_link.PurgeFTReceive();
        return false;
    case LineStatus::IoFailed:
    case LineStatus::Nack:
    case LineStatus::Refused:
    case LineStatus::Malformed: // the upload's answer is read whole, never parsed
        fail_from_link(QStringLiteral("the pedal's answer could not be read"));
        return false;
    }
    // Reached only for Ok, or for a timeout that brought bytes.
    const QString answer = upload_answer_text(reply.bytes);
    m_console.print_to_console(QStringLiteral("received: ") + answer);
    set_status(answer);
    return true;
}

} // namespace quorvane
