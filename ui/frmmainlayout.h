// SPDX-License-Identifier: MIT
#pragma once

#include "ui/twips.h"

// Where frmMain's controls stand, in twips of its client area: four columns
// and two rows of cells, the Exit button beneath. Tests that click the
// controls find them here too.
namespace mainlayout
{

struct Box {
    int left, top, width, height;
    constexpr int centreX() const { return left + width / 2; }
    constexpr int centreY() const { return top + height / 2; }
    QRect pixels() const { return twipsRect(left, top, width, height); }
};

inline constexpr int kClientWidth = 5535;
inline constexpr int kClientHeight = 5985;

// The top left of cell 0 to 7's column of captions, knob and read-out.
constexpr int cellLeft(int cell)
{
    return 240 + 1320 * (cell % 4);
}
constexpr int cellTop(int cell)
{
    return 2640 * (cell / 4);
}

constexpr Box knob(int cell)
{
    return {cellLeft(cell), cellTop(cell) + 840, 1095, 1095};
}

constexpr Box readout(int cell)
{
    return {cellLeft(cell) + 240, cellTop(cell) + 2160, 615, cell == 5 ? 315 : 285};
}

inline constexpr Box kExitButton{720, 5520, 4095, 375};

} // namespace mainlayout
