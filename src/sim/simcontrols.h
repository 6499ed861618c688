#pragma once
// What a bench user can do to the simulated hardware while the program runs: place the board,
// move it by a preset or a recorded profile, and switch faults on and off. Windows set the
// simulation's inputs only through this class. Everything runs on the program's one thread, so
// a change lands between two register accesses, never inside a frame.
#include "platform/clock.h"
#include "sim/boardmotion.h"
#include "sim/simchip.h"
#include "sim/simprofile.h"
#include "sim/simusbcard.h"

#include <optional>

namespace qts::sim {

class Simulation;

enum class SimFault {
    CardUnplugged,    // the card is pulled out of slot 0 ("Ezusb-0"); off plugs it back, fresh
    CardAnswersShort, // answers carry half their bytes
    CardStalls,       // every bulk request times out
    CardNeverAnswers, // commands are taken, answers time out
    PortGone,         // the parallel port reads the floating bus and drives nothing
    SupplyDip,        // the supply sags below the low-supply limit
    SelfTestFails,    // the self-test does not move the outputs and reports its failure
    NewDataStuck,     // the outputs never flag new data
};
inline constexpr SimFault kAllFaults[] = {SimFault::CardUnplugged, SimFault::CardAnswersShort,
                                          SimFault::CardStalls,    SimFault::CardNeverAnswers,
                                          SimFault::PortGone,      SimFault::SupplyDip,
                                          SimFault::SelfTestFails, SimFault::NewDataStuck};

// The supply during a dip.
inline constexpr double kDipSupplyV = kSupplyLowV - 0.2;

class SimControls {
public:
    SimControls(Simulation& simulation, Clock& clock);

    // Where the board was put; the motion moves it about this.
    void SetBoard(const SimPhysics& board);
    const SimPhysics& Board() const { return m_board; }
    void SetNoise(bool on);
    bool Noise() const;

    // A preset replaces a playing profile; both start from the moment they are chosen.
    void SetMotion(MotionPreset preset);
    MotionPreset Motion() const { return m_motion; }
    // Plays the recording from now (it replaces the board and the motion while it plays).
    void PlayProfile(const SimProfile& profile);
    bool PlayingProfile() const { return m_profile.has_value(); }
    const std::optional<SimProfile>& Profile() const { return m_profile; }

    void SetFault(SimFault fault, bool on);
    bool Fault(SimFault fault) const;

    // The board as it is now, faults included.
    SimPhysics PhysicsNow();
    // Puts the board as it is now on the chip. Called often by whoever runs the simulated world.
    void Update();

private:
    Simulation& m_simulation;
    Clock& m_clock;
    SimPhysics m_board;
    MotionPreset m_motion = MotionPreset::Still;
    std::optional<SimProfile> m_profile;
    double m_started = 0;
    bool m_faults[std::size(kAllFaults)] = {};
    SimCardIdentity m_pulledCard{};
};

} // namespace qts::sim
