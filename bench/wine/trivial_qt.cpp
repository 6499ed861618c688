// The reference for the start-up: a Qt Widgets program that shows one window with a label,
// prints when it has been painted (run.sh sets that against when wine was started) and ends,
// linked as the program is.
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>

#include <chrono>
#include <cstdio>

namespace {
class FirstPaint final : public QObject {
public:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            QTimer::singleShot(0, qApp, [] {
                const std::chrono::duration<double> now =
                    std::chrono::system_clock::now().time_since_epoch();
                std::printf("ready %.6f\n", now.count());
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return false;
    }

private:
    bool m_seen = false;
};
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    FirstPaint firstPaint;
    window.installEventFilter(&firstPaint);
    window.setCentralWidget(new QLabel(QStringLiteral("QTS48517"), &window));
    window.show();
    return QApplication::exec();
}
