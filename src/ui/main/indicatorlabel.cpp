#include "ui/main/indicatorlabel.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QTimer>

#include <algorithm>

namespace qts {

IndicatorLabel::IndicatorLabel(QWidget* parent) : QLabel(parent) {}

IndicatorLabel::Look IndicatorLabel::CurrentLook() const {
    Look look;
    look.text = text();
    look.background = palette().color(backgroundRole()).rgba();
    look.foreground = palette().color(foregroundRole()).rgba();
    look.size = size();
    look.ratio = devicePixelRatioF();
    look.font = font().key();
    look.enabled = isEnabled();
    look.frameStyle = frameStyle();
    look.alignment = static_cast<int>(alignment());
    look.style = style();
    return look;
}

void IndicatorLabel::paintEvent(QPaintEvent* event) {
    if (!m_rendering) {
        const Look look = CurrentLook();
        const auto found = std::find_if(m_looks.begin(), m_looks.end(),
                                        [&look](const Picture& p) { return p.look == look; });
        if (found != m_looks.end()) {
            QPainter painter(this);
            painter.drawPixmap(0, 0, found->pixmap);
            return;
        }
        if (!m_rememberQueued) {
            m_rememberQueued = true;
            QTimer::singleShot(0, this, [this] {
                m_rememberQueued = false;
                Remember();
            });
        }
    }
    QLabel::paintEvent(event);
}

void IndicatorLabel::Remember() {
    const Look look = CurrentLook();
    if (!isVisible() || look.size.isEmpty() ||
        std::any_of(m_looks.begin(), m_looks.end(),
                    [&look](const Picture& p) { return p.look == look; })) {
        return;
    }
    QPixmap pixmap(look.size * look.ratio);
    pixmap.setDevicePixelRatio(look.ratio);
    pixmap.fill(Qt::transparent);
    m_rendering = true;
    render(&pixmap, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    m_rendering = false;
    if (m_looks.size() >= kMostLooks) {
        m_looks.clear();
    }
    m_looks.push_back({look, pixmap});
}

} // namespace qts
