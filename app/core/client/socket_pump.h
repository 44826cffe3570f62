// Reads a connected socket on a thread of its own into a bounded buffer, so
// that the bytes keep coming off the socket while the owner's thread is busy
// (the app's main thread painting a frame). The owner takes whatever has
// accumulated when `readyFd()` turns readable; the reader stops while the
// buffer is full or reading is paused, so what the peer writes then waits in
// the socket. Nothing is allocated once the pump runs.
//
// Everything but the reader thread's own loop is called on the owner's
// thread. Writing to the socket is the owner's business, on `fd()`.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

namespace app {

class SocketPump {
  public:
    // Big enough for whatever a streaming daemon writes while the owner
    // paints a frame.
    static constexpr std::size_t kCapacity = 8 * 1024 * 1024;

    // Takes `fd`, a connected stream socket (made non-blocking here), and
    // starts reading it.
    explicit SocketPump(int fd, std::size_t capacity = kCapacity);
    // Stops the reader, joins it and closes the socket.
    ~SocketPump();
    SocketPump(const SocketPump&) = delete;
    SocketPump& operator=(const SocketPump&) = delete;

    int fd() const { return fd_; }
    // Readable while bytes or the end of the connection wait to be taken, or
    // after nudge(); take() makes it quiet again.
    int readyFd() const { return ready_; }

    struct Taken {
        // Valid until the next take().
        std::string_view bytes;
        // The connection ended after these bytes (the peer closed it, or
        // reading failed with `error`).
        bool ended = false;
        int error = 0;
    };
    // Everything read since the last take, in order.
    Taken take();
    // While paused the reader leaves the socket alone (what it already read
    // is still taken).
    void pause(bool paused);
    // Makes readyFd() readable, for the owner to come back for what it left.
    void nudge();

  private:
    void run();
    void wakeReader();

    int fd_;
    int wake_;   // the owner wakes the reader: stop, resume, room again
    int ready_;  // the reader wakes the owner
    const std::size_t capacity_;
    // The reader fills one buffer while the owner holds the other.
    std::unique_ptr<char[]> buffers_[2];
    std::mutex mutex_;
    // Under the mutex:
    int filling_ = 0;
    std::size_t filled_ = 0;
    bool paused_ = false;
    bool ended_ = false;
    int error_ = 0;
    bool stopping_ = false;
    bool stalled_ = false;  // the reader waits for room or a resume
    std::thread reader_;
};

}  // namespace app
