#include "app/commandline.h"
#include "app/startup.h"
#include "ui/common/accessibility.h"

#include <QApplication>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    const qts::CommandLine commandLine = qts::ParseCommandLine(argc, argv);
    const std::string name = argc > 0 && argv[0] ? argv[0] : "qts48517-eval";
    if (commandLine.help) {
        std::fputs(qts::HelpText(name).c_str(), stdout);
        return 0;
    }
    if (!commandLine.error.empty()) {
        std::fprintf(stderr, "%s: %s\n\n%s", name.c_str(), commandLine.error.c_str(),
                     qts::HelpText(name).c_str());
        return 2;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QTS48517 Evaluation"));
    // The main window's exit sequence ends the program, also while other windows are open.
    QApplication::setQuitOnLastWindowClosed(false);
    qts::InstallAccessibility(app, qts::ExposeIdsFromEnvironment());
    return qts::RunProgram(app, commandLine);
}
