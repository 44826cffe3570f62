// A client registered with the dispatcher for the life of its connection.
// Dropping it releases the client's claims and wanted sizes, then
// unregisters the client (which publishes client_left).
#pragma once

#include <memory>
#include <string>

namespace pty {
class Terminals;
}

namespace server {

class Connected {
  public:
    Connected(std::string client, std::shared_ptr<pty::Terminals> terminals);
    ~Connected();
    Connected(const Connected&) = delete;
    Connected& operator=(const Connected&) = delete;

    const std::string& client() const { return client_; }

  private:
    std::string client_;
    std::shared_ptr<pty::Terminals> terminals_;
};

}  // namespace server
