// tavorn: the picture operations of Tavorn Image from the command line.
#include "cli/cli.h"
#include "picture/bitmap.h"
#include "picture/file_write.h"
#include "picture/picture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <stdexcept>

namespace tavorn::cli {

// A static inside the function is built on first use, so a Registrar constructed before main, in
// whatever order the source files are initialised, finds a list ready to take its command.
static std::vector<Command>& registry() {
    static std::vector<Command> list;
    return list;
}

Registrar::Registrar(const Command& c) { registry().push_back(c); }

// Sorts the shared list in place on each call, because registration order depends on how the
// program was linked. The names go through std::string, since comparing the bare pointers would
// order addresses, not text.
const std::vector<Command>& commands() {
    auto& list = registry();
    std::sort(list.begin(), list.end(), [](const Command& a, const Command& b) { return std::string(a.name) < b.name; });
    return list;
}

// Removes the name and its value together, so the caller can then count what is left as positions.
// The first occurrence alone is taken; a repeated option stays in args. The value is accepted as
// it stands, even when it looks like another option.
bool takeOption(Args& args, const std::string& name, std::string& value) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == name) {
            if (i + 1 >= args.size()) throw UsageError("falta o valor de " + name);
            value = args[i + 1];
            args.erase(args.begin() + long(i), args.begin() + long(i) + 2);
            return true;
        }
    }
    return false;
}

// Like takeOption, removes one occurrence; a second copy stays behind and counts as an ordinary
// argument.
bool takeFlag(Args& args, const std::string& name) {
    auto it = std::find(args.begin(), args.end(), name);
    if (it == args.end()) return false;
    args.erase(it);
    return true;
}

// Accepts an optional sign and decimal digits, nothing else: "+5" and "-12" pass, while "5 " and
// "0x5" do not. Bad form and a value out of range get different messages. The bounds are ints, so
// the final cast loses nothing.
int parseInt(const std::string& text, int lo, int hi, const std::string& what) {
    // "valor inválido para ..." agrees with any name, feminine or not.
    const auto invalid = [&] { return UsageError("valor inválido para " + what + ": " + text); };
    // Ten characters, sign included, hold at most 9,999,999,999, which fits a long long, so stoll
    // below cannot overflow.
    if (text.empty() || text.size() > 10) throw invalid();
    size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    // A sign with no digit after it would pass the loop below unexamined and make stoll throw an
    // error that is not a UsageError.
    if (i == text.size()) throw invalid();
    for (size_t k = i; k < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9') throw invalid();
    long long v = std::stoll(text);
    if (v < lo || v > hi)
        throw UsageError(what + " fora do intervalo " + std::to_string(lo) + ".." + std::to_string(hi) + ": " + text);
    return int(v);
}

std::string sizeLimitsText() {
    return "de 1 a " + tavorn::FormatThousands(uint64_t(tavorn::kMaxSide)) + " pixels por lado e no máximo " +
           tavorn::FormatThousands(uint64_t(tavorn::kMaxPixels)) + " pixels ao todo";
}

// w and h are written after every test has passed, so a throw leaves them as they were. The text
// is cut at the first x: "10x20x30" leaves "20x30" as the height, which the digits test refuses.
void parseSize(const std::string& text, int& w, int& h) {
    auto x = text.find_first_of("xX");
    if (x == std::string::npos) throw UsageError("tamanho inválido (use LARGURAxALTURA): " + text);
    // Whole numbers only; anything else names the side in the right gender.
    auto side = [&](const std::string& t, const char* invalid) {
        // Nine digits at most keep stoll in range, and a sign or a blank counts as invalid here.
        if (t.empty() || t.size() > 9 || t.find_first_not_of("0123456789") != std::string::npos)
            throw UsageError(std::string(invalid) + ": " + t + " (use LARGURAxALTURA, " + sizeLimitsText() + ")");
        return std::stoll(t);
    };
    const long long lw = side(text.substr(0, x), "largura inválida");
    const long long lh = side(text.substr(x + 1), "altura inválida");
    // The sides are tested before the product, which is computed in long long: two sides of nine
    // digits stay below 10^18 and cannot overflow it.
    if (lw < 1 || lh < 1 || lw > tavorn::kMaxSide || lh > tavorn::kMaxSide || lw * lh > tavorn::kMaxPixels)
        throw UsageError("tamanho impossível: " + text + " (" + sizeLimitsText() + ")");
    w = int(lw);
    h = int(lh);
}

// One leading "#" is optional, and exactly six hex digits must follow. "#FF8000" becomes 0xFF8000,
// which splits into 255, 128 and 0.
RgbText parseColor(const std::string& text) {
    std::string t = text;
    if (!t.empty() && t[0] == '#') t.erase(0, 1);
    if (t.size() != 6 || t.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        throw UsageError("cor inválida (use RRGGBB): " + text);
    unsigned long v = std::stoul(t, nullptr, 16);
    return {int(v >> 16 & 255), int(v >> 8 & 255), int(v & 255)};
}

// Meant to be called once the options and positions have been taken out of args, since whatever is
// still there is reported as unexpected.
void expectNoMore(const Args& args) {
    if (!args.empty()) throw UsageError("argumento inesperado: " + args.front());
}

// One path for the whole process, empty until noteFile is first called; a later call replaces it.
static std::string& notedFile() {
    static std::string file;
    return file;
}

void noteFile(const std::string& path) { notedFile() = path; }

std::string failureText(const std::exception& e) { return failureText(e, notedFile()); }

// PictureError and UsageError carry text fit for the user and pass through. Other exceptions have
// library wording, so they are replaced by a sentence naming the file, or "a imagem" when none was
// noted. length_error counts as lack of memory because a container throws it when asked for more
// than it can ever hold.
std::string failureText(const std::exception& e, const std::string& file) {
    if (dynamic_cast<const tavorn::PictureError*>(&e) || dynamic_cast<const UsageError*>(&e)) return e.what();
    const std::string subject = file.empty() ? std::string("a imagem") : file;
    if (dynamic_cast<const std::bad_alloc*>(&e) || dynamic_cast<const std::length_error*>(&e))
        return "Memória insuficiente para processar " + subject;
    return "Erro inesperado ao processar " + subject;
}

static void printHelp(std::FILE* out) {
    std::fprintf(out, "Uso: tavorn COMANDO [ARGUMENTOS]\n\nComandos:\n");
    for (const Command& c : commands()) std::fprintf(out, "%s\n", c.usage);
    std::fprintf(out, "\nSaída: 0 sucesso, 1 arquivo que não pôde ser lido ou gravado, 2 erro de uso.\n");
}

} // namespace tavorn::cli

int main(int argc, char** argv) {
    using namespace tavorn::cli;
    // Both calls affect the whole process and come before any command can run.
    tavorn::rememberFileCreationMask();
    tavorn::ignoreFileSizeSignal();
    Args args(argv + 1, argv + argc);
    if (args.empty()) {
        printHelp(stderr);
        return 2;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        printHelp(stdout);
        return 0;
    }
    const std::string name = args[0];
    // A command receives its own arguments only, without its name, so its positions start at 0.
    args.erase(args.begin());
    for (const Command& c : commands()) {
        if (name != c.name) continue;
        // Looked for anywhere among the arguments and before the run, so asking for help starts no
        // work even when the rest of the line is complete.
        if (std::find(args.begin(), args.end(), "--help") != args.end()) {
            std::printf("%s\n", c.usage);
            return 0;
        }
        // UsageError has its own handler ahead of the general one: it ends with 2 and repeats the
        // usage, while a failure during the work ends with 1 and prints one line.
        try {
            return c.run(args);
        } catch (const UsageError& e) {
            std::fprintf(stderr, "tavorn %s: %s\n%s\n", c.name, e.what(), c.usage);
            return 2;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "tavorn %s: %s\n", c.name, failureText(e).c_str());
            return 1;
        } catch (...) {
            // What was thrown has no message to read. An empty runtime_error matches none of the
            // types failureText singles out, so it yields the general "Erro inesperado" sentence
            // for the noted file.
            std::fprintf(stderr, "tavorn %s: %s\n", c.name, failureText(std::runtime_error("")).c_str());
            return 1;
        }
    }
    std::fprintf(stderr, "tavorn: comando desconhecido: %s\n", name.c_str());
    printHelp(stderr);
    return 2;
}
