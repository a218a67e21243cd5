#include "app/layout.h"

#include <algorithm>
#include <vector>

ResizeLayout ResizeRule(int w, int h)
{
    ResizeLayout l{};
    l.page0 = {w - 84, h - 20};
    // 19 px apart, the panel's the last, 20 px from the right.
    for (int view = 0; view <= PageCount; ++view)
        l.views[view] = {w - 20 - 19 * (PageCount - view), l.page0.y()};
    l.listWidth = w; // the list is aligned to the top edge: it always spans the client width
    l.listHeight = h - 20;
    l.panelWidth = w;
    l.panelHeight = l.listHeight;
    l.checkBoxTop = h - 19;
    return l;
}

bool SizeImposed(Qt::WindowStates states, bool tiled)
{
    return tiled || states & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized);
}

bool ClientPutAtFramePlace(QPoint asked, QPoint frameAt, QMargins frame)
{
    return (frame.left() > 0 || frame.top() > 0) &&
           frameAt == asked - QPoint(frame.left(), frame.top());
}

namespace {
// Whether the areas together cover all of `r` (a window across two screens side by side is
// whole on them): strip by strip between the areas' left and right edges, the strip's cover
// from top to bottom.
bool coveredBy(const QRect& r, const QList<QRect>& areas)
{
    std::vector<int> xs{r.left(), r.right() + 1};
    for (const QRect& a : areas)
        for (int x : {a.left(), a.right() + 1})
            if (x > r.left() && x <= r.right())
                xs.push_back(x);
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
        std::vector<std::pair<int, int>> spans; // top, bottom + 1 of each area over the strip
        for (const QRect& a : areas)
            if (a.left() <= xs[i] && a.right() + 1 >= xs[i + 1])
                spans.emplace_back(a.top(), a.bottom() + 1);
        std::sort(spans.begin(), spans.end());
        int reached = r.top();
        for (const auto& [top, end] : spans)
            if (top <= reached)
                reached = std::max(reached, end);
        if (reached < r.bottom() + 1)
            return false;
    }
    return true;
}
} // namespace

QRect OntoScreens(const QRect& outer, const QList<QRect>& areas)
{
    if (areas.isEmpty() || coveredBy(outer, areas))
        return outer;
    // Overlap first; then the distance between the two, gap by gap.
    const auto apart = [&](const QRect& area) {
        const QRect both = area.intersected(outer);
        if (!both.isEmpty())
            return -qint64(both.width()) * both.height();
        const qint64 dx = std::max({0, area.left() - outer.right(), outer.left() - area.right()});
        const qint64 dy = std::max({0, area.top() - outer.bottom(), outer.top() - area.bottom()});
        return dx * dx + dy * dy;
    };
    const QRect area =
        *std::min_element(areas.begin(), areas.end(),
                          [&](const QRect& a, const QRect& b) { return apart(a) < apart(b); });
    const auto along = [](int at, int size, int from, int room) {
        return std::max(from, std::min(at, from + room - size));
    };
    return QRect(QPoint(along(outer.left(), outer.width(), area.left(), area.width()),
                        along(outer.top(), outer.height(), area.top(), area.height())),
                 outer.size());
}
