#pragma once
// The main window's status bar for what the USB card's debug window left running or changed:
// "USB SPI transfer loop running" with a button that stops it (the loop goes on when its window
// is hidden, and takes a whole processor core), and the data input polarity while it is not
// "Pos" (it inverts every reading over the card). Hidden while there is nothing to say.
#include <QStatusBar>

class QLabel;
class QPushButton;

namespace qts {

struct AppServices;

class CardDebugBar final : public QStatusBar {
    Q_OBJECT

public:
    CardDebugBar(AppServices& services, QWidget* parent);

private:
    void Update();

    AppServices& m_services;
    QLabel* m_polarity;
    QLabel* m_loop;
    QPushButton* m_stopLoop;
};

} // namespace qts
