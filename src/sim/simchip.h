#pragma once
// A simulated QTS48517 that speaks only the chip's 16-bit SPI register protocol. The USB-SPI card
// and the parallel port reach it through SimUsbCards and SimParallelPort.
//
// The model (thresholds, shifts, STATUS bits, noise) is described in src/sim/README.md. In short:
// samples arrive at the period SMPL_PRD selects on the clock the chip is given, and are taken
// lazily when the chip is next touched; outputs change only when a sample arrives, except that
// SetPhysics and SetNoiseEnabled also refresh the present sample (they place the board, they do
// not move it during a sample).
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

// Register rows of the chip (the byte address is twice the row).
namespace reg {
inline constexpr int ENDURANCE = 0;
inline constexpr int SUPPLY_OUT = 1;
inline constexpr int XACCL_OUT = 2;
inline constexpr int YACCL_OUT = 3;
inline constexpr int AUX_ADC = 4;
inline constexpr int TEMP_OUT = 5;
inline constexpr int XINCL_OUT = 6;
inline constexpr int YINCL_OUT = 7;
inline constexpr int ROT_OUT = 8;
inline constexpr int XACCL_NULL = 9;
inline constexpr int YACCL_NULL = 10;
inline constexpr int XINCL_NULL = 11;
inline constexpr int YINCL_NULL = 12;
inline constexpr int ROT_NULL = 13;
inline constexpr int ALM_MAG1 = 16;
inline constexpr int ALM_MAG2 = 17;
inline constexpr int ALM_SMPL1 = 18;
inline constexpr int ALM_SMPL2 = 19;
inline constexpr int ALM_CTRL = 20;
inline constexpr int AUX_DAC = 24;
inline constexpr int GPIO_CTRL = 25;
inline constexpr int MSC_CTRL = 26;
inline constexpr int SMPL_PRD = 27;
inline constexpr int AVG_CNT = 28;
inline constexpr int SLP_CNT = 29;
inline constexpr int STATUS = 30;
inline constexpr int COMMAND = 31;
inline constexpr int Count = 32;
} // namespace reg

// STATUS bits.
namespace status {
inline constexpr std::uint16_t SupplyLow = 1u << 0;
inline constexpr std::uint16_t SupplyHigh = 1u << 1;
inline constexpr std::uint16_t ControlWrite = 1u << 2; // a write to a read-only register
inline constexpr std::uint16_t SpiWrite = 1u << 3; // a write frame to an address with no register
inline constexpr std::uint16_t SelfTestFail = 1u << 5;
inline constexpr std::uint16_t Alarm1 = 1u << 8;
inline constexpr std::uint16_t Alarm2 = 1u << 9;
} // namespace status

// COMMAND bits; several may be given in one write and run from bit 0 upwards.
namespace command {
inline constexpr std::uint16_t AutoNull = 1;
inline constexpr std::uint16_t FactoryReset = 2;
inline constexpr std::uint16_t LatchDac = 4;
inline constexpr std::uint16_t FlashUpdate = 8;
inline constexpr std::uint16_t ClearStatus = 16;
} // namespace command

// Fixed properties of the model, shared with its documentation and its tests.
inline constexpr double kSupplyLowV = 3.0;      // SupplyLow while the supply reads below this
inline constexpr double kSupplyHighV = 3.6;     // SupplyHigh while the supply reads above this
inline constexpr int kSelfTestAcclCounts = 410; // self-test shift of XACCL_OUT/YACCL_OUT (~0.1 g)
inline constexpr int kSelfTestInclCounts = 230; // self-test shift of XINCL_OUT/YINCL_OUT (5.75 dgr)
inline constexpr double kDacFullScaleV = 2.5;   // AUX_DAC 4095 gives 2.5 V
inline constexpr double kSleepSecondsPerCount = 0.5;

class SimChip {
public:
    explicit SimChip(Clock& clock, std::uint32_t seed = 48517);
    ~SimChip();
    SimChip(const SimChip&) = delete;
    SimChip& operator=(const SimChip&) = delete;

    // One SPI frame in two halves, for wiring that shifts bit by bit: BeginFrame when chip select
    // becomes active returns the word the chip shifts out during the frame (the answer to the
    // previous read frame, 0 after any other frame); EndFrame gets the 16 bits the chip received.
    std::uint16_t BeginFrame();
    void EndFrame(std::uint16_t received);
    // Both halves at once.
    std::uint16_t Exchange(std::uint16_t mosi);

    void SetPhysics(const SimPhysics& physics);
    const SimPhysics& Physics() const;
    void SetNoiseEnabled(bool enabled);
    bool NoiseEnabled() const;

    // Appends "SSSS RRRR" (sent, returned; four hex digits each) per frame to the file; empty
    // path stops tracing. False when the file cannot be opened.
    bool SetTraceFile(const std::string& path);

    // Test access. Peek gives a register's data bits as a read would now (no flags, nothing
    // consumed); Poke sets a stored register (STATUS and ENDURANCE included), masked to its
    // width; the computed outputs (SUPPLY_OUT to ROT_OUT) and the reserved rows ignore it.
    std::uint16_t PeekRegister(int row);
    void PokeRegister(int row, std::uint16_t value);

    // Digital lines DIO0 and DIO1 (line 0 or 1): the level the pin shows now, from whichever
    // function drives it (data ready over alarm output over general-purpose output), or the
    // level applied from outside when nothing drives it.
    bool DioLevel(int line);
    void SetDioInput(int line, bool level);

    // Makes the self-test fail while MSC_CTRL bit 8 is set: no shift, STATUS SelfTestFail.
    void SetSelfTestFault(bool fault);
    // A fault in the part: the outputs' new-data bit stays clear, however many samples arrive.
    void SetNewDataStuck(bool stuck);
    // True while a sleep started through SLP_CNT lasts.
    bool Asleep();
    // Switches the part off and on: stored flash contents come back (factory defaults where
    // nothing was stored), everything else starts as at power-on.
    void PowerCycle();
    // The voltage the auxiliary DAC drives, as last latched by the DAC command.
    double DacOutputVolts() const;
    // Samples taken since power-on (they are counted lazily; this brings the count up to date).
    std::int64_t SampleCount();
    // The sample period SMPL_PRD now selects, in milliseconds.
    double SamplePeriodMs() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace qts::sim
