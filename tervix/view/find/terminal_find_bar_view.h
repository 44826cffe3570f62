// The find bar: a small floating panel with a search field, previous, next
// and close buttons and three option toggles. It only reports what the user
// does through its callbacks; the view decides what a search means.
//
// Return in the field goes to the next match, Shift+Return to the previous
// one, Escape closes.
//
// The bar lays its row out for whatever width it is given: the field gives
// up room first, down to a smallest useful width; then the buttons that
// have keys or matter least go, the option toggles (from the last) and then
// Previous and Next (Shift+Return and Return do the same); a toggle that is
// on stays in force while hidden. The close button goes last. Nothing is
// ever drawn over another control or outside the bar.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>

#include <QWidget>

#include "tervix/core/search/search_engine.h"

class QLineEdit;
class QToolButton;

namespace tervix {

class TerminalFindBarView : public QWidget {
    Q_OBJECT

  public:
    explicit TerminalFindBarView(QWidget* parent = nullptr);

    // Each absent callback makes its action do nothing.
    std::function<void(const std::string&)> onSearchChanged;
    std::function<void()> onFindNext;
    std::function<void()> onFindPrevious;
    std::function<void()> onClose;
    std::function<void(const SearchOptions&)> onOptionsChanged;

    QLineEdit* searchField() const { return searchField_; }
    QToolButton* previousButton() const { return previousButton_; }
    QToolButton* nextButton() const { return nextButton_; }
    QToolButton* closeButton() const { return closeButton_; }
    QToolButton* caseSensitiveButton() const { return caseSensitiveButton_; }
    QToolButton* regexButton() const { return regexButton_; }
    QToolButton* wholeWordButton() const { return wholeWordButton_; }

    SearchOptions options() const;
    std::string text() const;

    // The width with every control and the field at its full width.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    static constexpr std::size_t kButtons = 6;
    // Previous, next, the three toggles and close, as the row shows them.
    std::array<QToolButton*, kButtons> buttonsInRow() const;
    void layoutRow();
    // Return (with Shift: backwards) in the search field.
    void searchFieldAction(bool shift);
    void optionChanged();

    QLineEdit* searchField_ = nullptr;
    QToolButton* previousButton_ = nullptr;
    QToolButton* nextButton_ = nullptr;
    QToolButton* closeButton_ = nullptr;
    QToolButton* caseSensitiveButton_ = nullptr;
    QToolButton* regexButton_ = nullptr;
    QToolButton* wholeWordButton_ = nullptr;
};

}  // namespace tervix
