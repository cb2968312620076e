// libFuzzer target for one decoder, chosen when it is built (TAVORN_FUZZ_DECODER).
// A refusal (PictureError) is the expected answer to garbage; anything else
// escaping, a crash or a sanitizer report is a finding.
#include "picture/codecs.h"

#include <cstddef>
#include <cstdint>

using namespace tavorn;

namespace {

void decodeOne(ByteView data) {
#if TAVORN_FUZZ_DECODER == 1
    (void)decodeBmp(data);
#elif TAVORN_FUZZ_DECODER == 2
    (void)decodePng(data);
#elif TAVORN_FUZZ_DECODER == 3
    (void)decodeGif(data);
#elif TAVORN_FUZZ_DECODER == 4
    (void)decodeJpeg(data);
#elif TAVORN_FUZZ_DECODER == 5
    (void)decodePcx(data);
#elif TAVORN_FUZZ_DECODER == 6
    (void)icoSize(data);
#elif TAVORN_FUZZ_DECODER == 7
    try {
        (void)emfSize(data);
    } catch (const PictureError&) {
    }
    (void)wmfSize(data);
#elif TAVORN_FUZZ_DECODER == 8
    (void)decodeWebp(data);
#elif TAVORN_FUZZ_DECODER == 9
    (void)decodeTiff(data);
#elif TAVORN_FUZZ_DECODER == 10
    (void)decodeAvif(data);
#elif TAVORN_FUZZ_DECODER == 11
    (void)decodeHeif(data);
#else
#error "TAVORN_FUZZ_DECODER names no decoder"
#endif
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        decodeOne(ByteView(data, size));
    } catch (const PictureError&) {
    }
    return 0;
}
