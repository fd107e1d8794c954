// SPDX-License-Identifier: MIT
#include "bttranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QString>
#include <QTranslator>

#include <clocale>

namespace {

// kestrune_<lang>.qm lie in share/kestrune/translations beside the bin
// directory of the executable: /usr/bin/kestrune reads
// /usr/share/kestrune/translations, and a build tree keeps the same shape.
QString ownTranslationsDir()
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/')
        + QStringLiteral(KESTRUNE_TRANSLATIONS_RELDIR);
}

void installOne(QCoreApplication &app, const QString &name, const QString &dir)
{
    auto *translator = new QTranslator(&app);
    if (translator->load(QLocale::system(), name, QStringLiteral("_"), dir))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

} // namespace

void installTranslations(QCoreApplication &app)
{
    // The log stays English whatever the screen speaks: the system's error
    // texts (strerror) that Qt puts into its warnings follow LC_MESSAGES,
    // while Qt picks the language of the window from the environment alone.
    std::setlocale(LC_MESSAGES, "C");
    // Qt's first, so that a text of the program's own wins where both have it.
    installOne(app, QStringLiteral("qtbase"), QLibraryInfo::location(QLibraryInfo::TranslationsPath));
    installOne(app, QStringLiteral("kestrune"), ownTranslationsDir());
}
