#pragma once

// Shared by the harnesses: libandroidfw is not instrumented, so a read past an
// input would land unseen in the heap behind it; inputs are placed against an
// unreadable page instead.

#include <QByteArray>

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

// The largest part of one input placed in a buffer.
constexpr size_t MaxPartBytes = 1 << 20;
// Past the 64 KB that a 16-bit size in a chunk can reach.
constexpr size_t GuardBytes = 1 << 17;

// MaxPartBytes of readable memory followed by GuardBytes that are not.
class GuardedBuffer
{
public:
    GuardedBuffer()
    {
        void *at = mmap(nullptr, MaxPartBytes + GuardBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (at == MAP_FAILED || mprotect(static_cast<char *>(at) + MaxPartBytes, GuardBytes, PROT_NONE) != 0)
            abort();
        m_end = static_cast<char *>(at) + MaxPartBytes;
    }
    // The bytes, ending at the unreadable page; shared by the array, not copied.
    QByteArray place(const char *data, size_t size)
    {
        char *start = m_end - size;
        memcpy(start, data, size);
        return QByteArray::fromRawData(start, static_cast<qsizetype>(size));
    }

private:
    char *m_end = nullptr;
};
