#include "ui/common/windowhelpers.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <utility>

namespace qts {

HourglassGuard::HourglassGuard() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}
HourglassGuard::~HourglassGuard() {
    QApplication::restoreOverrideCursor();
}

double TwipsPerPixel(const QWidget* widget) {
    const int dpi = widget ? widget->logicalDpiX() : 96;
    return 1440.0 / (dpi > 0 ? dpi : 96);
}

int TwipsToPixels(const QWidget* widget, double twips) {
    return static_cast<int>(std::lround(twips / TwipsPerPixel(widget)));
}

double PixelsToTwips(const QWidget* widget, int pixels) {
    return pixels * TwipsPerPixel(widget);
}

void PlaceAt(QWidget* window, const QWidget* mainWindow) {
    if (window && mainWindow) {
        window->move(mainWindow->frameGeometry().topLeft());
    }
}

namespace {

const char* const kPlacesName = "qtsWindowPlaces";

// What the main window remembers for the windows placed beside it: where each one was last
// moved to in this run (by objectName), and which part of the main window to keep clear.
class WindowPlaces : public QObject {
public:
    explicit WindowPlaces(QWidget* mainWindow) : QObject(mainWindow) {
        setObjectName(QLatin1String(kPlacesName));
    }

    static WindowPlaces& Of(QWidget* mainWindow) {
        auto* places = dynamic_cast<WindowPlaces*>(mainWindow->findChild<QObject*>(
            QLatin1String(kPlacesName), Qt::FindDirectChildrenOnly));
        return places ? *places : *new WindowPlaces(mainWindow);
    }

    QPointer<QWidget> keepInView;

    // Where the window was moved to (its outer top left) and its size then.
    std::optional<QRect> Remembered(const QWidget* window) const {
        const auto it = m_moved.find(window->objectName());
        return it == m_moved.end() ? std::nullopt : std::optional<QRect>(it->second);
    }

    // Watches the window so that a move by the user is remembered when it hides.
    void Placed(QWidget* window, QPoint at) {
        m_placedAt[window] = at;
        window->removeEventFilter(this);
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = qobject_cast<QWidget*>(watched);
        if (window && event->type() == QEvent::Hide && !window->objectName().isEmpty()) {
            const auto it = m_placedAt.find(window);
            if (it != m_placedAt.end() && window->pos() != it->second) {
                m_moved[window->objectName()] = QRect(window->pos(), window->size());
            }
        } else if (window && event->type() == QEvent::Destroy) {
            m_placedAt.erase(window);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::map<QString, QRect> m_moved;
    std::map<const QObject*, QPoint> m_placedAt;
};

qint64 Overlap(const QRect& a, const QRect& b) {
    const QRect both = a.intersected(b);
    return both.isEmpty() ? 0 : static_cast<qint64>(both.width()) * both.height();
}

// The window's outer size, frame included; before its first showing it has no frame yet, so it
// is taken to get the main window's.
QSize InnerSize(const QWidget* window) {
    // A window given its size keeps it; one that was not takes the size its layout asks for.
    // Either way its layout makes it no smaller than its least size when it is shown.
    const QSize wanted = window->testAttribute(Qt::WA_Resized)
                             ? window->size()
                             : window->size().expandedTo(window->sizeHint());
    return wanted.expandedTo(window->minimumSizeHint()).expandedTo(window->minimumSize());
}

QSize FrameSize(const QWidget* window, const QWidget* mainWindow) {
    const QSize inner = InnerSize(window);
    const QSize frame = window->isVisible() || window->testAttribute(Qt::WA_WState_Created)
                            ? window->frameGeometry().size() - window->geometry().size()
                            : QSize(0, 0);
    const QSize mainFrame = mainWindow->frameGeometry().size() - mainWindow->geometry().size();
    return inner + frame.expandedTo(mainFrame);
}

} // namespace

void KeepInView(QWidget* mainWindow, QWidget* area) {
    if (mainWindow) {
        WindowPlaces::Of(mainWindow).keepInView = area;
    }
}

void PlaceBeside(QWidget* window, QWidget* mainWindow, Beside side) {
    if (!window || !mainWindow) {
        return;
    }
    WindowPlaces& places = WindowPlaces::Of(mainWindow);
    const QScreen* screen = mainWindow->screen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    const QRect main = mainWindow->frameGeometry();
    QSize size = FrameSize(window, mainWindow);
    const QSize frameExtra = size - InnerSize(window);

    if (area.isValid() && (size.width() > area.width() || size.height() > area.height())) {
        size = size.boundedTo(area.size());
        window->resize(size - frameExtra);
    }
    // Keeps the window's outer rectangle inside the area, moving it as little as possible.
    const auto inside = [&area, &size](QPoint p) {
        if (!area.isValid()) {
            return p;
        }
        p.setX(std::clamp(p.x(), area.left(), area.right() + 1 - size.width()));
        p.setY(std::clamp(p.y(), area.top(), area.bottom() + 1 - size.height()));
        return p;
    };

    if (const std::optional<QRect> moved = places.Remembered(window)) {
        if (window->minimumSize() != window->maximumSize() && moved->size() != window->size()) {
            window->resize(moved->size());
            size = moved->size() + frameExtra;
        }
        const QPoint at = inside(moved->topLeft());
        window->move(at);
        places.Placed(window, at);
        return;
    }

    // The room on each side of the main window, and where the window starts in it: level with
    // the main window's top (or left) edge, pushed into the room as far as needed.
    const std::array<Beside, 4> order =
        side == Beside::Right
            ? std::array{Beside::Right, Beside::Below, Beside::Left, Beside::Above}
            : std::array{Beside::Below, Beside::Right, Beside::Left, Beside::Above};
    // The room of the area beyond one side of `around` (the main window, or its live area).
    const auto roomBeside = [&area](Beside s, const QRect& around) {
        switch (s) {
        case Beside::Right:
            return QRect(QPoint(around.right() + 1, area.top()), area.bottomRight());
        case Beside::Below:
            return QRect(QPoint(area.left(), around.bottom() + 1), area.bottomRight());
        case Beside::Left:
            return QRect(area.topLeft(), QPoint(around.left() - 1, area.bottom()));
        case Beside::Above:
            break;
        }
        return QRect(area.topLeft(), QPoint(area.right(), around.top() - 1));
    };
    const auto room = [&](Beside s) { return roomBeside(s, main); };
    const auto startBeside = [&main](Beside s, QSize outer, const QRect& around) {
        switch (s) {
        case Beside::Right:
            return QPoint(around.right() + 1, main.top());
        case Beside::Below:
            return QPoint(main.left(), around.bottom() + 1);
        case Beside::Left:
            return QPoint(around.left() - outer.width(), main.top());
        case Beside::Above:
            break;
        }
        return QPoint(main.left(), around.top() - outer.height());
    };
    const auto start = [&](Beside s, QSize outer) { return startBeside(s, outer, main); };
    const auto within = [](QPoint p, QSize outer, const QRect& r) {
        p.setX(std::clamp(p.x(), r.left(), std::max(r.left(), r.right() + 1 - outer.width())));
        p.setY(std::clamp(p.y(), r.top(), std::max(r.top(), r.bottom() + 1 - outer.height())));
        return p;
    };
    const auto put = [&](QPoint at) {
        window->move(at);
        places.Placed(window, at);
    };
    if (!area.isValid()) {
        put(start(order[0], size));
        return;
    }

    // Whole beside the main window, on the first side with room for it.
    for (Beside s : order) {
        const QRect r = room(s);
        if (r.width() >= size.width() && r.height() >= size.height()) {
            put(within(start(s, size), size, r));
            return;
        }
    }
    // A window that can be made smaller is fitted into the first side's room that holds it at
    // its smallest.
    const QSize smallest = window->minimumSizeHint().expandedTo(window->minimumSize()) + frameExtra;
    const bool resizable = window->minimumSize() != window->maximumSize();
    for (Beside s : order) {
        const QRect r = room(s);
        if (resizable && r.width() >= smallest.width() && r.height() >= smallest.height()) {
            const QSize fitted = size.boundedTo(r.size());
            window->resize(fitted - frameExtra);
            put(within(start(s, fitted), fitted, r));
            return;
        }
    }
    // No room beside the main window: over the part of it beside its live area (the setup
    // panel beside the outputs), whole or made as small as that room, where it hides the least
    // of the main window.
    const QWidget* live = places.keepInView ? places.keepInView.data() : nullptr;
    const QRect liveArea =
        live && live->isVisible() ? QRect(live->mapToGlobal(QPoint(0, 0)), live->size()) : main;
    std::optional<std::pair<QRect, qint64>> clearOfLive;
    for (Beside s : order) {
        const QRect r = roomBeside(s, liveArea).intersected(area);
        const bool whole = r.width() >= size.width() && r.height() >= size.height();
        if (!whole &&
            !(resizable && r.width() >= smallest.width() && r.height() >= smallest.height())) {
            continue;
        }
        const QSize fitted = size.boundedTo(r.size());
        const QRect rect(within(startBeside(s, fitted, liveArea), fitted, r), fitted);
        if (!clearOfLive || Overlap(rect, main) < clearOfLive->second) {
            clearOfLive = std::pair{rect, Overlap(rect, main)};
        }
    }
    if (clearOfLive) {
        if (clearOfLive->first.size() != size) {
            window->resize(clearOfLive->first.size() - frameExtra);
        }
        put(clearOfLive->first.topLeft());
        return;
    }
    // Nowhere clear of the live area: where it hides the least of it and then of the main
    // window.
    QPoint best = inside(start(order[0], size));
    std::pair<qint64, qint64> bestCost{-1, -1};
    for (Beside s : order) {
        const QPoint at = inside(start(s, size));
        const QRect rect(at, size);
        const std::pair<qint64, qint64> cost{Overlap(rect, liveArea), Overlap(rect, main)};
        if (bestCost.first < 0 || cost < bestCost) {
            best = at;
            bestCost = cost;
        }
    }
    put(best);
}

} // namespace qts
