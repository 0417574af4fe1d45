/*
 * Builds and holds the fifteen-row parameter table and answers questions about it by row: rows 0
 * to 9 live in m_standard and rows 10 to 14 in m_assignable at the row minus ten. It also keeps
 * what each of the five control slots holds, and it reads the rows' DSP addresses from the first
 * line of an effect image. The loader checks every address field into a scratch array before it
 * writes any of them to the model, so a failed load leaves all addresses as they were.
 */
#include "parameters/ParameterModel.h"

#include "common/ConsoleLog.h"

#include <optional>
#include <stdexcept>

namespace quorvane {

void ParameterModel::build_parameter_table()
{
    static const char *const standard_names[standard_parameter_count] = {
        "Dry", "Sub Mix", "-1 Oct", "-2 Oct", "Wave",
        "Low Pass", "High Pass", "1st Harmonic", "Split", "Range",
    };
    static const char *const assignable_names[assignable_parameter_count] = {
        "Input Level", "1st Harmonic Pitch", "Wave Clip", "Dominant Notes Cut", "High Notes Cut",
    };
    m_standard.clear();
    m_assignable.clear();
    m_standard.reserve(standard_parameter_count);
    m_assignable.reserve(assignable_parameter_count);
    // The names are in row order, so position i in each vector is row i or row i + 10.
    for (const char *name : assignable_names)
        m_assignable.emplace_back(QString::fromLatin1(name), assignable_initial_address, false);
    for (const char *name : standard_names)
        m_standard.emplace_back(QString::fromLatin1(name), standard_initial_address, 1);
}

const std::vector<ParameterRow> &slot_rows(int slot)
{
    static const std::vector<ParameterRow> buttons_1_2 = {
        ParameterRow::input_level, ParameterRow::harmonic_pitch, ParameterRow::wave_clip};
    static const std::vector<ParameterRow> buttons_3_4 = {ParameterRow::dominant_notes_cut,
                                                          ParameterRow::high_notes_cut};
    // Only slots below 2 get the three-entry list; every other value, 4 included, gets the two cut
    // rows.
    return slot < 2 ? buttons_1_2 : buttons_3_4;
}

int ParameterModel::slot_entry(int slot) const
{
    // A slot out of range reads as entry 0, "Not Assigned".
    return slot >= 0 && slot < assign_slot_count ? m_slot_entries[std::size_t(slot)] : 0;
}

void ParameterModel::set_slot_entry(int slot, int entry)
{
    if (slot < 0 || slot >= assign_slot_count)
        return;
    // The remote slot has two entries, slots 0 and 1 have three, and slots 2 and 3 have two. An
    // entry beyond these becomes 0: slot 2 with entry 3 is stored as 0.
    const int entries = slot == assign_slot_count - 1 ? 2 : int(slot_rows(slot).size());
    if (entry < 0 || entry > entries)
        entry = 0;
    m_slot_entries[std::size_t(slot)] = entry;
    // The flag always follows the entry, so "Assign" sends true just for slots that hold
    // something.
    slot_assigned[std::size_t(slot)] = entry > 0;
}

std::optional<ParameterRow> ParameterModel::button_row(int slot) const
{
    const int entry = slot_entry(slot);
    // The remote slot holds a function, not a row. Entry n stands for the n-th row of the slot's
    // list.
    if (slot >= assign_slot_count - 1 || entry <= 0)
        return std::nullopt;
    return slot_rows(slot)[std::size_t(entry - 1)];
}

RemoteFunction ParameterModel::remote_function() const
{
    switch (slot_entry(assign_slot_count - 1)) {
    case 1: return RemoteFunction::bypass;
    case 2: return RemoteFunction::change_preset;
    default: return RemoteFunction::none;
    }
}

standard_parameter &ParameterModel::standard(ParameterRow row)
{
    // The row number is the index itself: row 3 (-2 Oct) is m_standard[3].
    const int i = int(row);
    if (i < 0 || i >= standard_parameter_count)
        throw std::out_of_range("not a plain parameter row");
    return m_standard[std::size_t(i)];
}

const standard_parameter &ParameterModel::standard(ParameterRow row) const
{
    // The const overload forwards to the other one, which only reads, so both share one range
    // check.
    return const_cast<ParameterModel *>(this)->standard(row);
}

assignable_parameter &ParameterModel::assignable(ParameterRow row)
{
    // The index is the row minus ten: harmonic_pitch (11) is m_assignable[1].
    const int i = int(row) - standard_parameter_count;
    if (i < 0 || i >= assignable_parameter_count)
        throw std::out_of_range("not an assignable parameter row");
    return m_assignable[std::size_t(i)];
}

const assignable_parameter &ParameterModel::assignable(ParameterRow row) const
{
    return const_cast<ParameterModel *>(this)->assignable(row);
}

QString ParameterModel::parameter_name(ParameterRow row) const
{
    return is_assignable_row(row) ? assignable(row).parameter_name : standard(row).parameter_name;
}

std::uint32_t ParameterModel::value(ParameterRow row) const
{
    return is_assignable_row(row) ? assignable(row).value : standard(row).value;
}

void ParameterModel::set_value(ParameterRow row, std::uint32_t word)
{
    if (is_assignable_row(row))
        assignable(row).value = word;
    else
        standard(row).value = word;
}

std::uint16_t ParameterModel::address(ParameterRow row) const
{
    return is_assignable_row(row) ? assignable(row).address : standard(row).address;
}

void ParameterModel::set_address(ParameterRow row, std::uint16_t address)
{
    if (is_assignable_row(row))
        assignable(row).address = address;
    else
        standard(row).address = address;
}

bool ParameterModel::is_assigned(ParameterRow row) const
{
    return is_assignable_row(row) ? assignable(row).is_assigned : standard(row).is_assigned;
}

bool ParameterModel::has_image_address(ParameterRow row) const
{
    const std::uint16_t a = address(row);
    // Both defaults count as unset for every row, so an image that gives 0x0000 or 0xFFFF also
    // leaves the row unwritable.
    return a != standard_initial_address && a != assignable_initial_address;
}

namespace {

int hex_digit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

// Four hex digits at a 0-based index, big-endian; nothing when any is not one.
std::optional<std::uint16_t> address_at(const QString &line, qsizetype index)
{
    std::uint16_t a = 0;
    // The caller has checked that the line holds index + 4 characters, so line[i] stays in range.
    for (qsizetype i = index; i < index + 4; ++i) {
        const int d = hex_digit(line[i]);
        if (d < 0)
            return std::nullopt;
        // Digits are shifted in from the left: "1A2F" gives 0x1A2F.
        a = std::uint16_t(a * 16 + d);
    }
    return a;
}

QString first_line(const QString &text)
{
    qsizetype end = text.indexOf(QLatin1Char('\n'));
    const qsizetype cr = text.indexOf(QLatin1Char('\r'));
    // The line ends at whichever of \n and \r comes first; with neither, the whole text is the
    // line.
    if (cr >= 0 && (end < 0 || cr < end))
        end = cr;
    return end < 0 ? text : text.left(end);
}

} // namespace

bool load_parameter_addresses(ParameterModel &model, const QString &image_text, ConsoleLog *console)
{
    const QString line = first_line(image_text);
    std::array<std::uint16_t, parameter_count> addresses{};
    for (std::size_t i = 0; i < parameter_address_fields.size(); ++i) {
        const AddressField &field = parameter_address_fields[i];
        // Positions are 1-based: Dry at 7 reads characters 6 to 9. The field at 71 needs a line of
        // at least 74 characters.
        const qsizetype index = field.position - 1;
        if (line.size() < index + 4) {
            if (console)
                console->print_to_console(
                    QStringLiteral("parameter addresses not loaded: the effect image is too short (%1 characters)")
                        .arg(line.size()));
            return false;
        }
        const std::optional<std::uint16_t> a = address_at(line, index);
        if (!a) {
            if (console)
                console->print_to_console(
                    QStringLiteral("parameter addresses not loaded: no hex number at character %1 of the effect image")
                        .arg(field.position));
            return false;
        }
        addresses[i] = *a;
    }
    // This loop runs only after every field has parsed.
    for (std::size_t i = 0; i < parameter_address_fields.size(); ++i)
        model.set_address(parameter_address_fields[i].row, addresses[i]);
    return true;
}

bool load_parameter_addresses(ParameterModel &model, const QString &resource_name,
                              const QString &image_text, ConsoleLog &console)
{
    console.print_to_console(QStringLiteral("resource name: ") + resource_name);
    console.print_to_console(QStringLiteral("filecontent (first 128 bytes): ")
                             + first_line(image_text).left(256));
    return load_parameter_addresses(model, image_text, &console);
}

} // namespace quorvane
