/*
 * Builds a modal dialog around one address: the address is turned into a pairing URL, the URL into
 * a small image with one pixel per module, and a private widget paints that image enlarged.
 * Everything is laid out once in the constructor and does not change afterwards. The widgets are
 * children of the dialog and go with it.
 */
#include "app/qt/server/pairing_code_sheet.h"

#include <QFont>
#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core/server/pairing_code.h"

namespace app {
namespace {

// The code enlarged to its square with hard module edges, inset on a white
// rounded card.
class QRCodeView : public QWidget {
  public:
    static constexpr int kSide = 220;
    // White margin on each side of the code, which makes the card 220 + 2 * 12 = 244 pixels
    // square.
    static constexpr int kInset = 12;

    explicit QRCodeView(QImage code, QWidget* parent = nullptr)
        : QWidget(parent), code_(std::move(code)) {
        setObjectName(QStringLiteral("pairCode"));
        setFixedSize(kSide + 2 * kInset, kSide + 2 * kInset);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Smoothing is wanted for the card's round corners only, so it is switched off again
        // before the code is drawn.
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(rect(), 12, 12);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        // Scales the image to the fixed square whatever its width: 25 modules, for example, come
        // out at 8.8 pixels each, so some are 8 and some 9 pixels wide.
        p.drawImage(QRect(kInset, kInset, kSide, kSide), code_);
    }

  private:
    QImage code_;
};

}  // namespace

QImage PairSheet::qrCode(const std::string& text) {
    // The qualifier is needed: inside this class a plain qrCode would find this method itself and
    // not the encoder in the namespace.
    auto code = app::qrCode(text);
    if (!code) return {};
    QImage image(code->width, code->width, QImage::Format_RGB32);
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            image.setPixel(x, y, code->at(x, y) ? 0xff000000u : 0xffffffffu);
    return image;
}

PairSheet::PairSheet(std::string address, QWidget* parent)
    : QDialog(parent), address_(std::move(address)) {
    setObjectName(QStringLiteral("pairSheet"));
    setWindowTitle(QStringLiteral("Pair Your iPhone"));
    setModal(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    auto* title = new QLabel(QStringLiteral("Pair Your iPhone"), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    titleFont.setBold(true);
    title->setFont(titleFont);
    column->addWidget(title, 0, Qt::AlignHCenter);

    // The code carries the pairing URL, while the label further down shows the bare address.
    const QImage code = qrCode(pairingURL(address_));
    // Without an image the sheet still opens, with the address as text.
    if (!code.isNull()) column->addWidget(new QRCodeView(code, this), 0, Qt::AlignHCenter);

    auto* explain = new QLabel(
        QStringLiteral("Scan with your iPhone's camera. The iPhone must be signed in to the same "
                       "Tailscale account and have the Orvane app installed."),
        this);
    explain->setWordWrap(true);
    explain->setAlignment(Qt::AlignHCenter);
    // A fixed width gives the wrapped text a definite line length, so it does not set the width of
    // the sheet by itself.
    explain->setFixedWidth(300);
    explain->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(explain, 0, Qt::AlignHCenter);

    auto* addressLabel = new QLabel(QString::fromStdString(address_), this);
    addressLabel->setObjectName(QStringLiteral("pairAddress"));
    // By default a QLabel guesses whether its text is markup; this shows the address exactly as it
    // is.
    addressLabel->setTextFormat(Qt::PlainText);
    addressLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    addressLabel->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    column->addWidget(addressLabel, 0, Qt::AlignHCenter);

    auto* done = new QPushButton(QStringLiteral("Done"), this);
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    column->addWidget(done, 0, Qt::AlignHCenter);
}

}  // namespace app
