// A colour well bound to one colour key of the configuration file (or one
// palette entry): it shows the colour in force, or nothing when none is
// set; a picked colour shows at once and is written 0.3 s after the last
// pick, so dragging through the desktop's colour dialog writes once. The
// pending write belongs to the store, not the well: a colour picked just
// before the page goes away is still written.
#pragma once

#include <QColor>
#include <QColorDialog>
#include <QPointer>
#include <QToolButton>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace app {

class Workspace;

class ConfigColorPicker : public QToolButton {
    Q_OBJECT
  public:
    static constexpr std::chrono::milliseconds kDelay{300};

    ConfigColorPicker(Workspace& ws, QString title, std::optional<std::uint32_t> hex,
                      std::string key, std::optional<int> index, QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    // The colour in force, from the reloaded configuration.
    void setHex(std::optional<std::uint32_t> hex);
    // What the well shows: the draft, else the colour in force, else the
    // transparent colour.
    QColor shown() const;
    // A colour picked in the dialog; every change counts.
    void pick(const QColor& colour);
    QColorDialog* dialog() const { return dialog_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    struct Pending {
        std::uint64_t generation = 0;
    };
    void openDialog();

    Workspace& ws_;
    QString title_;
    std::optional<std::uint32_t> hex_;
    std::string key_;
    std::optional<int> index_;
    std::optional<QColor> draft_;
    std::shared_ptr<Pending> pending_ = std::make_shared<Pending>();
    QPointer<QColorDialog> dialog_;
};

}  // namespace app
