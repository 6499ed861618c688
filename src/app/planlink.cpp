#include "app/planlink.h"

#include "sim/simulation.h"
#include "tasks/planpositioners.h"
#include "ui/main/frmmain.h"
#include "ui/plan/frmplanrun.h"

namespace qts {

void LinkPlanWindow(frmMain& main, AppServices& services) {
    main.setPlanWindowFactory([&services](frmMain& owner) -> QWidget* {
        frmPlanRun::PositionerSource board;
        if (sim::Simulation* simulation = services.session.simulation()) {
            board = [simulation] {
                return tasks::SimulatedBoardPositioner(simulation->controls());
            };
        }
        return new frmPlanRun(services, std::move(board), &owner);
    });
}

} // namespace qts
