// SPDX-License-Identifier: MIT
#ifndef CONTRAST_H
#define CONTRAST_H

#include <QColor>

// Relative luminance and contrast ratio of two colours, as WCAG 2 defines
// them. The tests' own reckoning, apart from the program's: a shade the
// program gets wrong is not measured with its own arithmetic.
double luminance(const QColor &color);
double contrast(const QColor &a, const QColor &b);

#endif // CONTRAST_H
