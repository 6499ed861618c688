#include "app/simmotion.h"

#include "platform/clock.h"
#include "sim/simulation.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qts {

SimMotion::SimMotion(sim::Simulation& simulation, Clock& clock, QObject* parent)
    : QObject(parent), m_simulation(simulation), m_clock(clock), m_start(clock.Seconds()) {
    const sim::SimPhysics& rest = simulation.chip().Physics();
    m_restX = rest.tiltXDeg;
    m_restY = rest.tiltYDeg;
    m_restRotation = rest.rotationDeg;
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &SimMotion::Move);
    timer->start(40);
}

void SimMotion::Attitude(double t, double& tiltX, double& tiltY, double& rotation) {
    const double w = 2 * std::numbers::pi;
    tiltX = 30.0 * std::sin(w * t / 13.0);
    tiltY = 20.0 * std::sin(w * t / 9.0);
    rotation = std::remainder(12.0 * t, 360.0); // a full turn in half a minute
}

void SimMotion::Move() {
    double x = 0, y = 0, r = 0;
    Attitude(m_clock.Seconds() - m_start, x, y, r);
    sim::SimPhysics physics = m_simulation.chip().Physics();
    physics.tiltXDeg = std::clamp(m_restX + x, -90.0, 90.0);
    physics.tiltYDeg = std::clamp(m_restY + y, -90.0, 90.0);
    physics.rotationDeg = std::remainder(m_restRotation + r, 360.0);
    m_simulation.chip().SetPhysics(physics);
}

} // namespace qts
