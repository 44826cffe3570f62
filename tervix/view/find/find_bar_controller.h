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

    // Shows the bar (making it on first use) with the keyboard in its
    // field. Its term, when there is one, is the selected text (with
    // prefillSelection), else the find pasteboard's; it goes into the field
    // and is searched at once. Without a term the field keeps its text.
    void showFindBar(bool prefillSelection = true);
    void hideFindBar();
    // The find step of the bar and of the find menu actions: the field's
    // text while the bar is shown, else the find pasteboard's, with the
    // bar's toggles (none without a bar), scrolling on. The term becomes the
    // find pasteboard's.
    bool findNextStep() { return performFind(true); }
    bool findPreviousStep() { return performFind(false); }
    // "Use Selection for Find": a non-empty selection becomes the find
    // pasteboard's text, then the bar opens on it.
    void useSelectionForFind();

    // Null until first use.
    TerminalFindBarView* findBar() const;
    const std::string& findBarTerm() const { return findBarTerm_; }
    const SearchOptions& findBarOptions() const { return findBarOptions_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    TerminalFindBarView& ensureFindBar();
    void followWindowColours();
    void layoutFindBar();
    bool performFind(bool next);
    // Every change of the field: the search is incremental.
    void handleFindBarSearchChanged(const std::string& text);

    QWidget& view_;
    ViewSearchCommands& commands_;
    QPointer<TerminalFindBarView> findBar_;
    // The window whose colours the bar wears, watched for their changes.
    QPointer<QWidget> watchedWindow_;
    std::string findBarTerm_;
    SearchOptions findBarOptions_;
};

}  // namespace tervix
