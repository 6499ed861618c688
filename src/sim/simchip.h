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
#include "protocol/registermap.h"
#include "sim/parterrors.h"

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
inline constexpr int ENDURANCE = qts::ENDURANCE;
inline constexpr int SUPPLY_OUT = qts::SUPPLY_OUT;
inline constexpr int XACCL_OUT = qts::XACCL_OUT;
inline constexpr int YACCL_OUT = qts::YACCL_OUT;
inline constexpr int AUX_ADC = qts::AUX_ADC;
inline constexpr int TEMP_OUT = qts::TEMP_OUT;
inline constexpr int XINCL_OUT = qts::XINCL_OUT;
inline constexpr int YINCL_OUT = qts::YINCL_OUT;
inline constexpr int ROT_OUT = qts::ROT_OUT;
inline constexpr int XACCL_NULL = qts::XACCL_NULL;
inline constexpr int YACCL_NULL = qts::YACCL_NULL;
inline constexpr int XINCL_NULL = qts::XINCL_NULL;
inline constexpr int YINCL_NULL = qts::YINCL_NULL;
inline constexpr int ROT_NULL = qts::ROT_NULL;
inline constexpr int ALM_MAG1 = qts::ALM_MAG1;
inline constexpr int ALM_MAG2 = qts::ALM_MAG2;
inline constexpr int ALM_SMPL1 = qts::ALM_SMPL1;
inline constexpr int ALM_SMPL2 = qts::ALM_SMPL2;
inline constexpr int ALM_CTRL = qts::ALM_CTRL;
inline constexpr int AUX_DAC = qts::AUX_DAC;
inline constexpr int GPIO_CTRL = qts::GPIO_CTRL;
inline constexpr int MSC_CTRL = qts::MSC_CTRL;
inline constexpr int SMPL_PRD = qts::SMPL_PRD;
inline constexpr int AVG_CNT = qts::AVG_CNT;
inline constexpr int SLP_CNT = qts::SLP_CNT;
inline constexpr int STATUS = qts::STATUS;
inline constexpr int COMMAND = qts::COMMAND;
inline constexpr int Count = kRegisterCount;
} // namespace reg

// STATUS bits.
namespace status {
inline constexpr auto SupplyLow = static_cast<std::uint16_t>(FieldMask(StatusBits::LowSupply));
inline constexpr auto SupplyHigh = static_cast<std::uint16_t>(FieldMask(StatusBits::HighSupply));
// A write to a read-only register.
inline constexpr auto ControlWrite =
    static_cast<std::uint16_t>(FieldMask(StatusBits::ControlWriteFail));
// A write frame to an address with no register.
inline constexpr auto SpiWrite = static_cast<std::uint16_t>(FieldMask(StatusBits::SpiWriteFail));
inline constexpr auto SelfTestFail =
    static_cast<std::uint16_t>(FieldMask(StatusBits::SelfTestFail));
inline constexpr auto Alarm1 = static_cast<std::uint16_t>(FieldMask(StatusBits::Alarm1));
inline constexpr auto Alarm2 = static_cast<std::uint16_t>(FieldMask(StatusBits::Alarm2));
} // namespace status

// COMMAND bits; several may be given in one write and run from bit 0 upwards.
namespace command {
inline constexpr auto AutoNull = static_cast<std::uint16_t>(FieldMask(CommandBits::AutoNull));
inline constexpr auto FactoryReset = static_cast<std::uint16_t>(FieldMask(CommandBits::FactoryCal));
inline constexpr auto LatchDac = static_cast<std::uint16_t>(FieldMask(CommandBits::DacLatch));
inline constexpr auto FlashUpdate = static_cast<std::uint16_t>(FieldMask(CommandBits::FlashUpdate));
inline constexpr auto ClearStatus = static_cast<std::uint16_t>(FieldMask(CommandBits::ClearStatus));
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
    // The part's errors (offsets, scale, cross-axis, bow, hysteresis, averaging response);
    // none unless set. Setting them places the board afresh.
    void SetPartErrors(const PartErrors& errors);
    const PartErrors& Errors() const;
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
