#include "ui/main/helpmenu.h"

#include "core/programversion.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace qts {

QString GuideText() {
    QFile file(QStringLiteral(":/guide/evaluating-a-part.md"));
    if (!file.open(QIODevice::ReadOnly)) {
        return QObject::tr("The guide is missing from this build.");
    }
    return QString::fromUtf8(file.readAll());
}

QString AboutText() {
    return QObject::tr("<p><b>QTS48517 evaluation program</b><br>Version %1</p>"
                       "<p>Reads, sets up, logs and evaluates the QTS48517 inclinometer over "
                       "its USB-SPI card or a parallel port.</p>"
                       "<p>MIT License. Copyright (c) 2026 The QTS48517 evaluation program "
                       "authors.</p>")
        .arg(QString::fromLatin1(kProgramVersion));
}

namespace {

void ShowGuide(QWidget& parent) {
    // One guide window; asked again, it comes to the front.
    if (auto* open = parent.findChild<QDialog*>(QStringLiteral("frmGuide"))) {
        open->raise();
        open->activateWindow();
        return;
    }
    auto* dialog = new QDialog(&parent);
    dialog->setObjectName(QStringLiteral("frmGuide"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QObject::tr("Evaluating a Part"));
    auto* text = new QTextBrowser(dialog);
    text->setObjectName(QStringLiteral("txtGuide"));
    text->setAccessibleName(QObject::tr("Guide to evaluating a part"));
    text->setMarkdown(GuideText());
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(text);
    layout->addWidget(buttons);
    dialog->resize(720, 640);
    dialog->show();
}

} // namespace

void AddHelpMenu(QMenuBar& bar, QWidget& parent) {
    QMenu* help = bar.addMenu(QObject::tr("&Help"));
    help->setObjectName(QStringLiteral("mnuHelp"));
    help->menuAction()->setObjectName(QStringLiteral("mnuHelpMenu"));
    help->setAccessibleName(QObject::tr("Help"));
    QAction* guide = help->addAction(QObject::tr("&Evaluating a Part"));
    guide->setObjectName(QStringLiteral("mnuGuide"));
    guide->setStatusTip(QObject::tr("How to capture, analyse and report on a part"));
    QAction* about = help->addAction(QObject::tr("&About"));
    about->setObjectName(QStringLiteral("mnuAbout"));
    about->setStatusTip(QObject::tr("The program's version and licence"));
    QObject::connect(guide, &QAction::triggered, &parent, [&parent] { ShowGuide(parent); });
    QObject::connect(about, &QAction::triggered, &parent, [&parent] {
        QMessageBox box(QMessageBox::Information, QObject::tr("About"), AboutText(),
                        QMessageBox::Ok, &parent);
        box.setObjectName(QStringLiteral("frmAbout"));
        box.setTextFormat(Qt::RichText);
        box.exec();
    });
}

} // namespace qts
