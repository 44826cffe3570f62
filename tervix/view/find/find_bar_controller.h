// How a terminal view uses its find bar: made on first use, hidden, pinned
// 8 points below the view's top edge and 8 from its trailing edge (at least
// 8 from the leading edge, at most 520 wide); the bar's callbacks run the
// view's search commands with the stored term and options.
//
// Main thread. The controller belongs to the view and lives as long as it.
#pragma once

#include <QObject>
#include <QPointer>
#include <string>

#include "tervix/core/search/search_engine.h"
#include "tervix/view/find/terminal_find_bar_view.h"

class QWidget;

namespace tervix {

class ViewSearchCommands;

// The last term searched in any view, shared like a find pasteboard: where
// the platform's clipboard keeps a find buffer it is that, otherwise a
// process-wide string.
class FindPasteboard {
  public:
    static std::string text();
    static void setText(const std::string& text);
};

class FindBarController : public QObject {
    Q_OBJECT

  public:
    // `view` is the terminal view the bar floats over and gets the focus
    // back on close.
    FindBarController(QWidget& view, ViewSearchCommands& commands);

    // Shows the bar (making it on first use) with the keyboard in its field.
    void showFindBar();
    void hideFindBar();
    // The find step of the bar and of the find menu actions: the bar's
    // text, else the find pasteboard's, with the bar's toggles, scrolling on.
    bool findNextStep();
    bool findPreviousStep();

    // Null until first use.
    TerminalFindBarView* findBar() const { return findBar_; }
    const std::string& findBarTerm() const { return findBarTerm_; }
    const SearchOptions& findBarOptions() const { return findBarOptions_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    TerminalFindBarView& ensureFindBar();
    void layoutFindBar();
    std::string stepTerm() const;

    QWidget& view_;
    ViewSearchCommands& commands_;
    QPointer<TerminalFindBarView> findBar_;
    std::string findBarTerm_;
    SearchOptions findBarOptions_;
};

}  // namespace tervix
