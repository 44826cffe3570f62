#include "app/qt/widgets/spinner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <set>

namespace app {
namespace {

QElapsedTimer& spinnerClock() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock;
}

// 30 frames a second turn a thin arc smoothly; more only costs repaints.
constexpr int kFrameMs = 33;

// One timer paces every turning spinner, so they repaint in one pass per
// frame; it runs only while a spinner is shown.
std::set<Spinner*>& turning() {
    static std::set<Spinner*> spinners;
    return spinners;
}

QTimer& frames() {
    static QPointer<QTimer> timer;
    if (!timer) {
        timer = new QTimer(QCoreApplication::instance());
        timer->setInterval(kFrameMs);
        QObject::connect(timer, &QTimer::timeout, [] {
            for (Spinner* s : turning()) s->update();
        });
    }
    return *timer;
}

}  // namespace

Spinner::Spinner(QColor ink, QColor softInk, QWidget* parent) : QWidget(parent), ink_(ink), soft_(softInk) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

Spinner::~Spinner() { stopTurning(); }

void Spinner::setColours(QColor ink, QColor softInk) {
    if (ink == ink_ && softInk == soft_) return;
    ink_ = ink;
    soft_ = softInk;
    update();
}

bool Spinner::spinning() const { return turning().count(const_cast<Spinner*>(this)) > 0; }

double Spinner::angle() { return double(spinnerClock().elapsed() % 1000) * 0.36; }

// A spinner hidden with its row, its bar or its window stops repainting.
void Spinner::showEvent(QShowEvent*) {
    turning().insert(this);
    if (!frames().isActive()) frames().start();
}

void Spinner::hideEvent(QHideEvent*) { stopTurning(); }

void Spinner::stopTurning() {
    if (turning().erase(this) && turning().empty()) frames().stop();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(width(), height());
    const QRectF circle((width() - side) / 2 + 1.8, (height() - side) / 2 + 1.8, side - 3.6, side - 3.6);
    QColor track = soft_;
    track.setAlphaF(track.alphaF() * 0.2);
    p.setPen(QPen(track, 1.6));
    p.drawEllipse(circle);
    p.translate(circle.center());
    p.rotate(angle());
    p.translate(-circle.center());
    p.setPen(QPen(ink_, 1.6, Qt::SolidLine, Qt::RoundCap));
    // Qt's angles run counter-clockwise from three o'clock; the arc starts
    // at twelve and covers 35 % of the circle clockwise.
    p.drawArc(circle, 90 * 16, int(-0.35 * 360 * 16));
}

}  // namespace app
