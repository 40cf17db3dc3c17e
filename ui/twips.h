// SPDX-License-Identifier: MIT
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Layouts are given in twips; the screen scale is 15 twips to the
// device-independent pixel.
inline constexpr int kTwipsPerPixel = 15;

constexpr int twips(int t)
{
    // Nearest pixel, halves away from zero (all layout values are positive).
    return (t + kTwipsPerPixel / 2) / kTwipsPerPixel;
}

inline QRect twipsRect(int left, int top, int width, int height)
{
    return QRect(twips(left), twips(top), twips(width), twips(height));
}

inline QSize twipsSize(int width, int height)
{
    return QSize(twips(width), twips(height));
}

inline QPoint twipsPoint(int x, int y)
{
    return QPoint(twips(x), twips(y));
}
