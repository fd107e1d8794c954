// SPDX-License-Identifier: MIT
#ifndef BTPALETTE_H
#define BTPALETTE_H

#include <QColor>
#include <QPalette>

// The window's colours where the style's own cannot be read on a small
// screen: a greyed control (Scan and the switches while the adapter is off
// or not known yet) keeps the style's disabled grey only where that is
// readable. Every disabled text is at least textContrast on each
// background it can stand on (window, button, list), and no darker than
// that needs: it stays the lighter grey of a control that cannot be used.
namespace BtPalette {

// The contrast asked of every text, with a margin over the 4.5:1 of
// WCAG 2 for the shades a style draws a button's face in.
constexpr double textContrast = 5.0;

// WCAG 2's contrast ratio of two colours, from 1 to 21.
double contrast(const QColor &a, const QColor &b);

// The palette with its disabled texts made readable.
QPalette readable(const QPalette &palette);

} // namespace BtPalette

#endif // BTPALETTE_H
