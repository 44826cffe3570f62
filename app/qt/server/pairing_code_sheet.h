// The sheet the Server page opens with "Pair": the QR code of the pairing
// address for the phone app to scan, and the address as text. It only
// shows; "Done" (or Return) closes it.
#pragma once

#include <QDialog>
#include <QImage>

#include <optional>
#include <string>

namespace app {

class PairSheet : public QDialog {
    Q_OBJECT
  public:
    PairSheet(std::string address, QWidget* parent = nullptr);

    const std::string& address() const { return address_; }
    // One pixel per module, dark on white; null when no code was made.
    static QImage qrCode(const std::string& text);

  private:
    std::string address_;
};

}  // namespace app
