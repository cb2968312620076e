// tavorn-picture-bench jpeg|png|gif IN.ppm OUT
// One whole encode as a separate process, so it can be timed beside cjpeg and
// ImageMagick on the same uncompressed input: JPEG quality 80 progressive, PNG
// level 9 with filter Paeth, GIF with the popularity reduction.
#include "picture/codecs.h"
#include "picture/picture.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace tavorn;

// Binary PPM (P6, maxval 255) only; enough for the benchmark's own input.
static Bitmap readPpm(const std::string& path) {
    Bytes data = readFile(path);
    size_t pos = 0;
    auto token = [&]() -> std::string {
        for (;;) {
            while (pos < data.size() && std::isspace(data[pos])) ++pos;
            if (pos < data.size() && data[pos] == '#') {
                while (pos < data.size() && data[pos] != '\n') ++pos;
                continue;
            }
            break;
        }
        std::string t;
        while (pos < data.size() && !std::isspace(data[pos])) t.push_back(char(data[pos++]));
        return t;
    };
    if (token() != "P6") throw PictureError("PPM P6 esperado");
    const int w = std::stoi(token()), h = std::stoi(token()), maxv = std::stoi(token());
    if (maxv != 255) throw PictureError("PPM de 8 bits esperado");
    ++pos; // the single blank after maxval
    Bitmap b(w, h, 24);
    if (data.size() - pos < b.byteCount()) throw PictureError("PPM truncado");
    std::memcpy(b.data(), data.data() + pos, b.byteCount());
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
