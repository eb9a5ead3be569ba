// The decompressor's view of files: the cabinet is read through plain descriptors, and the output of
// an entry is the descriptor the extraction opened for it beforehand, so that the decompressor never
// chooses a path. Writes to the output count progress and report it.
#pragma once

#include "xtras/Ostrel/osProgress.h"

#include <mspack.h>

#include <functional>

namespace ostrel {

class CabinetFiles {
public:
    CabinetFiles();
    CabinetFiles(const CabinetFiles&) = delete;
    CabinetFiles& operator=(const CabinetFiles&) = delete;

    mspack_system* System() { return &m_table.system; }

    // The next write-mode open answers `fd`, whose size is `size`; `report` receives each percent due.
    void SetOutput(int fd, uint64_t size, std::function<void(int32_t)> report);
    // Whether the last output was closed by the decompressor (else the caller still owns it).
    bool OutputTaken() const { return m_output < 0; }
    void ClearOutput();

private:
    struct Table {
        mspack_system system;
        CabinetFiles* files;
    };
    struct File;
    static CabinetFiles& From(mspack_system* system);
    static mspack_file* Open(mspack_system* self, const char* filename, int mode);
    static void Close(mspack_file* file);
    static int Read(mspack_file* file, void* buffer, int bytes);
    static int Write(mspack_file* file, void* buffer, int bytes);
    static int Seek(mspack_file* file, off_t offset, int mode);
    static off_t Tell(mspack_file* file);

    Table m_table;
    int m_output = -1;
    Progress m_progress;
    std::function<void(int32_t)> m_report;
};

} // namespace ostrel
