// Runs the test classes of the configuration windows in one executable. QTS_TEST_CLASS=<name>
// (Alarm, CalReg, GpioMisc, ManualReg, TextInput) runs one class only, so that its own functions
// can be picked on the command line.
#include <QApplication>
#include <QByteArray>

int RunFrmAlarmTests(int argc, char** argv);
int RunFrmCalRegTests(int argc, char** argv);
int RunFrmGpioMiscTests(int argc, char** argv);
int RunFrmManualRegTests(int argc, char** argv);
int RunConfigTextInputTests(int argc, char** argv);

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QByteArray only = qgetenv("QTS_TEST_CLASS");
    struct Entry {
        const char* name;
        int (*run)(int, char**);
    };
    const Entry classes[] = {{"Alarm", RunFrmAlarmTests},
                             {"CalReg", RunFrmCalRegTests},
                             {"GpioMisc", RunFrmGpioMiscTests},
                             {"ManualReg", RunFrmManualRegTests},
                             {"TextInput", RunConfigTextInputTests}};
    int failed = 0;
    for (const Entry& e : classes) {
        if (only.isEmpty() || only == e.name) {
            failed += e.run(argc, argv);
        }
    }
    return failed;
}
