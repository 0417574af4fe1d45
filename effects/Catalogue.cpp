/*
 * Maps catalogue entries to the editor's built-in Qt resources and reads them.
 * format_resource_name turns an entry into a resource name, and find_resource locates it.
 * builtin_effect_image takes its first line, and Catalogue::read_file_from_stream takes all its
 * lines. entry_algorithm reads an entry's algorithm number from fixed columns.
 */
#include "effects/Catalogue.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace quorvane {

QString find_resource(const QString &name)
{
    if (name.isEmpty())
        return {};
    const QString exact = QStringLiteral(":/") + name;
    // An exact match is tried first, keeping its case and subfolder, before any scan.
    if (QFileInfo(exact).isFile())
        return exact;
    // Our resources sit at the root; look there first, then anywhere below.
    for (const auto flags : {QDirIterator::NoIteratorFlags, QDirIterator::Subdirectories}) {
        QDirIterator it(QStringLiteral(":/"), QDir::Files, flags);
        while (it.hasNext()) {
            it.next();
            if (it.fileName().compare(name, Qt::CaseInsensitive) == 0)
                return it.filePath();
        }
    }
    return {};
}

QString format_resource_name(const QString &instring)
{
    QString s = instring;
    s.replace(QLatin1Char(' '), QLatin1Char('_'));
    s.replace(QLatin1Char('-'), QLatin1Char('_'));
    s.replace(QLatin1Char('+'), QStringLiteral("plus"));
    // Only a capital X changes. "A+B X" becomes "A_plus_B_mult", while a lower-case "x" is kept.
    s.replace(QLatin1Char('X'), QStringLiteral("mult"), Qt::CaseSensitive);
    return s;
}

std::optional<EffectImage> builtin_effect_image(const QString &entry)
{
    if (entry.isEmpty())
        return std::nullopt;
    const QString name = format_resource_name(entry);
    const QString path = find_resource(name);
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray data = file.readAll();
    qsizetype end = data.indexOf('\n');
    if (end < 0)
        end = data.size();
    // trimmed() also removes a CR left before the LF.
    return EffectImage{name, QString::fromLatin1(data.left(end)).trimmed()};
}

Failed Catalogue::read_file_from_stream(const QString &resource_name)
{
    const QString path = find_resource(resource_name);
    if (path.isEmpty())
        return Failure{QStringLiteral("effect resource"), FailureCause::bad_input,
                       QStringLiteral("Resource %1 not found").arg(resource_name)};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Failure{QStringLiteral("effect resource"), FailureCause::io,
                       QStringLiteral("Error loading resource: ") + file.errorString()};
    const QByteArray data = file.readAll();
    QStringList lines;
    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype end = data.indexOf('\n', start);
        if (end < 0)
            end = data.size();
        qsizetype stop = end;
        // One CR before the LF is dropped, so CRLF and LF files give the same lines. A trailing LF
        // adds no empty last line, because the loop stops when start reaches the size.
        if (stop > start && data.at(stop - 1) == '\r')
            --stop;
        lines.append(QString::fromLatin1(data.constData() + start, stop - start));
        start = end + 1;
    }
    // Replaced only after a successful read; both failures above leave the old lines.
    resource_lines = lines;
    return std::nullopt;
}

std::optional<int> entry_algorithm(const QString &entry)
{
    // "Quorvane KQ5" fills columns 0 to 11, so "Quorvane KQ5 0011" gives " 0011", which is 11.
    // "Quorvane KQ5 001" gives four characters and is refused even though they are digits.
    const QString number = entry.mid(12, 5);
    bool ok = false;
    const int value = number.trimmed().toInt(&ok);
    if (!ok || number.size() != 5)
        return std::nullopt;
    return value;
}

QString entry_algorithm_error(const QString &entry)
{
    return QStringLiteral("'%1' is not a valid integer value").arg(entry.mid(12, 5));
}

} // namespace quorvane
