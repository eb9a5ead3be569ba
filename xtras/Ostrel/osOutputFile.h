// The file an entry is written to: created under the target folder through folder descriptors that
// never follow links, so that nothing outside the folder can be reached through the entry's name.
#pragma once

#include <mspack.h>

#include <string>
#include <vector>

namespace ostrel {

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Creates the target folder, the entry's folders below it and the file (truncating an existing one).
    bool Create(const std::string& target, const std::vector<std::string>& parts);
    // The descriptor to write through; ownership passes to whoever closes it.
    int Descriptor() const { return m_file; }
    void DescriptorTaken() { m_file = -1; }
    // Gives the written file the entry's date (taken as local time) and its read-only attribute.
    void Finish(const mscabd_file& entry);
    // Removes a file that could not be written whole.
    void Discard();

private:
    int m_folder = -1;
    int m_file = -1;
    std::string m_leaf;
};

} // namespace ostrel
