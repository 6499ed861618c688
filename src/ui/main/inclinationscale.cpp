#include "ui/main/inclinationscale.h"

#include <QPainter>

namespace qts {

namespace {
constexpr int kTickLength = 5;
}

InclinationScale::InclinationScale(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QStringList InclinationScale::Labels() {
    return {QStringLiteral("-90"), QStringLiteral("-60"), QStringLiteral("-30"),
            QStringLiteral("0"),   QStringLiteral("+30"), QStringLiteral("+60"),
            QStringLiteral("+90")};
}

QSize InclinationScale::sizeHint() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(QStringLiteral("-90 ")) * 7, kTickLength + 2 + fm.height()};
}

void InclinationScale::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics fm(font());
    const QStringList labels = Labels();
    const int n = static_cast<int>(labels.size());
    const int w = width() - 1;
    for (int i = 0; i < n; ++i) {
        const int x = w * i / (n - 1);
        painter.drawLine(x, 0, x, kTickLength);
        const int tw = fm.horizontalAdvance(labels[i]);
        int left = x - tw / 2;
        left = std::clamp(left, 0, width() - tw);
        painter.drawText(left, kTickLength + 2 + fm.ascent(), labels[i]);
    }
}

} // namespace qts
