#pragma once
// A fresh simulated stack, a stand-in main window and a temporary current folder for each case.
#include "sim/simusbcard.h"
#include "tests/ui/simstack.h"

#include <QCoreApplication>
#include <QDir>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qts::test {

struct InterfaceFixture {
    InterfaceFixture() : previousFolder(QDir::currentPath()) {
        QDir::setCurrent(folder.path());
        mainWindow.setWindowTitle("main");
        mainWindow.setGeometry(140, 90, 400, 300);
        stack.state.OsName = "WinXP";
    }
    ~InterfaceFixture() { QDir::setCurrent(previousFolder); }

    sim::SimUsbCards& cards() { return stack.simulation.cards(); }
    std::vector<std::string> messages() const { return stack.prompter.texts(); }

    QString previousFolder;
    QTemporaryDir folder;
    SimStack stack;
    QWidget mainWindow;
};

// Clicks an option where a user does, on its circle and label: an option stretched to its
// column's width takes no clicks in the blank beyond its label, where its middle may lie.
inline void ClickOption(QRadioButton* option) {
    QStyleOptionButton style;
    style.initFrom(option);
    style.text = option->text();
    const QRect area =
        option->style()->subElementRect(QStyle::SE_RadioButtonClickRect, &style, option);
    QTest::mouseClick(option, Qt::LeftButton, Qt::NoModifier, area.center());
}

// Runs f at the next yield to the window system (the next processEvents of a loop).
inline void AtNextYield(std::function<void()> f) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(f), Qt::QueuedConnection);
}

// Runs f at the n-th yield from now (n >= 1).
inline void AtYield(int n, std::function<void()> f) {
    if (n <= 1) {
        AtNextYield(std::move(f));
        return;
    }
    AtNextYield([n, f = std::move(f)]() mutable { AtYield(n - 1, std::move(f)); });
}

} // namespace qts::test
