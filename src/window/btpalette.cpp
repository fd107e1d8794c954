// SPDX-License-Identifier: MIT
#include "btpalette.h"

#include <QList>
#include <QtMath>

#include <initializer_list>

namespace {

// Relative luminance as WCAG defines it, 0 for black to 1 for white; each channel is made linear
// before weighting.
double luminance(const QColor &color)
{
    const auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : qPow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

QColor mixed(const QColor &from, const QColor &to, double share)
{
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * share,
                            from.greenF() + (to.greenF() - from.greenF()) * share,
                            from.blueF() + (to.blueF() - from.blueF()) * share);
}

} // namespace

// The lighter colour goes on top, so the order of the arguments does not matter: equal colours
// give 1, black and white 1.05 / 0.05 = 21.
double BtPalette::contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

// Changes only the three text roles of the disabled group; a grey that already reaches
// textContrast on all three backgrounds is kept.
QPalette BtPalette::readable(const QPalette &palette)
{
    QPalette out = palette;
    const QList<QColor> backgrounds{palette.color(QPalette::Disabled, QPalette::Window),
                                    palette.color(QPalette::Disabled, QPalette::Button),
                                    palette.color(QPalette::Disabled, QPalette::Base)};
    const auto weakest = [&backgrounds](const QColor &text) {
        // 21 is the highest contrast there is, so the first background can only lower it or match
        // it.
        double least = 21.0;
        for (const QColor &background : backgrounds)
            least = qMin(least, contrast(text, background));
        return least;
    };
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
        const QColor grey = palette.color(QPalette::Disabled, role);
        const QColor text = palette.color(QPalette::Active, role);
        // From the style's grey towards the enabled text's colour, as far
        // as the weakest background needs.
        QColor shade = grey;
        // Each step mixes afresh from grey, 2% further: step 10 is 20% of the way. The loop stops
        // at the first shade that suffices; step 50 is the enabled colour itself, taken even if
        // that still falls short.
        for (int step = 1; step <= 50 && weakest(shade) < textContrast; ++step)
            shade = mixed(grey, text, step / 50.0);
        out.setColor(QPalette::Disabled, role, shade);
    }
    return out;
}
