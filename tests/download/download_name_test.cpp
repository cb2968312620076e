// From a typed address to the stored file's name and the address fetched.
#include "download/download_name.h"

#include <gtest/gtest.h>

using namespace tavorn;

// Letter case is kept, so "GIF" stays "GIF". A four-letter kind counts where the name ends after
// it or a "?" or "#" follows: "foto.WebP?w=10" gives "WebP", while "foto.webpage" falls back to
// the three-character rule and gives "web".
TEST(DownloadExtension, TakesAtMostThreeCharactersAfterTheLastDot) {
    const struct {
        const char* address;
        const char* extension;
    } cases[] = {
        {"http://exemplo.com/foto.jpg", "jpg"},
        {"http://exemplo.com/foto.png", "png"},
        {"http://exemplo.com/foto.jpeg", "jpe"},
        {"http://exemplo.com/foto.jpg?w=10", "jpg"},
        {"http://exemplo.com/foto.GIF", "GIF"},
        {"http://exemplo.com/foto.p", "p"},
        {"http://exemplo.com/foto.", ""},
        {"http://exemplo.com/a.b/foto", "b/f"},     // the last dot wins, wherever it is
        {"http://exemplo.com/foto.çãoz", "ção"},    // characters, not bytes
        {"http://localhost/foto", "http://localhost/foto"}, // no dot: the whole address
        // The kinds read through their own libraries keep their four letters.
        {"http://exemplo.com/foto.webp", "webp"},
        {"http://exemplo.com/foto.WebP?w=10", "WebP"},
        {"http://exemplo.com/foto.webpage", "web"},
        {"http://exemplo.com/foto.tiff", "tiff"},
        {"http://exemplo.com/foto.tif", "tif"},
        {"http://exemplo.com/foto.avif#x", "avif"},
        {"http://exemplo.com/foto.HEIC", "HEIC"},
        {"http://exemplo.com/foto.heif", "heif"},
    };
    for (const auto& c : cases) EXPECT_EQ(DownloadExtension(c.address), c.extension) << c.address;
}

// The match ignores case and drops parameters, so "Image/WebP; charset=binary" gives "webp". An
// empty result means the type offers no extension. "image/tiff" gives "tif", although an address
// ending in ".tiff" keeps four letters.
TEST(DownloadExtension, FromTheContentTypeForTheKindsReadThroughTheirOwnLibraries) {
    const struct {
        const char* type;
        const char* extension;
    } cases[] = {
        {"image/webp", "webp"},
        {"Image/WebP; charset=binary", "webp"},
        {"image/tiff", "tif"},
        {"image/avif", "avif"},
        {"image/heic", "heic"},
        {"image/heif-sequence", "heif"},
        {"image/jpeg", ""}, // the five older kinds keep the address's own rule
        {"application/octet-stream", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(DownloadExtensionForContentType(c.type), c.extension) << c.type;
}

TEST(DownloadPlan, NamesTheFileAndTheAddressOrRefuses) {
    using S = DownloadPlanStatus;
    // The address and the file name are filled in for Ready; with the other two statuses both must
    // be empty.
    const struct {
        const char* typed;
        S status;
        const char* url;
        const char* file;
    } cases[] = {
        {"http://exemplo.com/foto.jpg", S::Ready, "http://exemplo.com/foto.jpg", "imagem.jpg"},
        {"HTTPS://exemplo.com/foto.png", S::Ready, "HTTPS://exemplo.com/foto.png", "imagem.png"},
        {"exemplo.com/foto.jpg", S::Ready, "https://exemplo.com/foto.jpg", "imagem.jpg"},
        {"localhost:8080/foto.jpg", S::Ready, "https://localhost:8080/foto.jpg", "imagem.jpg"},
        {"  http://exemplo.com/foto.jpg \n", S::Ready, "http://exemplo.com/foto.jpg", "imagem.jpg"},
        {"http://exemplo.com/foto.jpeg", S::Ready, "http://exemplo.com/foto.jpeg", "imagem.jpe"},
        // Nothing but letters and digits may reach the file name.
        {"http://localhost/foto", S::Refused, "", ""},
        {"http://exemplo.com/a./..", S::Refused, "", ""},
        {"http://exemplo.com/foto.", S::Refused, "", ""},
        {"http://exemplo.com/foto.j/g", S::Refused, "", ""},
        {"http://exemplo.com/foto.a\\b", S::Refused, "", ""},
        {"http://exemplo.com/foto.çã", S::Refused, "", ""},
        {"http://exemplo.com/foto.j g", S::Refused, "", ""},
        // Only http and https are fetched.
        {"ftp://exemplo.com/foto.jpg", S::Refused, "", ""},
        {"file:///etc/foto.jpg", S::Refused, "", ""},
        {"mailto:a@exemplo.com.jpg", S::Refused, "", ""},
        {"http:exemplo.com/foto.jpg", S::Refused, "", ""},
        // Fewer than four characters: nothing at all.
        {"a.b", S::TooShort, "", ""},
        {"ção", S::TooShort, "", ""},
        {"   ab   ", S::TooShort, "", ""},
        {"", S::TooShort, "", ""},
    };
    // The length is taken after trimming and in characters: "   ab   " counts as two, and "ção" as
    // three although it takes five bytes in UTF-8.
    for (const auto& c : cases) {
        const DownloadPlan plan = PlanDownload(c.typed);
        EXPECT_EQ(plan.status, c.status) << c.typed;
        EXPECT_EQ(plan.url, c.url) << c.typed;
        EXPECT_EQ(plan.fileName, c.file) << c.typed;
    }
}

TEST(DownloadPlan, FourCharactersAreEnough) {
    EXPECT_EQ(PlanDownload("a.bc").status, DownloadPlanStatus::Ready);
    EXPECT_EQ(PlanDownload("a.bc").url, "https://a.bc");
}
