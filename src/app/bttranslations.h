// SPDX-License-Identifier: MIT
#ifndef BTTRANSLATIONS_H
#define BTTRANSLATIONS_H

class QCoreApplication;

// Installs, for the language of the system locale (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG), Qt's own translations (the standard buttons of
// questions and notices) and kestrune's. Call it after the application
// object exists and before any window is built. With no translation for
// that language (the C locale, English) the texts stay as written. The
// process's own messages (LC_MESSAGES) stay in English for the log.
void installTranslations(QCoreApplication &app);

#endif // BTTRANSLATIONS_H
