#pragma once
// The effect catalogue and the built-in resources it names: how a catalogue
// entry becomes a resource name, and how a resource is loaded as text lines.

#include "platform/Failure.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace quorvane {

// The path (":/...") of the built-in resource called `name`, compared without
// regard to case; empty when there is none.
QString find_resource(const QString &name);

// Catalogue entry -> resource name: blanks and '-' become '_', '+' becomes
// "plus", a capital 'X' becomes "mult" ("Quorvane KQ5 0011" -> "Quorvane_KQ5_0011").
QString format_resource_name(const QString &instring);

// A built-in effect image: its resource name and its text (first line).
struct EffectImage {
    QString resource_name;
    QString text;
};

// The built-in image of a catalogue entry ("Quorvane KQ5 0011"); none when
// the editor does not carry it.
std::optional<EffectImage> builtin_effect_image(const QString &entry);

// The algorithm number of a catalogue entry such as "Quorvane KQ5 0011": the
// blank and four digits after the 12-character product name. nullopt when
// those five characters are no number.
std::optional<int> entry_algorithm(const QString &entry);

// What a start-up says of an entry whose algorithm number cannot be read.
QString entry_algorithm_error(const QString &entry);

class Catalogue {
public:
    // Loads the named resource into resource_lines (line ends CR LF or LF; a
    // last line without a line end is a line). When there is no such
    // resource ("Resource NAME not found") or it cannot be read ("Error
    // loading resource: ..."), resource_lines is left as it was and the
    // failure is given back for the caller to tell.
    Failed read_file_from_stream(const QString &resource_name);

    // The lines of the resource loaded last.
    QStringList resource_lines;
    // The catalogue entry whose image was loaded last.
    QString selected_effect_name;
};

} // namespace quorvane
