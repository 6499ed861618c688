/*
 * Turns a base board placement, a motion preset or recorded profile and the fault switches into
 * the state of the simulated hardware. Placement, motion, profile and supply dip meet in
 * PhysicsNow, which Update compares with the chip's physics and passes on only if different. Other
 * faults and noise go straight to the chip, card or port. Motion advances only when Update is
 * called, since time is read from the clock at that moment.
 */
#include "sim/simcontrols.h"

#include "sim/simlinks.h"
#include "sim/simulation.h"

#include <algorithm>
#include <cmath>

namespace qts::sim {

namespace {
constexpr int kCardSlot = 0;
}

SimControls::SimControls(Simulation& simulation, Clock& clock)
    : m_simulation(simulation), m_clock(clock), m_board(simulation.chip().Physics()),
      m_started(clock.Seconds()) {}

void SimControls::SetBoard(const SimPhysics& board) {
    m_board = board;
    Update();
}

void SimControls::SetNoise(bool on) {
    m_simulation.chip().SetNoiseEnabled(on);
}

bool SimControls::Noise() const {
    return m_simulation.chip().NoiseEnabled();
}

// The profile must go before Update, because PhysicsNow prefers it to any preset.
void SimControls::SetMotion(MotionPreset preset) {
    m_profile.reset();
    m_motion = preset;
    m_started = m_clock.Seconds();
    Update();
}

void SimControls::PlayProfile(const SimProfile& profile) {
    m_profile = profile;
    m_started = m_clock.Seconds();
    Update();
}

bool SimControls::Fault(SimFault fault) const {
    // The enum value is the index, so kAllFaults, which sizes the array, must list every
    // enumerator.
    return m_faults[static_cast<std::size_t>(fault)];
}

void SimControls::SetFault(SimFault fault, bool on) {
    bool& state = m_faults[static_cast<std::size_t>(fault)];
    // Without this return, a repeated "off" would insert the card again.
    if (state == on) {
        return;
    }
    state = on;
    switch (fault) {
    case SimFault::CardUnplugged: {
        SimUsbCards& cards = m_simulation.cards();
        if (on) {
            if (cards.Has(kCardSlot)) {
                // Read before Remove, so the same identity can be plugged back in.
                m_pulledCard = cards.Identity(kCardSlot);
            }
            cards.Remove(kCardSlot);
        } else {
            cards.Insert(kCardSlot, m_pulledCard); // a card plugged in starts from its defaults
        }
        break;
    }
    case SimFault::CardAnswersShort:
        m_simulation.cardLink().faults.answersShort = on;
        break;
    case SimFault::CardStalls:
        m_simulation.cardLink().faults.stalls = on;
        break;
    case SimFault::CardNeverAnswers:
        m_simulation.cardLink().faults.neverAnswers = on;
        break;
    case SimFault::PortGone:
        m_simulation.portLink().gone = on;
        break;
    case SimFault::SupplyDip:
        // The flag is already stored, so PhysicsNow sees it.
        Update();
        break;
    case SimFault::SelfTestFails:
        m_simulation.chip().SetSelfTestFault(on);
        break;
    case SimFault::NewDataStuck:
        m_simulation.chip().SetNewDataStuck(on);
        break;
    }
}

SimPhysics SimControls::PhysicsNow() {
    const double t = m_clock.Seconds() - m_started;
    SimPhysics p = m_board;
    if (m_profile) {
        p = m_profile->At(t);
    } else {
        const AttitudeChange c = MotionAt(m_motion, t);
        p.tiltXDeg = std::clamp(p.tiltXDeg + c.tiltXDeg, -90.0, 90.0);
        p.tiltYDeg = std::clamp(p.tiltYDeg + c.tiltYDeg, -90.0, 90.0);
        // Wraps into -180 to 180: 170 + 30 gives -160.
        p.rotationDeg = std::remainder(p.rotationDeg + c.rotationDeg, 360.0);
    }
    if (Fault(SimFault::SupplyDip)) {
        // Applies to profiles too; 3.3 V drops to 2.8 V, while 2.5 V stays.
        p.supplyV = std::min(p.supplyV, kDipSupplyV);
    }
    return p;
}

void SimControls::Update() {
    const SimPhysics p = PhysicsNow();
    const SimPhysics& now = m_simulation.chip().Physics();
    // Placing the board again takes a fresh sample; a board that has not moved keeps its own.
    if (p.tiltXDeg != now.tiltXDeg || p.tiltYDeg != now.tiltYDeg ||
        p.rotationDeg != now.rotationDeg || p.temperatureC != now.temperatureC ||
        p.supplyV != now.supplyV) {
        m_simulation.chip().SetPhysics(p);
    }
}

} // namespace qts::sim
