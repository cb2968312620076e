/*
 * Turns the two fixed addresses into URLs and returns whether the desktop accepted the request.
 */
#include "platform/web.h"

#include <QDesktopServices>
#include <QUrl>

namespace tavorn {

bool Web::openWebSite() {
    return QDesktopServices::openUrl(QUrl(QString::fromLatin1(kWebSiteUrl)));
}

bool Web::openContact() {
    return QDesktopServices::openUrl(QUrl(contactUrl()));
}

} // namespace tavorn
