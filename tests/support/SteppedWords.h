#pragma once
// The stepped rows' words, written out: for each step of Low Pass (0..24),
// High Pass (0..16) and Range (0..22), the dial word the DSP must be sent
// (the word of the dial standing at that step's stop) and that stop's angle.
// Worked out by hand from the dial's mapping, not by the editor's code: the
// tests hold the editor to them.

#include "parameters/ParameterModel.h"

#include <QList>

#include <cstdint>

namespace quorvane::test {

struct SteppedRow {
    const char *name;
    ParameterRow row;
    const char *dial;
    std::uint32_t steps;
    QList<std::uint32_t> words;   // index: step
    QList<int> angles;            // index: step
};

inline const QList<SteppedRow> &stepped_rows()
{
    static const QList<SteppedRow> rows = {
        {"Low Pass", ParameterRow::low_pass, "dialLowPass", 24,
         {0x00000000, 0x0004C000, 0x000A8000, 0x000FA000, 0x0014E000, 0x001A2000, 0x001F6000, 0x00252000, 0x0029E000,
          0x002F0000, 0x0034C000, 0x003A0000, 0x003FC000, 0x00456000, 0x004AA000, 0x004FE000, 0x0055A000, 0x005AC000,
          0x00600000, 0x00654000, 0x006B0000, 0x00704000, 0x00756000, 0x007AA000, 0x007FE000},
         {-135, -145, -157, -168, 180, 169, 158, 146, 136, 125, 113, 102, 90,
          78, 67, 56, 44, 33, 22, 11, -1, -12, -23, -34, -45}},
        {"High Pass", ParameterRow::high_pass, "dialHighPass", 16,
         {0x00000000, 0x0007A000, 0x000FA000, 0x00174000, 0x001F6000, 0x00278000, 0x002F0000, 0x0037A000, 0x00402000,
          0x0047C000, 0x004FE000, 0x00580000, 0x00600000, 0x00682000, 0x00704000, 0x0077C000, 0x007FE000},
         {-135, -151, -168, 175, 158, 141, 125, 107, 89, 73, 56, 39, 22, 5, -12, -28, -45}},
        {"Range", ParameterRow::range, "dialRange", 22,
         {0x00000000, 0x00054000, 0x000B6000, 0x00112000, 0x0016E000, 0x001C8000, 0x0022C000, 0x00286000, 0x002DA000,
          0x00336000, 0x00398000, 0x003FC000, 0x0045E000, 0x004BA000, 0x00514000, 0x00578000, 0x005D2000, 0x0062E000,
          0x0068A000, 0x006EC000, 0x00748000, 0x0079C000, 0x007FE000},
         {-135, -146, -159, -171, 176, 164, 151, 139, 128, 116, 103, 90, 77, 65, 53, 40, 28, 16, 4, -9, -21, -32, -45}},
    };
    return rows;
}

inline const SteppedRow &stepped_row(ParameterRow row)
{
    for (const SteppedRow &r : stepped_rows())
        if (r.row == row)
            return r;
    return stepped_rows().first();
}

} // namespace quorvane::test
