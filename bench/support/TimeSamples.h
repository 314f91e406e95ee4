#pragma once

// The time of each timed step of a run, reported as percentiles: a mean
// hides the tail that a user notices (an occasional slow save or edit).
// Counters: p50_ms (the median), p99_ms (the 99th percentile) and max_ms
// (the slowest step of the run).

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace benchsupport {

class TimeSamples {
public:
    void start() { m_timer.start(); }
    // The time since start(), in seconds, kept for the percentiles.
    double stop()
    {
        const double seconds = double(m_timer.nsecsElapsed()) / 1e9;
        m_samples.push_back(seconds);
        return seconds;
    }
    void report(benchmark::State& state)
    {
        if (m_samples.empty())
            return;
        std::sort(m_samples.begin(), m_samples.end());
        auto percentile
            = [this](size_t p) { return m_samples[std::min(m_samples.size() - 1, m_samples.size() * p / 100)]; };
        state.counters["p50_ms"] = percentile(50) * 1000.0;
        state.counters["p99_ms"] = percentile(99) * 1000.0;
        state.counters["max_ms"] = m_samples.back() * 1000.0;
    }

private:
    QElapsedTimer m_timer;
    std::vector<double> m_samples;
};

} // namespace benchsupport
