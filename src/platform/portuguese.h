#pragma once
// The program speaks Portuguese (Brazil) whatever the desktop's language,
// Qt's own dialogs included: their texts, the dates and the sizes they show.

class QCoreApplication;

namespace tavorn {

// Qt's file dialogs write dates and sizes in the system's locale, not in the
// program's default one: the date and number categories are set to Portuguese
// in the environment, for Qt to read them. Call before the application object
// exists; installPortuguese puts the user's own values back afterwards.
void preferPortugueseFormats();

// The default locale pt_BR, and Qt's own Portuguese translation for its
// dialogs and buttons (when installed), with our own words for the few texts
// it lacks ("Folder" in the file dialog's type column). Returns whether Qt's
// translation was found.
bool installPortuguese(QCoreApplication& app);

} // namespace tavorn
