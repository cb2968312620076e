#pragma once
// Sending the generated JPEG by e-mail: the desktop's mail client opens its
// compose window through xdg-email with the file attached and the body filled
// in; the user adds the recipient and the subject.

#include <QObject>
#include <QString>

#include <functional>

namespace tavorn {

class Prompts;

inline constexpr const char* kMailBody = "Tem imagem prá você";
inline constexpr const char* kMailFailedMessage =
    "Erro ao enviar email\rÉ possível que o OutLook não esteja \rconfigurado corretamente";

class Mailer : public QObject {
public:
    explicit Mailer(QObject* parent = nullptr, const QString& program = QStringLiteral("xdg-email"));
    ~Mailer() override;

    // Runs `xdg-email --attach FILE --body TEXT` without waiting for it: some mail
    // clients keep that call until their compose window closes. `done` gets true
    // when it ended with status 0, false when it is missing, cannot start or fails.
    virtual void send(const QString& attachment, const QString& body, std::function<void(bool ok)> done);

    // The e-mail command: attaches the file with the usual body and shows the
    // failure message through `prompts` when it does not work out.
    void sendPicture(const QString& attachment, Prompts& prompts);

    // The argument list handed to the program.
    static QStringList arguments(const QString& attachment, const QString& body);

private:
    QString program_;
};

} // namespace tavorn
