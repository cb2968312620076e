#pragma once
// Every file the program writes goes through writeFile: a full disk, a crash or
// a size limit halfway through leaves the old file as it was.

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>

namespace tavorn {

// How far writeFile goes to keep the new file through a power cut.
enum class Durability {
    Synced,  // flushed to the disk before the rename, the folder after it
    Renamed, // only renamed into place: readers, and a crash of the program, still
             // see the old or the whole new file. For a scratch file rewritten many
             // times a second (the knob drag's "preview.jpg"), whose last version
             // is written Synced.
};

// Writes the whole file under a temporary name in the same folder, flushes it to
// the disk and renames it over path, so readers see either the old file or the
// complete new one. A file that existed keeps its permissions; a new one gets
// 0666 less the file-creation mask. A path that is a link writes the file it
// points to. Throws PictureError naming the path; the temporary file is gone.
void writeFile(const std::string& path, std::span<const uint8_t> data, Durability durability = Durability::Synced);

// writeFile for bytes that come a piece at a time (an encoder's output as it
// is made): written under a temporary name in the same folder and renamed over
// the path by commit(). Until then the old file is as it was, and a writer
// destroyed without commit() removes what it wrote. write() and commit() throw
// PictureError naming the path.
class FileWriter {
public:
    explicit FileWriter(const std::string& path, Durability durability = Durability::Synced);
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;
    void write(std::span<const uint8_t> data);
    void commit();

private:
    std::string asked_, path_, temp_;
    Durability durability_;
    mode_t mode_ = 0;
    int fd_ = -1;
    [[noreturn]] void fail();
};

// The pieces of writeFile, for a file written a little at a time (a download):
// flushes an open file's bytes to the disk; false when the disk refused them.
bool syncFile(int fd);
// Renames a complete file over path, then (Synced) syncs the folder so the new
// name outlives a crash as well; false (path untouched) when the rename fails.
bool replaceFile(const std::string& completePath, const std::string& path, Durability durability = Durability::Synced);

// The process's file-creation mask can only be read by setting it, a
// process-wide change that races with other threads creating files: read it
// once at start-up, before any thread starts.
void rememberFileCreationMask();
// Under a file-size limit (`ulimit -f`) a write past it would end the program
// with SIGXFSZ; ignored, the write fails with EFBIG like on a full disk, and
// writeFile reports it with the old file intact. Called once at start-up.
void ignoreFileSizeSignal();
// The mask remembered at start-up; without it, the one /proc reports (read
// without changing it), else 022.
mode_t fileCreationMask();

} // namespace tavorn
