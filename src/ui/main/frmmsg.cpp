#include "ui/main/frmmsg.h"

#include "ui_frmmsg.h"

namespace qts {

frmMsg::frmMsg(QWidget* parent) : QWidget(parent, Qt::Window), ui(std::make_unique<Ui::frmMsg>()) {
    ui->setupUi(this);
    QFont f = ui->lblMsg->font();
    f.setPointSizeF(f.pointSizeF() * 1.2);
    ui->lblMsg->setFont(f);
    ui->lblMsg->setText(LoadingText());
}

frmMsg::~frmMsg() = default;

QString frmMsg::LoadingText() {
    // An empty line, "LOADING...", another empty line and what is being done.
    return QStringLiteral("\nLOADING...\n\nSetting up Delay function");
}

} // namespace qts
