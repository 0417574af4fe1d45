/*
 * Turns each status report into a history snapshot. A read-only library, or a report too short for
 * every word, is skipped, and only a snapshot the library fails to write reaches `failed`.
 */
#include "library/HistoryFeed.h"

#include "library/LibraryWords.h"
#include "library/PresetLibrary.h"
#include "protocol/DeviceConnection.h"

namespace quorvane {

void feed_history(PresetLibrary &library, DeviceConnection &connection, QObject *context,
                  std::function<void(const QString &)> failed)
{
    // The library is captured by reference, so it must outlive `context`. Qt drops this connection
    // once `context` is destroyed.
    QObject::connect(&connection, &DeviceConnection::statusReported, context,
                     [&library, failed = std::move(failed)](const StatusReport &report) {
                         if (!library.writable())
                             return;
                         const std::optional<ParameterWords> words = report_words(report);
                         if (!words)
                             return;
                         const Outcome<bool> kept =
                             library.record_snapshot(*words, report.firmware_version, report.algorithm_version);
                         if (!kept && failed)
                             failed(kept.error());
                     });
}

} // namespace quorvane
