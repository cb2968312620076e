#pragma once
// What more than one window tells the user, written once so the windows
// cannot drift apart.

#include "picture/bitmap.h"

#include <QString>

namespace tavorn {

// A file that is no picture the program reads (the core's own words).
inline const QString kInvalidFormatMessage = QString::fromUtf8(kInvalidFormatText);
// Saving a picture: the file name asked for, the question before replacing a
// file, and the failure, each with the file's name in %1 where it has one.
inline const QString kSaveFileTitle = QStringLiteral("Informe o nome do arquivo");
inline const QString kOverwriteQuestion = QStringLiteral("%1 já existe.\rDeseja substituí-lo?");
inline const QString kPictureSaveFailedMessage = QStringLiteral("Não foi possível salvar a imagem\r%1");

} // namespace tavorn
