#pragma once
// qts48517-cli plan: a characterisation plan run on the part, its results as a JSON file.
#include "cli/cliapp.h"
#include "session/session.h"
#include "tasks/plan.h"

#include <string>

namespace qts::cli {

struct PlanArguments {
    std::string planFile; // empty: generated from the recipe
    tasks::PlanRecipe recipe;
    std::string temperatures; // the recipe's temperature steps as given
    std::string output;
    std::string datalog;
    std::string savePlan; // write the plan there and run nothing
    bool writeNulls = false;
    // Who moves the board: "auto" (the simulator with --simulate, else the plan's command, else
    // the operator), "operator" or "command".
    std::string positioner = "auto";
};

// The plan the arguments name or generate (no part needed); UsageError / FileError.
tasks::Plan PlanOf(const PlanArguments& args);

// Runs the plan on the connected part: the simulator moves its own board, else the plan's
// command, else the operator at the terminal (answers from env.in).
int RunPlanCommand(Session& device, const tasks::Plan& plan, const PlanArguments& args,
                   CliEnvironment& env);

} // namespace qts::cli
