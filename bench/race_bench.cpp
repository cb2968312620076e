// race_bench PHOTO [REPS] [--sample PIXELS] [--avif-speed S] [--threads N] [--ssim S]
// The whole format race (JPEG, WebP, AVIF) in-process, with the target measured
// as `tavorn race` does when no --ssim is given, then the formats' own
// command-line encoders once each at the qualities the race chose (cjpeg and
// cwebp from a PPM, avifenc from a PNG, each writing its file), interleaved.
// Prints the medians and the ratio of the race to the three tools together.
#include "bench_support.h"
#include "picture/file_write.h"
#include "picture/parallel_for.h"
#include "picture/picture.h"
#include "workbench/format_race.h"
#include "workbench/jpeg_generation.h"
#include "workbench/ssim.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <ctime>
#include <sys/resource.h>

#include <unistd.h>

using namespace tavorn;
using bench::Clock;
using bench::median;
using bench::msSince;

namespace {

// Measures the format race and the command-line encoders in the same rounds, by wall clock and by
// processor time. Normally main writes the tools' input files, then each round runs raceFormats
// and one tool per entry at that entry's quality; the times gather in maps keyed by format name
// until the medians are taken. With --parts it runs timeParts once instead and stops. childCpuMs
// is a running total over children that have ended and been waited for, so it is read before and
// after each tool and subtracted.
double childCpuMs() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// Processor time of this process over all its threads, so it can pass the wall time: four threads
// busy for 100 ms add about 400 ms. Child processes are not in it, which is why the tools need
// childCpuMs.
double ownCpuMs() { return double(std::clock()) * 1000.0 / CLOCKS_PER_SEC; }

// One exact step of each format on the whole picture, each part timed alone.
void timeParts(const Bitmap& source, const RaceOptions& options) {
    // Taken once, outside the loop, so the third part times only the luma of the decoded picture
    // and the comparison.
    const std::vector<uint8_t> luma = lumaPlane(source);
    for (RaceFormat f : {RaceFormat::Jpeg, RaceFormat::Webp, RaceFormat::Avif}) {
        auto t = Clock::now();
        double c = ownCpuMs();
        const Bytes file = encodeForRace(source, f, 70, options);
        const double enc = msSince(t), encCpu = ownCpuMs() - c;
        // Both clocks restart together before each part; otherwise the decoding would also be
        // charged for the encoding.
        t = Clock::now(), c = ownCpuMs();
        const Bitmap back = decodeRaceFile(f, ByteView(file.data(), file.size()));
        const double dec = msSince(t), decCpu = ownCpuMs() - c;
        t = Clock::now(), c = ownCpuMs();
        const std::vector<uint8_t> l = lumaPlane(back);
        // Only the time of the comparison is wanted here, so the score is dropped.
        ssimOfPlanes(luma.data(), l.data(), source.width(), source.height());
        std::printf("%s: codificar %.0f ms (cpu %.0f), decodificar %.0f ms (cpu %.0f), luma+SSIM %.0f ms (cpu %.0f)\n",
                    raceFormatName(f), enc, encCpu, dec, decCpu, msSince(t), ownCpuMs() - c);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "uso: race_bench FOTO [REPS] [--sample PIXELS] [--avif-speed S] [--threads N] [--ssim S]\n");
        return 2;
    }
    const std::string photo = argv[1];
    int reps = 5;
    RaceOptions options;
    bool ssimGiven = false, parts = false;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        // Steps i onto the value, so the loop's own ++i then passes over it: for "--threads 4" the
        // 4 is not read again as REPS. A flag at the very end of the line gets "0".
        auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string("0"); };
        if (a == "--sample") options.samplePixels = std::atoll(next().c_str());
        else if (a == "--avif-speed") options.avifSpeed = std::atoi(next().c_str());
        else if (a == "--threads") options.threads = unsigned(std::atoi(next().c_str()));
        else if (a == "--parts") parts = true;
        else if (a == "--ssim") options.ssim = std::atof(next().c_str()), ssimGiven = true;
        else reps = std::atoi(a.c_str());
    }
    const Picture old = Picture::load(photo);
    const Bitmap& source = originalAsBitmap(old);
    // Leaves before the target is measured and before the tools' folder and input files are made,
    // as timeParts needs none of them.
    if (parts) {
        timeParts(source, options);
        return 0;
    }
    if (!ssimGiven) options.ssim = defaultRaceSsim(source); // for the heading; each run measures it again

    const char* tmp = std::getenv("TMPDIR");
    // The user number in the name keeps two users of a shared /tmp out of each other's files.
    const std::string dir = std::string(tmp ? tmp : "/tmp") + "/race-bench-" + std::to_string(getuid());
    bench::runQuietly({"mkdir", "-p", dir});
    const std::string ppm = dir + "/photo.ppm", png = dir + "/photo.png";
    {
        // Both input files are written before the first timed round, so making them counts for
        // neither side. The enclosing block frees these large buffers before the race begins.
        std::string header = "P6\n" + std::to_string(source.width()) + " " + std::to_string(source.height()) + "\n255\n";
        Bytes data(header.begin(), header.end());
        // A 24-bit source is used in place and rgb stays empty; other depths are converted. px
        // refers to one or the other, so rgb has to live as long as px.
        const Bitmap rgb = source.bpp() == 24 ? Bitmap() : source.toRgb24();
        const Bitmap& px = source.bpp() == 24 ? source : rgb;
        // P6 has no padding between rows, so this single block copy relies on the bitmap's rows
        // lying directly one after another.
        data.insert(data.end(), px.data(), px.data() + px.byteCount());
        writeFile(ppm, data);
        const Bytes p = encodePng(px, PngOptions{1, PngFilter::Up, false, std::nullopt});
        writeFile(png, p);
    }

    // A thread count of 0 is shown as hardwareThreads().
    std::printf("foto %dx%d, SSIM alvo %.4f, cópia reduzida %lld pixels, AVIF velocidade %d, %u threads\n",
                source.width(), source.height(), options.ssim, (long long)options.samplePixels, options.avifSpeed,
                options.threads ? options.threads : hardwareThreads());
    std::vector<double> raceMs, raceCpu;
    std::map<std::string, std::vector<double>> formatMs, toolMs, toolCpu;
    RaceResult last;
    for (int r = 0; r < reps; ++r) {
        const auto t0 = Clock::now();
        const double c0 = ownCpuMs();
        // As the command does: the workbench's JPEG at 80 sets the target and joins the race.
        RaceOptions raced = options;
        // Runs after t0 and c0 are read, so measuring the target is part of the race's time. With
        // --ssim both the measurement and the ready-made JPEG are left out.
        if (!ssimGiven) {
            RaceKnownFile jpeg = workbenchJpegAtEighty(source);
            // Read before the move on the next line, which hands jpeg over to the list.
            raced.ssim = jpeg.ssim;
            raced.known.push_back(std::move(jpeg));
        }
        last = raceFormats(source, raced);
        raceMs.push_back(msSince(t0));
        raceCpu.push_back(ownCpuMs() - c0);
        for (const RaceEntry& e : last.entries) formatMs[raceFormatName(e.format)].push_back(e.milliseconds);
        // The tools start only after the race's times are stored. Running them within the same
        // round lets a slow spell of the machine fall on both sides.
        for (const RaceEntry& e : last.entries) {
            const std::string q = std::to_string(e.quality);
            // Turns quality 0 to 100 into a quantizer from 63 down to 0, rounded to nearest by the
            // +50. Quality 80 gives (20 * 63 + 50) / 100 = 13. Passing it as both --min and --max
            // leaves avifenc no range to choose from.
            const int quantizer = ((100 - e.quality) * 63 + 50) / 100;
            std::vector<std::string> cmd;
            switch (e.format) {
            case RaceFormat::Jpeg:
                cmd = {"cjpeg", "-quality", q, "-progressive", "-outfile", dir + "/peer.jpg", ppm};
                break;
            case RaceFormat::Webp: cmd = {"cwebp", "-quiet", "-q", q, ppm, "-o", dir + "/peer.webp"}; break;
            case RaceFormat::Avif:
                // The speed follows --avif-speed, but avifenc gets 2 jobs whatever --threads says.
                cmd = {"avifenc", "-s", std::to_string(options.avifSpeed), "-j", "2", "-r", "full", "-y", "420",
                       "--min", std::to_string(quantizer), "--max", std::to_string(quantizer), png, dir + "/peer.avif"};
                break;
            }
            const auto t1 = Clock::now();
            const double c1 = childCpuMs();
            // A tool that fails ends the whole run, since the totals below need a time from each
            // tool.
            if (!bench::runQuietly(cmd)) {
                std::fprintf(stderr, "falhou: %s\n", cmd[0].c_str());
                return 1;
            }
            toolMs[raceFormatName(e.format)].push_back(msSince(t1));
            toolCpu[raceFormatName(e.format)].push_back(childCpuMs() - c1);
        }
    }
    double toolsTotal = 0, toolsCpu = 0;
    // Quality, size and SSIM in these rows come from the last round, while the times are medians
    // over all rounds.
    for (const RaceEntry& e : last.entries) {
        const std::string name = raceFormatName(e.format);
        const double tm = median(toolMs[name]);
        toolsTotal += tm;
        toolsCpu += median(toolCpu[name]);
        // An entry without a lowerSsim prints 0.0000 in the q-1 place.
        std::printf("%s\tq %d\t%zu bytes\tSSIM %.4f (q-1: %.4f)\t%d exatas + %d reduzidas\tcorrida %.0f ms\t%s %.0f ms\n",
                    name.c_str(), e.quality, e.file.size(), e.ssim, e.lowerSsim.value_or(0), e.fullEncodes,
                    e.sampleEncodes, median(formatMs[name]), name == "jpeg" ? "cjpeg" : name == "webp" ? "cwebp" : "avifenc",
                    tm);
    }
    const double race = median(raceMs);
    // The tools' figure is the sum of their separate medians, not the median of the sums. A race
    // of 1200 ms against 400, 300 and 100 ms gives 1200 / 800 = 1.50.
    std::printf("corrida inteira: mediana %.0f ms (%d execuções); as três ferramentas juntas %.0f ms; razão %.2f\n",
                race, reps, toolsTotal, race / toolsTotal);
    const double cpu = median(raceCpu);
    std::printf("tempo de processador: corrida %.0f ms, as três ferramentas %.0f ms; razão %.2f\n", cpu, toolsCpu,
                cpu / toolsCpu);
    return 0;
}
