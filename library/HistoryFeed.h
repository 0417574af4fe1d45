#pragma once
// The pedal's history: every status report the connection takes gives the
// library a snapshot of the pedal's words (kept only when they differ from
// the last one's).

#include <functional>

#include <QString>

class QObject;

namespace quorvane {

class DeviceConnection;
class PresetLibrary;

// Connects the connection's status reports to the library for as long as
// `context` lives. A snapshot the library cannot keep is told to `failed`
// (the console, say); the report itself goes on either way.
void feed_history(PresetLibrary &library, DeviceConnection &connection, QObject *context,
                  std::function<void(const QString &)> failed = {});

} // namespace quorvane
