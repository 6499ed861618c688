/*
 * Turns JSON text into a checked Plan, writes a Plan back as JSON, and generates plans from a
 * recipe. Reading has two stages: the library's parser feeds TreeBuilder, which grows a tree of
 * Nodes stamped with lines from a shared LineCounter, and PlanReader then walks the tree, checking
 * keys, types and ranges. A refusal is a UsageError naming the line, which LoadPlanFile turns into
 * a FileError. Reading and generating both end in ResolveReferences, which gives each step its
 * full position.
 */
#include "tasks/plan.h"

#include "core/regularfile.h"
#include "tasks/jsontext.h"
#include "tasks/registernames.h"
#include "tasks/taskerror.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string_view>

namespace qts::tasks {

namespace {

// 16u << 20 is 16,777,216 bytes, or 16 MiB, and applies to plan files. The step limit below is
// checked on the parsed list before the first step is built.
constexpr std::size_t kMaxPlanBytes = 16u << 20;
constexpr std::size_t kMaxSteps = 100000;

// The JSON text as a tree whose every value knows the line it began on, so a refusal can name
// it. The library's own tree keeps no positions.
struct Node {
    // The kind says which of the fields below holds the value; the others keep their defaults.
    // Check it before reading number, text, members or items.
    enum class Kind { Null, Boolean, Number, String, Object, Array };
    Kind kind = Kind::Null;
    double number = 0.0;
    bool boolean = false;
    std::string text;
    // Children are held by pointer so that a Node stays at its address while these vectors grow;
    // TreeBuilder's stack keeps raw pointers to the open ones.
    std::vector<std::pair<std::string, std::unique_ptr<Node>>> members;
    std::vector<std::unique_ptr<Node>> items;
    // Runs parallel to members: keyLines[i] belongs to members[i], and key() appends to both
    // together.
    std::vector<int> keyLines; // the line of each member's key
    int line = 0;
};

// The line of the last character the parser took that was not a blank.
struct LineCounter {
    // The line the next character stands on, moved on as soon as a newline is taken.
    int line = 1;
    int tokenLine = 1;
};

// Walks the text for the parser and counts lines on the way. The parser works on its own copies,
// so the count lives outside in a LineCounter that all copies share. Advancing any copy moves it,
// which means the text may be walked just once.
class CountingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingIterator(const char* at, LineCounter* counter) : m_at(at), m_counter(counter) {}
    reference operator*() const { return *m_at; }
    CountingIterator& operator++() {
        if (*m_at == '\n') {
            ++m_counter->line;
        } else if (*m_at != ' ' && *m_at != '\t' && *m_at != '\r') {
            m_counter->tokenLine = m_counter->line;
        }
        ++m_at;
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator before = *this;
        ++*this;
        return before;
    }
    // Equality looks at the position alone. The end iterator shares the counter but is not
    // advanced, so it adds nothing to the count.
    bool operator==(const CountingIterator& other) const { return m_at == other.m_at; }
    bool operator!=(const CountingIterator& other) const { return m_at != other.m_at; }

private:
    const char* m_at;
    LineCounter* m_counter;
};

// Receives the parser's events in document order and builds the tree from them. Returning false
// from an event stops the parse; error then holds the message for the user. After a successful
// parse, root holds the outermost value.
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
public:
    TreeBuilder(LineCounter& counter, std::string origin)
        : m_counter(counter), m_origin(std::move(origin)) {}

    std::unique_ptr<Node> root;
    std::string error;

    bool null() override { return Put(Node::Kind::Null); }
    bool boolean(bool value) override {
        Node& n = *Put(Node::Kind::Boolean);
        n.boolean = value;
        return true;
    }
    bool number_integer(number_integer_t value) override {
        return Number(static_cast<double>(value));
    }
    bool number_unsigned(number_unsigned_t value) override {
        // A double holds whole numbers exactly up to 2^53, far above the 65535 allowed for a
        // register count, so all numbers can share one field.
        return Number(static_cast<double>(value));
    }
    bool number_float(number_float_t value, const string_t& /*text*/) override {
        return Number(value);
    }
    bool string(string_t& value) override {
        Put(Node::Kind::String)->text = value;
        return true;
    }
    // JSON text has no binary values; the override exists because the interface demands it.
    bool binary(binary_t& /*value*/) override { return Put(Node::Kind::Null) != nullptr; }
    bool start_object(std::size_t /*elements*/) override {
        // The open container goes on the stack so that Put attaches the following values to it,
        // until the matching end event pops it.
        m_stack.push_back(Put(Node::Kind::Object));
        return true;
    }
    bool key(string_t& value) override {
        Node& object = *m_stack.back();
        // A repeated key is refused here, while its line is still known; a lookup in the finished
        // tree would find the first of the two and ignore the other.
        for (const auto& member : object.members) {
            if (member.first == value) {
                error = m_origin + " line " + std::to_string(m_counter.tokenLine) + ": \"" + value +
                        "\" is given twice";
                return false;
            }
        }
        // The value is still to come: the pointer stays null until the next event reaches Put. In
        // a completed parse each key has its value, so PlanReader can dereference the pointers
        // without a check.
        object.members.emplace_back(value, nullptr);
        object.keyLines.push_back(m_counter.tokenLine);
        return true;
    }
    bool end_object() override {
        m_stack.pop_back();
        return true;
    }
    bool start_array(std::size_t /*elements*/) override {
        m_stack.push_back(Put(Node::Kind::Array));
        return true;
    }
    bool end_array() override {
        m_stack.pop_back();
        return true;
    }
    bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                     const nlohmann::detail::exception& e) override {
        std::string why = e.what();
        // "[json.exception.parse_error.101] parse error at line 3, column 5: syntax error ..."
        if (const auto colon = why.find(": "); colon != std::string::npos) {
            why = why.substr(colon + 2);
        }
        // Uses the line reading has reached, as the text that failed did not become a value with a
        // line of its own.
        error = m_origin + " line " + std::to_string(m_counter.line) + ": not JSON: " + why;
        return false;
    }

private:
    bool Number(double value) {
        Put(Node::Kind::Number)->number = value;
        return true;
    }
    // Makes a node of this kind, stamps its line and hangs it where it belongs: as the root when
    // no container is open, as the value of the latest key in an object, or at the end of an
    // array. The tree owns it; the returned pointer lets the caller fill in the value or push it
    // on the stack.
    Node* Put(Node::Kind kind) {
        auto node = std::make_unique<Node>();
        node->kind = kind;
        node->line = m_counter.tokenLine;
        Node* raw = node.get();
        if (m_stack.empty()) {
            root = std::move(node);
        } else if (Node& parent = *m_stack.back(); parent.kind == Node::Kind::Object) {
            parent.members.back().second = std::move(node);
        } else {
            parent.items.push_back(std::move(node));
        }
        return raw;
    }

    LineCounter& m_counter;
    std::string m_origin;
    std::vector<Node*> m_stack;
};

// Checks the tree and turns it into a Plan. The small readers (Number, Seconds, Tilt, Text,
// Object) return a value of the right type and range or refuse it at the value's line; Step and
// Read build on them. It stops at the first fault found.
class PlanReader {
public:
    explicit PlanReader(std::string origin) : m_origin(std::move(origin)) {}

    // Does not return, so callers can use a value straight after a failed check has been ruled
    // out, with no else branch.
    [[noreturn]] void Refuse(int line, const std::string& why) const {
        throw UsageError(m_origin + " line " + std::to_string(line) + ": " + why);
    }

    // The members of an object, each key checked against those allowed.
    void CheckKeys(const Node& object, std::initializer_list<std::string_view> allowed,
                   const std::string& what) const {
        for (std::size_t i = 0; i < object.members.size(); ++i) {
            const std::string& key = object.members[i].first;
            // A misspelt optional key would otherwise be ignored and its default used unnoticed.
            // The message lists the allowed names and points to the key's own line.
            if (std::find(allowed.begin(), allowed.end(), key) == allowed.end()) {
                std::string names;
                for (const std::string_view a : allowed) {
                    names += names.empty() ? "" : ", ";
                    names += a;
                }
                std::string why = "unknown key \"" + key + "\" in ";
                why += what;
                why += " (known: ";
                why += names;
                why += ")";
                Refuse(object.keyLines[i], why);
            }
        }
    }

    // Null means the key is absent. A key given as JSON null yields a node of kind Null instead,
    // which the typed readers refuse, so "x": null is an error and not the same as leaving x out.
    static const Node* Member(const Node& object, std::string_view key) {
        for (const auto& member : object.members) {
            if (member.first == key) {
                return member.second.get();
            }
        }
        return nullptr;
    }

    double Number(const Node& node, const std::string& key) const {
        if (node.kind != Node::Kind::Number || !std::isfinite(node.number)) {
            Refuse(node.line, "\"" + key + "\" must be a number");
        }
        return node.number;
    }

    double Seconds(const Node& node, const std::string& key) const {
        const double s = Number(node, key);
        if (s < 0) {
            Refuse(node.line, "\"" + key + "\" is a time and cannot be negative");
        }
        return s;
    }

    double Tilt(const Node& node, const std::string& key) const {
        const double deg = Number(node, key);
        // Both limits are allowed: 90 and -90 pass, 90.1 is refused. Number has already ruled out
        // values that are not finite.
        if (std::fabs(deg) > 90.0) {
            Refuse(node.line, "\"" + key + "\" " + JsonNumber(deg) +
                                  " is beyond the +-90 degrees a tilt can have");
        }
        return deg;
    }

    std::string Text(const Node& node, const std::string& key) const {
        if (node.kind != Node::Kind::String) {
            Refuse(node.line, "\"" + key + "\" must be a string");
        }
        return node.text;
    }

    const Node& Object(const Node& node, const std::string& what) const {
        if (node.kind != Node::Kind::Object) {
            Refuse(node.line, what + " must be an object");
        }
        return node;
    }

    // Builds one step from its object. settleS and captureS are the plan's defaults, used where
    // the step gives no times of its own.
    PlanStep Step(const Node& node, double settleS, double captureS) const {
        const Node& object = Object(node, "a step");
        CheckKeys(object,
                  {"x", "y", "rotation", "temperature", "settle_s", "capture_s", "role", "label"},
                  "a step");
        PlanStep step;
        step.line = node.line;
        step.settleS = settleS;
        step.captureS = captureS;
        if (const Node* v = Member(object, "x")) {
            step.tiltXDeg = Tilt(*v, "x");
        }
        if (const Node* v = Member(object, "y")) {
            step.tiltYDeg = Tilt(*v, "y");
        }
        if (const Node* v = Member(object, "rotation")) {
            const double deg = Number(*v, "rotation");
            if (std::fabs(deg) > 180.0) {
                Refuse(v->line, "\"rotation\" must be from -180 to 180 degrees");
            }
            step.rotationDeg = deg;
        }
        if (const Node* v = Member(object, "temperature")) {
            const double c = Number(*v, "temperature");
            if (c < -60.0 || c > 150.0) {
                Refuse(v->line, "\"temperature\" must be from -60 to 150 degrees C");
            }
            step.temperatureC = c;
        }
        // Runs after the position and temperature have been read, since it judges the step by what
        // was set. A step with just a label or times is refused here.
        if (!step.Moves() && !step.temperatureC) {
            Refuse(node.line, "a step needs a position (x, y, rotation), a temperature or both");
        }
        if (const Node* v = Member(object, "settle_s")) {
            step.settleS = Seconds(*v, "settle_s");
        }
        if (const Node* v = Member(object, "capture_s")) {
            step.captureS = Seconds(*v, "capture_s");
        }
        // Checked on the final value, so it also catches a capture_s of 0 from the plan's
        // defaults. Such a default is accepted as long as each step overrides it.
        if (!(step.captureS > 0)) {
            Refuse(node.line, "a step's capture_s must be more than 0 s");
        }
        // Without a "role" a step that moves is a sweep, and one with a temperature alone is a
        // temperature step. A step with both counts as a sweep unless it says otherwise.
        step.role = step.Moves() ? StepRole::Sweep : StepRole::Temperature;
        if (const Node* v = Member(object, "role")) {
            const std::string role = Text(*v, "role");
            bool known = false;
            // Comparing with StepRoleName keeps the accepted words the same as those PlanText
            // writes. A new role needs an entry in this list, in that function's switch and in the
            // message below.
            for (const StepRole r : {StepRole::Sweep, StepRole::Return, StepRole::Tumble,
                                     StepRole::Temperature, StepRole::Check}) {
                if (role == StepRoleName(r)) {
                    step.role = r;
                    known = true;
                }
            }
            if (!known) {
                Refuse(v->line, "unknown role \"" + role +
                                    "\" (known: sweep, return, tumble, temperature, check)");
            }
        }
        if (const Node* v = Member(object, "label")) {
            step.label = Text(*v, "label");
        }
        return step;
    }

    // Reads the whole plan from the root. The defaults must be read before the steps, which take
    // them as arguments, and the references are resolved last, once the steps are complete and in
    // order.
    Plan Read(const Node& root) const {
        const Node& top = Object(root, "a plan");
        CheckKeys(
            top,
            {"name", "setup", "command", "settle_band_deg", "settle_band_g", "defaults", "steps"},
            "the plan");
        Plan plan;
        if (const Node* v = Member(top, "name")) {
            plan.name = Text(*v, "name");
        }
        if (const Node* v = Member(top, "setup")) {
            const Node& setup = Object(*v, "\"setup\"");
            // The entries keep the order in which the file names the registers.
            for (std::size_t i = 0; i < setup.members.size(); ++i) {
                const std::string& name = setup.members[i].first;
                const Node& value = *setup.members[i].second;
                std::int16_t row = 0;
                // RegisterRow and WriteWordFor throw UsageError without knowing the line; both are
                // caught and thrown again through Refuse, which adds it.
                try {
                    row = RegisterRow(name);
                } catch (const UsageError& e) {
                    Refuse(setup.keyLines[i], e.what());
                }
                const auto& writable = SetupRegisters();
                if (std::find(writable.begin(), writable.end(), row) == writable.end()) {
                    Refuse(setup.keyLines[i], name + " is not one of the setup's registers");
                }
                // The range check comes before the cast to a 32-bit integer below, as converting a
                // double too large for it is undefined. 12.0 passes as 12; 12.5 and 70000 are
                // refused.
                if (value.kind != Node::Kind::Number || value.number != std::floor(value.number) ||
                    std::fabs(value.number) > 65535) {
                    Refuse(value.line, name + " takes a whole count");
                }
                SetupEntry entry{row, static_cast<std::int32_t>(value.number)};
                // Called for its checks alone: the word is dropped, and a count the register does
                // not take is refused here with its line, before any step runs.
                try {
                    (void)WriteWordFor(row, std::to_string(entry.count), false);
                } catch (const UsageError& e) {
                    Refuse(value.line, e.what());
                }
                plan.setup.entries.push_back(entry);
            }
        }
        if (const Node* v = Member(top, "command")) {
            const Node& command = Object(*v, "\"command\"");
            CheckKeys(command, {"run", "timeout_s", "expect"}, "the command");
            StepCommand c;
            const Node* run = Member(command, "run");
            if (run == nullptr) {
                Refuse(command.line, "the command needs \"run\"");
            }
            c.run = Text(*run, "run");
            if (c.run.empty()) {
                Refuse(run->line, "\"run\" is empty");
            }
            if (const Node* t = Member(command, "timeout_s")) {
                c.timeoutS = Seconds(*t, "timeout_s");
                if (!(c.timeoutS > 0)) {
                    Refuse(t->line, "\"timeout_s\" must be more than 0");
                }
            }
            if (const Node* e = Member(command, "expect")) {
                c.expect = Text(*e, "expect");
            }
            plan.command = c;
        }
        // Both bands follow the same rule, more than 0, so one loop reads them and picks the field
        // by the key. An absent key leaves the Plan's own default.
        for (const auto* key : {"settle_band_deg", "settle_band_g"}) {
            if (const Node* v = Member(top, key)) {
                const double band = Number(*v, key);
                if (!(band > 0)) {
                    Refuse(v->line, std::string("\"") + key + "\" must be more than 0");
                }
                (std::string_view(key) == "settle_band_deg" ? plan.settleBandDeg
                                                            : plan.settleBandG) = band;
            }
        }
        // Used when neither the step nor "defaults" gives a time: 2 s to settle and 2 s to
        // capture.
        double settleS = 2.0;
        double captureS = 2.0;
        if (const Node* v = Member(top, "defaults")) {
            const Node& d = Object(*v, "\"defaults\"");
            CheckKeys(d, {"settle_s", "capture_s"}, "the defaults");
            if (const Node* s = Member(d, "settle_s")) {
                settleS = Seconds(*s, "settle_s");
            }
            if (const Node* c = Member(d, "capture_s")) {
                captureS = Seconds(*c, "capture_s");
            }
        }
        const Node* steps = Member(top, "steps");
        if (steps == nullptr) {
            Refuse(top.line, "the plan has no steps (\"steps\": [...])");
        }
        if (steps->kind != Node::Kind::Array) {
            Refuse(steps->line, "\"steps\" must be a list");
        }
        if (steps->items.empty()) {
            Refuse(steps->line, "the plan has no steps");
        }
        if (steps->items.size() > kMaxSteps) {
            Refuse(steps->line, "more than " + std::to_string(kMaxSteps) + " steps");
        }
        for (const auto& item : steps->items) {
            plan.steps.push_back(Step(*item, settleS, captureS));
        }
        ResolveReferences(plan);
        return plan;
    }

private:
    std::string m_origin;
};

// One decimal and a sign even for positive values, so 45 becomes "+45.0" in a step's label.
std::string Signed(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f", value);
    return text;
}

} // namespace

const char* StepRoleName(StepRole role) {
    switch (role) {
    case StepRole::Sweep:
        return "sweep";
    case StepRole::Return:
        return "return";
    case StepRole::Tumble:
        return "tumble";
    case StepRole::Temperature:
        return "temperature";
    case StepRole::Check:
        return "check";
    }
    // Reached just for a value outside the enum; the cases above return for each named role.
    return "sweep";
}

// Adds up the settle and capture times alone, so moving the part or reaching a temperature is not
// included. Two steps of 2 s and 2 s give 8 s.
double Plan::TotalSeconds() const {
    double total = 0;
    for (const PlanStep& s : steps) {
        total += s.settleS + s.captureS;
    }
    return total;
}

// Carries the position forward: an axis a step leaves out keeps the value of the step before.
// After {x: 30} and then {y: 10}, the second step's reference is x 30, y 10. The order of the
// steps therefore matters, and the references must be worked out again when steps are changed,
// added or moved.
void ResolveReferences(Plan& plan) {
    ReferencePosition at;
    for (PlanStep& step : plan.steps) {
        at.tiltXDeg = step.tiltXDeg.value_or(at.tiltXDeg);
        at.tiltYDeg = step.tiltYDeg.value_or(at.tiltYDeg);
        at.rotationDeg = step.rotationDeg.value_or(at.rotationDeg);
        // Until some step gives a temperature, the references keep the one ReferencePosition
        // starts with.
        if (step.temperatureC) {
            at.temperatureC = step.temperatureC;
        }
        step.reference = at;
    }
}

Plan ParsePlanText(const std::string& text, const std::string& origin) {
    LineCounter counter;
    TreeBuilder builder(counter, origin);
    const CountingIterator first(text.data(), &counter);
    const CountingIterator last(text.data() + text.size(), &counter);
    const bool parsed = nlohmann::json::sax_parse(first, last, &builder);
    if (!parsed || !builder.root) {
        // The builder's message is preferred because it has the line; the plain one covers a parse
        // that ended without leaving any.
        throw UsageError(builder.error.empty() ? origin + ": not JSON" : builder.error);
    }
    return PlanReader(origin).Read(*builder.root);
}

Plan LoadPlanFile(const std::string& path) {
    std::string why;
    const std::optional<std::string> text = ReadRegularFile(path, kMaxPlanBytes, why);
    if (!text) {
        throw FileError("cannot open the plan " + path + ": " + why);
    }
    try {
        // The path serves as the origin, so the message already names the file when it is rethrown
        // below.
        return ParsePlanText(*text, path);
    } catch (const UsageError& e) {
        // A plan file the run cannot use is a file error, as a setup file is.
        throw FileError(e.what());
    }
}

// Writes the plan in the form ParsePlanText reads. The ordered JSON type keeps keys as inserted,
// where the library's default type sorts them, so the setup's registers keep their order too.
// References and line numbers are left out, as reading works them out anew.
std::string PlanText(const Plan& plan) {
    nlohmann::ordered_json j;
    if (!plan.name.empty()) {
        j["name"] = plan.name;
    }
    if (!plan.setup.entries.empty()) {
        nlohmann::ordered_json setup = nlohmann::ordered_json::object();
        for (const SetupEntry& e : plan.setup.entries) {
            setup[RegisterName(e.row)] = e.count;
        }
        j["setup"] = setup;
    }
    if (plan.command) {
        // A list of pairs that each begin with a string becomes a JSON object, not an array.
        j["command"] = {{"run", plan.command->run}, {"timeout_s", plan.command->timeoutS}};
        if (!plan.command->expect.empty()) {
            j["command"]["expect"] = plan.command->expect;
        }
    }
    j["settle_band_deg"] = plan.settleBandDeg;
    j["settle_band_g"] = plan.settleBandG;
    nlohmann::ordered_json steps = nlohmann::ordered_json::array();
    for (const PlanStep& s : plan.steps) {
        nlohmann::ordered_json step;
        if (s.tiltXDeg) {
            step["x"] = *s.tiltXDeg;
        }
        if (s.tiltYDeg) {
            step["y"] = *s.tiltYDeg;
        }
        if (s.rotationDeg) {
            step["rotation"] = *s.rotationDeg;
        }
        if (s.temperatureC) {
            step["temperature"] = *s.temperatureC;
        }
        // Both times are written out for each step, so the text needs no "defaults" and reads back
        // the same whatever the built-in defaults are.
        step["settle_s"] = s.settleS;
        step["capture_s"] = s.captureS;
        step["role"] = StepRoleName(s.role);
        if (!s.label.empty()) {
            step["label"] = s.label;
        }
        steps.push_back(step);
    }
    j["steps"] = steps;
    return JsonText(j, 2) + "\n";
}

// Takes either a list, "25,50,85", used in the order given, or a ramp FROM:TO:STEP that goes there
// and back. A colon anywhere selects the ramp. "25:85:20" gives 25, 45, 65, 85, 65, 45, 25.
std::vector<double> ParseTemperatureSteps(const std::string& text) {
    const auto number = [&](std::string_view part) {
        double v = 0;
        // from_chars skips no blanks, and the end check refuses anything left after the number, so
        // "25, 50" with its space is refused. An empty part, as from a trailing comma, fails as
        // well.
        const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
        if (ec != std::errc() || end != part.data() + part.size() || !std::isfinite(v) ||
            v < -60.0 || v > 150.0) {
            throw UsageError("temperature steps \"" + text +
                             "\": each must be a number of degrees C from -60 to 150");
        }
        return v;
    };
    std::vector<std::string_view> parts;
    const char separator = text.find(':') != std::string::npos ? ':' : ',';
    std::string_view rest = text;
    for (;;) {
        const auto at = rest.find(separator);
        // With no separator left, at is npos and substr takes all that remains, so the last part
        // is added before the loop ends.
        parts.push_back(rest.substr(0, at));
        if (at == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(at + 1);
    }
    std::vector<double> steps;
    if (separator == ':') {
        if (parts.size() != 3) {
            throw UsageError("temperature steps \"" + text + "\": give FROM:TO:STEP or a list");
        }
        const double from = number(parts[0]);
        const double to = number(parts[1]);
        // The sign of the step is dropped, since the direction comes from the two ends: 85:25:20
        // and 85:25:-20 both go down.
        const double step = std::fabs(number(parts[2]));
        // The zero test comes first and keeps the division from dividing by 0. The limit also
        // keeps the quotient small enough for the int below.
        if (!(step > 0) || std::fabs(to - from) / step > 1000) {
            throw UsageError("temperature steps \"" + text +
                             "\": the step must be more than 0 "
                             "and give at most 1000 steps");
        }
        const double sign = to >= from ? 1.0 : -1.0;
        // The small addition saves the last step when rounding leaves the quotient just under a
        // whole number: 0.6 / 0.2 comes out slightly below 3 and would otherwise floor to 2.
        const int n = static_cast<int>(std::floor(std::fabs(to - from) / step + 1e-9));
        for (int i = 0; i <= n; ++i) {
            steps.push_back(from + sign * step * i);
        }
        // Adds the end when the step does not land on it: 25:80:20 gives 25, 45, 65 and then 80.
        if (steps.back() != to) {
            steps.push_back(to);
        }
        // Starts one before the end so that the turning point is not repeated. The index is signed
        // because it runs to -1; a ramp with equal ends has one entry and skips the loop.
        for (int i = static_cast<int>(steps.size()) - 2; i >= 0; --i) {
            steps.push_back(steps[static_cast<std::size_t>(i)]); // and back down
        }
    } else {
        for (const std::string_view p : parts) {
            steps.push_back(number(p));
        }
    }
    return steps;
}

// Builds the steps in a fixed order: the sweep of each axis, then the tumble, then the
// temperatures. Each step gets the recipe's settle and capture times, and any part the recipe
// leaves out adds no steps.
Plan GeneratePlan(const PlanRecipe& recipe) {
    // The finite checks are needed besides the comparisons, because a NaN is neither below 0 nor
    // equal to it and would pass them.
    if (recipe.settleS < 0 || recipe.captureS <= 0 || !std::isfinite(recipe.settleS) ||
        !std::isfinite(recipe.captureS)) {
        throw UsageError("the settle time must be 0 s or more and the capture more than 0 s");
    }
    Plan plan;
    plan.name = recipe.name;
    plan.settleBandDeg = recipe.settleBandDeg;
    const auto add = [&](std::optional<double> x, std::optional<double> y, StepRole role,
                         std::string label) {
        PlanStep s;
        s.tiltXDeg = x;
        s.tiltYDeg = y;
        s.settleS = recipe.settleS;
        s.captureS = recipe.captureS;
        s.role = role;
        s.label = std::move(label);
        plan.steps.push_back(s);
    };
    std::vector<char> axes;
    for (const char c : recipe.sweepAxes) {
        if (c == 'x' || c == 'X' || c == 'y' || c == 'Y') {
            // Setting bit 0x20 turns an ASCII capital into its small letter, X (0x58) into x
            // (0x78). Taking 0x20 away further down restores the capital for the label.
            axes.push_back(static_cast<char>(c | 0x20));
        } else if (c != ',' && c != ' ') {
            throw UsageError("the sweep takes the axes x, y or x,y");
        }
    }
    // Checked only when a sweep is asked for, so a recipe without one may leave positions at any
    // value. At least 2 are needed because the spacing below divides by positions - 1.
    if (!axes.empty() && (recipe.positions < 2 || recipe.positions > 3601)) {
        throw UsageError("a sweep has from 2 to 3601 positions");
    }
    for (const char axis : axes) {
        std::vector<double> up;
        up.reserve(static_cast<std::size_t>(recipe.positions));
        for (int i = 0; i < recipe.positions; ++i) {
            // Spreads the positions evenly with both ends included: 5 positions give -90, -45, 0,
            // 45 and 90. Multiplying before dividing makes the last one exactly 90.
            up.push_back(-90.0 + 180.0 * i / (recipe.positions - 1));
        }
        std::vector<std::pair<double, const char*>> sequence;
        sequence.reserve(2 * up.size());
        for (const double p : up) {
            sequence.emplace_back(p, "up");
        }
        // The way down repeats both ends, so 5 positions make 10 sweep steps per axis, or 20 with
        // the returns to zero. The direction in the label tells the two visits to a position
        // apart.
        for (auto it = up.rbegin(); it != up.rend(); ++it) {
            sequence.emplace_back(*it, "down");
        }
        const std::string name(1, static_cast<char>(axis - 0x20));
        for (const auto& [p, direction] : sequence) {
            const std::string label = name + " " + Signed(p) + " " + direction;
            if (axis == 'x') {
                // The other axis is set to 0 explicitly; left out, it would carry over its last
                // position through ResolveReferences.
                add(p, 0.0, StepRole::Sweep, label);
            } else {
                add(0.0, p, StepRole::Sweep, label);
            }
            // The return follows directly after its sweep step and names it in the label, so each
            // zero reading can be matched to the position before it.
            if (recipe.returns) {
                add(0.0, 0.0, StepRole::Return, "zero after " + label);
            }
        }
    }
    if (recipe.tumble) {
        add(90.0, 0.0, StepRole::Tumble, "X +1 g");
        add(-90.0, 0.0, StepRole::Tumble, "X -1 g");
        add(0.0, 90.0, StepRole::Tumble, "Y +1 g");
        add(0.0, -90.0, StepRole::Tumble, "Y -1 g");
    }
    // At each temperature the offsets at zero and the scales from +-60 degrees on each axis.
    for (const double t : recipe.temperaturesC) {
        // Unlike add, this sets a temperature as well. Each temperature makes five steps, so three
        // temperatures make 15, and all five repeat the temperature so that each step stands on
        // its own.
        const auto at = [&](double x, double y, const std::string& where) {
            PlanStep s;
            s.tiltXDeg = x;
            s.tiltYDeg = y;
            s.temperatureC = t;
            s.settleS = recipe.settleS;
            s.captureS = recipe.captureS;
            s.role = StepRole::Temperature;
            s.label = JsonNumber(t) + " C " + where;
            plan.steps.push_back(s);
        };
        at(0.0, 0.0, "zero");
        at(60.0, 0.0, "X +60");
        at(-60.0, 0.0, "X -60");
        at(0.0, 60.0, "Y +60");
        at(0.0, -60.0, "Y -60");
    }
    // Catches a recipe with no axes, no tumble and no temperatures, matching Read, which refuses
    // an empty list of steps.
    if (plan.steps.empty()) {
        throw UsageError("the plan would have no steps: give a sweep, the tumble or temperature "
                         "steps");
    }
    ResolveReferences(plan);
    return plan;
}

} // namespace qts::tasks
