#pragma once
// The window-less side of the JPEG comparison: generating "preview.jpg",
// the compression percentage and the blink logic of the size warning.

#include "picture/picture.h"

#include <cstdint>
#include <string>

namespace tavorn {

// The text that scrolls while the size warning runs (after its leading blanks).
inline constexpr const char* kSizeWarningText =
    "ATENÇÃO: O tamanho do arquivo gerado é maior do que o original. diminua a qualidade da imagem";

// Label texts: "1,234 bytes", "640 x 480" and "80 %".
std::string bytesText(int64_t bytes);
std::string dimensionsText(int width, int height);
std::string percentText(int percent);

// 100 - N*100/O truncated toward zero; 0 when O is 0.
int compressionPercent(int64_t originalBytes, int64_t generatedBytes);

// The warning starts when the JPEG saves less than one per cent and this
// picture's warning has not run its course yet.
bool warningShouldRun(int percent, bool warningDone);

// Blink state of the size warning (the `warningBlinkTimer` ticks).
class WarningState {
public:
    struct Tick {
        bool labelRed = false; // text colour of the generated size: red, else white
        bool led = false;      // Scroll Lock light to set
        bool stop = false;     // the warning has run its four ticks: stop the timer
    };

    // One 500 ms tick. After the fourth tick of a picture, led is false
    // (the light goes off) and done() is on.
    Tick tick();
    // Every new picture: count back to 0 and done off; the light's phase is kept.
    void resetForNewPicture();

    int count() const { return count_; }
    bool scrollLockPhase() const { return phase_; }
    bool done() const { return done_; }

private:
    int count_ = 0;
    bool phase_ = true;
    bool done_ = false;
};

struct GeneratedJpeg {
    Picture picture;  // the written file decoded again (a JPEG picture)
    int64_t fileSize = 0;
};

// Encodes source, writes outPath (writeFile: a failed write leaves the old
// file as it was) and decodes the written bytes into a Picture. Throws PictureError.
GeneratedJpeg generateJpegFile(const Bitmap& source, const JpegOptions& opt, const std::string& outPath);
// The first half of it: encodes and writes, and returns the file's bytes, so
// a caller can release what it no longer needs before decoding them.
Bytes writeJpegFile(const Bitmap& source, const JpegOptions& opt, const std::string& outPath);

// A generation while the knob moves: written in place like any other but not
// flushed to the disk (the one at rest is), and shown only at the scale that
// covers a view of boxWidth x boxHeight. A progressive file goes to the disk
// as it is made, never held whole: it is read back only if a zoom needs it.
struct GeneratedPreview {
    int64_t fileSize = 0;
    JpegForBox view;
};
GeneratedPreview generatePreviewFile(const Bitmap& source, const JpegOptions& opt, const std::string& outPath,
                                     int boxWidth, int boxHeight);

// The bitmap the encoder takes from the original: the bitmap of a Bitmap,
// PCX, GIF (frame 0) or PNG picture, the decoded image of a JPEG.
// Throws PictureError("Formato Inválido") for an empty picture or an icon/metafile.
// The reference is to old's own bitmap: valid while old lives unchanged.
const Bitmap& originalAsBitmap(const Picture& old);

} // namespace tavorn
