// SPDX-License-Identifier: MIT
#include "contrast.h"

#include <QtGlobal>

#include <cmath>

// Weighs the linearised channels into a luminance from 0 (black) to 1 (white); the ratio runs from
// 1 to 21, (1 + 0.05) / (0 + 0.05), in either argument order.
double luminance(const QColor &color)
{
    auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.red()) + 0.7152 * channel(color.green()) + 0.0722 * channel(color.blue());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}
