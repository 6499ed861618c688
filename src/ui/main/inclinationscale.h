#pragma once
// The static scale under the inclination bars: seven ticks, -90 to +90 degrees every 30.
#include <QWidget>

namespace qts {

class InclinationScale final : public QWidget {
    Q_OBJECT
public:
    explicit InclinationScale(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static QStringList Labels();

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace qts
