#pragma once
// The start-up message window shown while the delay is calibrated.
#include <QWidget>

#include <memory>

namespace qts {

namespace Ui {
class frmMsg;
}

class frmMsg final : public QWidget {
    Q_OBJECT
public:
    explicit frmMsg(QWidget* parent = nullptr);
    ~frmMsg() override;

    static QString LoadingText();

private:
    std::unique_ptr<Ui::frmMsg> ui;
};

} // namespace qts
