#pragma once
// With --sim-motion the simulated board does not lie still: it sways about both axes and turns
// slowly, so the display has something to follow. This is the simulated world, not the
// program: it only changes what the simulated chip measures.
#include <QObject>

namespace qts::sim {
class Simulation;
}

namespace qts {

class Clock;

class SimMotion final : public QObject {
    Q_OBJECT
public:
    SimMotion(sim::Simulation& simulation, Clock& clock, QObject* parent = nullptr);

    // The board's attitude t seconds after the start, from the resting attitude.
    static void Attitude(double t, double& tiltX, double& tiltY, double& rotation);

private:
    void Move();

    sim::Simulation& m_simulation;
    Clock& m_clock;
    double m_start;
    double m_restX, m_restY, m_restRotation;
};

} // namespace qts
