#include "report/reportpreferences.h"

#include <QSettings>

#include <memory>

namespace qts {

namespace {

const QString kDutKey = QStringLiteral("report/dut");
const QString kSerialKey = QStringLiteral("report/serial");
const QString kOperatorKey = QStringLiteral("report/operator");
const QString kFolderKey = QStringLiteral("report/folder");

std::unique_ptr<QSettings> Preferences(const std::string& file) {
    if (file.empty()) {
        return std::make_unique<QSettings>();
    }
    return std::make_unique<QSettings>(QString::fromStdString(file), QSettings::IniFormat);
}

std::string Text(const QSettings& settings, const QString& key) {
    return settings.value(key).toString().toStdString();
}

} // namespace

RememberedReport ReadRememberedReport(const std::string& preferencesFile) {
    const auto settings = Preferences(preferencesFile);
    RememberedReport r;
    r.identity.dut = Text(*settings, kDutKey);
    r.identity.serial = Text(*settings, kSerialKey);
    r.identity.operatorName = Text(*settings, kOperatorKey);
    r.folder = settings->value(kFolderKey).toString();
    return r;
}

void RememberReport(const std::string& preferencesFile, const RememberedReport& remembered) {
    const auto settings = Preferences(preferencesFile);
    settings->setValue(kDutKey, QString::fromStdString(remembered.identity.dut));
    settings->setValue(kSerialKey, QString::fromStdString(remembered.identity.serial));
    settings->setValue(kOperatorKey, QString::fromStdString(remembered.identity.operatorName));
    if (!remembered.folder.isEmpty()) {
        settings->setValue(kFolderKey, remembered.folder);
    }
}

} // namespace qts
