/*
 * Keeps bytes in a heap block used as a ring: write copies in at m_writePos, read copies out at
 * m_readPos, and both wrap at the capacity. The positions are equal in a full ring and in an empty
 * one, so m_used tells them apart.
 */
#include "device/CircularBuffer.h"

#include "platform/midi/SysCalls.h"

#include <algorithm>
#include <cstring>

CircularBuffer::CircularBuffer(int capacity)
    : m_data(static_cast<uint8_t*>(psys::heapAlloc(size_t(std::max(capacity, 0)))))
    , m_capacity(m_data ? std::max(capacity, 0) : 0)
{
}

CircularBuffer::~CircularBuffer()
{
    psys::heapFree(m_data);
}

int CircularBuffer::write(const void* data, int count)
{
    const int n = std::min(std::max(count, 0), freeSpace());
    // Leaves before the modulo below, which would divide by zero with a capacity of 0.
    if (n <= 0)
        return 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Splits the copy at the end of the block: capacity 8, position 6 and 5 bytes give 2 and 3,
    // and the position becomes 3.
    const int first = std::min(n, m_capacity - m_writePos);
    std::memcpy(m_data + m_writePos, bytes, size_t(first));
    std::memcpy(m_data, bytes + first, size_t(n - first));
    m_writePos = (m_writePos + n) % m_capacity;
    m_used.fetch_add(n);
    return n;
}

int CircularBuffer::read(void* target, int count)
{
    const int stored = used();
    if (count > stored)
        psys::outputDebugString(QStringLiteral("CircularBuffer--full\n"));
    const int n = std::min(std::max(count, 0), stored);
    if (n <= 0)
        return 0;
    if (target) {
        auto* bytes = static_cast<uint8_t*>(target);
        const int first = std::min(n, m_capacity - m_readPos);
        std::memcpy(bytes, m_data + m_readPos, size_t(first));
        std::memcpy(bytes + first, m_data, size_t(n - first));
    }
    m_readPos = (m_readPos + n) % m_capacity;
    m_used.fetch_sub(n);
    return n;
}

int CircularBuffer::used() const
{
    return m_used.load();
}

int CircularBuffer::freeSpace() const
{
    return m_capacity - m_used.load();
}
