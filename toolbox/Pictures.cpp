/*
 * Each artwork picture is made once per id and pixel ratio pair and kept in a function-level
 * static map, so later requests return the stored pixmap.
 */
#include "toolbox/Pictures.h"

#include <QGuiApplication>
#include <QScreen>

#include <map>
#include <utility>

namespace toolbox {

QPixmap CachedPicture(artwork::Id id, qreal devicePixelRatio) {
    static std::map<std::pair<int, qreal>, QPixmap> cache;
    const auto key = std::make_pair(static_cast<int>(id), devicePixelRatio);
    auto found = cache.find(key);
    if (found == cache.end()) {
        found = cache.emplace(key, artwork::Picture(id, devicePixelRatio)).first;
    }
    return found->second;
}

qreal FormPixelRatio() {
    // Starting at 1.0 means no screens, or only screens below 1, give 1.0.
    qreal ratio = 1.0;
    for (const QScreen* screen : QGuiApplication::screens()) {
        ratio = qMax(ratio, screen->devicePixelRatio());
    }
    return ratio;
}

} // namespace toolbox
