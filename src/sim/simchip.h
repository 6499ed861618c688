#pragma once
// A simulated QTS48517 that speaks only the chip's 16-bit SPI register protocol. The USB-SPI card
// and the parallel port reach it through SimUsbCards and SimParallelPort.
#include "platform/clock.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qts::sim {

// What the simulated board is doing physically.
struct SimPhysics {
    double tiltXDeg = 12.5;
    double tiltYDeg = -3.2;
    double rotationDeg = 30.0;
    double temperatureC = 25.0;
    double supplyV = 3.30;
};

class SimChip {
public:
    explicit SimChip(Clock& clock, std::uint32_t seed = 48517);
    ~SimChip();
    SimChip(const SimChip&) = delete;
    SimChip& operator=(const SimChip&) = delete;

    // One SPI frame in two halves, for wiring that shifts bit by bit: BeginFrame when chip select
    // becomes active returns the word the chip shifts out during the frame (the answer to the
    // previous read frame); EndFrame gets the 16 bits the chip received.
    std::uint16_t BeginFrame();
    void EndFrame(std::uint16_t received);
    // Both halves at once.
    std::uint16_t Exchange(std::uint16_t mosi);

    void SetPhysics(const SimPhysics& physics);
    const SimPhysics& Physics() const;
    void SetNoiseEnabled(bool enabled);

    // Appends "SSSS RRRR" (sent, returned; four hex digits each) per frame to the file; empty
    // path stops tracing. False when the file cannot be opened.
    bool SetTraceFile(const std::string& path);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace qts::sim
