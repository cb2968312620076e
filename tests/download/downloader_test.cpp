// The download window against a real HTTP server on the loopback address.
#include "support/find_child.h"
#include "download/download_window.h"
#include "http_test_server.h"
#include "stream_server.h"
#include "picture/codecs.h"
#include "workbench/main_commands.h"
#include "workbench/mainwin_fixture.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include <webp/encode.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace tavorn::test {
namespace {

using Outcome = UrlTransfer::Outcome;

// This QByteArray constructor copies the bytes, so the result outlives the temporary vector the
// encoders return in SetUp.
QByteArray bytesOf(const Bytes& b) { return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size())); }

// A file that cannot be opened reads as empty, the same as an empty file. Comparing with non-empty
// content therefore also proves that the file exists.
QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The parent folder is made first, so a test can plant an earlier download before the window has
// created its folder. A failed ASSERT leaves this helper but not the test that called it.
void writeBytes(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Resident memory of this process, in bytes.
int64_t residentBytes() {
    // The kernel gives VmRSS in kB. In "VmRSS:   51200 kB" stoll skips the blanks and stops at the
    // "k", and 51200 * 1024 gives 52428800 bytes.
    std::ifstream f("/proc/self/status");
    for (std::string line; std::getline(f, line);)
        if (line.starts_with("VmRSS:")) return std::stoll(line.substr(6)) * 1024;
    // Reached where the status file or its VmRSS line is absent.
    return -1;
}

// Gives each test its own main window, download window and HTTP server. The tests drive the window
// through its controls, as a user would, and then compare the outcome, the messages, the files on
// disk and the picture shown.
class DownloadTest : public MainWindowTest {
protected:
    // The base part comes first because the download window is built on *win. The two pictures
    // differ in size, 48 x 32 and 20 x 12, so the dimensions shown later tell which one was
    // opened.
    void SetUp() override {
        MainWindowTest::SetUp();
        JpegOptions jo;
        jo.quality = 85;
        jpeg = bytesOf(encodeJpeg(gradientBitmap(48, 32), jo));
        png = bytesOf(encodePng(gradientBitmap(20, 12), PngOptions{}));
        // The server looks up the whole request target, query included, so "/foto.jpg?w=10" needs
        // a route of its own.
        for (const char* p : {"/foto.jpg", "/foto.jpeg", "/foto.jpg?w=10"}) server.route(p, {HttpRoute::Kind::Body, 200, jpeg, {}});
        server.route("/foto.png", {HttpRoute::Kind::Body, 200, png, {}});
        server.route("/volta.png", {HttpRoute::Kind::Redirect, 302, {}, "/foto.png"});
        // Sends 4096 bytes but declares a hundred times as many, which keeps a transfer open until
        // the test cancels it.
        server.route("/lento.jpg", {HttpRoute::Kind::Stall, 200, QByteArray(4096, 'p'), {}});
        server.route("/infinito.jpg", {HttpRoute::Kind::Endless, 200, {}, {}});
        server.route("/enorme.jpg", {HttpRoute::Kind::HugeLength, 200, {}, {}});
        server.route("/mudo.jpg", {HttpRoute::Kind::Silent, 200, {}, {}});
        dl = std::make_unique<DownloadWindow>(*win);
    }
    // The download window was made from *win, so it goes before the base class takes the main
    // window down.
    void TearDown() override {
        dl.reset();
        MainWindowTest::TearDown();
    }

    // "Download/" is appended directly, so folder() has to end in a separator. The result does not
    // follow a later setDataFolder().
    QString downloads() const { return QString::fromStdString(folder()) + QStringLiteral("Download/"); }
    template <class T> T* control(const char* name) {
        return child<T>(dl, QString::fromLatin1(name));
    }
    QString status() { return control<QLabel>("Label2")->text(); }

    // Opens the window, types the address and clicks "&Ok" (or presses Enter).
    void start(const QString& address, bool enter = false) {
        // The ASSERT leaves start() alone, so after a window that fails to appear the caller still
        // runs on to its own checks.
        dl->showWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dl.get()));
        auto* edit = control<QLineEdit>("url");
        // The window is reused from case to case; without this the new address would be typed
        // after the old one.
        edit->clear();
        QTest::keyClicks(edit, address);
        if (enter)
            QTest::keyClick(edit, Qt::Key_Return);
        else
            QTest::mouseClick(control<QPushButton>("OKButton"), Qt::LeftButton);
    }
    // A whole download: started, and waited for to its end.
    Outcome download(const QString& address, bool enter = false) {
        // The spy is in place before the click, so an ending signalled during the click itself is
        // counted too. An address that ends nothing, such as one that is too short, would make
        // this wait the full 15 seconds; those tests call start() instead.
        QSignalSpy ended(dl.get(), &DownloadWindow::downloadEnded);
        start(address, enter);
        EXPECT_TRUE(QTest::qWaitFor([&] { return ended.count() == 1; }, 15000)) << address.toStdString();
        // After a timeout the expectation above has already failed; Cancelled merely gives the
        // caller a value to go on with.
        return ended.isEmpty() ? Outcome::Cancelled : ended.first().first().value<Outcome>();
    }
    // The status line shows "KB" once progress has been reported, so after this a transfer is
    // known to be under way.
    void waitForBytes() {
        TAVORN_WAIT_FOR(status().contains(QStringLiteral("KB")), 10000);
    }

    // Declared before the window, so the server is still there when the window is destroyed, even
    // if TearDown did not reset it.
    HttpTestServer server;
    QByteArray jpeg, png;
    std::unique_ptr<DownloadWindow> dl;
};

// Follows a whole download from address to opened picture: stored bytes, no ".part" left behind,
// the name and size shown, and a window that closes with its status cleared.
TEST_F(DownloadTest, StoresUnderTheDerivedNameAndOpensIt) {
    const struct {
        const char* path;
        const char* stored;
        const QByteArray* bytes;
        const char* dims; // "" when the workbench cannot read the stored name
    } cases[] = {
        {"/foto.jpg", "imagem.jpg", &jpeg, "48 x 32"},
        {"/foto.png", "imagem.png", &png, "20 x 12"},
        {"/foto.jpg?w=10", "imagem.jpg", &jpeg, "48 x 32"},
        {"/volta.png", "imagem.png", &png, "20 x 12"}, // after the redirect
        {"/foto.jpeg", "imagem.jpe", &jpeg, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        prompts.messages.clear();
        // Two cases store "imagem.jpg" and two "imagem.png"; without the removal a later case
        // could pass on the file of an earlier one.
        QFile::remove(downloads() + QString::fromLatin1(c.stored));
        EXPECT_EQ(download(server.url(QString::fromLatin1(c.path))), Outcome::Done);
        const QString stored = downloads() + QString::fromLatin1(c.stored);
        EXPECT_EQ(readBytes(stored), *c.bytes);
        EXPECT_FALSE(QFile::exists(stored + QStringLiteral(".part")));
        // An independent reader agrees on what arrived.
        EXPECT_FALSE(QImage::fromData(readBytes(stored)).isNull());
        // A ".jpeg" address is stored as "imagem.jpe", an extension the workbench does not open.
        // The download still counts as Done and the file stays, but the user gets the format
        // message.
        if (*c.dims) {
            EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join(QChar('|')).toStdString();
            EXPECT_EQ(text("oldinfoname"), QString::fromLatin1(c.stored));
            EXPECT_EQ(text("olddim"), QString::fromLatin1(c.dims));
        } else {
            EXPECT_EQ(prompts.messages, QStringList{QStringLiteral("Formato Inválido")});
        }
        EXPECT_FALSE(dl->isVisible());
        EXPECT_TRUE(status().isEmpty());
    }
    EXPECT_EQ(server.userAgents.value(0), QByteArray("downloader_test"));
}

// Also covers the Enter key as the way to start. The planted "anterior" is no picture, so finding
// the PNG bytes afterwards proves that the file was replaced.
TEST_F(DownloadTest, ASuccessfulDownloadReplacesThePictureAndTheEarlierFile) {
    win->LoadPicture(writeBmp("antes.bmp", gradientBitmap(30, 30)));
    writeBytes(downloads() + QStringLiteral("imagem.png"), "anterior");
    ASSERT_EQ(download(server.url(QStringLiteral("/foto.png")), /*enter=*/true), Outcome::Done);
    EXPECT_EQ(readBytes(downloads() + QStringLiteral("imagem.png")), png);
    EXPECT_EQ(text("oldinfoname"), QStringLiteral("imagem.png"));
    EXPECT_EQ(win->originalPicture().width(), 20);
    EXPECT_TRUE(win->jpegGenerated());
}

// The kinds read through their own libraries keep their own extension: from
// the address, or from the content type where the address names no kind.
TEST_F(DownloadTest, NewerKindsAreStoredUnderTheirOwnExtension) {
    // The encoder allocates the output itself, so it is released with WebPFree, after the
    // QByteArray has taken its copy. Lossless WebP at 26 x 14 gives a size no other route has.
    const QByteArray webp = [] {
        const Bitmap b = gradientBitmap(26, 14);
        uint8_t* out = nullptr;
        const size_t n = WebPEncodeLosslessRGB(b.data(), b.width(), b.height(), int(b.stride()), &out);
        QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(n));
        WebPFree(out);
        return bytes;
    }();
    server.route("/foto.webp", {HttpRoute::Kind::Body, 200, webp, {}});
    // "php" names no picture kind, so the content type decides and the file becomes "imagem.webp".
    server.route("/foto.php", {HttpRoute::Kind::Body, 200, webp, {}, "image/webp"});
    server.route("/falsa.php", {HttpRoute::Kind::Body, 200, "<html></html>", {}, "image/webp"});
    const struct {
        const char* path;
        const char* stored;
    } cases[] = {{"/foto.webp", "imagem.webp"}, {"/foto.php", "imagem.webp"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        prompts.messages.clear();
        QFile::remove(downloads() + QString::fromLatin1(c.stored));
        ASSERT_EQ(download(server.url(QString::fromLatin1(c.path))), Outcome::Done);
        EXPECT_EQ(readBytes(downloads() + QString::fromLatin1(c.stored)), webp);
        EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join(QChar('|')).toStdString();
        EXPECT_EQ(text("oldinfoname"), QString::fromLatin1(c.stored));
        EXPECT_EQ(text("oldinfotype"), QStringLiteral("WebP"));
        EXPECT_EQ(text("olddim"), QStringLiteral("26 x 14"));
    }
    // The extension in the address must not have been used on the way either.
    EXPECT_FALSE(QFile::exists(downloads() + QStringLiteral("imagem.php")));
    // A page that calls itself a WebP is no picture of its kind: the earlier file stays.
    prompts.messages.clear();
    // The content type alone is not enough: the HTML body is checked against the kind it claims
    // before it may replace "imagem.webp".
    EXPECT_EQ(download(server.url(QStringLiteral("/falsa.php"))), Outcome::NotAccepted);
    EXPECT_EQ(readBytes(downloads() + QStringLiteral("imagem.webp")), webp);
}

// Text that is too short leaves the window open for more typing, without a message, a request or
// even a download folder. No ending is signalled, hence start() and not download().
TEST_F(DownloadTest, ThreeCharactersDoNothing) {
    start(QStringLiteral("a.b"));
    // Lets events already queued run, so a transfer started late would show in the checks below.
    QTest::qWait(0);
    EXPECT_TRUE(dl->isVisible());
    EXPECT_TRUE(prompts.messages.isEmpty());
    EXPECT_TRUE(server.requests.isEmpty());
    EXPECT_FALSE(QDir(downloads()).exists());
    EXPECT_FALSE(dl->transferring());
}

// Each address fails on its name or its scheme. "/x.a/.." ends in a dot and leaves an empty
// extension, and "/foto.j:g" yields "j:g", which is not all letters and digits.
TEST_F(DownloadTest, AddressesThatWouldSteerThePathOrUseAnotherSchemeAreRefusedUnfetched) {
    const QString noDot = QStringLiteral("http://localhost:%1/foto").arg(server.port());
    for (const QString& address : {noDot, QStringLiteral("ftp://127.0.0.1/foto.jpg"),
                                   QStringLiteral("file:///etc/hosts.jpg"), server.url(QStringLiteral("/x.a/..")),
                                   server.url(QStringLiteral("/foto.j:g"))}) {
        SCOPED_TRACE(address.toStdString());
        prompts.messages.clear();
        EXPECT_EQ(download(address), Outcome::Failed);
        EXPECT_EQ(prompts.messages, QStringList{DownloadWindow::kFailedMessage});
        EXPECT_FALSE(dl->isVisible());
    }
    // Three of the addresses do point at this server, so an empty list shows that the refusal came
    // before any connection.
    EXPECT_TRUE(server.requests.isEmpty());
    // Holds both for an empty folder and for one that was not created; a hidden leftover would be
    // listed too.
    EXPECT_TRUE(QDir(downloads()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

TEST_F(DownloadTest, ADownloadFolderThatCannotBeMadeGivesTheMessageAndFetchesNothing) {
    // A plain file takes the folder's name, so the folder cannot be created beside or over it.
    writeBytes(QString::fromStdString(folder()) + QStringLiteral("Download"), "um arquivo, não uma pasta");
    EXPECT_EQ(download(server.url(QStringLiteral("/foto.jpg"))), Outcome::Failed);
    EXPECT_EQ(prompts.messages, QStringList{DownloadWindow::kFailedMessage});
    EXPECT_TRUE(server.requests.isEmpty());
    EXPECT_FALSE(dl->isVisible());
    EXPECT_FALSE(dl->transferring());
}

// Three different failures, a 404 answer, a refused connection and a server that stays silent,
// must look the same to the user and leave the same state behind.
TEST_F(DownloadTest, FailuresGiveTheMessageOpenNothingAndKeepTheEarlierFile) {
    win->LoadPicture(writeBmp("antes.bmp", gradientBitmap(30, 30)));
    writeBytes(downloads() + QStringLiteral("imagem.jpg"), "anterior");
    // Port 0 makes the system choose a free port. The probe closes at the end of the block, so the
    // number is then one where nobody listens.
    quint16 closedPort;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    // The silent route neither answers nor hangs up, so its failure has to come from the second
    // limit. It is lowered to end well inside the 15 seconds download() waits; the size limit
    // keeps its default.
    dl->setLimits({UrlTransfer::Limits{}.maxBytes, 300});
    for (const QString& address : {server.url(QStringLiteral("/ausente.jpg")),
                                   QStringLiteral("http://127.0.0.1:%1/foto.jpg").arg(closedPort),
                                   server.url(QStringLiteral("/mudo.jpg"))}) {
        SCOPED_TRACE(address.toStdString());
        prompts.messages.clear();
        EXPECT_EQ(download(address), Outcome::Failed);
        EXPECT_EQ(prompts.messages, QStringList{DownloadWindow::kFailedMessage});
        EXPECT_EQ(readBytes(downloads() + QStringLiteral("imagem.jpg")), QByteArray("anterior"));
        EXPECT_FALSE(QFile::exists(downloads() + QStringLiteral("imagem.jpg.part")));
        EXPECT_EQ(text("oldinfoname"), QStringLiteral("antes.bmp"));
        EXPECT_FALSE(dl->isVisible());
        EXPECT_TRUE(status().isEmpty());
    }
}

// The file system refuses the bytes halfway (the file-size limit reached, as
// on a full disk): the earlier file stays and no part of the new one is left.
TEST_F(DownloadTest, AWriteCutOffHalfwayKeepsTheEarlierFile) {
    writeBytes(downloads() + QStringLiteral("imagem.jpg"), "anterior");
    // The picture must be larger than the 512 bytes allowed below, or the write would finish and
    // nothing would be cut off.
    ASSERT_GT(jpeg.size(), 512);
    Outcome outcome;
    {
        // The block confines the limit to the transfer, so it is gone before the checks run.
        FileSizeLimit limit(512);
        outcome = download(server.url(QStringLiteral("/foto.jpg")));
    }
    EXPECT_EQ(outcome, Outcome::Failed);
    EXPECT_EQ(prompts.messages, QStringList{DownloadWindow::kFailedMessage});
    EXPECT_EQ(readBytes(downloads() + QStringLiteral("imagem.jpg")), QByteArray("anterior"));
    EXPECT_FALSE(QFile::exists(downloads() + QStringLiteral("imagem.jpg.part")));
    EXPECT_EQ(PictureExtension(win->originalPicture()), "nil");
}

TEST_F(DownloadTest, ADownloadPastTheLimitIsStopped) {
    dl->setLimits({64 * 1024, 30000});
    // The limit appears in the message in readable form: 64 * 1024 bytes become "64 KB".
    const QString tooLarge = DownloadWindow::kTooLargeMessage.arg(QStringLiteral("64 KB"));
    // The two routes reach the limit differently. "/infinito.jpg" declares no length, so only
    // counting what arrives can stop it; "/enorme.jpg" announces 10 GiB and then sends no body.
    for (const char* path : {"/infinito.jpg", "/enorme.jpg"}) {
        SCOPED_TRACE(path);
        prompts.messages.clear();
        EXPECT_EQ(download(server.url(QString::fromLatin1(path))), Outcome::TooLarge);
        EXPECT_EQ(prompts.messages, QStringList{tooLarge});
        EXPECT_FALSE(QFile::exists(downloads() + QStringLiteral("imagem.jpg")));
        EXPECT_FALSE(QFile::exists(downloads() + QStringLiteral("imagem.jpg.part")));
        EXPECT_EQ(PictureExtension(win->originalPicture()), "nil");
    }
}

// An answer with no declared length, sent as fast as it is taken: Qt reads
// only a small buffer ahead of what reaches the file. While this thread writes
// nothing (it serves no events), the server is held back and memory stays
// flat; in all the server gets rid of no more than the limit plus what the
// kernel buffers, however much more it had to send.
TEST_F(DownloadTest, AnEndlessAnswerIsTakenOnlyAsFastAsItIsWrittenAndStopsAtTheLimit) {
    constexpr qint64 limit = 16 * 1024 * 1024;
    // What may be under way between the server and the file: the kernel's socket buffers plus some
    // read-ahead on the client side.
    const int64_t slack = StreamServer::kernelSlack() + 4 * UrlTransfer::kReadAheadBytes;
    // The server is ready to send 64 MiB more than the test allows. Reaching that cap would mean
    // nothing held it back, which is why capReached() has to stay false throughout.
    StreamServer stream(limit + slack + 64 * 1024 * 1024);
    dl->setLimits({limit, 30000});
    writeBytes(downloads() + QStringLiteral("imagem.jpg"), jpeg);
    QSignalSpy ended(dl.get(), &DownloadWindow::downloadEnded);
    start(QStringLiteral("http://127.0.0.1:%1/sem-fim.jpg").arg(stream.port()));
    waitForBytes();

    const QString part = downloads() + QStringLiteral("imagem.jpg.part");
    // From here until the qWaitFor below this thread serves no events, so the file does not grow
    // and this size can be compared with what the server has sent by then.
    const int64_t written = QFileInfo(part).size();
    const int64_t memory = residentBytes();
    const int64_t sent = stream.waitUntilHeld(std::chrono::milliseconds(500));
    EXPECT_FALSE(stream.capReached());
    EXPECT_LE(sent - written, slack) << "sent " << sent << ", in the file " << written;
    // Unbounded buffering could take in tens of MiB during the pause; 8 MiB leaves room for
    // ordinary variation only.
    EXPECT_LT(residentBytes() - memory, 8 * 1024 * 1024);

    EXPECT_TRUE(QTest::qWaitFor([&] { return ended.count() == 1; }, 30000));
    ASSERT_EQ(ended.count(), 1);
    EXPECT_EQ(ended.first().first().value<Outcome>(), Outcome::TooLarge);
    EXPECT_EQ(prompts.messages, QStringList{DownloadWindow::kTooLargeMessage.arg(QStringLiteral("16 MB"))});
    EXPECT_FALSE(QFile::exists(part));
    EXPECT_EQ(readBytes(downloads() + QStringLiteral("imagem.jpg")), jpeg);
    // The total is final once the server has seen the connection close, so it is read after that.
    TAVORN_WAIT_FOR(stream.closedByClient() || stream.capReached(), 15000);
    EXPECT_FALSE(stream.capReached());
    EXPECT_LE(stream.sent(), limit + slack);
}

// A complete answer that is no picture of the kind its name says (a web page,
// nothing, another kind, a cut-off file) never replaces the earlier download,
// and the workbench keeps the picture it shows.
TEST_F(DownloadTest, AnAnswerThatIsNoPictureOfItsKindLeavesTheEarlierFileAlone) {
    QByteArray page = "<!DOCTYPE html>\n<html lang=\"pt-BR\"><head><title>Página não encontrada</title></head>\n"
                      "<body><h1>Ops!</h1><p>A imagem que você procura não está mais aqui.</p>";
    const QByteArray end = "</body></html>\n";
    // Blanks before the closing tags bring the page to exactly 390 bytes. The end takes 15, so the
    // padding is 375 less the size of the page so far, counted in UTF-8 bytes.
    page += QByteArray(390 - end.size() - page.size(), ' ') + end;
    ASSERT_EQ(page.size(), 390);
    const struct {
        const char* path;
        QByteArray body;
        const char* stored;
    } cases[] = {
        {"/pagina.jpg", page, "imagem.jpg"},
        {"/vazia.png", {}, "imagem.png"},
        {"/outra.jpg", png, "imagem.jpg"},
        {"/cortada.png", png.left(png.size() / 2), "imagem.png"},
    };
    win->LoadPicture(writeBmp("antes.bmp", gradientBitmap(30, 30)));
    // Real pictures are planted under both names, so each case has an earlier file it could
    // wrongly replace.
    writeBytes(downloads() + QStringLiteral("imagem.jpg"), jpeg);
    writeBytes(downloads() + QStringLiteral("imagem.png"), png);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        server.route(c.path, {HttpRoute::Kind::Body, 200, c.body, {}});
        prompts.messages.clear();
        EXPECT_EQ(download(server.url(QString::fromLatin1(c.path))), Outcome::NotAccepted);
        EXPECT_EQ(prompts.messages, QStringList{QStringLiteral("Formato Inválido")});
        const QString stored = downloads() + QString::fromLatin1(c.stored);
        // The expected bytes follow the stored name, not the body sent: "/outra.jpg" delivers PNG
        // bytes, yet "imagem.jpg" must still hold the JPEG.
        EXPECT_EQ(readBytes(stored), QString::fromLatin1(c.stored).endsWith(QStringLiteral(".png")) ? png : jpeg);
        EXPECT_FALSE(QFile::exists(stored + QStringLiteral(".part")));
        EXPECT_EQ(text("oldinfoname"), QStringLiteral("antes.bmp"));
        EXPECT_EQ(win->originalPicture().width(), 30);
        EXPECT_FALSE(dl->isVisible());
        EXPECT_TRUE(status().isEmpty());
    }
}

// The pictures go where "erro.log" goes, which for an installed program (its
// folder read-only) is the user's data folder.
TEST_F(DownloadTest, PicturesGoToTheDataFolder) {
    TempDir data;
    // The slash is needed because "Download/" is appended to this text as it stands.
    win->setDataFolder(data.path().string() + "/");
    ASSERT_EQ(download(server.url(QStringLiteral("/foto.png"))), Outcome::Done);
    EXPECT_EQ(readBytes(QString::fromStdString(data.file("Download/imagem.png"))), png);
    // downloads() still names the folder of the fixture, so this shows that nothing was written to
    // the former place.
    EXPECT_FALSE(QDir(downloads()).exists());
    EXPECT_EQ(text("oldinfoname"), QStringLiteral("imagem.png"));
    EXPECT_EQ(win->originalPicture().width(), 20);
}

TEST_F(DownloadTest, CancellingMidTransferClosesOpensNothingAndKeepsTheEarlierFile) {
    writeBytes(downloads() + QStringLiteral("imagem.jpg"), "anterior");
    // Hidden first, so that finding it visible after the cancel proves that the download window
    // brought it back.
    win->hide();
    QSignalSpy ended(dl.get(), &DownloadWindow::downloadEnded);
    start(server.url(QStringLiteral("/lento.jpg")));
    waitForBytes();
    EXPECT_TRUE(status().startsWith(DownloadWindow::kWaitText));
    // The route declares 4096 * 100 = 409600 bytes, which is 400 KB.
    EXPECT_TRUE(status().contains(QStringLiteral("de 400 KB"))) << status().toStdString();
    EXPECT_TRUE(control<QWidget>("progresso")->isVisible());

    QTest::mouseClick(control<QPushButton>("Button1"), Qt::LeftButton);
    // Checked without waiting: the cancel has to be complete when the click returns.
    ASSERT_EQ(ended.count(), 1);
    EXPECT_EQ(ended.first().first().value<Outcome>(), Outcome::Cancelled);
    EXPECT_FALSE(dl->isVisible());
    EXPECT_TRUE(win->isVisible());
    EXPECT_FALSE(dl->cancelRequested());
    EXPECT_EQ(PictureExtension(win->originalPicture()), "nil");
    EXPECT_TRUE(prompts.messages.isEmpty());
    EXPECT_TRUE(status().isEmpty());
    EXPECT_EQ(readBytes(downloads() + QStringLiteral("imagem.jpg")), QByteArray("anterior"));
    // Unlike a failure, a cancel leaves the ".part" file, here with the 4096 bytes that had
    // arrived.
    EXPECT_EQ(readBytes(downloads() + QStringLiteral("imagem.jpg.part")), QByteArray(4096, 'p'));
    // The server sees the connection go.
    TAVORN_WAIT_FOR(server.openConnections() == 0, 5000);
}

// Closing the window must do the same as the cancel button, and must leave no cancel request set
// that could stop a later download.
TEST_F(DownloadTest, TheCloseBoxDuringATransferCancelsIt) {
    start(server.url(QStringLiteral("/lento.jpg")));
    waitForBytes();
    dl->close();
    EXPECT_FALSE(dl->isVisible());
    EXPECT_FALSE(dl->transferring());
    EXPECT_FALSE(dl->cancelRequested());
    EXPECT_EQ(PictureExtension(win->originalPicture()), "nil");
}

// With no transfer to take it up, a cancel request must not stay set; the download that follows in
// the same window would be stopped by it.
TEST_F(DownloadTest, CancelWithNothingRunningClosesAndLeavesNoRequest) {
    dl->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dl.get()));
    QTest::mouseClick(control<QPushButton>("Button1"), Qt::LeftButton);
    EXPECT_FALSE(dl->isVisible());
    EXPECT_FALSE(dl->cancelRequested());
    // The next download is not stopped by it.
    EXPECT_EQ(download(server.url(QStringLiteral("/foto.png"))), Outcome::Done);
    EXPECT_EQ(text("oldinfoname"), QStringLiteral("imagem.png"));
}

TEST_F(DownloadTest, WhileATransferRunsOkIsIgnoredAndPictureCommandsAreRefused) {
    auto* commands = new MainCommands(*win, {});
    // The commands learn of a running transfer through this hook alone; the two windows do not
    // know each other.
    commands->hooks.pictureBusy = [this] { return dl->transferring(); };
    bool effectsOpened = false;
    commands->hooks.effects = [&] { effectsOpened = true; };
    win->LoadPicture(writeBmp("antes.bmp", gradientBitmap(30, 30)));
    // The answer the open dialog would give. It stays in the list as long as no dialog is shown,
    // which is how the test can tell.
    prompts.files << writeBmp("outra.bmp", gradientBitmap(10, 10));

    start(server.url(QStringLiteral("/lento.jpg")));
    waitForBytes();
    QTest::mouseClick(control<QPushButton>("OKButton"), Qt::LeftButton);
    QTest::qWait(0);
    EXPECT_EQ(server.requests.size(), 1);
    EXPECT_TRUE(dl->transferring());

    tavorn::test::child<QAction>(win, QString::fromLatin1("abrir1"))->trigger();
    commands->dropFiles({prompts.files.first()});
    commands->showEffects();
    // One message for each of the three ways in: the menu action, the dropped file and the effects
    // command.
    EXPECT_EQ(prompts.messages, QStringList(3, MainCommands::kBusyMessage));
    EXPECT_EQ(prompts.files.size(), 1); // the open dialog never showed
    EXPECT_FALSE(effectsOpened);
    EXPECT_EQ(text("oldinfoname"), QStringLiteral("antes.bmp"));

    // With the transfer cancelled the same menu action goes through and takes the waiting file, so
    // the refusal was tied to the transfer.
    QTest::mouseClick(control<QPushButton>("Button1"), Qt::LeftButton);
    prompts.messages.clear();
    tavorn::test::child<QAction>(win, QString::fromLatin1("abrir1"))->trigger();
    EXPECT_TRUE(prompts.messages.isEmpty());
    EXPECT_EQ(text("oldinfoname"), QStringLiteral("outra.bmp"));
}

TEST_F(DownloadTest, Screenshot) {
    dl->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dl.get()));
    start(server.url(QStringLiteral("/lento.jpg")));
    waitForBytes();
    // The picture is saved only when this variable names a folder; the layout checks below run
    // either way.
    const QString shots = qEnvironmentVariable("TAVORN_SCREENSHOTS");
    if (!shots.isEmpty()) dl->grab().save(shots + QStringLiteral("/downloader.png"));
    // The window holds its controls without clipping them.
    for (const char* name : {"Label1", "url", "Label2", "OKButton", "Button1"})
        EXPECT_TRUE(dl->rect().contains(control<QWidget>(name)->geometry())) << name;
    dl->close();
}

} // namespace
} // namespace tavorn::test
