#pragma once
// Starting outside programs: a new copy of this program, the picture editor,
// the plug-in. Always an argument list, never a shell; the program does not
// wait for them and reads nothing back.

#include <QString>
#include <QStringList>

namespace tavorn {

inline constexpr const char* kNewCopyFailedMessage = "Erro Interno\rErro ao iniciar nova instância!";

class Launcher {
public:
    virtual ~Launcher() = default;
    // Starts `program` detached in the current folder. False when it cannot be started.
    virtual bool start(const QString& program, const QStringList& args);

    // The program's own executable again, without arguments ("Novo").
    bool startNewCopy(const QString& executablePath) { return start(executablePath, {}); }
    // The editor with the picture file as one argument, blanks and all.
    bool startEditor(const QString& editorPath, const QString& file) { return start(editorPath, {file}); }
    // The plug-in with the bare file name; it inherits our current folder, where the file is.
    bool startPlugin(const QString& pluginProgram, const QString& fileName) {
        return start(pluginProgram, {fileName});
    }
};

} // namespace tavorn
