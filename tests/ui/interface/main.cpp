// One executable for the interface windows; each window's cases are their own test object.
#include <QApplication>
#include <QTest>

int RunUsbSelectTests(int argc, char** argv);
int RunUsbDebugTests(int argc, char** argv);
int RunPortTests(int argc, char** argv);

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int failures = 0;
    failures += RunUsbSelectTests(argc, argv);
    failures += RunUsbDebugTests(argc, argv);
    failures += RunPortTests(argc, argv);
    return failures == 0 ? 0 : 1;
}
