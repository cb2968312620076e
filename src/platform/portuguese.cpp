#include "platform/portuguese.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavorn {

namespace {

constexpr const char* kPortuguese = "pt_BR.UTF-8";

// The locale variables as the program found them; put back once Qt has read
// them, so libc and the programs we start see the user's own.
std::vector<std::pair<std::string, std::optional<std::string>>>& savedEnvironment() {
    static std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    return saved;
}

void setVariable(const char* name, const std::string& value) {
    auto& saved = savedEnvironment();
    if (std::none_of(saved.begin(), saved.end(), [name](const auto& e) { return e.first == name; })) {
        const char* old = std::getenv(name);
        saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    ::setenv(name, value.c_str(), 1);
}

// Texts of Qt's dialogs that its Portuguese translation does not carry.
class MissingQtTexts : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char* disambiguation, int n) const override {
        struct Entry {
            const char* context;
            const char* source;
            const char* text;
        };
        static constexpr Entry kEntries[] = {
            {"QAbstractFileIconProvider", "Folder", "Pasta"},
            {"QAbstractFileIconProvider", "File Folder", "Pasta de arquivos"},
            {"QAbstractFileIconProvider", "Drive", "Unidade"},
            {"QAbstractFileIconProvider", "File", "Arquivo"},
            {"QAbstractFileIconProvider", "Alias", "Atalho"},
            {"QAbstractFileIconProvider", "Shortcut", "Atalho"},
        };
        if (!context || !source) return {};
        for (const Entry& e : kEntries)
            if (std::strcmp(context, e.context) == 0 && std::strcmp(source, e.source) == 0)
                return QString::fromUtf8(e.text);
        return {};
    }
};

} // namespace

void preferPortugueseFormats() {
    // LC_ALL would override the two categories: its value moves to each
    // category it stood for, so everything else reads as the user set it.
    static const char* const kCategories[] = {"LC_CTYPE",     "LC_NUMERIC",     "LC_TIME",          "LC_COLLATE",
                                              "LC_MONETARY",  "LC_MESSAGES",    "LC_PAPER",         "LC_NAME",
                                              "LC_ADDRESS",   "LC_TELEPHONE",   "LC_MEASUREMENT",   "LC_IDENTIFICATION"};
    if (const char* all = std::getenv("LC_ALL"); all && *all) {
        const std::string value = all;
        for (const char* category : kCategories) setVariable(category, value);
        setVariable("LC_ALL", std::string());
        ::unsetenv("LC_ALL");
    }
    setVariable("LC_TIME", kPortuguese);
    setVariable("LC_NUMERIC", kPortuguese);
}

bool installPortuguese(QCoreApplication& app) {
    if (!savedEnvironment().empty()) {
        // Qt reads the environment once, here at the latest; then the user's
        // own values come back, for libc and for the programs we start.
        (void)QLocale::system().name();
        for (const auto& [name, value] : savedEnvironment()) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
        savedEnvironment().clear();
        std::setlocale(LC_NUMERIC, "");
        std::setlocale(LC_TIME, "");
    }
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    // Translators are asked newest first: Qt's own words win over ours.
    app.installTranslator(new MissingQtTexts(&app));
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto* qtTexts = new QTranslator(&app);
    if (qtTexts->load(QStringLiteral("qtbase_pt_BR"), folder) || qtTexts->load(QStringLiteral("qt_pt_BR"), folder)) {
        app.installTranslator(qtTexts);
        return true;
    }
    delete qtTexts;
    return false;
}

} // namespace tavorn
