// The artwork's pictures for the forms, drawn once per device pixel ratio and kept.
#pragma once

#include <QPixmap>

#include "resources/art/Artwork.h"

namespace toolbox {

QPixmap CachedPicture(artwork::Id id, qreal devicePixelRatio);

// The ratio the forms draw their pictures at: the highest of the screens', so a window moved to a
// sharper screen stays crisp.
qreal FormPixelRatio();

} // namespace toolbox
