#pragma once

#include <QByteArray>

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

namespace vestrel::test {

// Bytes that end where an unreadable page begins, so that a read past them
// faults instead of landing in the heap behind them.
class GuardedBytes
{
public:
    explicit GuardedBytes(const QByteArray &bytes)
    {
        const size_t page = 4096;
        m_size = (size_t(bytes.size()) + page - 1) / page * page + 0x20000; // past a 16-bit size
        void *at = mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (at == MAP_FAILED)
            abort();
        m_map = static_cast<char *>(at);
        const size_t readable = (size_t(bytes.size()) + page - 1) / page * page;
        mprotect(m_map + readable, m_size - readable, PROT_NONE);
        char *start = m_map + readable - size_t(bytes.size());
        memcpy(start, bytes.constData(), size_t(bytes.size()));
        m_bytes = bytes.isEmpty() ? QByteArray() : QByteArray::fromRawData(start, bytes.size());
    }
    ~GuardedBytes() { munmap(m_map, m_size); }
    GuardedBytes(const GuardedBytes &) = delete;
    GuardedBytes &operator=(const GuardedBytes &) = delete;
    const QByteArray &bytes() const { return m_bytes; }

private:
    char *m_map = nullptr;
    size_t m_size = 0;
    QByteArray m_bytes;
};

} // namespace vestrel::test
