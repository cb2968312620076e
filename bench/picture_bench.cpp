// tavorn-picture-bench jpeg|png|gif IN.ppm OUT
// One whole encode as a separate process, so it can be timed beside cjpeg and
// ImageMagick on the same uncompressed input: JPEG quality 80 progressive, PNG
// level 9 with filter Paeth, GIF with the popularity reduction.
#include "picture/codecs.h"
#include "picture/picture.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

using namespace tavorn;

// Binary PPM (P6, maxval 255) only; enough for the benchmark's own input.
// Read straight into the bitmap, as cjpeg reads straight into its rows.
static Bitmap readPpm(const std::string& path) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) throw PictureError("Não foi possível abrir " + path);
    int w = 0, h = 0, maxv = 0;
    if (std::fscanf(f.get(), "P6 %d %d %d", &w, &h, &maxv) != 3 || maxv != 255)
        throw PictureError("PPM P6 de 8 bits esperado");
    std::fgetc(f.get()); // the single blank after maxval
    Bitmap b(w, h, 24);
    if (std::fread(b.data(), 1, b.byteCount(), f.get()) != b.byteCount()) throw PictureError("PPM truncado");
    return b;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "uso: %s jpeg|png|gif ENTRADA.ppm SAÍDA\n", argv[0]);
        return 2;
    }
    try {
        const std::string mode = argv[1];
        Bitmap bmp = readPpm(argv[2]);
        Bytes out;
        if (mode == "jpeg") {
            out = encodeJpeg(bmp, JpegOptions{80, true, false});
        } else if (mode == "png") {
            out = encodePng(bmp, PngOptions{});
        } else if (mode == "gif") {
            out = encodeGif(bmp, Rgb{255, 255, 0});
        } else {
            std::fprintf(stderr, "modo desconhecido: %s\n", mode.c_str());
            return 2;
        }
        writeFile(argv[3], out);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
