// Tooltips that show texts from programs and peers exactly as written. Qt
// shows a tooltip as rich text when it guesses markup, and as plain text
// otherwise; escaping every text would show its entities ("&amp;") in the
// plain case.
#pragma once

#include <QString>

#include <string>

namespace app {

// `text` unchanged when Qt will show it plainly; else escaped inside a
// paragraph that keeps its spaces and line breaks.
QString plainTooltip(const QString& text);
QString plainTooltip(const std::string& text);
// Always as a paragraph that keeps its spaces and line breaks, so that Qt
// wraps a long text to a readable width instead of one line wider than the
// screen.
QString wrappedPlainTooltip(const QString& text);

}  // namespace app
