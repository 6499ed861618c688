#include "app/planlink.h"

#include "sim/simcontrols.h"
#include "sim/simulation.h"
#include "ui/main/frmmain.h"
#include "ui/plan/frmplanrun.h"

namespace qts {

void LinkPlanWindow(frmMain& main, AppServices& services) {
    main.setPlanWindowFactory([&services](frmMain& owner) -> QWidget* {
        frmPlanRun::PositionerSource board;
        if (sim::Simulation* simulation = services.session.simulation()) {
            board = [simulation]() -> std::unique_ptr<tasks::Positioner> {
                sim::SimControls& controls = simulation->controls();
                return std::make_unique<tasks::FunctionPositioner>(
                    [&controls](const tasks::PlanStep& step, std::size_t) {
                        sim::SimPhysics b = controls.Board();
                        b.tiltXDeg = step.reference.tiltXDeg;
                        b.tiltYDeg = step.reference.tiltYDeg;
                        b.rotationDeg = step.reference.rotationDeg;
                        if (step.reference.temperatureC) {
                            b.temperatureC = *step.reference.temperatureC;
                        }
                        controls.SetBoard(b);
                    });
            };
        }
        return new frmPlanRun(services, std::move(board), &owner);
    });
}

} // namespace qts
