// The unexpected-error handler, run in a real child process, and the text of
// a failure as the windows show it.
#include "picture/bitmap.h"
#include "platform/error_handler.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;
using tavorn::test::runProgram;

namespace {

// Binary mode keeps the CR LF that ends a log line. A file that cannot be opened reads as an empty
// string, so a missing log shows up as a text mismatch.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The child's whole stdout on the error path. The prefix and the final \n come from its printf,
// the \r breaks from the message itself; comparing for equality also rules out a second message.
const std::string kShown =
    "mensagem: Ocorreu um erro inesperado\rSe possível, informe o desenvolvedor\rsobre esse erro, ou envie o "
    "arquivo de log\rAssim você estará contribuindo para o \rdesenvolvimento deste software.\r\rUm log de erro foi "
    "criado\n";

} // namespace

TEST(ErrorHandler, SettingOnShowsLogsAndEndsWithoutClosingSequence) {
    tavorn::test::TempDir dir;
    const std::string folder = dir.path().string() + "/";
    std::string out, err;
    // Status 1 tells the error path from the child's other results: 2 for too few arguments, 0
    // when its event loop ends normally.
    EXPECT_EQ(runProgram({TAVORN_ERROR_CHILD, folder, "on", "'' não é um número inteiro válido"}, &out, &err), 1)
        << err;
    EXPECT_EQ(out, kShown); // neither "continua" nor "fechamento"
    EXPECT_EQ(fileText(dir.file("erro.log")), "'' não é um número inteiro válido\r\n");

    // A second failure replaces the log.
    EXPECT_EQ(runProgram({TAVORN_ERROR_CHILD, folder, "on", "segunda"}), 1);
    EXPECT_EQ(fileText(dir.file("erro.log")), "segunda\r\n");
}

TEST(ErrorHandler, RuntimeFailuresAreLoggedInPortuguese) {
    struct Case { const char* kind; const char* logged; };
    const Case cases[] = {
        {"memoria", "Memória insuficiente\r\n"},
        {"arquivo", "Erro de leitura ou gravação de arquivo\r\n"},
        {"numero", "Valor inválido\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        tavorn::test::TempDir dir;
        std::string out;
        // The "-" fills the MESSAGE slot so that the kind lands in argv[4]; the child throws the
        // kind's own exception before reaching the one built from MESSAGE.
        EXPECT_EQ(runProgram({TAVORN_ERROR_CHILD, dir.path().string() + "/", "on", "-", c.kind}, &out), 1);
        EXPECT_EQ(out, kShown);
        EXPECT_EQ(fileText(dir.file("erro.log")), c.logged);
    }
}

TEST(ErrorHandler, SettingOffDropsTheFailureAndKeepsRunning) {
    tavorn::test::TempDir dir;
    std::string out, err;
    // Once the failure is dropped, the child's 50 ms timer still fires and closes its only window,
    // which ends the event loop with 0.
    EXPECT_EQ(runProgram({TAVORN_ERROR_CHILD, dir.path().string() + "/", "off"}, &out, &err), 0) << err;
    EXPECT_EQ(out, "continua\nfechamento\n");
    EXPECT_FALSE(fs::exists(dir.file("erro.log")));
}

TEST(ErrorHandler, UnwritableLogStillEndsTheProgram) {
    tavorn::test::TempDir dir;
    std::string out;
    EXPECT_EQ(runProgram({TAVORN_ERROR_CHILD, dir.file("nao-existe") + "/", "on"}, &out), 1);
    EXPECT_EQ(out, kShown);
    EXPECT_FALSE(fs::exists(dir.file("nao-existe")));
}

// What a window shows of a failure caught in its work: our own text as it
// is, the C++ runtime's English never.
TEST(ErrorHandler, FailuresShownReadInPortuguese) {
    struct Case {
        const char* name;
        std::function<void()> fail;
        QString shown;
    };
    // Several of these types share a base: reserve() throws length_error and the two stoi calls
    // throw invalid_argument and out_of_range, all derived from logic_error, yet a plain
    // logic_error must read as unknown. The derived types therefore have to be recognised before
    // their base.
    const Case cases[] = {
        {"ours", [] { throw tavorn::PictureMemoryError(tavorn::kPictureMemoryText); }, QString::fromUtf8(tavorn::kPictureMemoryText)},
        {"allocation", [] { throw std::bad_alloc(); }, QStringLiteral("Memória insuficiente")},
        {"vector length", [] { std::vector<int>().reserve(size_t(-1)); }, QStringLiteral("Memória insuficiente")},
        {"file", [] { throw std::system_error(std::make_error_code(std::errc::io_error)); },
         QStringLiteral("Erro de leitura ou gravação de arquivo")},
        {"number", [] { (void)std::stoi("x"); }, QStringLiteral("Valor inválido")},
        {"range", [] { (void)std::stoi("99999999999999999999"); }, QStringLiteral("Valor fora do intervalo")},
        {"logic", [] { throw std::logic_error("internal"); }, QStringLiteral("Erro desconhecido")},
        {"not an exception", [] { throw 3; }, QStringLiteral("Erro desconhecido")},
    };
    for (const Case& c : cases) {
        QString shown;
        try {
            c.fail();
        } catch (...) {
            // Takes no argument and works on the exception being handled, so it has to be called
            // inside the catch block. If fail() threw nothing, the text would stay empty and the
            // comparison fail.
            shown = tavorn::currentFailureText();
        }
        EXPECT_EQ(shown, c.shown) << c.name;
    }
}
