// The colours every picker draws with (session picker, editor sheet,
// directory popup, palette): the imported terminal foreground when a colour
// set is in force, else the window's default ink; and the pickers' glass.
#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

#include <string>
#include <string_view>

#include "app/core/config/colour_contrast.h"

class QPainter;
class QWidget;

namespace app {

class Workspace;

struct PickerStyle {
    QColor ink, secondary, stroke, accent, onAccent, paneTint, background;
    bool dark = false;
    bool imported = false;
    // The pickers' surfaces (the pane tint) want light veils: a dark theme
    // on a light desktop too.
    bool onDark = false;

    static PickerStyle of(const Workspace& ws);
    // The opaque glass of the sheet, the popup and the session picker.
    QColor glass() const;
    // A text on a selected row, at `opacity` of the text on the accent where
    // that still reads on it (a row's detail and shortcut), as its glyphs
    // show it.
    QColor onAccentSoft(double opacity, const GlyphsShown& shown = {}) const;
    // The secondary ink for a small text, as its glyphs show it.
    QColor secondaryShowing(const GlyphsShown& shown) const;
    // The style sheet of a text field on the glass: no box, the ink and the
    // accent's selection.
    QString fieldSheet() const;
};

// The glass behind the sheet and the popup: the window material, opaque, with
// the theme's background over it.
void paintPickerGlass(QPainter& p, const QRectF& rect, double radius, const PickerStyle& style);
// The ultra-thin material of fields and chips.
void paintThinMaterial(QPainter& p, const QRectF& rect, double radius, const PickerStyle& style);
// A soft drop shadow under a rounded card.
void paintCardShadow(QPainter& p, const QRectF& rect, double radius, double opacity, double blur,
                     double dy);

inline QString qs(const std::string& text) {
    return QString::fromStdString(text);
}
// The system font at a size in points of the layout (96 per inch).
QFont pickerFont(double points, QFont::Weight weight = QFont::Normal);
// Spaces and tabs off both ends; line breaks stay.
std::string trimmedSpacesAndTabs(const std::string& text);

// Restyles only on a change: a new style sheet repolishes and repaints, so
// setting it from a paint on every frame would never let the window rest.
void setStyleSheetIfChanged(QWidget* widget, const QString& sheet);

// The pickers' symbols as characters of the desktop's fonts.
QString pickerSymbol(std::string_view symbol);

}  // namespace app
