#pragma once

#include <QString>

namespace brevant {

// Text from outside (a file's name, a template's, an adapter's, a device's)
// for a tooltip. QToolTip shows a text that looks like HTML as HTML (a file
// named "<img src=x>.xml" would load a picture), so the text goes in escaped,
// inside rich text that shows exactly its characters. Empty stays empty (no
// tip).
QString PlainTip(const QString& text);

// The characters a tooltip text shows, rich or plain.
QString ShownTipText(const QString& tip);

}  // namespace brevant
