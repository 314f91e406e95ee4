#pragma once
// Byte ring buffer between the MIDI input callback and the push thread.
// write/read do not lock: callers hold mutex() around them, as the transport
// needs to check the free space and write a record in one step.

#include <atomic>
#include <cstdint>
#include <mutex>

class CircularBuffer {
public:
    explicit CircularBuffer(int capacity);
    ~CircularBuffer();
    CircularBuffer(const CircularBuffer&) = delete;
    CircularBuffer& operator=(const CircularBuffer&) = delete;

    // Copies at most the free space; returns the bytes written.
    int write(const void* data, int count);
    // Copies out (or only skips, with no target) at most the used bytes;
    // returns the bytes read.
    int read(void* target, int count);
    int used() const;
    int freeSpace() const;
    int capacity() const { return m_capacity; }
    std::recursive_mutex& mutex() { return m_mutex; }

private:
    uint8_t* m_data = nullptr;
    int m_capacity = 0;
    int m_writePos = 0;
    int m_readPos = 0;
    std::atomic<int> m_used {0};
    std::recursive_mutex m_mutex;
};
