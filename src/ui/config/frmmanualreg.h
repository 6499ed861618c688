#pragma once
// "Register Information": lists all registers, reads and writes any one by name, sends the flash
// update command and prints the window. Shown without blocking the main window.
#include "ui/common/services.h"

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class frmManualReg;
}

namespace qts {

class frmManualReg : public QDialog {
    Q_OBJECT
public:
    frmManualReg(AppServices& services, QWidget* parent);
    ~frmManualReg() override;

    // Rebuilds the listing of all registers.
    void ReadAllReg();
    // The listing as built, with CR LF line ends.
    const QString& listing() const { return m_listing; }

    // True once the window was closed with its close box rather than its own button.
    bool Unloaded() const { return m_unloaded; }

    // The print job's name; the window's caption unless set.
    void setPrintDocumentName(const QString& name) { m_printDocumentName = name; }

    void cmboRegister_Click();
    void cmdRead_Click();
    void cmdWrite_Click();
    void cmdUpdateFlash_Click();
    void cmdReadALLReg_Click();
    void cmdPrint_Click();
    void cmdClose_Click();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Form_Load();
    void ApplyLayout();
    int Twips(double twips) const;

    AppServices& m_services;
    std::unique_ptr<Ui::frmManualReg> m_ui;
    QString m_listing;
    QString m_printDocumentName;
    bool m_loaded = false;
    bool m_unloaded = false;
};

} // namespace qts
