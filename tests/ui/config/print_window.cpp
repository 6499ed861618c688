// Opens the register window on the simulator and presses its Print button, for the printing
// test script. Usage: print_window DOCUMENT_NAME | print_window --expect-no-printer
// Exit 0: printed without a message (or, with --expect-no-printer, the no-printer message was
// shown); 1 otherwise. Prints the window size in pixels and the screen DPI.
#include "tests/ui/simstack.h"
#include "ui/config/frmmanualreg.h"

#include <QApplication>
#include <QPushButton>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DOCUMENT_NAME | --expect-no-printer\n", argv[0]);
        return 1;
    }
    const bool expectNoPrinter = std::strcmp(argv[1], "--expect-no-printer") == 0;

    qts::test::SimStack stack;
    stack.UseUsb();
    qts::frmManualReg window(stack.services, nullptr);
    if (!expectNoPrinter) {
        window.setPrintDocumentName(QString::fromLocal8Bit(argv[1]));
    }
    window.show();
    QCoreApplication::processEvents();
    std::printf("window %d %d dpi %d\n", window.width(), window.height(), window.logicalDpiX());

    auto* print = window.findChild<QPushButton*>("cmdPrint");
    if (!print) {
        std::fprintf(stderr, "no cmdPrint\n");
        return 1;
    }
    print->click();

    for (const auto& shown : stack.prompter.shown) {
        std::printf("message: %s\n", shown.text.c_str());
    }
    if (expectNoPrinter) {
        const bool said = stack.prompter.shown.size() == 1 &&
                          stack.prompter.shown[0].text.find("No default printer") == 0;
        return said ? 0 : 1;
    }
    return stack.prompter.shown.empty() ? 0 : 1;
}
