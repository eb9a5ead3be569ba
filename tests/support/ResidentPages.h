#pragma once
// Fresh, never touched memory of whole pages, and which of its pages the system backs now.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <string>

namespace testsupport {

class UntouchedPages {
public:
    explicit UntouchedPages(size_t pages)
        : m_pageBytes(size_t(sysconf(_SC_PAGESIZE))), m_pages(pages)
    {
        void* map = mmap(nullptr, Bytes(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        m_start = map == MAP_FAILED ? nullptr : static_cast<unsigned char*>(map);
        // Large pages would back a whole neighbourhood at the first touch.
        if (m_start)
            madvise(m_start, Bytes(), MADV_NOHUGEPAGE);
    }
    ~UntouchedPages()
    {
        if (m_start)
            munmap(m_start, Bytes());
    }
    UntouchedPages(const UntouchedPages&) = delete;
    UntouchedPages& operator=(const UntouchedPages&) = delete;

    unsigned char* Start() const { return m_start; }
    size_t PageBytes() const { return m_pageBytes; }
    size_t Bytes() const { return m_pages * m_pageBytes; }

    // One character a page: '1' where the page is backed, '0' where it is not.
    std::string Resident() const
    {
        std::string map(m_pages, '?');
        unsigned char flags[4096];
        if (m_pages > sizeof(flags) || mincore(m_start, Bytes(), flags) != 0)
            return map;
        for (size_t page = 0; page < m_pages; ++page)
            map[page] = (flags[page] & 1) ? '1' : '0';
        return map;
    }

private:
    size_t m_pageBytes;
    size_t m_pages;
    unsigned char* m_start = nullptr;
};

} // namespace testsupport
