/*
 * Builds one row per entry of `Command::all()`, in that order, once in the constructor; nothing is
 * read again later.
 */
#include "app/qt/settings/settings_shortcuts_pane.h"

#include <QFontDatabase>
#include <QFormLayout>
#include <QLabel>

#include "app/core/shell/keyboard_commands.h"
#include "app/qt/shell/shortcut_text.h"

namespace app {

ShortcutsPane::ShortcutsPane(QWidget* parent) : SettingsPage(parent) {
    rows_ = addSection({});
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (const Command& command : Command::all()) {
        // The length is passed along, so the title need not end in a null character.
        auto* title =
            new QLabel(QString::fromUtf8(command.title.data(), int(command.title.size())));
        title->setTextFormat(Qt::PlainText);
        auto* chord = new QLabel(chordText(command.chord));
        chord->setFont(mono);
        chord->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The form stretches only expanding fields; without this the chord would not reach the
        // right edge.
        chord->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        rows_->addRow(title, chord);
    }
}

}  // namespace app
