#include "ui/main/cachedpanelstyle.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QStyleFactory>
#include <QStyleOptionFrame>

#include <algorithm>

namespace qts {

CachedPanelStyle::CachedPanelStyle()
    : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

void CachedPanelStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                     QPainter* painter, const QWidget* widget) const {
    const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
    // A copy is the same picture only when it lands on whole pixels unscaled.
    const QTransform& transform = painter->worldTransform();
    const bool plain = transform.type() <= QTransform::TxTranslate &&
                       transform.dx() == static_cast<int>(transform.dx()) &&
                       transform.dy() == static_cast<int>(transform.dy());
    if (element != PE_PanelLineEdit || !frame || !plain || option->rect.isEmpty()) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    PanelKey key;
    key.size = option->rect.size();
    key.state = static_cast<int>(option->state);
    key.palette = option->palette.cacheKey();
    key.lineWidth = frame->lineWidth;
    key.midLineWidth = frame->midLineWidth;
    key.features = static_cast<int>(frame->features);
    key.direction = static_cast<int>(option->direction);
    key.ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    auto found = std::find_if(m_panels.begin(), m_panels.end(),
                              [&key](const Panel& p) { return p.key == key; });
    if (found == m_panels.end()) {
        if (m_panels.size() >= kMostPanels) {
            m_panels.clear();
        }
        QPixmap pixmap(key.size * key.ratio);
        pixmap.setDevicePixelRatio(key.ratio);
        pixmap.fill(Qt::transparent);
        QStyleOptionFrame atOrigin(*frame);
        atOrigin.rect = QRect(QPoint(0, 0), key.size);
        QPainter onPanel(&pixmap);
        QProxyStyle::drawPrimitive(element, &atOrigin, &onPanel, widget);
        onPanel.end();
        m_panels.push_back({key, pixmap});
        found = std::prev(m_panels.end());
    }
    const QPixmap& panel = found->pixmap;
    painter->drawPixmap(option->rect.topLeft(), panel);
}

} // namespace qts
