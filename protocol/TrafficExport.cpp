/*
 * Writes the chosen records of the traffic log as CSV with a header row, or as tab-separated text,
 * one line per record: its number, time in milliseconds, direction, line, exchange, decoded
 * meaning and bytes in hex. The small helpers above export_traffic format the time and direction
 * and quote CSV fields. The decoder is taken non-const because decode remembers how far it has
 * read an exchange, so numbers given in order keep each row to one step.
 */
#include "protocol/TrafficExport.h"

#include <QTextStream>

namespace quorvane {

QString traffic_time_text(std::int64_t time_us)
{
    // Splits microseconds into whole milliseconds and a three-digit remainder: 1234567 gives
    // "1234.567", and 5 gives "0.005" because the remainder is padded with zeros.
    const std::int64_t ms = time_us / 1000;
    const std::int64_t us = time_us % 1000;
    return QString::number(ms) + QLatin1Char('.') + QString::number(us).rightJustified(3, QLatin1Char('0'));
}

QString traffic_direction_text(TrafficDirection direction)
{
    switch (direction) {
    case TrafficDirection::Out: return QStringLiteral("out");
    case TrafficDirection::In: return QStringLiteral("in");
    // Purge breaks out to the return after the switch, so it and any value outside the three
    // listed read "purge".
    case TrafficDirection::Purge: break;
    }
    return QStringLiteral("purge");
}

QString csv_field(const QString &text)
{
    // Only a field holding a comma, double quote, CR or LF is quoted; inside the quotes each
    // double quote is doubled, so a"b becomes "a""b".
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')) &&
        !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

bool export_traffic(QIODevice &out, TrafficFormat format, const TrafficLog &log, TrafficDecoder &decoder,
                    const std::vector<std::uint64_t> &numbers)
{
    QTextStream stream(&out);
    stream.setEncoding(QStringConverter::Utf8);
    if (format == TrafficFormat::Csv)
        stream << traffic_csv_header << '\n';
    TrafficRecord r;
    for (std::uint64_t n : numbers) {
        // A number whose record the log no longer holds is skipped without a row.
        if (!log.record(n, r))
            continue;
        const DecodedTraffic d = decoder.decode(n);
        const QString line = r.line == TrafficLine::Bootloader ? QStringLiteral("bootloader") : QStringLiteral("firmware");
        if (format == TrafficFormat::Csv) {
            stream << n << ',' << traffic_time_text(r.time_us) << ',' << traffic_direction_text(r.direction) << ','
                   << line << ',' << r.exchange << ',' << csv_field(traffic_kind_name(d.kind)) << ','
                   << csv_field(d.text) << ',' << traffic_hex(r.bytes) << '\n';
        } else {
            // The text form leaves out the kind's name and shows the direction as an arrow, or
            // "--" for a purge.
            stream << n << '\t' << traffic_time_text(r.time_us) << " ms\t"
                   << (r.direction == TrafficDirection::Out ? "->" : r.direction == TrafficDirection::In ? "<-" : "--")
                   << '\t' << line << '\t' << r.exchange
                   << '\t' << d.text << '\t' << traffic_hex(r.bytes) << '\n';
        }
        // Stops at the first write error, leaving the rows written so far in the device.
        if (stream.status() != QTextStream::Ok)
            return false;
    }
    // Flushes so that the status checked last covers the final rows.
    stream.flush();
    return stream.status() == QTextStream::Ok;
}

} // namespace quorvane
