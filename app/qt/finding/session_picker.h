// The session picker: switch to a workspace, open a saved host, create a
// workspace named by the search text, add, edit or delete saved hosts,
// delete workspaces, and switch a host's direct connection. Made afresh each
// time the store's `sessionPickerOpen` turns true; hangs from its anchor
// (the top bar's workspace button, or above the sidebar's control).
#pragma once

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "app/core/agents/program.h"
#include "app/core/finding/session_picker_rows.h"

class QLineEdit;

namespace app {

class Workspace;

class SessionPicker : public QWidget {
    Q_OBJECT
  public:
    SessionPicker(Workspace& ws, QWidget* parent);

    // `above`: the panel's bottom edge at the anchor instead of its top.
    void setAnchor(QPoint anchor, bool above);
    QLineEdit* searchField() const { return search_; }
    int selection() const { return selection_; }
    const SessionPickerRows& rows() const { return rows_; }
    QRectF panelRect() const;
    // The rectangle of a selectable row, in this widget.
    QRectF rowRect(int index) const;
    // The shortcut text a selectable row shows now, if any.
    std::optional<QString> shortcutShown(int index) const;

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    enum class LineKind { heading, row, divider };
    struct Line {
        LineKind kind;
        QString title;
        QString symbol;
        std::optional<QString> shortcut;
        int row = -1;  // the selectable index of a row
        double top = 0, height = 0;
        std::string hoverID;  // a workspace's id or a host's id
        bool selected = false;
        bool remote = false;
        // Hosts on the local VM network draw the VM's program tile.
        std::optional<Program> program;
    };
    struct Button {
        QRectF rect;
        QString symbol;
        QString help;
        std::function<void()> action;
    };

    void rebuild();
    void runSelection();
    void run(int row);
    void askDeleteSession(const SessionSnapshot& session);
    void askDeleteHost(const RemoteHost& host);
    void askDirect(const RemoteHost& host);
    std::vector<Button> buttons(const Line& line, const QRectF& rect) const;
    // Whether the row shows its shortcut text: always, but for a workspace
    // or host row under the pointer, whose buttons take that place.
    bool showsShortcut(const Line& line) const;
    QRectF listRect() const;
    double listHeight() const;

    Workspace& ws_;
    QLineEdit* search_ = nullptr;
    int selection_ = 0;
    std::string hovered_;
    SessionPickerRows rows_;
    std::vector<const SessionSnapshot*> ordered_;
    std::vector<Line> lines_;
    double contentHeight_ = 0;
    double scroll_ = 0;
    QPoint anchor_{12, 44};
    bool above_ = false;
    bool dialogOpen_ = false;
};

}  // namespace app
