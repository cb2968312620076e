#pragma once
// The web site and the contact address of the "Informações" menu, opened by
// the desktop's browser and mail client. Both addresses live here only.

#include <QString>

namespace tavorn {

inline constexpr const char* kWebSiteUrl = "https://www.tavorn.com.br/";
inline constexpr const char* kContactAddress = "contato@tavorn.com.br";

class Web {
public:
    // "Web Site". False when the desktop could not open it.
    static bool openWebSite();
    // "Contato": a mailto: link to the contact address.
    static bool openContact();
    static QString contactUrl() { return QStringLiteral("mailto:") + QString::fromLatin1(kContactAddress); }
};

} // namespace tavorn
