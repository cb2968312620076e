/*
 * Checks in-process that a log write leaves just the newest message, and that the handler shows,
 * logs and ends only when its setting is on. Scripted prompts record the messages, and a callback
 * that sets a flag takes the place of ending the process, so the test can go on to inspect the
 * results.
 */
#include "platform/error_handler.h"
#include "support/scripted_prompts.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace tavorn;

namespace {
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
} // namespace

TEST(ErrorLog, OneLineWithCrLfReplacingTheOldOne) {
    test::TempDir dir;
    const QString folder = QString::fromStdString(dir.path().string()) + "/";
    { std::ofstream(dir.file("erro.log")) << "uma linha antiga bem mais comprida\r\noutra\r\n"; }
    EXPECT_TRUE(ErrorLog::write(folder, QStringLiteral("Formato inválido: ção")));
    // The old content was longer than this line, so any bytes left from it would show.
    EXPECT_EQ(fileText(dir.file("erro.log")), "Formato inválido: ção\r\n");
    EXPECT_FALSE(ErrorLog::write(folder + "nao-existe/", QStringLiteral("x")));
}

TEST(ErrorLog, HandlerDoesNothingWithSettingOff) {
    test::TempDir dir;
    ScriptedPrompts prompts;
    bool ended = false;
    handleUnexpectedError("falha", false, prompts, QString::fromStdString(dir.path().string()), [&] { ended = true; });
    EXPECT_TRUE(prompts.messages.isEmpty());
    EXPECT_FALSE(ended);
    EXPECT_FALSE(std::filesystem::exists(dir.file("erro.log")));

    handleUnexpectedError("falha", true, prompts, QString::fromStdString(dir.path().string()), [&] { ended = true; });
    // The same prompts served both calls, so exactly one entry also confirms that the first call
    // added none.
    EXPECT_EQ(prompts.messages, QStringList{QString::fromUtf8(kUnexpectedErrorMessage)});
    EXPECT_TRUE(ended);
    EXPECT_EQ(fileText(dir.file("erro.log")), "falha\r\n");
}
