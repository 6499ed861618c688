#pragma once
// A characterisation plan: the part's setup for the run, then steps, each a reference position
// (tilt X, tilt Y, rotation), a temperature, or both, with a settle time and a capture length.
// Read from a JSON file (refusals name the line) or generated from options for the usual runs:
// a sweep of one axis up and back down, the +-1 g tumble, returns to zero between steps and
// temperature steps up and down. The README's "Characterisation runs" lists the keys.
#include "tasks/setupfile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qts::tasks {

// What a step is for, which tells the results where it belongs.
enum class StepRole {
    Sweep,       // a position of an inclination sweep
    Return,      // back to zero between steps (repeatability)
    Tumble,      // a +-1 g position for the accelerations
    Temperature, // a position at one temperature step
    Check,       // a position measured again (after the nulls are written)
};
const char* StepRoleName(StepRole role);

// Where the board is meant to be; temperature empty: not controlled.
struct ReferencePosition {
    double tiltXDeg = 0.0;
    double tiltYDeg = 0.0;
    double rotationDeg = 0.0;
    std::optional<double> temperatureC;
};

struct PlanStep {
    // As the plan gives them; a value not given keeps the step before's.
    std::optional<double> tiltXDeg, tiltYDeg, rotationDeg, temperatureC;
    double settleS = 2.0;
    double captureS = 2.0;
    StepRole role = StepRole::Sweep;
    std::string label;
    int line = 0; // in the plan file; 0 when generated
    // Every value, the ones held from before included (the run starts at 0, 0, 0).
    ReferencePosition reference;
    bool Moves() const { return tiltXDeg || tiltYDeg || rotationDeg; }
};

// A program the plan names to put the board (a rotary table, a climate chamber) at each step.
// {x} {y} {rotation} {temperature} {step} in run are replaced by the step's values.
struct StepCommand {
    std::string run;
    double timeoutS = 60.0;
    std::string expect; // text the output must contain; empty: any text
};

struct Plan {
    std::string name;
    Setup setup;                 // written (in load order) and read back before the first step
    double settleBandDeg = 0.05; // the band the inclinations settle into
    double settleBandG = 0.001;  // the band the accelerations settle into
    std::optional<StepCommand> command;
    std::vector<PlanStep> steps;

    double TotalSeconds() const;
};

// The plan in text (origin names it in refusals); UsageError "origin line N: ..." for text
// that is no JSON, an unknown key, a position beyond +-90 degrees, a negative time, a wrong
// type or no steps.
Plan ParsePlanText(const std::string& text, const std::string& origin);
// FileError when the file cannot be read or is refused (the same message as ParsePlanText's).
Plan LoadPlanFile(const std::string& path);
// The plan as JSON text, in the layout ParsePlanText reads.
std::string PlanText(const Plan& plan);

// The usual runs, generated.
struct PlanRecipe {
    std::string sweepAxes;             // "x", "y" or "x,y": each swept -90..+90 and back down
    int positions = 19;                // per sweep, from -90 to +90, at least 2
    bool returns = false;              // a return to zero after each sweep position
    bool tumble = false;               // +-1 g on each acceleration axis
    std::vector<double> temperaturesC; // temperature steps in the order given (up and down)
    double settleS = 2.0;
    double captureS = 2.0;
    double settleBandDeg = 0.05;
    std::string name;
};
// UsageError when the recipe asks for nothing or for impossible values.
Plan GeneratePlan(const PlanRecipe& recipe);
// "25:65:20" -> 25, 45, 65, 45, 25; "25,45,65" as given. UsageError otherwise.
std::vector<double> ParseTemperatureSteps(const std::string& text);

// Fills each step's reference from the ones before (the first starts at 0, 0, 0).
void ResolveReferences(Plan& plan);

} // namespace qts::tasks
